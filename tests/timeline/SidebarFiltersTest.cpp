/*
 * Checks how a list of entries is narrowed and ordered: by calendar-day window, by folded text
 * search, by read state, and by date with tie-breaks. Entries come from entry(), and the window
 * tests run in a time zone that ScopedTimeZone holds for the length of the test, because the day
 * boundaries depend on local midnight. For the search tests, a SearchIndex must be given the list
 * through update before it is queried, and it expects a query that is already folded. Several
 * lists include a null record, which must drop out without disturbing its neighbours.
 */
#include "timeline/SidebarFilters.h"

#include "support/Dates.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::timeline {
namespace {

using namespace std::chrono;

using test::utc;

// Runs a test in one time zone and puts the old one back.
class ScopedTimeZone
{
public:
    // TZ belongs to the whole process, so two of these objects must be nested, not interleaved,
    // and no other thread should read the environment while one is created or destroyed.
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            // The value is copied before setenv runs, because the pointer from getenv may no
            // longer be valid once the variable changes.
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // The C library caches the zone it last read; without tzset, some local-time calls could
        // go on using the previous one.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty means TZ was not set at all, which differs from being set to an empty text; the
    // destructor then removes the variable instead of writing one.
    std::optional<std::string> m_old;
};

VLEntryPtr entry(int64_t entryID, OptionalDate date = std::nullopt, std::string title = {})
{
    auto item = std::make_shared<VLEntry>();
    item->entryID = entryID;
    item->date = date;
    item->title = std::move(title);
    return item;
}

// The windows an item dated `date` falls into, as "T", "R", "F" or "-".
std::string windowOf(const OptionalDate& date, Date now)
{
    // The list holds just this one item, so a non-empty result means that the window took it.
    const std::vector<VLEntryPtr> items{entry(1, date)};
    std::string found;
    for (int64_t filter : {0, 1, 2}) {
        if (!itemsInDateWindow(items, filter, now).empty()) {
            // The filter number indexes the letters: 0 gives T, 1 gives R and 2 gives F. Letters
            // are appended, so overlapping windows would show up as "TR" and fail the comparison
            // instead of hiding behind the first match.
            found += "TRF"[filter];
        }
    }
    return found.empty() ? "-" : found;
}

TEST(SidebarFiltersTest, DateWindowsAreHalfOpenCalendarDays)
{
    // With the zone file missing, the C library would typically fall back to UTC, and the cases
    // below would fail with misleading boundaries. The test stops here instead.
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"))
        << "tzdata is missing; scripts/setup installs it";
    ScopedTimeZone zone("Europe/Berlin");
    // Wednesday 2026-06-10, 15:00 in Berlin (UTC+2).
    const Date now = utc(2026, 6, 10, 13);
    // Local midnight in UTC: 00:00 on 10 June in Berlin is 22:00 on 9 June. No clock change lies
    // in the week before, so the cases can step back from here in plain 24-hour units.
    const Date today = utc(2026, 6, 9, 22);
    const struct
    {
        const char* name;
        OptionalDate date;
        // Each window includes its start and excludes its end: T runs from today's midnight to
        // tomorrow's, R covers the two days before today, and F the four days before those. An
        // instant on a boundary thus belongs to the later window, as "exactly two days back" gives
        // R and one second earlier gives F.
        const char* expected;
    } cases[] = {
        {"now", now, "T"},
        {"start of today", today, "T"},
        {"a second before today", today - 1s, "R"},
        {"last second of today", today + 24h - 1s, "T"},
        {"start of tomorrow", today + 24h, "-"},
        {"exactly two days back", today - 48h, "R"},
        {"a second before two days back", today - 48h - 1s, "F"},
        {"exactly six days back", today - 6 * 24h, "F"},
        {"a second before six days back", today - 6 * 24h - 1s, "-"},
        {"undated", std::nullopt, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowOf(c.date, now), c.expected) << c.name;
    }
}

TEST(SidebarFiltersTest, DateWindowsFollowDaylightSavingChanges)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"));
    ScopedTimeZone zone("Europe/Berlin");
    // Summer time began 2026-03-29 at 02:00 (that day had 23 hours) and ended 2026-10-25 at
    // 03:00 (25 hours). Counting in fixed 24-hour steps would put each boundary an hour off.
    const struct
    {
        const char* name;
        // Each case has its own current time, so that the clock change falls either inside today
        // or between today and an earlier boundary.
        Date now;
        Date date;
        // For example, with now on 30 March, today starts at 22:00 UTC on the 29th. Going back 48
        // hours gives 22:00 UTC on the 27th, but local midnight two days back is 23:00 UTC, so
        // 22:30 must be F and not R. In autumn the shift goes the other way: 48 hours back from
        // 23:00 UTC on 25 October misses the true start at 22:00 UTC on the 23rd.
        const char* expected;
    } cases[] = {
        // 23:30 on Friday 27 March (UTC+1) lies before the day two days back.
        {"spring: evening two days back", utc(2026, 3, 30, 8), utc(2026, 3, 27, 22, 30), "F"},
        {"spring: start of two days back", utc(2026, 3, 30, 8), utc(2026, 3, 27, 23), "R"},
        {"spring: start of today", utc(2026, 3, 30, 8), utc(2026, 3, 29, 22), "T"},
        {"spring: the short day ends at 22:00 UTC", utc(2026, 3, 29, 10), utc(2026, 3, 29, 22, 30),
         "-"},
        {"spring: the short day's last hour", utc(2026, 3, 29, 10), utc(2026, 3, 29, 21, 30), "T"},
        {"autumn: start of two days back", utc(2026, 10, 26, 11), utc(2026, 10, 23, 22), "R"},
        {"autumn: an hour before that", utc(2026, 10, 26, 11), utc(2026, 10, 23, 21, 30), "F"},
        {"autumn: the long day's 25th hour", utc(2026, 10, 25, 10), utc(2026, 10, 25, 22, 30), "T"},
        {"autumn: start of the next day", utc(2026, 10, 25, 10), utc(2026, 10, 25, 23), "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowOf(c.date, c.now), c.expected) << c.name;
    }
}

TEST(SidebarFiltersTest, DateWindowKeepsListOrderAndIgnoresUnknownFilters)
{
    ScopedTimeZone zone("UTC");
    const Date now = utc(2026, 6, 10, 12);
    // The times are 11:00, 09:00 and 10:00, deliberately out of order: a function that sorted by
    // date would return 1, 3, 2 or the reverse, not 1, 2, 3.
    const std::vector<VLEntryPtr> items{entry(1, now - 1h), nullptr, entry(2, now - 3h),
                                        entry(3, now - 2h)};
    const auto today = itemsInDateWindow(items, 0, now);
    // Asserted, not just expected, because the lines below index three elements.
    ASSERT_EQ(today.size(), 3u);
    EXPECT_EQ(today[0]->entryID, 1);
    EXPECT_EQ(today[1]->entryID, 2);
    EXPECT_EQ(today[2]->entryID, 3);
    // Numbers just outside 0 to 2 select nothing; they do not fall back to the full list.
    EXPECT_TRUE(itemsInDateWindow(items, 3, now).empty());
    EXPECT_TRUE(itemsInDateWindow(items, -1, now).empty());
}

TEST(SidebarFiltersTest, SearchFoldsCaseAndDiacritics)
{
    const struct
    {
        const char* query;
        const char* text;
        bool found;
    } cases[] = {
        {"CAFE", "un café noir", true},
        {"cafe", "UN CAFÉ NOIR", true},
        {"ECOLE", "l'\u00e9cole", true},  // precomposed é
        {"ecole", "l'e\u0301cole", true}, // e + combining acute
        {"NAIVE", "na\u00efve", true},
        {"strasse", "Stra\u00dfe", true},         // ß folds to ss
        {"\u00c5NGSTR\u00d6M", "angstrom", true}, // accents in the query fold away too
        {"cafe", "caff\u00e8", false},
        {"zurich", "Z\u00fcrich", true},
    };
    for (const auto& c : cases) {
        // Both sides go through the same folding, so accents and capitals may appear in either
        // one. "caffè" becomes "caffe", which still does not contain "cafe": folding drops accents
        // but keeps the doubled letter.
        const std::string text = foldForSearch(c.text);
        const std::string query = foldForSearch(c.query);
        EXPECT_EQ(text.find(query) != std::string::npos, c.found) << c.query << " in " << c.text;
    }
    EXPECT_EQ(foldForSearch("ABC def"), "abc def");
    EXPECT_EQ(foldForSearch(""), "");
    // Invalid UTF-8 does not lose the readable rest.
    EXPECT_NE(foldForSearch("Caf\xff\xfe OK").find("ok"), std::string::npos);
}

TEST(SidebarFiltersTest, SearchLooksAtTitleContentTextAndFeedNameOnly)
{
    auto inTitle = entry(1, std::nullopt, "Récit du Matin");
    auto inContent = entry(2);
    // The link address contains "zebra" and the script contains "tapir", so a search over the raw
    // markup would wrongly find this entry.
    inContent->text = "<p>Hello <a href=\"https://zebra.example/\">there</a> at the "
                      "<b>caf&eacute;</b></p><script>var tapir;</script>";
    auto inFeedName = entry(3);
    inFeedName->subscriptionTitle = "Daily Zebra";
    // This entry carries search words only in its summary, author and address, none of which are
    // searched, so it must never turn up.
    auto inSummaryOnly = entry(4);
    inSummaryOnly->summary = "zebra and matin";
    inSummaryOnly->author = "Zebra";
    inSummaryOnly->url = "https://zebra.example/4";
    // "zebra" appears only if title and text are joined with nothing between them; a match must
    // lie within one field.
    auto acrossFields = entry(5, std::nullopt, "ze");
    acrossFields->text = "bra";

    SearchIndex index;
    index.update({inTitle, inContent, inFeedName, inSummaryOnly, acrossFields, nullptr});
    auto ids = [&](const char* query) {
        std::vector<int64_t> found;
        // Dereferencing each result without a check relies on update having left out the null
        // record.
        for (const auto& item : index.itemsMatchingFoldedQuery(foldForSearch(query))) {
            found.push_back(item->entryID);
        }
        return found;
    };
    EXPECT_EQ(ids("recit du matin"), (std::vector<int64_t>{1}));
    // The words of the content count, its tags, attributes and scripts do not.
    EXPECT_EQ(ids("hello there"), (std::vector<int64_t>{2}));
    // Only the feed name counts here: entry 2 has the word in an attribute, entry 4 in fields that
    // are not searched, and entry 5 split over two fields.
    EXPECT_EQ(ids("ZEBRA"), (std::vector<int64_t>{3}));
    EXPECT_TRUE(ids("href").empty());
    EXPECT_TRUE(ids("https").empty());
    EXPECT_TRUE(ids("tapir").empty());
    // Character references are read as the characters they stand for.
    EXPECT_EQ(ids("the cafe"), (std::vector<int64_t>{2}));
    // An empty query needs its own rule, since a plain substring search finds the empty text in
    // everything.
    EXPECT_TRUE(ids("").empty());
}

TEST(SidebarFiltersTest, SearchIndexFollowsTheList)
{
    auto first = entry(1, std::nullopt, "Alpha");
    auto second = entry(2, std::nullopt, "Beta");
    SearchIndex index;
    index.update({first, second});
    // These queries are lower-case ASCII, so they are already in folded form and go in directly.
    EXPECT_EQ(index.itemsMatchingFoldedQuery("beta").size(), 1u);

    // A new record for the same identifier (a sync rebuilt it) is folded afresh.
    auto secondAgain = entry(2, std::nullopt, "Gamma");
    // The identifier 2 is unchanged while the record and the order are not, so folded text kept by
    // identifier alone would still answer to "beta".
    index.update({secondAgain, first});
    EXPECT_TRUE(index.itemsMatchingFoldedQuery("beta").empty());
    const auto found = index.itemsMatchingFoldedQuery("a");
    ASSERT_EQ(found.size(), 2u);
    // Results follow the order of the latest update, and pointers are compared to show that the
    // new record is returned, not the one it replaced.
    EXPECT_EQ(found[0], secondAgain);
    EXPECT_EQ(found[1], first);
    index.update({});
    EXPECT_TRUE(index.itemsMatchingFoldedQuery("a").empty());
}

TEST(SidebarFiltersTest, HideReadKeepsUnreadSelectedAndPreserved)
{
    auto unread = entry(1);
    auto readPreserved = entry(2);
    readPreserved->isRead = true;
    auto readSelected = entry(3);
    readSelected->isRead = true;
    auto readOther = entry(4);
    readOther->isRead = true;
    auto readWithoutID = entry(0);
    readWithoutID->isRead = true;
    const std::vector<VLEntryPtr> items{unread, readPreserved, readSelected, readOther,
                                        readWithoutID};
    // The 0 is here to show that an entry without an identifier cannot be preserved through it.
    const std::set<int64_t> preserved{2, 0};

    auto ids = [](const std::vector<VLEntryPtr>& list) {
        std::vector<int64_t> result;
        for (const auto& item : list) {
            result.push_back(item->entryID);
        }
        return result;
    };
    // Entry 1 stays as unread, 2 as preserved and 3 as selected; 4 meets none of these, and the
    // read entry with identifier 0 goes although 0 is in the set.
    EXPECT_EQ(ids(itemsForReadVisibility(items, true, 3, preserved)),
              (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(ids(itemsForReadVisibility(items, true, 0, std::nullopt)), (std::vector<int64_t>{1}));
    // A selected identifier of 0 keeps nothing extra, nor does 0 in the preserved set.
    EXPECT_EQ(ids(itemsForReadVisibility(items, true, 0, preserved)), (std::vector<int64_t>{1, 2}));
    // With hiding off nothing is filtered, so even the read entry with identifier 0 remains.
    EXPECT_EQ(ids(itemsForReadVisibility(items, false, 0, std::nullopt)),
              (std::vector<int64_t>{1, 2, 3, 4, 0}));
}

TEST(SidebarFiltersTest, ComparatorOrdersByDateThenIdentifierThenTitle)
{
    const Date day = utc(2026, 6, 10, 12);
    const struct
    {
        const char* name;
        VLEntryPtr a;
        VLEntryPtr b;
        // Negative puts a first. The direction flips the date and identifier rules, while undated
        // entries stay behind dated ones and titles stay alphabetical either way, which is why
        // those rows have the same sign in both columns.
        int newestAtTop; // expected sign of compare(a, b)
        int oldestAtTop;
    } cases[] = {
        {"newer date", entry(1, day + 1s), entry(2, day), -1, 1},
        {"dated before undated", entry(1, day), entry(2), -1, -1},
        {"undated after dated", entry(9), entry(2, day), 1, 1},
        {"same date, higher id", entry(5, day), entry(3, day), -1, 1},
        {"both undated, higher id", entry(5), entry(3), -1, 1},
        {"same date and id, title", entry(4, day, "apple"), entry(4, day, "Banana"), -1, -1},
        {"title ignores case", entry(4, day, "Zed"), entry(4, day, "alpha"), 1, 1},
        {"all equal", entry(4, day, "Same"), entry(4, day, "Same"), 0, 0},
        {"missing record", nullptr, entry(1, day), 0, 0},
    };
    // Only the sign of the comparison is checked, so the comparator may return any magnitude. The
    // title rows tell case folding from byte order: by bytes "Banana" would come before "apple".
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareEntries(c.a, c.b, true)), c.newestAtTop) << c.name;
        EXPECT_EQ(sign(compareEntries(c.a, c.b, false)), c.oldestAtTop) << c.name;
    }
}

TEST(SidebarFiltersTest, SortedEntriesPutsUndatedLastInBothDirections)
{
    const Date day = utc(2026, 6, 10, 12);
    // Entries 3 and 4 share a date, so the identifier decides between them: 4 before 3 with the
    // newest on top, 3 before 4 otherwise. Entry 1 has no date and ends both lists, and the null
    // record is dropped.
    const std::vector<VLEntryPtr> items{entry(1), entry(2, day - 1h), entry(3, day), entry(4, day),
                                        nullptr};
    auto ids = [](const std::vector<VLEntryPtr>& list) {
        std::vector<int64_t> result;
        for (const auto& item : list) {
            result.push_back(item->entryID);
        }
        return result;
    };
    EXPECT_EQ(ids(sortedEntries(items, true)), (std::vector<int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids(sortedEntries(items, false)), (std::vector<int64_t>{2, 3, 4, 1}));
}

} // namespace
} // namespace vl::timeline
