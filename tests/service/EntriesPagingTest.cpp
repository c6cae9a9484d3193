/*
 * Checks when paging through a feed's entries stops, and how the body of one page becomes entries.
 * The first test puts each page tally to two rules, one with a cutoff date and one without, so a
 * row shows which reasons depend on the rule. The second passes bodies to parseEntriesPage and
 * looks at the list flag, the raw element count and the capped entries.
 */
#include "service/EntriesPaging.h"

#include "platform/Date.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::service {
namespace {

using nlohmann::json;

TEST(EntriesPagingTest, StopRuleOfTheSyncAndOfTheOneFeedFetch)
{
    const Date cutoff = platform::now() - std::chrono::hours(24 * 7);
    const Date older = cutoff - std::chrono::hours(1);
    const Date newer = cutoff + std::chrono::hours(1);
    StopRule sync{75, 40, true, cutoff};
    StopRule oneFeed{75, 400, false, std::nullopt};
    struct Case
    {
        const char* name;
        PageTally tally;
        std::optional<std::string> syncReason;
        std::optional<std::string> oneFeedReason;
    };
    // The rows also fix which reason wins. The 400th page is beyond the sync's 40 pages and its
    // cutoff, yet the sync answers no_new_entries, because nothing on the page was new. A page of
    // 90 elements against a size of 75 counts as full, not partial.
    const Case cases[] = {
        {"an empty page", {2, 0, 0, 0, std::nullopt}, "empty_page", "empty_page"},
        {"only repeats", {2, 75, 0, 0, newer}, "no_unique_entries", "no_unique_entries"},
        {"nothing new to the caller", {2, 75, 75, 0, newer}, "no_new_entries", std::nullopt},
        {"past the cutoff", {2, 75, 75, 75, older}, "reached_cutoff", std::nullopt},
        {"a short page", {2, 30, 30, 30, newer}, "partial_page", "partial_page"},
        {"the sync's last page", {40, 75, 75, 75, newer}, "page_limit", std::nullopt},
        {"the one feed's last page", {400, 75, 75, 0, older}, "no_new_entries", "page_limit"},
        {"a full page of new entries", {3, 75, 75, 75, newer}, std::nullopt, std::nullopt},
        {"more than asked for", {3, 90, 75, 75, newer}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entriesStopReason(c.tally, sync), c.syncReason) << c.name;
        EXPECT_EQ(entriesStopReason(c.tally, oneFeed), c.oneFeedReason) << c.name;
    }
}

TEST(EntriesPagingTest, APageIsReadIntoValuesAndCappedAtThePageSize)
{
    json array = json::array();
    array.push_back("not an object");
    for (int id = 1; id <= 5; ++id) {
        array.push_back({{"id", std::to_string(id)},
                         {"date_published", "2026-03-0" + std::to_string(id) + "T10:00:00Z"}});
    }
    array.push_back({{"title", "no identifier"}});
    auto page = parseEntriesPage(array.dump(), 3);
    EXPECT_TRUE(page.isArray);
    // The count takes in unusable elements too: one string, five entries and one object without an
    // id make 7.
    EXPECT_EQ(page.elementCount, 7u);
    ASSERT_EQ(page.entries.size(), 3u);
    EXPECT_EQ(page.entries[0].entryID, 1);
    // The string in front uses up no place under the cap of 3, so ids 1 to 3 are kept.
    EXPECT_EQ(page.entries[2].entryID, 3);
    EXPECT_EQ(page.entries[1].date, platform::parseInternetDate("2026-03-02T10:00:00Z"));
    EXPECT_EQ((*page.entries[0].json)["id"], "1");

    for (const char* body : {"", "{}", "not json", "null"}) {
        auto invalid = parseEntriesPage(body, 75);
        EXPECT_FALSE(invalid.isArray) << body;
        EXPECT_TRUE(invalid.entries.empty()) << body;
    }
    // An empty list is still a list, which tells a page without entries from a body that is no
    // page.
    EXPECT_TRUE(parseEntriesPage("[]", 75).isArray);
}

} // namespace
} // namespace vl::service
