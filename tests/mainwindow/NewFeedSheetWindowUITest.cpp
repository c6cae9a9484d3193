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

TEST(NewFeedSheetWindowUITest, ASiteOfManyFeedsListsThemABatchAFrame)
{
    Gtk::init_gtkmm_internals();
    mainwindow::NewFeedSheetWindow sheet;
    const int batch = static_cast<int>(platform::SteppedListRows::kRowsPerTurn);
    const int count = batch * 2 + 1;
    std::vector<VLNewFeedChoice> choices;
    for (int i = 0; i < count; ++i) {
        choices.push_back({"Feed " + std::to_string(i),
                           "https://many.example/" + std::to_string(i) + ".xml", false});
    }
    sheet.reloadChoices(choices);
    auto& list = sheet.choicesTableView();
    EXPECT_NE(list.get_row_at_index(batch - 1), nullptr);
    EXPECT_EQ(list.get_row_at_index(batch), nullptr);
    sheet.selectChoiceRow(0);
    EXPECT_EQ(sheet.selectedChoiceRow(), 0);
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return list.get_row_at_index(count - 1) != nullptr; }, 10));
    EXPECT_EQ(list.get_row_at_index(count), nullptr);
    EXPECT_EQ(sheet.selectedChoiceRow(), 0);
    // Reloading clears the selection.
    sheet.reloadChoices(choices);
    EXPECT_EQ(sheet.selectedChoiceRow(), std::nullopt);
}

TEST(NewFeedSheetWindowUITest, ChoiceRowsOfOneKindShareOneDecodedIcon)
{
    Gtk::init_gtkmm_internals();
    // The icon a row shows, kept past the row.
    const auto iconOf = [](const VLNewFeedChoice& choice) -> Glib::RefPtr<Gdk::Paintable> {
        VLNewFeedChoiceCellView cell;
        cell.configureWithChoice(choice);
        auto* image = dynamic_cast<Gtk::Image*>(cell.get_first_child());
        return image ? image->get_paintable() : nullptr;
    };
    const auto rss = iconOf({"One", "https://a.example/1.xml", false});
    ASSERT_TRUE(rss);
    EXPECT_EQ(iconOf({"Two", "https://a.example/2.xml", false}), rss);
    const auto jsonFeed = iconOf({"Three", "https://a.example/3.json", true});
    ASSERT_TRUE(jsonFeed);
    EXPECT_NE(jsonFeed, rss);
    EXPECT_EQ(iconOf({"Four", "https://a.example/4.json", true}), jsonFeed);
}

} // namespace
} // namespace vl
