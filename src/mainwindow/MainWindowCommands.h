#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {

// What the main window's commands depend on, read from the timeline, the reader and the window
// at one moment. Validation is a pure function of it, so its table tests without a display.
struct CommandState
{
    bool hasTimeline = false;
    // A special list or a search is on: the date window cannot change.
    bool isFilterSelectionDisabled = false;
    bool canShareSelectedItem = false;
    bool canPrintCurrentContent = false;
    bool canHighlightSelectedItem = false;
    int64_t sortOrder = 0;
    bool canToggleSelectedItemReadState = false;
    std::string readToggleMenuTitle = "Mark as Read";
    bool canMarkAllItemsAsRead = false;
    bool canToggleSelectedItemBookmarkedState = false;
    std::string bookmarkToggleMenuTitle = "Bookmark";
    std::string readPostsVisibilityMenuTitle = "Hide Read Posts";
    bool canShowLookback = false;
    // A client and a non-empty token.
    bool hasAccount = false;
    bool canShowAllPostsForSelectedSite = false;
    // Commands that open windows or act through parts the program may not have yet: each is
    // offered only once what it opens exists.
    bool canShowPreferences = false;
    bool canOpenPostWindow = false;
    bool canShowHighlights = false;
    bool canCreateHighlights = false;
    bool canEditSelectedPost = false;
    bool canShowConversation = false;
    bool canReply = false;
    bool canSubscribeToFeeds = false;
    bool canShowCurrentUserPosts = false;
    std::string currentUserPostsMenuTitle = "Posts";

    bool operator==(const CommandState&) const = default;
};

// What a menu item or toolbar button shows for a command.
struct CommandValidation
{
    bool enabled = true;
    // A title of its own, for the items whose title follows the state.
    std::optional<std::string> title;
    // The check mark of a check item.
    std::optional<bool> state;

    bool operator==(const CommandValidation&) const = default;
};

// The main window's commands, by action name ("refreshView"); each is a window action ("win.")
// and, for the menu's shortcuts from the program's other windows, an application action.
const std::vector<std::string>& mainWindowCommandNames();
// Whether the name is one of mainWindowCommandNames.
bool isMainWindowCommand(const std::string& action);

// The menu validation: the first row that names the action decides; an action no row names is
// always enabled.
CommandValidation validateCommand(const std::string& action, const CommandState& state);

// The date window of a segment of the Today/Recent/Fading control: 1 is Recent, 2 Fading,
// every other index Today.
int64_t sidebarDateFilterForSegmentIndex(int64_t index);

} // namespace vl::mainwindow
