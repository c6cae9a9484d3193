#pragma once

#include "platform/Date.h"
#include "service/VLEntry.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl::timeline {

// The start of the local calendar day `dayOffset` days away from the day of `now`, in the
// process's local time zone. Calendar arithmetic, so a daylight-saving day keeps its length.
Date startOfLocalDay(Date now, int dayOffset);

// A half-open span of time: start included, end excluded.
struct DateSpan
{
    Date start;
    Date end;

    bool contains(Date date) const { return date >= start && date < end; }
};

// The span of a date window (Today 0, Recent 1, Fading 2) seen from `now`; none for any other
// value.
std::optional<DateSpan> dateWindowSpan(int64_t dateFilter, Date now);

// The items of `items` dated inside the window, in their order; undated items are in none.
std::vector<VLEntryPtr> itemsInDateWindow(const std::vector<VLEntryPtr>& items, int64_t dateFilter,
                                          Date now);

// Text folded for a case- and diacritic-insensitive search: decomposed, combining marks
// removed, case-folded. Invalid UTF-8 is repaired first.
std::string foldForSearch(std::string_view text);

// The folded search texts of the timeline items, kept beside them so that a keystroke is a
// plain scan. Records' texts do not change in place (only their flags do), so a text is
// folded once per record.
class SearchIndex
{
public:
    // Brings the index in step with `items`: records seen before keep their folded text.
    void update(const std::vector<VLEntryPtr>& items);
    // The items whose title, content text (the content HTML without its markup) or feed name
    // contains the folded query, in the order given to update(). An empty query finds nothing.
    std::vector<VLEntryPtr> itemsMatchingFoldedQuery(std::string_view foldedQuery) const;

    size_t size() const { return m_items.size(); }
    // Folded title, content text and feed name of one record, joined by NUL characters so
    // that a match never runs across two fields.
    static std::string searchTextForEntry(const VLEntry& entry);

private:
    std::vector<VLEntryPtr> m_items;
    std::vector<std::string> m_texts;
};

// Hide read: unread items, the selected one (identifier above 0) and those whose identifier
// is in the preserved set stay; the order is kept. With hiding off the list is unchanged.
std::vector<VLEntryPtr> itemsForReadVisibility(const std::vector<VLEntryPtr>& items,
                                               bool hideReadPosts, int64_t selectedEntryID,
                                               const std::optional<std::set<int64_t>>& preserved);

// Collation of two titles, both case-folded first, in the user's locale: negative, 0 or
// positive.
int compareTitles(const std::string& a, const std::string& b);
// A key whose byte order is compareTitles' order, so a long list folds and collates each
// title once rather than at every comparison. Any thread.
std::string titleSortKey(const std::string& title);

// The timeline's order: 0 when a and b are equal, negative when a comes first. Dated before
// undated in both directions; then by date, then by identifier (newest or highest first when
// `newestAtTop`), then by title ascending, case-insensitively in the user's locale. A missing
// record compares equal to anything.
int compareEntries(const VLEntryPtr& a, const VLEntryPtr& b, bool newestAtTop);

// A sorted copy without missing records; lists of at most one item come back as they are.
std::vector<VLEntryPtr> sortedEntries(const std::vector<VLEntryPtr>& items, bool newestAtTop);

} // namespace vl::timeline
