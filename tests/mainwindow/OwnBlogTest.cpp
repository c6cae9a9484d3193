/*
 * Checks how the user's own blog is found among the subscriptions by matching their hosts against
 * Micropub destinations, and what is derived from that. A plain function and a finder that keeps
 * state between calls must give the same answers, so both run through one table. Further tests
 * feed the finder changing lists and count how often it asks for them. The rest cover the choice
 * of a default destination and the menu title built from the blog's host.
 */
#include "mainwindow/OwnBlog.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {
namespace {

using nlohmann::json;

// Each call makes a separate object, and the tests compare the pointers, so an expected value
// names one particular subscription even where two share a host. A feedID of 0 stands for a
// subscription that has no feed identifier.
VLSubscriptionPtr subscription(int64_t feedID, std::string siteURL, std::string feedURL = "")
{
    auto made = std::make_shared<VLSubscription>();
    made->feedID = feedID;
    made->siteURL = std::move(siteURL);
    made->feedURL = std::move(feedURL);
    return made;
}

TEST(OwnBlogTest, HostsOfAddressesAndBareNames)
{
    struct Case
    {
        const char* text;
        const char* host;
        const char* normalized;
    };
    const std::vector<Case> cases = {
        {"https://WWW.Me.Example./posts", "www.me.example.", "me.example"},
        {"me.example/feed.json", "me.example", "me.example"},
        {"www.me.example", "www.me.example", "me.example"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hostFromURLString(c.text), c.host);
        EXPECT_EQ(normalizedHostFromURLString(c.text), c.normalized);
    }
}

TEST(OwnBlogTest, FindsTheBlogInTheDocumentedOrder)
{
    const auto me = subscription(7, "https://me.example");
    const auto meWithWWW = subscription(8, "https://www.me.example");
    const auto other = subscription(9, "https://other.example");
    const auto byFeed = subscription(10, "", "https://feeds.me.example/feed.json");
    const auto noFeed = subscription(0, "https://me.example");
    // Addresses whose text does not spell the host as the destination does.
    const auto shouted = subscription(11, "HTTPS://ME.EXAMPLE/");
    // %65 is the percent form of "e", so this host equals me.example only once it has been
    // decoded.
    const auto percentHost = subscription(12, "https://m%65.example/");
    // The site's host matches no destination here, so a match can come only from the feed's
    // address.
    const auto unicodeBeside =
        subscription(13, "https://\u00e9.example/", "https://me.example/feed");
    struct Case
    {
        const char* name;
        // Both lists may be absent altogether. Without subscriptions nothing can match, but
        // without destinations the stored uid can still be used as an address by itself.
        std::optional<std::vector<json>> destinations;
        std::optional<std::vector<VLSubscriptionPtr>> subscriptions;
        std::string stored;
        VLSubscriptionPtr expected;
    };
    const std::vector<Case> cases = {
        {"exact host of the uid",
         std::vector<json>{{{"uid", "https://me.example/"}, {"name", "Me"}}},
         std::vector{other, me}, "", me},
        {"within one destination exact beats normalised",
         std::vector<json>{{{"uid", "https://www.me.example/"}}}, std::vector{me, meWithWWW}, "",
         meWithWWW},
        {"an earlier destination's normalised match beats a later exact one",
         std::vector<json>{{{"uid", "https://www.me.example/"}},
                           {{"uid", "https://other.example"}}},
         std::vector{other, me}, "", me},
        {"the stored destination goes first",
         std::vector<json>{{{"uid", "https://me.example/"}}, {{"uid", "https://other.example"}}},
         std::vector{me, other}, " https://other.example ", other},
        {"the stored destination's name counts too",
         std::vector<json>{{{"uid", "blog-42"}, {"name", "feeds.me.example"}}},
         std::vector{other, byFeed}, "blog-42", byFeed},
        {"a stored uid works without any destinations", std::nullopt, std::vector{me},
         "https://me.example", me},
        {"subscriptions without a feed identifier never match",
         std::vector<json>{{{"uid", "https://me.example/"}}}, std::vector{noFeed}, "", nullptr},
        {"no subscriptions", std::vector<json>{{{"uid", "https://me.example/"}}}, std::nullopt, "",
         nullptr},
        {"a host in capitals", std::vector<json>{{{"uid", "https://me.example/"}}},
         std::vector{other, shouted}, "", shouted},
        {"a host in percent forms", std::vector<json>{{{"uid", "https://me.example/"}}},
         std::vector{other, percentHost}, "", percentHost},
        {"the feed's host beside a site that is not ASCII",
         std::vector<json>{{{"uid", "https://me.example/"}}}, std::vector{other, unicodeBeside}, "",
         unicodeBeside},
        {"nothing matches",
         std::vector<json>{{{"uid", "https://elsewhere.example/"}}, json("not a destination")},
         std::vector{me, other}, "https://nowhere.example", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownBlogSubscription(c.destinations, c.subscriptions, c.stored), c.expected);
    }
    // The commands' finder keeps what it parsed: asked case after case, twice over, it answers
    // as a fresh look does.
    OwnBlogFinder finder;
    // The second pass starts with the finder still holding what the last case left, a null result,
    // so the first case must replace it with a match. Anything wrongly carried from one case to
    // the next shows up as a wrong answer.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("kept finder: ") + c.name);
            EXPECT_EQ(finder.find(c.destinations, c.subscriptions, c.stored), c.expected);
        }
    }
}

TEST(OwnBlogTest, AKeptFinderFollowsEveryNewList)
{
    // A blog that moves to a new address each time, far more addresses than any one list
    // holds, so the finder lets go of old ones on the way.
    OwnBlogFinder finder;
    const auto other = subscription(1, "https://other.example");
    for (int move = 0; move < 300; ++move) {
        SCOPED_TRACE(move);
        const std::string site = "https://site" + std::to_string(move) + ".example/";
        const auto blog = subscription(2 + move, site);
        const std::vector<json> destinations = {{{"uid", site}}};
        EXPECT_EQ(finder.find(destinations, std::vector{other, blog}, ""), blog);
        // Same destinations, but the blog is gone from the list. The finder has just answered with
        // it, so remembering that answer by destination alone would fail here.
        EXPECT_EQ(finder.find(destinations, std::vector{other}, ""), nullptr);
    }
}

TEST(OwnBlogTest, AKeptFinderReadsTheListAgainOnlyWhenItsStampOrTheDestinationsChange)
{
    OwnBlogFinder finder;
    const auto other = subscription(1, "https://other.example");
    const auto blog = subscription(2, "https://me.example");
    std::vector<VLSubscriptionPtr> list{other, blog};
    std::optional<uint64_t> stamp = 1;
    int reads = 0;
    // The lambda captures list, stamp and reads by reference, so a step's change is seen by the
    // very next call. The finder gets the stamp and the list through separate callbacks, and
    // counting calls of the second shows when it was content with what it kept.
    const auto find = [&](const std::vector<json>& destinations, const std::string& stored) {
        return finder.find(
            destinations, [&] { return stamp; },
            [&] {
                ++reads;
                return std::optional(list);
            },
            stored);
    };
    const std::vector<json> mine = {{{"uid", "https://me.example/"}}};
    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::vector<json> destinations;
        std::string stored;
        VLSubscriptionPtr expected;
        // A running total since the first step, not the reads of this step alone.
        int readsAfter;
    };
    // The steps build on each other and must stay in order. A repeated question leaves the count
    // at 1, and a new stamp raises it to 2 and later 3. Emptying the destinations raises it to 4
    // although the stamp is still 3, and bringing them back together with a stored uid makes 5.
    // Once the stamp is empty, two identical questions cost a read each, 6 and 7.
    const std::vector<Step> steps = {
        {"first look", [] {}, mine, "", blog, 1},
        {"asked again", [] {}, mine, "", blog, 1},
        {"a new list", [&] { list = {other}, stamp = 2; }, mine, "", nullptr, 2},
        {"the same list again", [] {}, mine, "", nullptr, 2},
        {"the blog back",
         [&] {
             list = {other, blog}, stamp = 3;
         },
         mine, "", blog, 3},
        {"no destinations", [] {}, {}, "", nullptr, 4},
        {"a stored destination", [] {}, mine, "https://other.example", other, 5},
        {"the same stored destination", [] {}, mine, "https://other.example", other, 5},
        // A list that is read from the file each time has nothing to keep by.
        {"no stamp", [&] { stamp.reset(); }, mine, "", blog, 6},
        {"no stamp again", [] {}, mine, "", blog, 7},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(find(step.destinations, step.stored), step.expected);
        EXPECT_EQ(reads, step.readsAfter);
    }
}

TEST(OwnBlogTest, DefaultDestinationPrefersTheStoredOneThenTheFlagThenTheFirst)
{
    const json a{{"uid", "https://a.example/"}, {"name", "A"}};
    // The only destination that carries the default flag, so a result of b in the table means the
    // stored uid was not matched.
    const json b{{"uid", "https://b.example/"}, {"name", "B"}, {"ostrel-default", true}};
    const json c{{"uid", "https://c.example/"}, {"name", "C"}};
    const json numbered{{"uid", 42}, {"name", "Numbered"}};
    struct Case
    {
        const char* name;
        std::vector<json> destinations;
        std::string stored;
        std::optional<json> expected;
    };
    const std::vector<Case> cases = {
        {"the stored uid", {a, b, c}, "https://c.example/", c},
        {"a stored uid no longer listed falls back to the flag", {a, b, c}, "https://gone/", b},
        {"the stored uid is compared as stored", {a, b, c}, " https://c.example/", b},
        {"no flag and nothing stored: the first", {a, c}, "", a},
        {"a number uid matches its decimal text", {a, numbered}, "42", numbered},
        {"non-dictionaries are skipped", {json("A"), json(7), c}, "", c},
        {"only non-dictionaries", {json("A"), json::array()}, "", std::nullopt},
        {"an empty list", {}, "https://a.example/", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(defaultMicropubDestination(row.destinations, row.stored), row.expected);
    }
}

TEST(OwnBlogTest, PostsTitleNamesTheBlogsNormalisedHost)
{
    struct Case
    {
        const char* name;
        VLSubscriptionPtr blog;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no blog", nullptr, "Posts"},
        {"site host without www, lower case", subscription(1, "https://www.Me.Example/"),
         "Posts: \u2068me.example\u2069"},
        {"the feed host without a site", subscription(1, "", "https://feeds.me.example/feed.json"),
         "Posts: \u2068feeds.me.example\u2069"},
        {"neither", subscription(1, "", ""), "Posts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(currentUserPostsMenuTitle(c.blog), c.expected);
    }
}

} // namespace
} // namespace vl::mainwindow
