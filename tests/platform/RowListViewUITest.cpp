#include "platform/RowListView.h"
#include "support/MainLoopRunner.h"

#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vl {
namespace {

using test::MainLoopRunner;

// GTK's list view makes a row for some two hundred positions around the one in view: a long
// list's rows come over several frames, a share each, none in the turn that replaced the list,
// and every row shown ends up made. A list told how short its rows can be makes a frame only as
// many as its height shows, the rows in view first. The list lists its rows over frames too, a
// share more than it had in the replacement's turn, yet counts, selects and scrolls to all at
// once, and ends with every row listed.
TEST(RowListViewUITest, ALongListMakesItsRowsOverSeveralFramesAndEndsComplete)
{
    Gtk::init_gtkmm_internals();
    struct Case
    {
        int smallestRowHeight;
        int rowHeight;
    };
    for (const Case& c : {Case{0, 20}, Case{50, 50}}) {
        SCOPED_TRACE(c.smallestRowHeight);
        Gtk::Window window;
        platform::RowListView list;
        list.setSmallestRowHeight(c.smallestRowHeight);
        window.set_default_size(300, 300);
        window.set_child(list.widget());
        window.present();
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return list.view().get_height() > 0; }, 10));
        const auto perFrame = static_cast<int>(platform::RowListView::kRowsMadePerFrame);
        const int shareOfFrame =
            c.smallestRowHeight > 0
                ? std::min(list.view().get_height() / c.smallestRowHeight + 2, perFrame)
                : perFrame;

        std::map<int64_t, std::set<size_t>> madeInFrame;
        std::set<size_t> made;
        const auto frame = [&] {
            GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(list.view().gobj()));
            return clock ? gdk_frame_clock_get_frame_counter(clock) : -1;
        };
        const auto makeRows = [&](size_t i) -> Gtk::Widget* {
            madeInFrame[frame()].insert(i);
            made.insert(i);
            auto* label = Gtk::make_managed<Gtk::Label>("Row " + std::to_string(i));
            label->set_size_request(-1, c.rowHeight);
            return label;
        };
        const auto listed = [&] {
            return g_list_model_get_n_items(G_LIST_MODEL(list.view().get_model()->gobj()));
        };
        list.replace(100'000, makeRows);
        EXPECT_TRUE(made.empty()) << "rows made in the turn of the replacement";
        EXPECT_EQ(list.count(), 100'000u);
        EXPECT_EQ(listed(), platform::RowListView::kRowsListedPerFrame);
        EXPECT_LE(list.shownRows().size(), platform::RowListView::kRowsListedPerFrame);
        const auto everyShownRowMade = [&] {
            const auto shown = list.shownRows();
            for (int64_t row : shown) {
                if (!list.shownRow(row)) {
                    return false;
                }
            }
            // The list binds more than two frames' share.
            return shown.size() > 2 * platform::RowListView::kRowsMadePerFrame;
        };
        ASSERT_TRUE(MainLoopRunner::runUntil(everyShownRowMade, 20));
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return listed() == 100'000u; }, 20));
        EXPECT_GT(madeInFrame.size(), 2u);
        for (const auto& [inFrame, rows] : madeInFrame) {
            EXPECT_LE(rows.size(), static_cast<size_t>(shareOfFrame)) << "frame " << inFrame;
        }
        // The first frame's rows are those in view, as many as its share.
        const auto& first = madeInFrame.begin()->second;
        for (size_t row = 0; row * c.rowHeight < static_cast<size_t>(list.view().get_height()) &&
                             row < static_cast<size_t>(shareOfFrame);
             ++row) {
            EXPECT_TRUE(first.count(row)) << "row " << row;
        }

        // A list replaced while rows still wait makes the new list's rows, not the old ones. It
        // keeps the items it has, and selects a row it has not listed yet at once.
        made.clear();
        list.replace(100'000, makeRows);
        list.replace(50'000, makeRows);
        EXPECT_EQ(listed(), 50'000u) << "a shorter list keeps the rows it listed";
        list.replace(50, makeRows);
        list.replace(80'000, makeRows);
        EXPECT_EQ(listed(), 50u) << "a longer list lists no more rows than it had at once";
        list.select(60'000);
        EXPECT_EQ(list.selected(), std::optional<int64_t>(60'000));
        list.select(std::nullopt);
        ASSERT_TRUE(MainLoopRunner::runUntil(everyShownRowMade, 20));
        for (int64_t row : list.shownRows()) {
            EXPECT_EQ(std::string(dynamic_cast<Gtk::Label*>(list.shownRow(row))->get_text()),
                      "Row " + std::to_string(row));
        }
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return listed() == 80'000u; }, 20));
        window.set_visible(false);
        MainLoopRunner::runUntilSettled();
    }
}

} // namespace
} // namespace vl
