#include "mainwindow/NewFeedSheetWindow.h"
#include "support/MainLoopRunner.h"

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

} // namespace
} // namespace vl
