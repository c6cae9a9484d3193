/*
 * These tests check how a command's enabled state, title and check mark follow from a
 * CommandState, and how a segment index becomes a date filter. The first is a table: a row starts
 * from a default state, changes only the fields its lambda sets, names an action and gives the
 * validation it expects. The second pairs segment indexes with filters. Both call plain functions,
 * so no window, client or main loop is set up.
 */
#include "mainwindow/MainWindowCommands.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {
namespace {

TEST(MainWindowCommandsTest, ValidationDecidesEachCommandFromTheStateSnapshot)
{
    struct Case
    {
        const char* name;
        // Edits a default CommandState in place; an empty lambda tests the defaults themselves, so
        // a changed default in CommandState can fail rows here.
        std::function<void(CommandState&)> given;
        const char* action;
        CommandValidation expected;
    };
    // These two carry neither title nor mark. Rows whose command has one spell out all three
    // values in the order enabled, title, mark.
    const auto off = CommandValidation{false, std::nullopt, std::nullopt};
    const auto on = CommandValidation{true, std::nullopt, std::nullopt};
    const std::vector<Case> cases = {
        {"a date window while the filter is free", [](CommandState&) {}, "selectRecentView", on},
        {"no date window during a special list or a search",
         [](CommandState& s) { s.isFilterSelectionDisabled = true; }, "selectFadingView", off},
        {"share needs an entry with a link", [](CommandState&) {}, "share", off},
        {"share", [](CommandState& s) { s.canShareSelectedItem = true; }, "share", on},
        {"copy link follows share", [](CommandState& s) { s.canShareSelectedItem = true; },
         "copyLink", on},
        {"print needs an entry and a reader", [](CommandState&) {}, "printDetail", off},
        {"print", [](CommandState& s) { s.canPrintCurrentContent = true; }, "printDetail", on},
        {"sort items need a timeline",
         [](CommandState&) {},
         "sortNewestAtTop",
         {false, std::nullopt, true}},
        {"newest at top carries the mark",
         [](CommandState& s) { s.hasTimeline = true; },
         "sortNewestAtTop",
         {true, std::nullopt, true}},
        {"oldest at top has none then",
         [](CommandState& s) { s.hasTimeline = true; },
         "sortOldestAtTop",
         {true, std::nullopt, false}},
        {"the mark moves with the order",
         [](CommandState& s) {
             // The timeline decides only whether the item is enabled, the order decides the mark:
             // the first sort row expects a mark on a disabled item. With sortOrder untouched the
             // mark is on sortNewestAtTop; 1 moves it to sortOldestAtTop.
             s.hasTimeline = true;
             s.sortOrder = 1;
         },
         "sortOldestAtTop",
         {true, std::nullopt, true}},
        {"read toggle with the timeline's title",
         [](CommandState& s) {
             // The title is expected back exactly as the state holds it, and the bookmark row
             // below expects the same while its command is disabled.
             s.canToggleSelectedItemReadState = true;
             s.readToggleMenuTitle = "Mark as Unread";
         },
         "toggleSelectedItemReadState",
         {true, "Mark as Unread", std::nullopt}},
        {"bookmark toggle keeps its title while off",
         [](CommandState& s) { s.bookmarkToggleMenuTitle = "Unbookmark"; },
         "toggleSelectedItemBookmarkedState",
         {false, "Unbookmark", std::nullopt}},
        {"mark all read", [](CommandState& s) { s.canMarkAllItemsAsRead = true; },
         "markAllItemsAsRead", on},
        {"read posts visibility with a timeline",
         [](CommandState& s) {
             s.hasTimeline = true;
             s.readPostsVisibilityMenuTitle = "Show Read Posts";
         },
         "toggleReadPostsVisibility",
         {true, "Show Read Posts", std::nullopt}},
        {"Lookback as the timeline allows", [](CommandState& s) { s.canShowLookback = true; },
         "showLookback", on},
        {"mentions need an account", [](CommandState&) {}, "showMentions", off},
        {"bookmarks with an account", [](CommandState& s) { s.hasAccount = true; }, "showBookmarks",
         on},
        {"all posts need the selected site", [](CommandState& s) { s.hasAccount = true; },
         "showAllPosts", off},
        {"highlight needs a selection", [](CommandState& s) { s.canCreateHighlights = true; },
         "highlightSelectedItem", off},
        {"highlight needs highlight creation",
         [](CommandState& s) { s.canHighlightSelectedItem = true; }, "highlightSelectedItem", off},
        {"highlight",
         [](CommandState& s) {
             // Both flags are needed: the two rows before this one set one flag each and expect
             // the command off.
             s.canHighlightSelectedItem = true;
             s.canCreateHighlights = true;
         },
         "highlightSelectedItem", on},
        {"settings only once its window can be made", [](CommandState&) {}, "showPreferences", off},
        {"settings", [](CommandState& s) { s.canShowPreferences = true; }, "showPreferences", on},
        {"new post only once the composer opens from here", [](CommandState&) {}, "openPostWindow",
         off},
        {"refresh always", [](CommandState&) {}, "refreshView", on},
        {"find always", [](CommandState&) {}, "performFindPanelAction", on},
        {"an action no row names", [](CommandState&) {}, "quit", on},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row keeps one row's flags from enabling a command in the next.
        CommandState state;
        c.given(state);
        EXPECT_EQ(validateCommand(c.action, state), c.expected);
    }
}

TEST(MainWindowCommandsTest, SegmentsMapToDateWindowsAndEveryOtherIndexIsToday)
{
    // Segments 0 to 2 keep their number. The values just outside, 3 and -1, and the distant 99
    // fall back to 0, so a bad index never yields an unknown filter.
    const std::vector<std::pair<int64_t, int64_t>> cases = {
        {0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {99, 0},
    };
    for (const auto& [segment, filter] : cases) {
        EXPECT_EQ(sidebarDateFilterForSegmentIndex(segment), filter) << segment;
    }
}

} // namespace
} // namespace vl::mainwindow
