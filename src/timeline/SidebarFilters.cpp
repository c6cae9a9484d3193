/*
 * Selects, searches and orders timeline entries without changing the records. The list functions
 * take a list and return a new one, in the given order except for sortedEntries, and the date
 * windows are cut at the local midnights from startOfLocalDay. SearchIndex holds folded texts
 * parallel to its items, so update() has to run with the current list before a query, and the
 * query must have gone through foldForSearch to match those texts. Titles are case-folded and then
 * collated by locale, both in direct comparison and in sort keys.
 */
#include "timeline/SidebarFilters.h"

#include "platform/glib/UniquePtr.h"
#include "storage/TimelineItemBuilder.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace vl::timeline {

namespace {

using glib::CharPtr;

// NUL separates the fields in SearchIndex's texts and ends a C string, so one inside a title would
// split the field or cut it short.
std::string withoutNuls(std::string_view text)
{
    std::string result(text);
    std::erase(result, '\0');
    return result;
}

} // namespace

int compareTitles(const std::string& a, const std::string& b)
{
    // Identical bytes need no folding; titles that differ only in case, such as "News" and "news",
    // go through it below.
    if (a == b) {
        return 0;
    }
    CharPtr caseA(g_utf8_casefold(a.c_str(), static_cast<gssize>(a.size())));
    CharPtr caseB(g_utf8_casefold(b.c_str(), static_cast<gssize>(b.size())));
    const int byCollation =
        g_utf8_collate(caseA ? caseA.get() : a.c_str(), caseB ? caseB.get() : b.c_str());
    return byCollation < 0 ? -1 : (byCollation > 0 ? 1 : 0);
}

std::string titleSortKey(const std::string& title)
{
    CharPtr folded(g_utf8_casefold(title.c_str(), static_cast<gssize>(title.size())));
    CharPtr key(g_utf8_collate_key(folded ? folded.get() : title.c_str(), -1));
    return key ? std::string(key.get()) : std::string();
}

Date startOfLocalDay(Date now, int dayOffset)
{
    // Floor, not truncation, so a time before 1970 goes to the earlier second: -0.5 becomes -1.
    const auto seconds = static_cast<gint64>(std::floor(platform::secondsSince1970(now)));
    GDateTime* local = g_date_time_new_from_unix_local(seconds);
    if (!local) {
        return now;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    g_date_time_get_ymd(local, &year, &month, &day);
    // The zone is borrowed from `local`, which is why `local` is released only after midnight has
    // been built.
    GTimeZone* zone = g_date_time_get_timezone(local);

    // Whole calendar days on the civil date, then midnight of that date resolved in the zone,
    // so a day with a daylight-saving change keeps its 23 or 25 hours.
    GDate* date = g_date_new_dmy(static_cast<GDateDay>(day), static_cast<GDateMonth>(month),
                                 static_cast<GDateYear>(year));
    if (dayOffset > 0) {
        g_date_add_days(date, static_cast<guint>(dayOffset));
    } else if (dayOffset < 0) {
        g_date_subtract_days(date, static_cast<guint>(-dayOffset));
    }
    GDateTime* midnight = g_date_time_new(zone, g_date_get_year(date), g_date_get_month(date),
                                          g_date_get_day(date), 0, 0, 0);
    g_date_free(date);
    g_date_time_unref(local);
    if (!midnight) {
        return now;
    }
    const Date result =
        platform::dateFromSecondsSince1970(static_cast<double>(g_date_time_to_unix(midnight)));
    g_date_time_unref(midnight);
    return result;
}

std::optional<DateSpan> dateWindowSpan(int64_t dateFilter, Date now)
{
    // Neighbouring windows share a boundary, so no date falls in two. Seen from the 10th, 0 covers
    // the 10th, 1 the 8th and 9th, and 2 the 4th to the 7th.
    switch (dateFilter) {
    case 0:
        return DateSpan{startOfLocalDay(now, 0), startOfLocalDay(now, 1)};
    case 1:
        return DateSpan{startOfLocalDay(now, -2), startOfLocalDay(now, 0)};
    case 2:
        return DateSpan{startOfLocalDay(now, -6), startOfLocalDay(now, -2)};
    default:
        return std::nullopt;
    }
}

std::vector<VLEntryPtr> itemsInDateWindow(const std::vector<VLEntryPtr>& items, int64_t dateFilter,
                                          Date now)
{
    std::vector<VLEntryPtr> result;
    if (items.empty()) {
        return result;
    }
    const auto span = dateWindowSpan(dateFilter, now);
    if (!span) {
        return result;
    }
    for (const auto& item : items) {
        if (item && item->date && span->contains(*item->date)) {
            result.push_back(item);
        }
    }
    return result;
}

std::string foldForSearch(std::string_view input)
{
    const std::string text = withoutNuls(input);
    // ASCII has no combining marks and its case folding touches A to Z alone, so the short path
    // gives the same result as the Unicode one.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string lowered = text;
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lowered;
    }

    CharPtr repaired;
    const char* data = text.c_str();
    gssize length = static_cast<gssize>(text.size());
    if (!g_utf8_validate(data, length, nullptr)) {
        repaired.reset(g_utf8_make_valid(data, length));
        data = repaired.get();
        // The repaired copy has its own length and ends in a NUL, so GLib is told to measure it.
        length = -1;
    }
    // Decomposing first splits an accented letter into a base letter and marks that the loop can
    // drop: "É" becomes "E" plus U+0301, then "E", and "e" after folding.
    CharPtr decomposed(g_utf8_normalize(data, length, G_NORMALIZE_NFD));
    if (!decomposed) {
        return std::string();
    }
    std::string stripped;
    stripped.reserve(text.size());
    for (const char* p = decomposed.get(); *p; p = g_utf8_next_char(p)) {
        if (g_unichar_type(g_utf8_get_char(p)) == G_UNICODE_NON_SPACING_MARK) {
            continue;
        }
        stripped.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
    CharPtr folded(g_utf8_casefold(stripped.c_str(), static_cast<gssize>(stripped.size())));
    return folded ? std::string(folded.get()) : std::string();
}

std::string SearchIndex::searchTextForEntry(const VLEntry& entry)
{
    std::string text = foldForSearch(entry.title);
    text.push_back('\0');
    // The words a reader sees, not the markup around them: "href" is in nearly every entry.
    text += foldForSearch(storage::TimelineItemBuilder::plainTextFromHTMLString(entry.text));
    text.push_back('\0');
    text += foldForSearch(entry.subscriptionTitle);
    return text;
}

void SearchIndex::update(const std::vector<VLEntryPtr>& items)
{
    if (items == m_items) {
        return;
    }
    std::unordered_map<const VLEntry*, size_t> previous;
    previous.reserve(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]) {
            previous.emplace(m_items[i].get(), i);
        }
    }
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& item : items) {
        if (!item) {
            // A missing record still takes a slot, since m_texts[i] must belong to m_items[i].
            texts.emplace_back();
            continue;
        }
        // The old list still owns its records, so an address seen there is the same record.
        auto found = previous.find(item.get());
        texts.push_back(found != previous.end() ? std::move(m_texts[found->second])
                                                : searchTextForEntry(*item));
    }
    m_items = items;
    m_texts = std::move(texts);
}

std::vector<VLEntryPtr> SearchIndex::itemsMatchingFoldedQuery(std::string_view foldedQuery) const
{
    std::vector<VLEntryPtr> result;
    // find() reports an empty string at position 0 of any text, so without this check every record
    // would match.
    if (foldedQuery.empty()) {
        return result;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] && std::string_view(m_texts[i]).find(foldedQuery) != std::string::npos) {
            result.push_back(m_items[i]);
        }
    }
    return result;
}

std::vector<VLEntryPtr> itemsForReadVisibility(const std::vector<VLEntryPtr>& items,
                                               bool hideReadPosts, int64_t selectedEntryID,
                                               const std::optional<std::set<int64_t>>& preserved)
{
    // Handed back untouched, missing records included; the filtered path below drops those.
    if (!hideReadPosts || items.empty()) {
        return items;
    }
    std::vector<VLEntryPtr> result;
    for (const auto& item : items) {
        if (!item) {
            continue;
        }
        // An identifier of 0 or below matches neither the selection nor the preserved set, so a
        // read record with such an identifier is hidden.
        const bool selected = selectedEntryID > 0 && item->entryID == selectedEntryID;
        const bool kept = item->entryID > 0 && preserved && preserved->contains(item->entryID);
        if (!item->isRead || selected || kept) {
            result.push_back(item);
        }
    }
    return result;
}

int compareEntries(const VLEntryPtr& a, const VLEntryPtr& b, bool newestAtTop)
{
    if (!a || !b) {
        return 0;
    }
    // Equal dates fall through to the identifier. If only one entry has a date, the next check
    // decides, whatever newestAtTop says.
    if (a->date && b->date && *a->date != *b->date) {
        const bool aFirst = newestAtTop ? *a->date > *b->date : *a->date < *b->date;
        return aFirst ? -1 : 1;
    }
    if (a->date.has_value() != b->date.has_value()) {
        return a->date ? -1 : 1;
    }
    if (a->entryID != b->entryID) {
        const bool aFirst = newestAtTop ? a->entryID > b->entryID : a->entryID < b->entryID;
        return aFirst ? -1 : 1;
    }
    return compareTitles(a->title, b->title);
}

std::vector<VLEntryPtr> sortedEntries(const std::vector<VLEntryPtr>& items, bool newestAtTop)
{
    std::vector<VLEntryPtr> sorted = items;
    // A missing record has no place in the order.
    std::erase(sorted, nullptr);
    if (sorted.size() <= 1) {
        return sorted;
    }
    // The comparator calls a missing record equal to everything, which is no valid ordering for a
    // sort, so the erase above has to come first. Stable sorting keeps entries that compare equal
    // in their given order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [newestAtTop](const VLEntryPtr& a, const VLEntryPtr& b) {
                         return compareEntries(a, b, newestAtTop) < 0;
                     });
    return sorted;
}

} // namespace vl::timeline
