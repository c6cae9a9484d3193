/*
 * Checks host normalisation and the cache that lets several callers share one icon request. The
 * first caller to join gets a ticket and has to make the request, while later ones only leave
 * their completion. Finishing with that ticket hands back the waiting completions for the caller
 * to run, and stores the map unless a sign-out came in between.
 */
#include "service/FeedIcons.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl::service::icons {
namespace {

TEST(FeedIconsTest, NormalisedHostsLoseCaseBlanksOneWwwAndOneTrailingDot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Example.COM", "example.com"},
        {"  WWW.Example.org.\n", "example.org"},
        {"\twww.b.test ", "b.test"},
        {"www.www.a.test", "www.a.test"},
        {"a.test..", "a.test."},
        {"www.", ""},
        {"www", "www"},
        {"", ""},
        {"\xC3\x89"
         "COLE.fr",
         "\xC3\xA9"
         "cole.fr"},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(normalizedHostString(host), expected) << host;
    }
}

TEST(FeedIconsCacheTest, OneRequestAnswersItsOwnWaitersAndASignOutStartsAnother)
{
    FeedIconsCache cache;
    std::vector<std::string> answered;
    // Records the waiter's name with the first host of the map it was given, so a map passed here
    // must not be empty.
    auto waiter = [&answered](std::string name) -> FeedIconsCache::Completion {
        return [&answered, name](std::optional<VLFeedIconsByHostMap> map, OptionalError) {
            answered.push_back(name + (map ? ":" + map->begin()->first : ":none"));
        };
    };

    auto first = cache.join(waiter("a"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(cache.join(waiter("b"))) << "a second caller waits for the same request";
    EXPECT_FALSE(cache.join(nullptr));
    EXPECT_TRUE(cache.isFetching());

    // Signed out: the old request answers a and b, stores nothing; c asks anew.
    cache.signOut();
    auto second = cache.join(waiter("c"));
    ASSERT_TRUE(second);
    for (const auto& done : cache.finish(first, VLFeedIconsByHostMap{{"old.test", "o"}})) {
        done(VLFeedIconsByHostMap{{"old.test", "o"}}, std::nullopt);
    }
    EXPECT_FALSE(cache.hasLoaded());
    EXPECT_TRUE(cache.map().empty());
    for (const auto& done : cache.finish(second, VLFeedIconsByHostMap{{"new.test", "n"}})) {
        done(VLFeedIconsByHostMap{{"new.test", "n"}}, std::nullopt);
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"a:old.test", "b:old.test", "c:new.test"}));
    EXPECT_TRUE(cache.hasLoaded());
    EXPECT_EQ(cache.map(), (VLFeedIconsByHostMap{{"new.test", "n"}}));
    EXPECT_FALSE(cache.isFetching());
}

TEST(FeedIconsCacheTest, InvalidatingKeepsTheRunningRequestAndPrimingLeavesItUnloaded)
{
    FeedIconsCache cache;
    cache.prime({{"a.test", "1"}});
    EXPECT_FALSE(cache.hasLoaded());
    EXPECT_EQ(cache.map().size(), 1u);
    // Primed icons do not count as loaded, and this join still gets a ticket.
    auto flight = cache.join(nullptr);
    // Unlike a sign-out, this empties the map but leaves the ticket good, so the result that
    // arrives afterwards is stored.
    cache.invalidate();
    EXPECT_TRUE(cache.map().empty());
    EXPECT_TRUE(cache.finish(flight, VLFeedIconsByHostMap{{"b.test", "2"}}).empty());
    EXPECT_TRUE(cache.hasLoaded());
    EXPECT_EQ(cache.map(), (VLFeedIconsByHostMap{{"b.test", "2"}}));

    // A failed request stores nothing and the next caller asks again.
    cache.invalidate();
    auto failed = cache.join(nullptr);
    cache.finish(failed, std::nullopt);
    EXPECT_FALSE(cache.hasLoaded());
    EXPECT_TRUE(cache.join(nullptr));
}

} // namespace
} // namespace vl::service::icons
