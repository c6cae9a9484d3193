#include "mainwindow/EmptyStates.h"

namespace vl::mainwindow {

namespace {

Placeholder unreachedServiceMessage()
{
    return Placeholder{"Couldn't Load Posts", "Ostrel could not be reached. Refresh tries again."};
}

} // namespace

std::optional<Placeholder> timelinePlaceholder(const TimelineListState& state)
{
    if (state.hasListedItems || state.isLoading) {
        return std::nullopt;
    }
    if (state.isSearching && state.hidesReadItems) {
        return Placeholder{"No Unread Results",
                           "The posts that match the search are read, and read posts are hidden."};
    }
    if (state.isSearching) {
        return Placeholder{"No Results", "No post matches the search."};
    }
    switch (state.contentMode) {
    case 1:
        return Placeholder{"No Bookmarks", "Posts you bookmark show here."};
    case 2:
        return Placeholder{"No Mentions", "Replies and posts that mention you show here."};
    case 3:
        return Placeholder{"No Posts from This Site", "The site has no recent posts."};
    default:
        break;
    }
    if (!state.holdsAnyEntries && !state.hasLoadedRemoteItems) {
        return unreachedServiceMessage();
    }
    switch (state.dateFilter) {
    case 1:
        return Placeholder{"No Recent Posts", "Posts of the last few days show here."};
    case 2:
        return Placeholder{"No Fading Posts", "Older posts of the week show here."};
    default:
        return Placeholder{"No Posts Today", "New posts show here as they arrive."};
    }
}

std::optional<Placeholder> timelineErrorBanner(const TimelineListState& state)
{
    // The special lists keep their previous answer silently; the banner is the timeline's.
    if (!state.lastSyncFailed || state.contentMode != 0) {
        return std::nullopt;
    }
    if (timelinePlaceholder(state) == unreachedServiceMessage()) {
        return std::nullopt;
    }
    return unreachedServiceMessage();
}

std::optional<Placeholder> readerPlaceholder(bool showsEntry, bool showsLookback)
{
    if (showsEntry || showsLookback) {
        return std::nullopt;
    }
    return Placeholder{"No Post Selected", "Choose a post in the timeline to read it here."};
}

} // namespace vl::mainwindow
