/*
 * Drives the new-feed sheet and its choice cell with real GTK widgets. One test loads two thousand
 * choices, lets the main loop lay them out, and checks that row widgets exist only near the part
 * in view and that the change event fires for a selection made in the list but not for one made
 * through the sheet or lost to a reload. The other makes short-lived cells and compares the icon
 * objects they leave behind.
 */
#include "mainwindow/NewFeedSheetWindow.h"
#include "mainwindow/VLNewFeedChoiceCellView.h"
#include "support/MainLoopRunner.h"

#include <gtkmm/image.h>
#include <gtkmm/init.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

TEST(NewFeedSheetWindowUITest, ASiteOfManyFeedsMakesOnlyTheChoicesItShows)
{
    Gtk::init_gtkmm_internals();
    mainwindow::NewFeedSheetWindow sheet;
    constexpr int kCount = 2'000;
    std::vector<VLNewFeedChoice> choices;
    for (int i = 0; i < kCount; ++i) {
        choices.push_back({"Feed " + std::to_string(i),
                           "https://many.example/" + std::to_string(i) + ".xml", false});
    }
    int changes = 0;
    mainwindow::NewFeedSheetEvents events;
    events.choiceSelectionChanged = [&] { ++changes; };
    sheet.setEvents(events);
    sheet.reloadChoices(choices);
    sheet.setChoicesVisible(true, false);
    sheet.window().present();
    auto& list = sheet.choicesTableView();
    ASSERT_EQ(list.count(), static_cast<size_t>(kCount));
    // Rows appear only as the main loop runs after present(). Waiting for row 0 and then for quiet
    // keeps the counts below from passing merely because nothing has been laid out yet.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return list.shownRow(0) != nullptr; }, 10));
    MainLoopRunner::runUntilSettled();
    // 300 is a loose ceiling, since the exact number depends on the window's height; a list that
    // made every row would have 2,000.
    EXPECT_LT(list.shownRows().size(), 300u);
    EXPECT_EQ(list.shownRow(kCount - 1), nullptr);

    // The last choice, chosen from code, comes into view and is no user's change.
    sheet.selectChoiceRow(kCount - 1);
    EXPECT_EQ(sheet.selectedChoiceRow(), kCount - 1);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return list.shownRow(kCount - 1) != nullptr; }, 10));
    EXPECT_EQ(changes, 0);
    // Reloading clears the selection.
    sheet.reloadChoices(choices);
    EXPECT_EQ(sheet.selectedChoiceRow(), std::nullopt);
    EXPECT_EQ(changes, 0);
    // A user's choice is heard.
    list.select(3);
    EXPECT_EQ(changes, 1);
    sheet.window().set_visible(false);
    MainLoopRunner::runUntilSettled();
}

TEST(NewFeedSheetWindowUITest, ChoiceRowsOfOneKindShareOneDecodedIcon)
{
    Gtk::init_gtkmm_internals();
    // The icon a row shows, kept past the row.
    const auto iconOf = [](const VLNewFeedChoice& choice) -> Glib::RefPtr<Gdk::Paintable> {
        VLNewFeedChoiceCellView cell;
        cell.configureWithChoice(choice);
        // Relies on the icon being the cell's first child. Any other layout yields null, which the
        // ASSERT_TRUE checks below catch.
        auto* image = dynamic_cast<Gtk::Image*>(cell.get_first_child());
        return image ? image->get_paintable() : nullptr;
    };
    const auto rss = iconOf({"One", "https://a.example/1.xml", false});
    ASSERT_TRUE(rss);
    // RefPtr equality compares addresses, so this demands the same object and not just an equal
    // picture. Holding rss meanwhile rules out a freed address being reused.
    EXPECT_EQ(iconOf({"Two", "https://a.example/2.xml", false}), rss);
    const auto jsonFeed = iconOf({"Three", "https://a.example/3.json", true});
    ASSERT_TRUE(jsonFeed);
    EXPECT_NE(jsonFeed, rss);
    EXPECT_EQ(iconOf({"Four", "https://a.example/4.json", true}), jsonFeed);
}

} // namespace
} // namespace vl
