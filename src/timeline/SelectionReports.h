#pragma once

#include "service/VLEntry.h"

namespace vl::timeline {

// What a report of the selected entry brings beside the last one its listener took.
enum class SelectionChange
{
    // The same entry as before, its record unchanged: nothing new.
    Repeat,
    // The same entry (identifier, kind and address) in a record whose texts differ.
    NewRecord,
    // Another entry, or the step to or from none.
    NewEntry,
};

// The one rule that tells a repeat of the selected entry from a change. The timeline reports
// the selected entry again whenever a reload keeps it at its row (every refresh, every page a
// sync brings, every search keystroke); each listener holds one of these and does only what
// the change asks for. Main thread only.
class SelectionFollower
{
public:
    // Takes the reported entry (none when nothing is selected) as the one followed.
    SelectionChange take(const VLEntryPtr& entry);
    // The next report counts as a new entry, whatever it holds.
    void forget();
    const VLEntryPtr& entry() const { return m_entry; }

    // Whether two records are one entry to whoever follows the selection: the identifier,
    // whether it is a bookmark or mention item (those number their items in spaces of their
    // own) and the address.
    static bool isSameEntry(const VLEntry& a, const VLEntry& b);

private:
    VLEntryPtr m_entry;
    bool m_hasTaken = false;
};

} // namespace vl::timeline
