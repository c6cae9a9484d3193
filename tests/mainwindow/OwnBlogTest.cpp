#include "mainwindow/OwnBlog.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {
namespace {

using nlohmann::json;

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
    struct Case
    {
        const char* name;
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
        {"nothing matches",
         std::vector<json>{{{"uid", "https://elsewhere.example/"}}, json("not a destination")},
         std::vector{me, other}, "https://nowhere.example", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownBlogSubscription(c.destinations, c.subscriptions, c.stored), c.expected);
    }
}

} // namespace
} // namespace vl::mainwindow
