#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/JsonReaders.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/SyncCall.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;
using test::SyncCall;

std::vector<int64_t> idsOf(const std::vector<VLFeedEntryDictionary>& entries)
{
    std::vector<int64_t> ids;
    for (const auto& entry : entries) {
        ids.push_back(service::lenient::integerValue(service::lenient::valueForKey(*entry, "id")));
    }
    return ids;
}

// The client over real HTTP against the stand-in's demo account.
class VLClientSyncIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = test::makeLoopbackClient(standIn.baseURL());
    }

    std::vector<SyncCall> sync(std::optional<VLEntryIDSet> existing = std::nullopt)
    {
        std::vector<SyncCall> calls;
        client->fetchFeedEntriesWithToken(
            requestOwner, standIn.demoToken(), std::move(existing),
            [&calls](auto subscriptions, auto entries, auto unread, bool finished, auto error) {
                calls.push_back(SyncCall::of(std::move(subscriptions), entries, unread, finished,
                                             std::move(error)));
            });
        EXPECT_TRUE(
            MainLoopRunner::runUntil([&] { return !calls.empty() && calls.back().finished; }, 30));
        return calls;
    }

    std::vector<VLSubscriptionPtr> subscriptions()
    {
        std::optional<std::vector<VLSubscriptionPtr>> result;
        bool done = false;
        client->fetchFeedSubscriptionsWithToken(
            requestOwner, standIn.demoToken(), [&](auto list, auto error) {
                EXPECT_FALSE(error) << (error ? error->message : "");
                result = std::move(list);
                done = true;
            });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result.value_or(std::vector<VLSubscriptionPtr>());
    }

    OptionalError simple(const std::function<void(VLClient::SimpleCompletion)>& operation)
    {
        std::optional<OptionalError> result;
        operation([&](OptionalError error) { result = std::move(error); });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }));
        return result.value_or(OptionalError());
    }

    // What the demo account holds within the last seven days, newest first.
    std::vector<int64_t> expectedRecentIDs() const
    {
        const auto cutoff = standin::Clock::now() - std::chrono::seconds(604'800);
        std::vector<int64_t> ids;
        for (const auto* entry : standIn.state().visibleEntries()) {
            if (entry->published >= cutoff) {
                ids.push_back(entry->id);
            }
        }
        return ids;
    }

    VLSubscriptionPtr subscriptionTitled(const std::string& title)
    {
        for (auto& subscription : subscriptions()) {
            if (subscription->title == title) {
                return subscription;
            }
        }
        return nullptr;
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    service::RequestOwner requestOwner;
};

TEST_F(VLClientSyncIntegrationTest, FullSyncOfTheDemoAccount)
{
    auto calls = sync();
    ASSERT_FALSE(calls.empty());
    const SyncCall& last = calls.back();
    ASSERT_FALSE(last.error) << last.error->message;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].finished);
    }
    EXPECT_EQ(idsOf(*last.entries), expectedRecentIDs());
    ASSERT_TRUE(last.subscriptions);
    EXPECT_EQ(last.subscriptions->size(), standIn.state().subscriptions.size());

    VLEntryIDSet visibleUnread;
    for (int64_t id : standIn.state().unreadEntryIDs) {
        if (standIn.state().isVisible(id)) {
            visibleUnread.insert(id);
        }
    }
    EXPECT_EQ(last.unread, visibleUnread);

    // The pages asked for: 75 at a time, until the page that crossed seven days.
    auto pages = standIn.requests("GET", "/feeds/v2/entries.json");
    const size_t visible = standIn.state().visibleEntries().size();
    ASSERT_GE(pages.size(), 2u);
    EXPECT_LE(pages.size(), (visible + 74) / 75);
    EXPECT_EQ(pages[0].queryValue("per_page"), "75");
    EXPECT_EQ(pages[0].queryValue("mode"), "extended");
    EXPECT_EQ(pages[0].queryValue("include_enclosure"), "true");
    EXPECT_EQ(standIn.requests("GET", "/feeds/v2/unread_entries.json").size(), 1u);
    // No cached list yet: fetched once, then taken from "Subscriptions.json".
    EXPECT_EQ(standIn.requests("GET", "/feeds/v2/subscriptions.json").size(), 1u);

    // A refresh with everything held costs the unread list and one page.
    standIn.clearRequests();
    auto held = idsOf(*last.entries);
    calls = sync(VLEntryIDSet(held.begin(), held.end()));
    EXPECT_EQ(standIn.requests("GET", "/feeds/v2/entries.json").size(), 1u);
    EXPECT_TRUE(standIn.requests("GET", "/feeds/v2/subscriptions.json").empty());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(idsOf(*calls[1].entries), idsOf(*calls[0].entries));
}

TEST_F(VLClientSyncIntegrationTest, SubscribingToASiteWithSeveralFeedsOffersChoices)
{
    struct Created
    {
        long status = -1;
        VLSubscriptionPtr subscription;
        std::optional<nlohmann::json> choices;
        OptionalError error;
    };
    auto subscribe = [this](const std::string& url) {
        std::optional<Created> result;
        client->createFeedSubscriptionWithURLString(
            requestOwner, url, standIn.demoToken(),
            [&](long status, auto subscription, auto choices, auto error) {
                result = Created{status, subscription, choices, error};
            });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }));
        return result.value_or(Created{});
    };

    auto offered = subscribe(standin::kSeedChoiceSiteURL);
    EXPECT_EQ(offered.status, 300);
    ASSERT_TRUE(offered.choices);
    ASSERT_EQ(offered.choices->size(), 2u);
    EXPECT_EQ((*offered.choices)[0]["feed_url"], "https://cinderpath.example/feed.xml");
    EXPECT_EQ((*offered.choices)[0]["is_json_feed"], false);
    EXPECT_EQ((*offered.choices)[1]["is_json_feed"], true);

    sync(); // caches the list
    const size_t before = standIn.state().subscriptions.size();
    auto chosen = subscribe((*offered.choices)[1]["feed_url"].get<std::string>());
    ASSERT_FALSE(chosen.error) << chosen.error->message;
    EXPECT_EQ(chosen.status, 201);
    ASSERT_TRUE(chosen.subscription);
    EXPECT_EQ(chosen.subscription->feedURL, "https://cinderpath.example/feed.json");
    EXPECT_EQ(standIn.state().subscriptions.size(), before + 1);

    // The next sync knows the new feed and brings its entries.
    auto calls = sync();
    const auto& last = calls.back();
    ASSERT_FALSE(last.error);
    EXPECT_EQ(last.subscriptions->size(), before + 1);
    EXPECT_TRUE(std::any_of(last.entries->begin(), last.entries->end(), [&](const auto& entry) {
        return service::lenient::integerValue((*entry)["feed_id"]) == chosen.subscription->feedID;
    }));

    // Subscribing again answers the existing subscription with a 302 that is read, not
    // followed to its Location.
    standIn.clearRequests();
    auto again = subscribe("https://cinderpath.example/feed.json");
    ASSERT_FALSE(again.error);
    EXPECT_EQ(again.status, 302);
    EXPECT_EQ(standIn.requests().size(), 1u);
    ASSERT_TRUE(again.subscription);
    EXPECT_EQ(again.subscription->subscriptionID, chosen.subscription->subscriptionID);
}

TEST_F(VLClientSyncIntegrationTest, RenameAndRemoveShowInTheNextLists)
{
    auto all = subscriptions();
    ASSERT_GE(all.size(), 3u);
    auto renamed = all[0];
    auto removed = all[1];
    sync(); // the list is now cached

    EXPECT_FALSE(simple([&](auto done) {
        client->updateFeedSubscription(requestOwner, renamed, "  Renamed Here  ",
                                       standIn.demoToken(), done);
    }));
    EXPECT_FALSE(simple([&](auto done) {
        client->deleteFeedSubscription(requestOwner, removed, standIn.demoToken(), done);
    }));

    // The changes dropped the cached list, so the sync takes the new one and brings nothing of
    // the removed feed.
    standIn.clearRequests();
    auto calls = sync();
    EXPECT_EQ(standIn.requests("GET", "/feeds/v2/subscriptions.json").size(), 1u);
    const auto& last = calls.back();
    ASSERT_FALSE(last.error);
    EXPECT_EQ(last.subscriptions->size(), all.size() - 1);
    auto named = std::find_if(last.subscriptions->begin(), last.subscriptions->end(),
                              [&](const auto& s) { return s->feedID == renamed->feedID; });
    ASSERT_NE(named, last.subscriptions->end());
    EXPECT_EQ((*named)->title, "Renamed Here");
    EXPECT_TRUE(std::none_of(last.subscriptions->begin(), last.subscriptions->end(),
                             [&](const auto& s) { return s->feedID == removed->feedID; }));
    EXPECT_TRUE(std::none_of(last.entries->begin(), last.entries->end(), [&](const auto& entry) {
        return service::lenient::integerValue((*entry)["feed_id"]) == removed->feedID;
    }));
    EXPECT_TRUE(subscriptionTitled("Renamed Here"));
}

TEST_F(VLClientSyncIntegrationTest, ReadAndBookmarkChangesShowInTheNextSync)
{
    auto first = sync().back();
    ASSERT_FALSE(first.error);
    ASSERT_TRUE(first.unread);
    ASSERT_GE(first.unread->size(), 3u);
    auto unreadIDs = std::vector<int64_t>(first.unread->begin(), first.unread->end());
    const int64_t readOne = unreadIDs[0];
    const int64_t readTwo = unreadIDs[1];
    int64_t madeUnread = 0;
    int64_t bookmarked = 0;
    for (int64_t id : idsOf(*first.entries)) {
        if (!first.unread->count(id) && !madeUnread) {
            madeUnread = id;
        } else if (!standIn.state().starredEntryIDs.count(id) && !bookmarked) {
            bookmarked = id;
        }
    }
    ASSERT_GT(madeUnread, 0);
    ASSERT_GT(bookmarked, 0);

    const std::string token = standIn.demoToken();
    EXPECT_FALSE(
        simple([&](auto done) { client->markAsRead(requestOwner, readOne, token, done); }));
    EXPECT_FALSE(simple([&](auto done) {
        client->markEntriesAsRead(requestOwner, nlohmann::json::array({readTwo}), token, done);
    }));
    EXPECT_FALSE(
        simple([&](auto done) { client->markAsUnread(requestOwner, madeUnread, token, done); }));
    EXPECT_FALSE(
        simple([&](auto done) { client->bookmarkEntry(requestOwner, bookmarked, token, done); }));
    EXPECT_EQ(client->unreadStateOverridesByEntryID().size(), 3u);

    auto next = sync().back();
    ASSERT_FALSE(next.error);
    EXPECT_FALSE(next.unread->count(readOne));
    EXPECT_FALSE(next.unread->count(readTwo));
    EXPECT_TRUE(next.unread->count(madeUnread));
    // The service's list agrees now, so the overrides are gone.
    EXPECT_TRUE(client->unreadStateOverridesByEntryID().empty());
    auto entry = std::find_if(next.entries->begin(), next.entries->end(), [&](const auto& e) {
        return service::lenient::integerValue((*e)["id"]) == bookmarked;
    });
    ASSERT_NE(entry, next.entries->end());
    EXPECT_EQ((**entry)["is_starred"], true);

    EXPECT_FALSE(
        simple([&](auto done) { client->unbookmarkEntry(requestOwner, bookmarked, token, done); }));
    EXPECT_FALSE(standIn.state().starredEntryIDs.count(bookmarked));
}

TEST_F(VLClientSyncIntegrationTest, ASignOutDuringASyncLeavesNoFileOfTheOldAccount)
{
    const auto unreadFile = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "UnreadEntryIDs.json", false);
    const auto subscriptionsFile = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "Subscriptions.json", false);
    ASSERT_TRUE(unreadFile && subscriptionsFile);

    // Signed out while the requests are on the wire, and again while pages are arriving.
    for (bool afterFirstPage : {false, true}) {
        std::vector<SyncCall> calls;
        client->fetchFeedEntriesWithToken(
            requestOwner, standIn.demoToken(), std::nullopt,
            [&calls](auto subscriptions, auto entries, auto unread, bool finished, auto error) {
                calls.push_back(SyncCall::of(std::move(subscriptions), entries, unread, finished,
                                             std::move(error)));
            });
        if (afterFirstPage) {
            ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !calls.empty(); }));
        }
        client->resetAccountState();
        ASSERT_TRUE(
            MainLoopRunner::runUntil([&] { return !calls.empty() && calls.back().finished; }));
        client->flushCacheFiles();
        EXPECT_FALSE(std::filesystem::exists(*unreadFile)) << afterFirstPage;
        EXPECT_FALSE(std::filesystem::exists(*subscriptionsFile)) << afterFirstPage;
        EXPECT_TRUE(client->cachedUnreadEntryIDs().empty()) << afterFirstPage;
    }

    // The next account's sync stores its own state again.
    auto calls = sync();
    ASSERT_FALSE(calls.back().error);
    client->flushCacheFiles();
    EXPECT_TRUE(std::filesystem::exists(*unreadFile));
}

} // namespace
} // namespace vl
