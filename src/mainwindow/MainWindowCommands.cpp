/*
 * Maps a snapshot of the window's state to what a menu item or button shows for a command.
 * Validation walks a fixed table from top to bottom and runs the rule of the row that names the
 * action, passing it the caller's state. The command list is a separate table, so a name can stand
 * in one and not the other: "showPreferences" has a rule but is not listed, while "refreshView" is
 * listed and has no rule. Nothing here changes after its first use, and the answers depend on the
 * arguments alone.
 */
#include "mainwindow/MainWindowCommands.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace vl::mainwindow {

namespace {

using Rule = std::function<CommandValidation(const CommandState&)>;

// For rules that only switch a command on or off: title and check mark stay empty, which differs
// from an empty title or an unchecked mark.
CommandValidation enabledWhen(bool enabled)
{
    return {enabled, std::nullopt, std::nullopt};
}

// In the order the rows decide; one row may name several actions.
const std::vector<std::pair<std::vector<std::string>, Rule>>& validationRows()
{
    // Built on the first call and shared by later ones. The rules capture nothing and read only
    // the state handed to them, so keeping them for the whole run cannot leave them with stale
    // values.
    static const std::vector<std::pair<std::vector<std::string>, Rule>> rows = {
        {{"selectTodayView", "selectRecentView", "selectFadingView"},
         [](const CommandState& s) { return enabledWhen(!s.isFilterSelectionDisabled); }},
        {{"share"}, [](const CommandState& s) { return enabledWhen(s.canShareSelectedItem); }},
        {{"printDetail"},
         [](const CommandState& s) { return enabledWhen(s.canPrintCurrentContent); }},
        {{"sortNewestAtTop"},
         [](const CommandState& s) {
             // The mark follows the sort order even while the command is disabled. With sortOrder
             // 0 this row answers checked and the next unchecked; with 1 it is the reverse, and
             // another value, such as 2, checks neither.
             return CommandValidation{s.hasTimeline, std::nullopt, s.sortOrder == 0};
         }},
        {{"sortOldestAtTop"},
         [](const CommandState& s) {
             return CommandValidation{s.hasTimeline, std::nullopt, s.sortOrder == 1};
         }},
        {{"toggleSelectedItemReadState"},
         [](const CommandState& s) {
             // The title is passed on even when the command is disabled, so the item keeps wording
             // that fits the state.
             return CommandValidation{s.canToggleSelectedItemReadState, s.readToggleMenuTitle,
                                      std::nullopt};
         }},
        {{"markAllItemsAsRead"},
         [](const CommandState& s) { return enabledWhen(s.canMarkAllItemsAsRead); }},
        {{"toggleSelectedItemBookmarkedState"},
         [](const CommandState& s) {
             return CommandValidation{s.canToggleSelectedItemBookmarkedState,
                                      s.bookmarkToggleMenuTitle, std::nullopt};
         }},
        {{"toggleReadPostsVisibility"},
         [](const CommandState& s) {
             return CommandValidation{s.hasTimeline, s.readPostsVisibilityMenuTitle, std::nullopt};
         }},
        {{"showLookback"}, [](const CommandState& s) { return enabledWhen(s.canShowLookback); }},
        {{"showMentions", "showBookmarks"},
         [](const CommandState& s) { return enabledWhen(s.hasAccount); }},
        {{"showAllPosts"},
         [](const CommandState& s) { return enabledWhen(s.canShowAllPostsForSelectedSite); }},
        {{"highlightSelectedItem"},
         [](const CommandState& s) {
             // Needs both a way to create highlights and an item that can take one; either flag
             // alone leaves the command disabled.
             return enabledWhen(s.canCreateHighlights && s.canHighlightSelectedItem);
         }},
        {{"copyLink"}, [](const CommandState& s) { return enabledWhen(s.canShareSelectedItem); }},
        // The rows of the commands that open other windows.
        {{"showPreferences"},
         [](const CommandState& s) { return enabledWhen(s.canShowPreferences); }},
        {{"openPostWindow"},
         [](const CommandState& s) { return enabledWhen(s.canOpenPostWindow); }},
        {{"showHighlights"},
         [](const CommandState& s) { return enabledWhen(s.canShowHighlights); }},
        {{"editPost"}, [](const CommandState& s) { return enabledWhen(s.canEditSelectedPost); }},
        {{"showConversation"},
         [](const CommandState& s) { return enabledWhen(s.canShowConversation); }},
        {{"reply"}, [](const CommandState& s) { return enabledWhen(s.canReply); }},
        {{"newFeed"}, [](const CommandState& s) { return enabledWhen(s.canSubscribeToFeeds); }},
        {{"showCurrentUserPosts"},
         [](const CommandState& s) {
             return CommandValidation{s.canShowCurrentUserPosts, s.currentUserPostsMenuTitle,
                                      std::nullopt};
         }},
    };
    return rows;
}

} // namespace

const std::vector<std::string>& mainWindowCommandNames()
{
    // A new command must be added here to be recognised by isMainWindowCommand; a row in the
    // validation table alone does not do that.
    static const std::vector<std::string> names = {
        "refreshView",
        "selectTodayView",
        "selectRecentView",
        "selectFadingView",
        "sortNewestAtTop",
        "sortOldestAtTop",
        "showLookback",
        "showMentions",
        "showBookmarks",
        "showAllPosts",
        "toggleSelectedItemReadState",
        "markAllItemsAsRead",
        "toggleSelectedItemBookmarkedState",
        "toggleReadPostsVisibility",
        "copyLink",
        "share",
        "printDetail",
        "performFindPanelAction",
        "highlightSelectedItem",
        "showConversation",
        "reply",
        "newFeed",
        "showHighlights",
        "editPost",
        "showCurrentUserPosts",
    };
    return names;
}

// Compares whole names, case included, so "refreshView" matches and "win.refreshView" does not.
bool isMainWindowCommand(const std::string& action)
{
    const auto& names = mainWindowCommandNames();
    return std::find(names.begin(), names.end(), action) != names.end();
}

CommandValidation validateCommand(const std::string& action, const CommandState& state)
{
    // The walk stops at the first match, so an action repeated in a later row would never reach
    // that row's rule.
    for (const auto& [actions, rule] : validationRows()) {
        if (std::find(actions.begin(), actions.end(), action) != actions.end()) {
            return rule(state);
        }
    }
    // The defaults mean enabled, with no title and no mark. "refreshView" and
    // "performFindPanelAction" end here, and so would a misspelt name.
    return {};
}

int64_t sidebarDateFilterForSegmentIndex(int64_t index)
{
    // 1 and 2 pass through unchanged; 0, 3 and -1 all give 0, so an index outside the control
    // still yields a usable filter.
    return index == 1 || index == 2 ? index : 0;
}

} // namespace vl::mainwindow
