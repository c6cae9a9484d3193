#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vl::mainwindow {

// What a pane shows in place of content it does not have.
struct Placeholder
{
    std::string title;
    std::string detail;

    bool operator==(const Placeholder&) const = default;
};

// What the timeline's placeholder depends on, read at one moment.
struct TimelineListState
{
    // VLSidebarContentMode and VLSidebarDateFilter as numbers.
    int64_t contentMode = 0;
    int64_t dateFilter = 0;
    bool isSearching = false;
    // Read posts are hidden and the list left some out.
    bool hidesReadItems = false;
    bool hasListedItems = false;
    // The timeline holds entries at all, cached or synced.
    bool holdsAnyEntries = false;
    // A sync or a special list's fetch is running.
    bool isLoading = false;
    bool hasLoadedRemoteItems = false;
    // How the last timeline sync ended in an error; none after a good one.
    OptionalError lastSyncError;
};

// None while there is something to show or a special list is still coming. A timeline that
// holds nothing yet says it is loading until a sync fails.
std::optional<Placeholder> timelinePlaceholder(const TimelineListState& state);
// What the timeline shows above its rows: a failed sync leaves the entries it had in place and
// says so, unless the placeholder already says it in place of an empty list.
std::optional<Placeholder> timelineErrorBanner(const TimelineListState& state);
// What a failed sync says: the service out of reach, the saved sign-in refused, an answer
// with another status, or one that could not be read.
Placeholder syncFailureMessage(const Error& error);
// The reader's, while it shows neither an entry nor the Lookback page.
std::optional<Placeholder> readerPlaceholder(bool showsEntry, bool showsLookback);

} // namespace vl::mainwindow
