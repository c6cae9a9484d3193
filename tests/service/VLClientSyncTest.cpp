#include "platform/Date.h"
#include "platform/glib/ScopedConnection.h"
#include "service/JsonReaders.h"
#include "service/VLClient.h"
#include "support/ClientFixture.h"
#include "support/SyncCall.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;

constexpr const char* kSyncToken = "sync-token";
constexpr const char* kEntriesPath = "/feeds/v2/entries.json";
constexpr const char* kSyncUnreadPath = "/feeds/v2/unread_entries.json";
constexpr const char* kSubscriptionsPath = "/feeds/v2/subscriptions.json";
constexpr double kDay = 86400;

json entry(int64_t id, int64_t feedID = 1, std::optional<double> ageSeconds = 3600)
{
    json object = {{"feed_id", feedID}, {"title", "Entry " + std::to_string(id)}};
    if (id != 0) {
        object["id"] = id;
    }
    if (ageSeconds) {
        object["date_published"] = platform::formatInternetDate(
            platform::now() - std::chrono::seconds(static_cast<int64_t>(*ageSeconds)), false);
    }
    return object;
}

// Entries first..first+count-1, one minute apart, the newest first.
json page(int64_t first, int count, double ageOfNewest = 3600)
{
    json array = json::array();
    for (int i = 0; i < count; ++i) {
        array.push_back(entry(first + i, 1, ageOfNewest + 60 * i));
    }
    return array;
}

HttpResponse jsonResponse(long status, const std::string& body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

VLFeedEntryDictionary shared(json object)
{
    return std::make_shared<const json>(std::move(object));
}

std::vector<int64_t> idsOf(const std::vector<VLFeedEntryDictionary>& entries)
{
    std::vector<int64_t> ids;
    for (const auto& e : entries) {
        ids.push_back(service::lenient::integerValue(service::lenient::valueForKey(*e, "id")));
    }
    return ids;
}

std::vector<int64_t> range(int64_t first, int64_t last)
{
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

using test::SyncCall;

class VLClientSyncTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    void SetUp() override
    {
        transport->onJSON("GET", kSyncUnreadPath, 200, "[]");
        cacheSubscriptions({1, 2});
    }

    static void cacheSubscriptions(const std::vector<int64_t>& feedIDs)
    {
        json list = json::array();
        for (int64_t feedID : feedIDs) {
            list.push_back({{"id", feedID * 10}, {"feed_id", feedID}, {"title", "Feed"}});
        }
        VLClient::cacheFeedSubscriptionsData(list.dump());
    }

    // Serves the pages in order; the page after the last answers 404.
    void servePages(std::vector<json> pages)
    {
        const int count = static_cast<int>(pages.size());
        serveEntriesPages(kEntriesPath, count + 1, [pages, count](int number) {
            if (number > count) {
                return Result<HttpResponse>(jsonResponse(404, R"({"error":"not_found"})"));
            }
            return Result<HttpResponse>(jsonResponse(200, pages[number - 1].dump()));
        });
    }

    std::vector<SyncCall> sync(std::optional<VLEntryIDSet> existing = std::nullopt)
    {
        std::vector<SyncCall> calls;
        client->fetchFeedEntriesWithToken(
            requestOwner, kSyncToken, std::move(existing),
            [&calls](auto subscriptions, auto entries, auto unread, bool finished, auto error) {
                calls.push_back(SyncCall::of(std::move(subscriptions), entries, unread, finished,
                                             std::move(error)));
            });
        EXPECT_TRUE(calls.empty()) << "a completion ran inside the call";
        mainQueue->runUntilIdle();
        return calls;
    }

    size_t pageRequests() const { return transport->requestsTo(kEntriesPath).size(); }
};

TEST_F(VLClientSyncTest, StopRulesEndTheRunAtTheRightPage)
{
    struct Case
    {
        const char* name;
        std::vector<json> pages;
        VLEntryIDSet existing;
        size_t expectedPageRequests;
        std::vector<int64_t> expectedIDs;
        long expectedErrorCode; // 0: none
    };
    json eightDaysOld = page(1, 75);
    eightDaysOld[74] = entry(75, 1, 8 * kDay);
    json invalidBody = json::object({{"entries", json::array()}});
    const std::vector<Case> cases = {
        {"empty page", {page(1, 75), json::array()}, {}, 2, range(1, 75), 0},
        {"no unique entries", {page(1, 75), page(1, 75)}, {}, 2, range(1, 75), 0},
        {"no new entries",
         {page(1, 75), page(76, 75), page(151, 75)},
         [] {
             auto ids = range(76, 150);
             return VLEntryIDSet(ids.begin(), ids.end());
         }(),
         2,
         range(1, 150),
         0},
        {"existing entries only",
         {page(1, 75), page(76, 75)},
         [] {
             auto ids = range(1, 75);
             return VLEntryIDSet(ids.begin(), ids.end());
         }(),
         1,
         range(1, 75),
         0},
        {"reached cutoff", {eightDaysOld, page(76, 75)}, {}, 1, range(1, 74), 0},
        {"partial page", {page(1, 75), page(76, 74), page(150, 75)}, {}, 2, range(1, 149), 0},
        {"404 on a later page", {page(1, 75)}, {}, 2, range(1, 75), 0},
        {"404 on the first page", {}, {}, 1, {}, 404},
        {"invalid body", {page(1, 75), invalidBody}, {}, 2, {}, 1007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartService();
        transport->onJSON("GET", kSyncUnreadPath, 200, "[]");
        servePages(c.pages);

        auto calls = sync(c.existing);
        EXPECT_EQ(pageRequests(), c.expectedPageRequests);
        ASSERT_FALSE(calls.empty());
        const SyncCall& last = calls.back();
        EXPECT_TRUE(last.finished);
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            EXPECT_FALSE(calls[i].finished);
        }
        if (c.expectedErrorCode) {
            ASSERT_TRUE(last.error);
            EXPECT_EQ(last.error->code, c.expectedErrorCode);
            EXPECT_FALSE(last.entries);
            EXPECT_FALSE(last.unread);
            EXPECT_TRUE(last.subscriptions);
        } else {
            EXPECT_FALSE(last.error);
            ASSERT_TRUE(last.entries);
            EXPECT_EQ(idsOf(*last.entries), c.expectedIDs);
        }
    }
}

TEST_F(VLClientSyncTest, DeliversAfterFirstPageAndEveryPageThatAddedEntries)
{
    // Two full pages, then a short one.
    servePages({page(1, 75), page(76, 75), page(151, 10)});
    auto calls = sync();

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(idsOf(*calls[0].entries), range(1, 75));
    EXPECT_EQ(idsOf(*calls[1].entries), range(1, 150));
    EXPECT_EQ(idsOf(*calls[2].entries), range(1, 160));
    EXPECT_FALSE(calls[2].finished);
    EXPECT_TRUE(calls[3].finished);
    EXPECT_EQ(idsOf(*calls[3].entries), range(1, 160));
    for (const auto& call : calls) {
        ASSERT_TRUE(call.subscriptions);
        EXPECT_EQ(call.subscriptions->size(), 2u);
        EXPECT_TRUE(call.unread);
    }
    // Later calls hand over the same records again, not copies of them.
    for (size_t i = 0; i < 75; ++i) {
        EXPECT_EQ(calls[3].entries->at(i), calls[0].entries->at(i));
    }
}

TEST_F(VLClientSyncTest, EveryCallSharesTheRunsListAndTheUnreadSetOfTheTime)
{
    // Each call hands over everything gathered so far: a view of the run's one list, and the
    // client's unread set itself while nothing changed it, so a call costs no copy of either.
    restartService();
    transport->onJSON("GET", kSyncUnreadPath, 200, "[2,3]");
    servePages({page(1, 75), page(76, 75), page(151, 75), page(226, 10)});
    transport->setHold(true);
    std::vector<std::pair<GatheredEntries, std::shared_ptr<const VLEntryIDSet>>> calls;
    client->fetchFeedEntriesWithToken(
        requestOwner, kSyncToken, std::nullopt, [&](auto, auto entries, auto unread, bool, auto) {
            calls.emplace_back(entries.value_or(GatheredEntries()), unread);
        });
    for (int round = 0; round < 20 && calls.size() < 2; ++round) {
        transport->release();
        mainQueue->runUntilIdle();
    }
    // A read the service accepted meanwhile reaches the calls after it.
    client->recordUnreadStateMutationForEntryIDs({2}, false);
    for (int round = 0; round < 20 && (calls.empty() || calls.back().first.size() < 235); ++round) {
        transport->release();
        mainQueue->runUntilIdle();
    }
    ASSERT_EQ(calls.size(), 5u);
    for (size_t i = 1; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(calls[i].first.extends(calls[i - 1].first));
        EXPECT_EQ(&calls[i].first[0], &calls[0].first[0]) << "the same list, not a copy";
        ASSERT_TRUE(calls[i].second);
    }
    EXPECT_EQ(calls[1].second, calls[0].second);
    EXPECT_EQ(*calls[1].second, (VLEntryIDSet{2, 3}));
    EXPECT_EQ(*calls[2].second, (VLEntryIDSet{3}));
    EXPECT_EQ(calls[4].second, calls[2].second);
    // The views handed over earlier still hold what they held.
    EXPECT_EQ(calls[0].first.size(), 75u);
    EXPECT_EQ(idsOf(calls[0].first.toVector()), range(1, 75));
    EXPECT_EQ(idsOf(calls[4].first.toVector()), range(1, 235));
}

TEST_F(VLClientSyncTest, PageThatAddsNothingStillGivesTheFirstCall)
{
    auto ids = range(1, 75);
    servePages({page(1, 75)});
    auto calls = sync(VLEntryIDSet(ids.begin(), ids.end()));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].finished);
    EXPECT_TRUE(calls[1].finished);
    EXPECT_EQ(idsOf(*calls[0].entries), idsOf(*calls[1].entries));
}

TEST_F(VLClientSyncTest, PageRequestsCarryTheQueryItemsAndTheToken)
{
    servePages({page(1, 3)});
    sync();
    auto requests = transport->requestsTo(kEntriesPath);
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, std::string(test::kServiceBase) + kEntriesPath +
                               "?page=1&per_page=75&mode=extended&include_enclosure=true");
    EXPECT_EQ(request.header("Authorization"), "Bearer sync-token");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // The unread identifiers come first.
    ASSERT_FALSE(transport->requests().empty());
    EXPECT_EQ(test::urlPath(transport->requests().front().url), kSyncUnreadPath);
}

TEST_F(VLClientSyncTest, DuplicatesAcrossPagesAreDeliveredOnce)
{
    json second = page(75, 75); // entry 75 again, then 76..149
    servePages({page(1, 75), second, json::array()});
    auto calls = sync();
    EXPECT_EQ(pageRequests(), 3u);
    EXPECT_EQ(idsOf(*calls.back().entries), range(1, 149));
}

TEST_F(VLClientSyncTest, UndatedFullPagesKeepTheRunGoingUntilAShortPage)
{
    std::vector<json> pages;
    for (int p = 0; p < 3; ++p) {
        json array = json::array();
        for (int i = 1; i <= 75; ++i) {
            array.push_back(entry(p * 75 + i, 1, std::nullopt));
        }
        pages.push_back(array);
    }
    pages.push_back(json::array({entry(1000, 1, std::nullopt)}));
    servePages(pages);
    auto calls = sync();
    EXPECT_EQ(pageRequests(), 4u);
    EXPECT_EQ(calls.back().entries->size(), 226u);
}

TEST_F(VLClientSyncTest, EntriesOlderThanSevenDaysAreGatheredButNeverDelivered)
{
    // Old entries on a page still count: the page is not short and not a stop by the cutoff
    // until the oldest dated entry is older than seven days.
    json first = page(1, 75);
    first[10] = entry(11, 1, 6 * kDay);
    json second = page(76, 75);
    second[0] = entry(76, 1, 9 * kDay);
    servePages({first, second, page(151, 75)});
    auto calls = sync();
    EXPECT_EQ(pageRequests(), 2u);
    auto ids = idsOf(*calls.back().entries);
    EXPECT_EQ(ids.size(), 149u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), 11), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 76), ids.end());
}

TEST_F(VLClientSyncTest, PagingEndsNormallyAtThePageCap)
{
    EXPECT_EQ(VLClient::kMaxSyncPages, 400);
    EXPECT_EQ(VLClient::kMaxFeedEntriesPages, 400);
    // Every call copies all that was gathered, so the cap is lowered to keep the test quick.
    client->setEntriesPageLimits(6, 9);
    // Every page is full and new, and undated, so no rule would ever stop the run.
    const auto fullPage = [](int number) {
        json array = json::array();
        for (int i = 0; i < 75; ++i) {
            array.push_back(entry(number * 100 + i, 1, std::nullopt));
        }
        return Result<HttpResponse>(jsonResponse(200, array.dump()));
    };
    serveEntriesPages(kEntriesPath, 6, fullPage);
    serveEntriesPages("/v2/feeds/2/entries.json", 9, fullPage);
    auto calls = sync();
    EXPECT_EQ(pageRequests(), 6u);
    ASSERT_TRUE(calls.back().finished);
    EXPECT_FALSE(calls.back().error);
    EXPECT_EQ(calls.back().entries->size(), 75u * 6);

    std::vector<SyncCall> feedCalls;
    client->fetchAllEntriesForFeedID(
        requestOwner, 2, kSyncToken, [&](auto entries, auto, bool finished, auto error) {
            feedCalls.push_back({std::nullopt, std::move(entries), std::nullopt, finished, error});
        });
    mainQueue->runUntilIdle();
    EXPECT_EQ(transport->requestsTo("/v2/feeds/2/entries.json").size(), 9u);
    ASSERT_TRUE(feedCalls.back().finished);
    EXPECT_FALSE(feedCalls.back().error);
    EXPECT_EQ(feedCalls.back().entries->size(), 75u * 9);
}

TEST_F(VLClientSyncTest, EntriesWithoutIdentifierDoNotKeepTheRunGoing)
{
    // The same 75 unnumbered entries on every page: they are gathered, but a page of only
    // those added nothing the caller could tell apart.
    serveEntriesPages(kEntriesPath, 2, [](int) {
        json array = json::array();
        for (int i = 0; i < 75; ++i) {
            array.push_back(entry(0));
        }
        return Result<HttpResponse>(jsonResponse(200, array.dump()));
    });
    auto calls = sync();
    EXPECT_EQ(pageRequests(), 1u);
    EXPECT_EQ(calls.back().entries->size(), 75u);

    // Mixed in with numbered entries they ride along on each page.
    restartService();
    transport->onJSON("GET", kSyncUnreadPath, 200, "[]");
    json first = page(1, 74);
    first.push_back(entry(0));
    json second = page(100, 5);
    second.push_back(entry(0));
    servePages({first, second});
    calls = sync();
    EXPECT_EQ(pageRequests(), 2u);
    EXPECT_EQ(calls.back().entries->size(), 81u);
}

TEST_F(VLClientSyncTest, UnknownFeedRefreshesSubscriptionsOnceBeforeTheFirstCall)
{
    json first = page(1, 75);
    first[3]["feed_id"] = 7;
    json second = page(76, 10);
    second[0]["feed_id"] = 8; // also unknown after the refresh: no second refresh
    servePages({first, second});
    int subscriptionRequests = 0;
    transport->on("GET", kSubscriptionsPath, [&subscriptionRequests](const HttpRequest&) {
        ++subscriptionRequests;
        json list = json::array({{{"id", 10}, {"feed_id", 1}}, {{"id", 70}, {"feed_id", 7}}});
        return Result<HttpResponse>(jsonResponse(200, list.dump()));
    });

    auto calls = sync();
    EXPECT_EQ(subscriptionRequests, 1);
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
        ASSERT_TRUE(call.subscriptions);
        ASSERT_EQ(call.subscriptions->size(), 2u) << "every call carries the refreshed list";
        EXPECT_EQ((*call.subscriptions)[1]->feedID, 7);
    }
    EXPECT_TRUE(calls.back().finished);
    EXPECT_EQ(calls.back().entries->size(), 85u);
}

TEST_F(VLClientSyncTest, FailedRefreshKeepsTheOldListAndStillDelivers)
{
    json first = page(1, 5);
    first[0]["feed_id"] = 9;
    servePages({first});
    transport->onJSON("GET", kSubscriptionsPath, 503, "");
    auto calls = sync();
    ASSERT_EQ(calls.size(), 1u) << "the held update and the end arrive as one call";
    EXPECT_TRUE(calls[0].finished);
    EXPECT_FALSE(calls[0].error);
    EXPECT_EQ(calls[0].subscriptions->size(), 2u);
    EXPECT_EQ(calls[0].entries->size(), 5u);
}

TEST_F(VLClientSyncTest, WithoutCachedSubscriptionsTheListIsFetchedFirst)
{
    VLClient::removeCachedFeedSubscriptions();
    servePages({page(1, 5)});
    transport->onJSON("GET", kSubscriptionsPath, 500, R"({"error":"Feeds are resting."})");
    auto calls = sync();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].finished);
    ASSERT_TRUE(calls[0].error);
    EXPECT_EQ(calls[0].error->code, 500);
    EXPECT_EQ(calls[0].error->message, "Feeds are resting.");
    EXPECT_FALSE(calls[0].subscriptions);
    EXPECT_EQ(pageRequests(), 0u);
}

TEST_F(VLClientSyncTest, AnEmptyCachedListMakesEveryFeedUnknown)
{
    cacheSubscriptions({});
    servePages({page(1, 3)});
    transport->onJSON("GET", kSubscriptionsPath, 200, R"([{"id":10,"feed_id":1}])");
    auto calls = sync();
    EXPECT_EQ(transport->requestsTo(kSubscriptionsPath).size(), 1u);
    EXPECT_EQ(calls.back().subscriptions->size(), 1u);
}

TEST_F(VLClientSyncTest, FailedUnreadRequestDeliversTheCachedSet)
{
    restartService();
    servePages({page(1, 3)});
    transport->onJSON("GET", kSyncUnreadPath, 200, "[2,3]", true);
    auto calls = sync();
    EXPECT_EQ(calls.back().unread, (VLEntryIDSet{2, 3}));

    transport->onJSON("GET", kSyncUnreadPath, 500, "", true);
    calls = sync();
    ASSERT_FALSE(calls.back().error);
    EXPECT_EQ(calls.back().unread, (VLEntryIDSet{2, 3}));
    transport->onError("GET", kSyncUnreadPath, Error{"g-io-error-quark", 1, "Offline"});
    calls = sync();
    EXPECT_EQ(calls.back().unread, (VLEntryIDSet{2, 3}));
}

TEST_F(VLClientSyncTest, MissingTokenFailsOnceWithoutRequests)
{
    std::vector<SyncCall> calls;
    client->fetchFeedEntriesWithToken(requestOwner, "", std::nullopt,
                                      [&](auto s, auto e, auto u, bool finished, auto error) {
                                          calls.push_back(SyncCall::of(s, e, u, finished, error));
                                      });
    EXPECT_TRUE(calls.empty());
    mainQueue->runUntilIdle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].finished);
    EXPECT_EQ(calls[0].error, client::makeError(client::kMissingTokenForEntries));
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(VLClientSyncTest, PageErrorEndsTheRunAndKeepsEarlierCalls)
{
    serveEntriesPages(kEntriesPath, 2, [](int number) {
        if (number == 1) {
            return Result<HttpResponse>(jsonResponse(200, page(1, 75).dump()));
        }
        return Result<HttpResponse>(Error{"g-io-error-quark", 24, "Timed out"});
    });
    auto calls = sync();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entries->size(), 75u);
    EXPECT_EQ(calls[1].error, (Error{"g-io-error-quark", 24, "Timed out"}));
    EXPECT_TRUE(calls[1].subscriptions);
}

// While the worker parses a page no request runs; the run still counts as one activity, so the
// window's spinner goes on once and off once, whether the run ends, fails or is dropped.
TEST_F(VLClientSyncTest, ARunIsOneNetworkingActivityFromItsFirstRequestToItsLastCall)
{
    struct Case
    {
        const char* what;
        bool failsOnThirdPage;
        bool cancelledAfterFirstCall;
        size_t calls;
    };
    const Case cases[] = {
        {"four pages", false, false, 5},
        {"a failed page", true, false, 3},
        {"a cancelled run", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartService();
        transport->onJSON("GET", kSyncUnreadPath, 200, "[]");
        serveEntriesPages(kEntriesPath, 5, [c](int number) {
            if (number == 3 && c.failsOnThirdPage) {
                return Result<HttpResponse>(Error{"g-io-error-quark", 24, "Timed out"});
            }
            if (number > 4) {
                return Result<HttpResponse>(jsonResponse(404, R"({"error":"not_found"})"));
            }
            return Result<HttpResponse>(jsonResponse(200, page(75 * number, 75).dump()));
        });
        std::vector<std::string> events;
        glib::ScopedConnection started =
            client->signalNetworkingDidStart().connect([&] { events.push_back("start"); });
        glib::ScopedConnection stopped =
            client->signalNetworkingDidStop().connect([&] { events.push_back("stop"); });
        std::vector<int64_t> countsAtCalls;
        size_t calls = 0;
        transport->setHold(c.cancelledAfterFirstCall);
        client->fetchFeedEntriesWithToken(requestOwner, kSyncToken, std::nullopt,
                                          [&](auto, auto, auto, bool, auto) {
                                              ++calls;
                                              countsAtCalls.push_back(client->activeRequestCount());
                                          });
        if (c.cancelledAfterFirstCall) {
            // One answer at a time until the first call, then the next page is cancelled.
            mainQueue->runUntilIdle();
            for (int turn = 0; turn < 10 && calls == 0; ++turn) {
                transport->release();
                mainQueue->runUntilIdle();
            }
            requestOwner.cancelAll();
            transport->setHold(false);
            transport->release();
        }
        mainQueue->runUntilIdle();

        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
        for (int64_t count : countsAtCalls) {
            EXPECT_GE(count, 1) << "the run stopped counting before its call";
        }
        EXPECT_EQ(client->activeRequestCount(), 0);
    }
}

TEST_F(VLClientSyncTest, EveryCallOfASyncGivesWayToOrdinaryWorkAndKeepsItsOrder)
{
    // A long chain of ordinary work, as a busy loop has: calls that gave way to it all come
    // after its end, still in their own order.
    struct Case
    {
        const char* name;
        std::function<void()> serve;
        std::string token;
        std::vector<bool> finished;
    };
    const std::vector<Case> cases{
        {"pages, then the end",
         [this] {
             servePages({page(1, 75), page(76, 75)});
         },
         kSyncToken,
         {false, false, true}},
        {"a page, then a failure",
         [this] {
             serveEntriesPages(kEntriesPath, 2, [](int number) {
                 if (number == 1) {
                     return Result<HttpResponse>(jsonResponse(200, page(1, 75).dump()));
                 }
                 return Result<HttpResponse>(Error{"g-io-error-quark", 24, "Timed out"});
             });
         },
         kSyncToken,
         {false, true}},
        {"no token", [] {}, "", {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartService();
        SetUp();
        c.serve();
        constexpr int kChain = 500;
        int chainRan = 0;
        std::function<void()> link = [&] {
            if (++chainRan < kChain) {
                mainQueue->dispatch(link);
            }
        };
        mainQueue->dispatch(link);
        std::vector<std::pair<bool, int>> calls; // (finished, chain links run before it)
        client->fetchFeedEntriesWithToken(
            requestOwner, c.token, std::nullopt,
            [&](auto, auto, auto, bool finished, auto) { calls.emplace_back(finished, chainRan); });
        mainQueue->runUntilIdle();
        ASSERT_EQ(calls.size(), c.finished.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].first, c.finished[i]) << "call " << i;
            EXPECT_EQ(calls[i].second, kChain) << "call " << i << " ran before ordinary work";
        }
    }
}

TEST_F(VLClientSyncTest, TheRunsEntriesAreLetGoOnTheWorkerOnceItsLastViewGoes)
{
    // The parsed entries of a long run go on the worker, not in a turn of the main loop after
    // its last call; a view kept past the run keeps them until it goes.
    for (const bool keepsView : {false, true}) {
        SCOPED_TRACE(keepsView ? "a view kept past the run" : "no view kept");
        restartService();
        SetUp();
        auto worker = std::make_shared<test::ManualMainQueue>();
        auto syncClient = makeClient(test::kServiceBase, worker);
        servePages({page(1, 75), page(76, 10)});
        std::weak_ptr<const json> firstEntry;
        std::optional<GatheredEntries> kept;
        bool finished = false;
        syncClient->fetchFeedEntriesWithToken(requestOwner, kSyncToken, std::nullopt,
                                              [&](auto, auto entries, auto, bool isFinished, auto) {
                                                  if (entries && !entries->empty()) {
                                                      firstEntry = (*entries)[0];
                                                      if (isFinished && keepsView) {
                                                          kept = entries;
                                                      }
                                                  }
                                                  finished = finished || isFinished;
                                              });
        for (int round = 0; round < 20 && !finished; ++round) {
            mainQueue->runUntilIdle();
            if (!finished) {
                worker->runUntilIdle();
            }
        }
        ASSERT_TRUE(finished);
        mainQueue->runUntilIdle();
        EXPECT_FALSE(firstEntry.expired()) << "let go on the main loop";
        if (keepsView) {
            worker->runUntilIdle();
            EXPECT_FALSE(firstEntry.expired()) << "let go while a view still held them";
            kept.reset();
        }
        worker->runUntilIdle();
        EXPECT_TRUE(firstEntry.expired());
    }
}

TEST_F(VLClientSyncTest, AWorkerThatRunsAtOnceStillFreesTheRunsEntriesInItsOwnTask)
{
    // A worker thread may run the task before the main thread is done handing it over: the
    // task's hold must be the last, or the entries go on the main loop after all.
    class AtOnceQueue : public platform::TaskQueue
    {
    public:
        void dispatch(std::function<void()> work) override
        {
            work();
            work = nullptr;
            if (afterEach) {
                afterEach();
            }
        }
        std::function<void()> afterEach;
    };
    auto worker = std::make_shared<AtOnceQueue>();
    auto syncClient = makeClient(test::kServiceBase, worker);
    servePages({page(1, 75), page(76, 10)});
    std::weak_ptr<const json> firstEntry;
    bool finished = false;
    std::optional<bool> freedByTheLastTask;
    worker->afterEach = [&] {
        if (finished) {
            freedByTheLastTask = firstEntry.expired();
        }
    };
    syncClient->fetchFeedEntriesWithToken(requestOwner, kSyncToken, std::nullopt,
                                          [&](auto, auto entries, auto, bool isFinished, auto) {
                                              if (entries && !entries->empty()) {
                                                  firstEntry = (*entries)[0];
                                              }
                                              finished = finished || isFinished;
                                          });
    mainQueue->runUntilIdle();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(freedByTheLastTask.has_value()) << "nothing was handed to the worker";
    EXPECT_TRUE(*freedByTheLastTask) << "the worker's task was not the last hold";
    EXPECT_TRUE(firstEntry.expired());
}

class VLClientFeedEntriesTest : public VLClientSyncTest
{
protected:
    std::vector<SyncCall> fetchFeed(int64_t feedID, const std::string& token = kSyncToken)
    {
        std::vector<SyncCall> calls;
        client->fetchAllEntriesForFeedID(
            requestOwner, feedID, token,
            [&calls](auto entries, auto unread, bool finished, auto error) {
                calls.push_back({std::nullopt, std::move(entries), std::move(unread), finished,
                                 std::move(error)});
            });
        mainQueue->runUntilIdle();
        return calls;
    }
};

TEST_F(VLClientFeedEntriesTest, PagesThroughOneFeedWithoutDateLimit)
{
    json old = page(1, 75, 30 * kDay);
    serveEntriesPages("/v2/feeds/42/entries.json", 3, [old](int number) {
        if (number == 1) {
            return Result<HttpResponse>(jsonResponse(200, old.dump()));
        }
        if (number == 2) {
            return Result<HttpResponse>(jsonResponse(200, page(76, 74, 60 * kDay).dump()));
        }
        return Result<HttpResponse>(jsonResponse(500, ""));
    });
    auto calls = fetchFeed(42);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].entries->size(), 75u);
    EXPECT_FALSE(calls[1].finished);
    EXPECT_TRUE(calls[2].finished);
    EXPECT_EQ(idsOf(*calls[2].entries), range(1, 149));
    EXPECT_EQ(calls[2].entries->front(), calls[0].entries->front());
    EXPECT_TRUE(calls[2].unread);
    EXPECT_EQ(
        transport->requestsTo("/v2/feeds/42/entries.json")[0].url,
        std::string(test::kServiceBase) +
            "/v2/feeds/42/entries.json?page=1&per_page=75&mode=extended&include_enclosure=true");
}

TEST_F(VLClientFeedEntriesTest, EndsOnRepeatsOrALater404AndFailsOnAFirst404)
{
    // A later 404 is a normal end with what was gathered.
    serveEntriesPages("/v2/feeds/1/entries.json", 2, [](int number) {
        if (number == 1) {
            return Result<HttpResponse>(jsonResponse(200, page(1, 75).dump()));
        }
        return Result<HttpResponse>(jsonResponse(404, ""));
    });
    auto calls = fetchFeed(1);
    EXPECT_FALSE(calls.back().error);
    EXPECT_EQ(calls.back().entries->size(), 75u);

    // Unnumbered entries on every page neither count nor keep the paging going.
    serveEntriesPages("/v2/feeds/3/entries.json", 2, [](int) {
        json array = json::array();
        for (int i = 0; i < 75; ++i) {
            array.push_back(entry(0));
        }
        return Result<HttpResponse>(jsonResponse(200, array.dump()));
    });
    calls = fetchFeed(3);
    EXPECT_EQ(transport->requestsTo("/v2/feeds/3/entries.json").size(), 1u);

    // A 404 on the first page is an error.
    transport->onJSON("GET", test::entriesPageTarget("/v2/feeds/4/entries.json", 1), 404, "");
    calls = fetchFeed(4);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].error->code, 404);
    EXPECT_EQ(calls[0].error->message, "Entries request failed.");
}

TEST_F(VLClientFeedEntriesTest, InputErrorsGiveOneFinishedCall)
{
    auto calls = fetchFeed(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].error, client::makeError(client::kMissingFeedIDForEntries));
    calls = fetchFeed(5, "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].finished);
    EXPECT_EQ(calls[0].error, client::makeError(client::kMissingTokenForFeedEntries));
    EXPECT_TRUE(transport->requests().empty());
}

TEST(VLClientSyncHelpersTest, UnknownFeedsAndCutoffFilter)
{
    auto subscription = std::make_shared<VLSubscription>();
    subscription->feedID = 4;
    std::vector<VLSubscriptionPtr> subscriptions = {subscription};
    EXPECT_FALSE(VLClient::entries({}, {}));
    EXPECT_FALSE(VLClient::entries(
        {shared(entry(1, 4)), shared(entry(2, 0)), shared(json("text")), nullptr}, subscriptions));
    EXPECT_TRUE(VLClient::entries({shared(entry(1, 4)), shared(entry(2, 5))}, subscriptions));
    EXPECT_TRUE(VLClient::entries({shared(entry(1, 4))}, {}));

    const Date cutoff = platform::now() - std::chrono::hours(24 * 7);
    std::vector<VLFeedEntryDictionary> list = {shared(entry(1)), shared(entry(2, 1, 8 * kDay)),
                                               shared(entry(3, 1, std::nullopt)), shared(json(5)),
                                               nullptr};
    const auto kept = VLClient::filterEntries(list, cutoff);
    EXPECT_EQ(idsOf(kept), (std::vector<int64_t>{1, 3}));
    // The kept entries are the caller's own records, not copies.
    EXPECT_EQ(kept[0], list[0]);
    EXPECT_EQ(kept[1], list[2]);
    EXPECT_EQ(VLClient::filterEntries(list, std::nullopt).size(), 5u);
}

TEST_F(VLClientSyncTest, APageKeepsNoMoreEntriesThanWereAskedFor)
{
    // A service that answers 80 entries to a request for 75 still fills one page of 75.
    servePages({page(1, 80), page(81, 10)});
    auto calls = sync();
    ASSERT_FALSE(calls.empty());
    ASSERT_TRUE(calls.back().finished);
    ASSERT_TRUE(calls.back().entries);
    std::vector<int64_t> expected = range(1, 75);
    const auto second = range(81, 90);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(idsOf(*calls.back().entries), expected);
}

} // namespace
} // namespace vl
