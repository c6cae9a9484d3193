/*
 * Checks the client's icon, bookmark and mention requests against a scripted transport, without a
 * network. A request reaches the transport during the call, while completions wait until the test
 * runs the main queue, so a test can look at the state in between. Holding the transport keeps
 * requests open until they are released, which is how shared loading, invalidation and sign-out
 * are tested. The icon tests follow one map per client: requests replace it, priming adds to it,
 * and invalidation or sign-out empties it. The bookmark and mention tests compare scripted answers
 * with the expected items or error codes.
 */
#include "service/VLClient.h"
#include "support/ClientFixture.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

constexpr const char* kListsToken = "tok-1";
// Used both for scripting answers and for counting requests, so the two cannot drift apart.
constexpr const char* kIconsPath = "/feeds/v2/icons.json";

// What one icon completion received.
using Icons = std::optional<VLFeedIconsByHostMap>;
using Items = std::optional<std::vector<VLPostItemDictionary>>;

class VLClientListsTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    // Records the caller's number in `order` before keeping its outcome.
    VLClient::IconsByHostCompletion iconsInto(const test::ResultRecorder& outcome, int caller = 0)
    {
        // Wraps the recorder's own completion so that one callback gives both the outcome and its
        // place in the sequence. It writes to order through this, so the fixture has to outlive
        // the request. Tests that do not look at the sequence leave the number at 0.
        return [this, keep = outcome.completion(), caller](Icons icons, OptionalError error) {
            order.push_back(caller);
            keep(std::move(icons), std::move(error));
        };
    }
    // Counts by path, so requests to other routes do not disturb the icon checks.
    size_t iconRequests() const { return transport->requestsTo(kIconsPath).size(); }

    std::vector<int> order;
};

TEST_F(VLClientListsTest, IconListIsReadNormalisedAndStored)
{
    transport->onJSON("GET", kIconsPath, 200,
                      R"([{"host":"WWW.Site.Test.","url":"  https://i.test/1.png \n"},
                          {"host":"www.","url":"https://i.test/dropped.png"},
                          {"host":"b.test","url":""},
                          {"host":5,"url":"https://i.test/number.png"},
                          "not an object",
                          {"host":"c.test","url":"https://i.test/first.png"},
                          {"host":"c.test","url":"https://i.test/second.png","extra":1}])");
    test::ResultRecorder outcome;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(outcome));
    // The request goes out during the call, before the queue is run, so it can be examined here
    // while its answer is still pending.
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto& request = transport->requests()[0];
    EXPECT_EQ(request.url, std::string(test::kServiceBase) + kIconsPath);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    // The request counts as active from the call on; the queue has not run yet.
    EXPECT_EQ(client->activeRequestCount(), 1);
    mainQueue->runUntilIdle();

    const VLFeedIconsByHostMap expected = {{"site.test", "https://i.test/1.png"},
                                           {"c.test", "https://i.test/second.png"}};
    ASSERT_TRUE(outcome.ran());
    EXPECT_FALSE(outcome.error());
    EXPECT_EQ(outcome.get<Icons>(), expected);
    // The caller's map and the stored map must be the same normalised one.
    EXPECT_EQ(client->cachedFeedIconsByHost(), expected);
}

TEST_F(VLClientListsTest, FetchesWhileLoadingShareOneRequestAndAreAnsweredInOrder)
{
    transport->onJSON("GET", kIconsPath, 200, R"([{"host":"a.test","url":"https://i/a.png"}])");
    // Keeps the first request open so that the later calls arrive while the icons are loading.
    transport->setHold(true);
    test::ResultRecorder first, second, noToken, later;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(first, 1));
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(second, 2));
    client->fetchFeedIconsWithToken(requestOwner, "", iconsInto(noToken, 3));
    // A caller without a completion is allowed: it joins the running request and is skipped when
    // the answers are handed out.
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, nullptr);
    EXPECT_EQ(iconRequests(), 1u);

    // The caller without a token is answered at once; the others wait for the request.
    mainQueue->runUntilIdle();
    ASSERT_TRUE(noToken.error());
    // The token is checked per caller, so a missing one fails that call alone and leaves the
    // shared request running.
    EXPECT_EQ(noToken.error()->code, 1008);
    EXPECT_FALSE(first.ran());

    transport->release();
    mainQueue->runUntilIdle();
    // Caller 3 was answered before the release, and the two waiters follow in the order in which
    // they asked.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    const VLFeedIconsByHostMap expected = {{"a.test", "https://i/a.png"}};
    EXPECT_EQ(first.get<Icons>(), expected);
    EXPECT_EQ(second.get<Icons>(), expected);
    EXPECT_FALSE(first.error());
    EXPECT_FALSE(second.error());

    // Loaded: answered from the map without a request.
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(later, 4));
    // Even an answer from the stored map arrives through the queue and not inside the call, so
    // callers see the same timing whether or not a request was needed.
    EXPECT_FALSE(later.ran());
    mainQueue->runUntilIdle();
    EXPECT_EQ(later.get<Icons>(), expected);
    EXPECT_EQ(iconRequests(), 1u);
}

TEST_F(VLClientListsTest, AFailedIconRequestReachesEveryWaiterAndTheNextFetchAsksAgain)
{
    // Pairs a scripted failure with the code and the message that both waiters must receive.
    struct Case
    {
        const char* name;
        std::function<void()> script;
        long code;
        std::string message;
    };
    // Covers the three stages at which a load can fail. A transport error keeps its own code and
    // message, an HTTP failure uses the status as its code, here 503, and an answer that is valid
    // JSON but no array gives 1009.
    const Case cases[] = {
        {"session error",
         [&] {
             transport->onError("GET", kIconsPath, Error{"g-io-error-quark", 1, "offline"}, true);
         },
         1, "offline"},
        {"status", [&] { transport->onJSON("GET", kIconsPath, 503, "", true); }, 503,
         "Icons request failed."},
        {"not an array",
         [&] { transport->onJSON("GET", kIconsPath, 200, R"({"icons":[]})", true); }, 1009,
         "Icons response was invalid."},
    };
    // Gives the cache something to lose, so that the loop can show that a failed load leaves the
    // map untouched.
    client->primeFeedIconsCacheWithMap(VLFeedIconsByHostMap{{"primed.test", "https://i/p.png"}});
    for (const Case& c : cases) {
        // Starts the count afresh, so the single request expected below belongs to this case. It
        // also shows that the failure before it did not block a new attempt.
        transport->clearRequests();
        c.script();
        test::ResultRecorder first, second;
        client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(first));
        // Joins the request started by the line above, because the queue has not run in between.
        client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(second));
        mainQueue->runUntilIdle();
        for (const test::ResultRecorder* outcome : {&first, &second}) {
            ASSERT_TRUE(outcome->error()) << c.name;
            EXPECT_EQ(outcome->error()->code, c.code) << c.name;
            EXPECT_EQ(outcome->error()->message, c.message) << c.name;
            EXPECT_FALSE(outcome->get<Icons>()) << c.name;
        }
        EXPECT_EQ(iconRequests(), 1u) << c.name;
        // Nothing stored: the primed map stays.
        EXPECT_EQ(client->cachedFeedIconsByHost().count("primed.test"), 1u) << c.name;
    }

    // After the failures a fetch asks again and the service's list replaces the primed one.
    transport->clearRequests();
    transport->onJSON("GET", kIconsPath, 200, R"([{"host":"b.test","url":"https://i/b.png"}])");
    test::ResultRecorder retry;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(retry));
    mainQueue->runUntilIdle();
    EXPECT_EQ(iconRequests(), 1u);
    // The primed host is gone: a loaded list replaces the map instead of being merged into it.
    EXPECT_EQ(retry.get<Icons>(), (VLFeedIconsByHostMap{{"b.test", "https://i/b.png"}}));
    EXPECT_EQ(client->cachedFeedIconsByHost(), *retry.get<Icons>());
}

TEST_F(VLClientListsTest, PrimingAddsEntriesWithoutCountingAsLoaded)
{
    // An empty map and a JSON null are both accepted and change nothing.
    client->primeFeedIconsCacheWithMap(VLFeedIconsByHostMap{});
    client->primeFeedIconsCacheWithMap(json(nullptr));
    EXPECT_TRUE(client->cachedFeedIconsByHost().empty());

    client->primeFeedIconsCacheWithMap(
        json{{"WWW.One.Test", " https://i/1.png "}, {"two.test", 7}, {"www.", "https://i/x.png"}});
    // A second priming is merged into the first: "three.test." is added without its dot, and
    // "one.test" takes the newer URL.
    client->primeFeedIconsCacheWithMap(
        VLFeedIconsByHostMap{{"three.test.", "https://i/3.png"}, {"one.test", "https://i/1b.png"}});
    EXPECT_EQ(client->cachedFeedIconsByHost(),
              (VLFeedIconsByHostMap{{"one.test", "https://i/1b.png"},
                                    {"three.test", "https://i/3.png"}}));

    transport->onJSON("GET", kIconsPath, 200, "[]");
    test::ResultRecorder outcome;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(outcome));
    mainQueue->runUntilIdle();
    // Two primed entries are in the map, yet the fetch still asks the service, because a primed
    // map does not count as loaded.
    EXPECT_EQ(iconRequests(), 1u);
    EXPECT_EQ(outcome.get<Icons>(), VLFeedIconsByHostMap{});
    // The empty list from the service has replaced the primed entries as well.
    EXPECT_TRUE(client->cachedFeedIconsByHost().empty());

    // An empty list still counts as loaded.
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(outcome));
    mainQueue->runUntilIdle();
    // The count stays at one, so being loaded is tracked separately from the map having entries.
    EXPECT_EQ(iconRequests(), 1u);
}

TEST_F(VLClientListsTest, InvalidationAndSignOutDuringARequest)
{
    transport->onJSON("GET", kIconsPath, 200, R"([{"host":"a.test","url":"https://i/a.png"}])");
    transport->setHold(true);

    // Invalidated while the request runs: its answer is still stored and counts as loaded.
    test::ResultRecorder during;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(during));
    client->invalidateFeedIconsCache();
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_EQ(client->cachedFeedIconsByHost().size(), 1u);
    // The count is read straight after the call, since a new request would have reached the
    // transport by then.
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, nullptr);
    EXPECT_EQ(iconRequests(), 1u);

    // After invalidation the next fetch asks the service again.
    client->invalidateFeedIconsCache();
    EXPECT_TRUE(client->cachedFeedIconsByHost().empty());
    test::ResultRecorder again;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(again));
    EXPECT_EQ(iconRequests(), 2u);

    // Signed out meanwhile: the request is cancelled and the waiter hears so, the next account
    // starts empty.
    client->resetAccountState();
    // The release comes after the reset on purpose: the held answer must not reach the waiter or
    // the map once the account is gone.
    transport->release();
    mainQueue->runUntilIdle();
    ASSERT_TRUE(again.error());
    EXPECT_EQ(again.error()->code, G_IO_ERROR_CANCELLED);
    EXPECT_TRUE(client->cachedFeedIconsByHost().empty());
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, nullptr);
    // The cancelled load no longer counts as running, so this fetch starts the third request
    // instead of waiting for the second.
    EXPECT_EQ(iconRequests(), 3u);
    // Lets the last request finish, so that none is still held when the fixture is torn down.
    transport->release();
    mainQueue->runUntilIdle();
}

TEST_F(VLClientListsTest, BookmarksAndMentionsHandOnTheItemsOrFailByShape)
{
    nlohmann::json floodItems = nlohmann::json::array();
    // Ten items more than the limit, used below to show that a long list is cut to the limit and
    // still counts as a success.
    for (size_t i = 0; i < VLClient::kPostItemLimit + 10; ++i) {
        floodItems.push_back({{"id", i}});
    }
    const std::string flood = nlohmann::json{{"items", floodItems}}.dump();
    // With a code set, the case expects that error and no list. Without one, it expects success
    // and itemCount items.
    struct Case
    {
        const char* name;
        bool mentions;
        long status;
        std::string body;
        std::optional<long> code; // none: success
        std::string message;
        size_t itemCount = 0;
    };
    // The items themselves are not checked: the text "odd" and the number 7 are handed on beside
    // the object, which makes 3. The codes tell the shapes apart: 1043 and 1060 for an answer that
    // is no object, 1044 for items that are no array and 1061 for missing items. The 500 passes on
    // the service's own text "boom", and the 404 with an empty body gets the fixed message.
    const Case cases[] = {
        {"bookmarks", false, 200, R"({"items":[{"id":"1"},"odd",7]})", std::nullopt, "", 3},
        {"bookmarks, empty items", false, 200, R"({"items":[]})", std::nullopt, "", 0},
        {"bookmarks, items an object", false, 200, R"({"items":{}})", 1044,
         "Bookmarks response was invalid."},
        {"bookmarks, an array", false, 200, "[]", 1043, "Bookmarks response was invalid."},
        {"bookmarks, status", false, 500, R"({"error":"boom"})", 500, "boom"},
        {"mentions", true, 200, R"({"version":"x","items":[{"id":2}]})", std::nullopt, "", 1},
        {"mentions, an array", true, 200, "[]", 1060, "Mentions response was invalid."},
        {"mentions, no items", true, 200, "{}", 1061, "Mentions response was invalid."},
        {"mentions, no JSON", true, 200, "<html>", 1060, "Mentions response was invalid."},
        {"mentions, status", true, 404, "", 404, "Mentions request failed."},
        {"mentions, a flood", true, 200, flood, std::nullopt, "", VLClient::kPostItemLimit},
        {"bookmarks, a flood", false, 200, flood, std::nullopt, "", VLClient::kPostItemLimit},
    };
    for (const Case& c : cases) {
        const char* path = c.mentions ? "/posts/mentions" : "/posts/bookmarks";
        // Makes the request at index 0 below the one sent by this case.
        transport->clearRequests();
        transport->onJSON("GET", path, c.status, c.body, true);
        test::ResultRecorder outcome;
        if (c.mentions) {
            client->fetchRecentMentionsWithToken(requestOwner, kListsToken, outcome.completion());
        } else {
            client->fetchRecentBookmarksWithToken(requestOwner, kListsToken, outcome.completion());
        }
        ASSERT_EQ(transport->requests().size(), 1u) << c.name;
        const auto& request = transport->requests()[0];
        EXPECT_EQ(request.url, std::string(test::kServiceBase) + path) << c.name;
        // The two lists are parsed alike but ask for different content types, so the header is
        // checked per kind.
        EXPECT_EQ(request.header("Accept"),
                  c.mentions ? "application/feed+json" : "application/json")
            << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        EXPECT_EQ(client->activeRequestCount(), 1) << c.name;
        mainQueue->runUntilIdle();
        ASSERT_TRUE(outcome.ran()) << c.name;
        if (c.code) {
            ASSERT_TRUE(outcome.error()) << c.name;
            EXPECT_EQ(outcome.error()->domain, "VLClientErrorDomain") << c.name;
            EXPECT_EQ(outcome.error()->code, *c.code) << c.name;
            EXPECT_EQ(outcome.error()->message, c.message) << c.name;
            // A failure hands over no list at all, so callers can tell it from a successful empty
            // one.
            EXPECT_FALSE(outcome.get<Items>()) << c.name;
        } else {
            EXPECT_FALSE(outcome.error()) << c.name;
            ASSERT_TRUE(outcome.get<Items>()) << c.name;
            EXPECT_EQ(outcome.get<Items>()->size(), c.itemCount) << c.name;
        }
    }
}

TEST_F(VLClientListsTest, ListsNeedATokenAndAWorkingBaseURL)
{
    test::ResultRecorder bookmarks, mentions;
    test::ResultRecorder icons;
    client->fetchRecentBookmarksWithToken(requestOwner, "", bookmarks.completion());
    client->fetchRecentMentionsWithToken(requestOwner, "", mentions.completion());
    // A missing token is reported through the queue as well, not from inside the call.
    EXPECT_FALSE(bookmarks.ran());
    mainQueue->runUntilIdle();
    EXPECT_EQ(bookmarks.error()->code, 1042);
    EXPECT_EQ(bookmarks.error()->message, "Missing token for bookmarks request.");
    EXPECT_EQ(mentions.error()->code, 1059);
    EXPECT_EQ(mentions.error()->message, "Missing token for mentions request.");

    // Plain http is refused for anything but loopback: every waiter hears of it.
    auto unusable = makeClient("http://service.test");
    unusable->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(icons));
    // The recorder is used a second time, so the error read below replaces the one for the missing
    // token.
    unusable->fetchRecentMentionsWithToken(requestOwner, kListsToken, mentions.completion());
    mainQueue->runUntilIdle();
    EXPECT_EQ(icons.error()->message, "Icons request failed.");
    EXPECT_EQ(mentions.error()->message, "Mentions request failed.");
    // The address is refused before the transport is reached, so nothing was sent for either call
    // or for the calls without a token.
    EXPECT_TRUE(transport->requests().empty());

    // The failed attempt left nothing running: a later fetch tries again.
    test::ResultRecorder retry;
    unusable->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(retry));
    mainQueue->runUntilIdle();
    // If the refused attempt were still marked as loading, this fetch would wait for an answer
    // that could not come.
    EXPECT_TRUE(retry.ran());
}

TEST_F(VLClientListsTest, AfterSignOutIconWaitersGetANewRequestNotTheOldAccountsMap)
{
    transport->setHold(true);
    // Two answers are scripted for one path and taken in order: the old account's request would
    // get the first, the new account's request gets the second.
    transport->onJSON("GET", kIconsPath, 200, R"([{"host":"old.test","url":"https://i/o.png"}])",
                      true);
    transport->onJSON("GET", kIconsPath, 200, R"([{"host":"new.test","url":"https://i/n.png"}])",
                      true);
    test::ResultRecorder before;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(before, 1));
    client->resetAccountState();
    test::ResultRecorder after;
    client->fetchFeedIconsWithToken(requestOwner, kListsToken, iconsInto(after, 2));
    // The fetch after the sign-out must not join the request that is still held, or the new
    // account would receive the old one's icons.
    EXPECT_EQ(iconRequests(), 2u);

    transport->release();
    mainQueue->runUntilIdle();
    // The old account's request was cancelled at sign-out; its waiter hears so.
    EXPECT_EQ(before.calls(), 1);
    // The waiter is told exactly once: the cancellation reaches it, and releasing the held answer
    // does not call it a second time.
    ASSERT_TRUE(before.error());
    EXPECT_EQ(before.error()->code, G_IO_ERROR_CANCELLED);
    EXPECT_EQ(after.get<Icons>(), (VLFeedIconsByHostMap{{"new.test", "https://i/n.png"}}));
    // The stored map is the new account's as well, so the old answer did not overwrite it on
    // release.
    EXPECT_EQ(client->cachedFeedIconsByHost(), *after.get<Icons>());
}

} // namespace
} // namespace vl
