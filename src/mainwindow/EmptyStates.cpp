/*
 * Chooses the text a pane shows when it has no content, and the banner for a failed sync. The
 * functions keep no state and decide only from the values passed in. The timeline's placeholder
 * and its banner share the wording of syncFailureMessage, which lets the banner recognise a
 * failure that the placeholder already shows.
 */
#include "mainwindow/EmptyStates.h"

#include "service/ClientErrors.h"

namespace vl::mainwindow {

namespace {

constexpr const char* kSyncFailedTitle = "Couldn't Load Posts";

// The timeline itself (no special list, no search) with no entry cached or synced yet.
bool holdsNoTimeline(const TimelineListState& state)
{
    // A sync that succeeded but brought nothing sets hasLoadedRemoteItems, so the list then reads
    // as empty and no longer as loading.
    return state.contentMode == 0 && !state.isSearching && !state.holdsAnyEntries &&
           !state.hasLoadedRemoteItems;
}

} // namespace

Placeholder syncFailureMessage(const Error& error)
{
    // Only codes of the client's own domain are read as HTTP statuses; the same number from
    // another domain means something else.
    if (error.domain != client::kErrorDomain) {
        return Placeholder{kSyncFailedTitle, "Ostrel could not be reached. Refresh tries again."};
    }
    const std::string status = " (HTTP " + std::to_string(error.code) + ")";
    // Must come before the general 4xx test: 403 gives the sign-in text, while 404 falls through
    // to the refused request.
    if (error.code == 401 || error.code == 403) {
        return Placeholder{kSyncFailedTitle, "Ostrel did not accept the saved sign-in" + status +
                                                 ". Signing out and in again makes a new one."};
    }
    if (error.code >= 500 && error.code < 600) {
        return Placeholder{kSyncFailedTitle,
                           "Ostrel ran into a problem" + status + ". Refresh tries again."};
    }
    if (error.code >= 400 && error.code < 500) {
        return Placeholder{kSyncFailedTitle,
                           "Ostrel turned the request down" + status + ". Refresh tries again."};
    }
    // The client's own codes: an answer that came but could not be read.
    return Placeholder{kSyncFailedTitle, "Ostrel's answer could not be read. Refresh tries again."};
}

std::optional<Placeholder> timelinePlaceholder(const TimelineListState& state)
{
    if (state.hasListedItems) {
        return std::nullopt;
    }
    // Nothing held is only a failure once a sync said so; before and during the first one the
    // posts are on their way.
    if (holdsNoTimeline(state)) {
        // A retry in progress hides the earlier error, so the pane goes back to the loading text
        // until that sync ends.
        if (state.lastSyncError && !state.isLoading) {
            return syncFailureMessage(*state.lastSyncError);
        }
        return Placeholder{"Loading Posts", "Posts from the sites you follow show here."};
    }
    if (state.isLoading) {
        return std::nullopt;
    }
    // Tested before the plain search case, which would otherwise claim that nothing matches
    // although read posts do.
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
    // Mode 0 and any unlisted mode go on to the date filter, whose own default is the text for
    // today.
    default:
        break;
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
    if (!state.lastSyncError || state.contentMode != 0) {
        return std::nullopt;
    }
    Placeholder message = syncFailureMessage(*state.lastSyncError);
    // With an empty timeline after a failed sync both texts are equal and the banner is dropped.
    // With rows listed there is no placeholder, an empty optional equals no message, and the
    // banner shows.
    if (timelinePlaceholder(state) == message) {
        return std::nullopt;
    }
    return message;
}

std::optional<Placeholder> readerPlaceholder(bool showsEntry, bool showsLookback)
{
    if (showsEntry || showsLookback) {
        return std::nullopt;
    }
    return Placeholder{"No Post Selected", "Choose a post in the timeline to read it here."};
}

} // namespace vl::mainwindow
