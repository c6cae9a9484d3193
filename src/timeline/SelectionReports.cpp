#include "timeline/SelectionReports.h"

#include "storage/TimelineItemBuilder.h"

#include <utility>

namespace vl::timeline {

SelectionChange SelectionFollower::take(const VLEntryPtr& entry)
{
    const VLEntryPtr before = std::exchange(m_entry, entry);
    const bool hadTaken = std::exchange(m_hasTaken, true);
    if (!hadTaken) {
        return SelectionChange::NewEntry;
    }
    if (before == entry) {
        return SelectionChange::Repeat;
    }
    if (!before || !entry || !isSameEntry(*before, *entry)) {
        return SelectionChange::NewEntry;
    }
    // A sync keeps the record of an entry it brings unchanged, but a list fetched again (or
    // the cached selection meeting the timeline's own record) makes one anew.
    return storage::TimelineItemBuilder::holdSameEntry(*before, *entry)
               ? SelectionChange::Repeat
               : SelectionChange::NewRecord;
}

void SelectionFollower::forget()
{
    m_entry.reset();
    m_hasTaken = false;
}

bool SelectionFollower::isSameEntry(const VLEntry& a, const VLEntry& b)
{
    // Entries without an identifier are told apart by their address alone.
    return a.entryID == b.entryID && a.isBookmarkEntry == b.isBookmarkEntry && a.url == b.url;
}

} // namespace vl::timeline
