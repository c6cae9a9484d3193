/*
 * Checks the seeded service state: the same base URL and time give the same data, entries are
 * ordered, unique and within their time span, and the content has enough variety. The current time
 * is passed in as a fixed value, so the results don't depend on the day the tests run.
 */
#include "standin/SeedData.h"

#include <gtest/gtest.h>
#include <set>

namespace vl::standin {
namespace {

const std::string kBase = "http://127.0.0.1:8765";

TimePoint fixedNow()
{
    return Clock::from_time_t(1767225600); // 2026-01-01T00:00:00Z
}

TEST(SeedDataTest, SameInputsGiveTheSameState)
{
    ServiceState a = makeSeedState(kBase, fixedNow());
    ServiceState b = makeSeedState(kBase, fixedNow());
    // Fatal, since the loop indexes `b` by the size of `a`.
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entryJSON(a.entries[i], {true, true}), b.entryJSON(b.entries[i], {true, true}));
    }
    EXPECT_EQ(a.unreadEntryIDs, b.unreadEntryIDs);
    EXPECT_EQ(a.starredEntryIDs, b.starredEntryIDs);
}

TEST(SeedDataTest, EntriesSpanTheLastTenDaysNewestFirstWithUniqueIdentifiers)
{
    ServiceState state = makeSeedState(kBase, fixedNow());
    ASSERT_EQ(state.subscriptions.size(), static_cast<size_t>(kSeedFeedCount));
    ASSERT_EQ(state.entries.size(), static_cast<size_t>(kSeedEntryCount));
    std::set<int64_t> ids;
    std::set<int64_t> feeds;
    int olderThanAWeek = 0;
    for (size_t i = 0; i < state.entries.size(); ++i) {
        const Entry& entry = state.entries[i];
        // `second` is false when the id was already in the set.
        EXPECT_TRUE(ids.insert(entry.id).second);
        EXPECT_LE(entry.published, fixedNow());
        EXPECT_GE(entry.published, fixedNow() - std::chrono::hours(24 * kSeedDays));
        if (i > 0) {
            // Equal times are allowed; an entry newer than the one before it is not.
            EXPECT_LE(entry.published, state.entries[i - 1].published);
        }
        EXPECT_NE(state.findSubscriptionByFeedID(entry.feedID), nullptr);
        feeds.insert(entry.feedID);
        if (entry.published < fixedNow() - std::chrono::hours(24 * 7)) {
            ++olderThanAWeek;
        }
    }
    // Counts distinct feeds, so a feed without entries would show here.
    EXPECT_EQ(feeds.size(), static_cast<size_t>(kSeedFeedCount));
    // Some entries lie beyond the seven days the client keeps, so its cutoff is exercised.
    EXPECT_GT(olderThanAWeek, 0);
}

TEST(SeedDataTest, ContentHasTheShapesTheProgramMeets)
{
    ServiceState state = makeSeedState(kBase, fixedNow());
    int untitled = 0, titled = 0, withImage = 0, withQuote = 0, withLink = 0, withAudio = 0;
    for (const auto& entry : state.entries) {
        (entry.title && !entry.title->empty() ? titled : untitled)++;
        withImage += entry.contentHTML.find("<img src=\"" + kBase) != std::string::npos;
        withQuote += entry.contentHTML.find("<blockquote>") != std::string::npos;
        withLink += entry.contentHTML.find("<a href=") != std::string::npos;
        if (entry.enclosure) {
            ++withAudio;
            // `rfind` with position 0 tests for a prefix: it gives 0 when the URL starts with it.
            EXPECT_EQ(entry.enclosure->url.rfind(kBase + "/media/", 0), 0u);
        }
    }
    EXPECT_GT(untitled, 30);
    EXPECT_GT(titled, 30);
    EXPECT_GT(withImage, 0);
    EXPECT_GT(withQuote, 0);
    EXPECT_GT(withLink, 0);
    EXPECT_GE(withAudio, 1);
    EXPECT_GT(state.unreadEntryIDs.size(), 20u);
    // Some entries have to be unread and some read, so that both states occur.
    EXPECT_LT(state.unreadEntryIDs.size(), state.entries.size());
    EXPECT_FALSE(state.starredEntryIDs.empty());
    for (const auto& subscription : state.subscriptions) {
        if (subscription.iconKey != IconKey::None) {
            EXPECT_EQ(subscription.iconURL.rfind(kBase + "/images/", 0), 0u);
        }
    }
}

} // namespace
} // namespace vl::standin
