#pragma once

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
    // The last timeline sync ended in an error.
    bool lastSyncFailed = false;
};

// None while there is something to show or it is still coming.
std::optional<Placeholder> timelinePlaceholder(const TimelineListState& state);
// What the timeline shows over its rows: a failed sync leaves the entries it had in place and
// says so above them, unless the placeholder already says it in place of an empty list.
std::optional<Placeholder> timelineErrorBanner(const TimelineListState& state);
// The reader's, while it shows neither an entry nor the Lookback page.
std::optional<Placeholder> readerPlaceholder(bool showsEntry, bool showsLookback);

} // namespace vl::mainwindow
