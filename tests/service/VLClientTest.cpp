/*
 * Drives a VLClient through its public calls and checks what it sends, what it stores, and when
 * and on which thread it answers. The fixture supplies a fake transport with canned answers, a
 * main queue the test pumps by hand, and in-memory settings and token storage. A typical test
 * registers an answer, calls an operation with a request owner and a completion, then runs the
 * main queue until it is idle, because completions and networking signals arrive only through that
 * queue. Holding the transport keeps requests running until they are released, which leaves room
 * to cancel an owner or reset the account in between. Tests about parsing swap in a separate
 * worker queue, so that the hop from main queue to worker and back can be seen. The owner rules
 * are checked earlier still, at compile time.
 */
#include "service/VLClient.h"

#include "platform/Files.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "platform/glib/ScopedConnection.h"
#include "service/ServiceRequests.h"
#include "service/VLPathUtilities.h"
#include "support/ClientFixture.h"
#include "support/ErrorPrinting.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace vl {

namespace {

using nlohmann::json;
using platform::HttpResponse;

// What a request cancelled at the transport answers.
Error cancelledError()
{
    // GIO's error domain is a quark, and Error carries the domain as text, so the quark is turned
    // into its string here. Tests compare whole errors with this one, message included.
    return Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_CANCELLED, "Operation was cancelled"};
}

// Every operation that sends a request names its owner first: a call without one, or with a
// temporary owner that would cancel it at once, does not compile. Each row checks the three.
using Owner = service::RequestOwner;
using Text = std::string;
using Done = VLClient::SimpleCompletion;
// Asserts on a check that already exists. Owner& stands for a named owner and must compile;
// leaving the owner out must not; plain Owner stands for a temporary and must not either. It is
// separate from the macro below so that a second overload of one operation can be checked without
// defining the same template twice.
#define VL_ALSO_TAKES_AN_OWNER(op, ...)                                                            \
    static_assert(op##Compiles<Owner&, __VA_ARGS__>);                                              \
    static_assert(!op##Compiles<__VA_ARGS__>);                                                     \
    static_assert(!op##Compiles<Owner, __VA_ARGS__>)
// Defines opCompiles for one operation, then asserts on it. The requires expression has to sit in
// a template: there a call that does not fit makes the value false, while outside one it would
// stop the build. The arguments are forwarded so that Owner& stays an lvalue and Owner stays an
// rvalue, the difference the third assertion depends on.
#define VL_TAKES_AN_OWNER(op, ...)                                                                 \
    template <typename... Args>                                                                    \
    constexpr bool op##Compiles = requires(VLClient & c, Args && ... a)                            \
    {                                                                                              \
        c.op(std::forward<Args>(a)...);                                                            \
    };                                                                                             \
    VL_ALSO_TAKES_AN_OWNER(op, __VA_ARGS__)
// With this row, (Owner&, Text, TokenCompletion) has to compile, while (Text, TokenCompletion) and
// (Owner, Text, TokenCompletion) must not. Changing the parameters of an operation means changing
// its row, or the first assertion fails.
VL_TAKES_AN_OWNER(exchangeAuthorizationCode, Text, VLClient::TokenCompletion);
VL_TAKES_AN_OWNER(verifyToken, Text, VLClient::VerifyCompletion);
VL_TAKES_AN_OWNER(fetchFeedSubscriptionsWithToken, Text, VLClient::FeedSubscriptionsCompletion);
VL_TAKES_AN_OWNER(createFeedSubscriptionWithURLString, Text, Text,
                  VLClient::CreateFeedSubscriptionCompletion);
VL_TAKES_AN_OWNER(deleteFeedSubscription, VLSubscriptionPtr, Text, Done);
VL_TAKES_AN_OWNER(updateFeedSubscription, VLSubscriptionPtr, Text, Text, Done);
VL_TAKES_AN_OWNER(fetchFeedEntriesWithToken, Text, std::optional<VLEntryIDSet>,
                  VLClient::FeedEntriesCompletion);
VL_TAKES_AN_OWNER(fetchAllEntriesForFeedID, int64_t, Text, VLClient::AllEntriesCompletion);
VL_TAKES_AN_OWNER(markAsRead, int64_t, Text, Done);
VL_TAKES_AN_OWNER(markEntriesAsRead, nlohmann::json, Text, Done);
VL_TAKES_AN_OWNER(markAsUnread, int64_t, Text, Done);
VL_TAKES_AN_OWNER(bookmarkEntry, int64_t, Text, Done);
VL_TAKES_AN_OWNER(unbookmarkEntry, int64_t, Text, Done);
VL_TAKES_AN_OWNER(updateUnreadStateForEntryIDs, nlohmann::json, Text, bool, Done);
VL_TAKES_AN_OWNER(updateBookmarkedStateForEntryID, int64_t, Text, bool, Done);
VL_TAKES_AN_OWNER(fetchFeedIconsWithToken, Text, VLClient::IconsByHostCompletion);
VL_TAKES_AN_OWNER(fetchRecentBookmarksWithToken, Text, VLClient::PostItemsCompletion);
VL_TAKES_AN_OWNER(fetchRecentMentionsWithToken, Text, VLClient::PostItemsCompletion);
// The overload that takes a maker shares its name with the row above, so it reuses that row's
// template. int is just a sample result type to instantiate the overload with.
VL_ALSO_TAKES_AN_OWNER(fetchRecentBookmarksWithToken, Text, VLClient::PostItemsMaker<int>,
                       VLClient::MadePostItemsCompletion<int>);
VL_ALSO_TAKES_AN_OWNER(fetchRecentMentionsWithToken, Text, VLClient::PostItemsMaker<int>,
                       VLClient::MadePostItemsCompletion<int>);
VL_TAKES_AN_OWNER(fetchHighlightsForEntryID, int64_t, Text, VLClient::HighlightsCompletion);
VL_TAKES_AN_OWNER(fetchAllHighlightsWithToken, Text, VLClient::HighlightsCompletion);
VL_TAKES_AN_OWNER(createHighlightForEntryID, int64_t, Text, int64_t, int64_t, Text,
                  VLClient::HighlightIDCompletion);
VL_TAKES_AN_OWNER(deleteHighlight, VLHighlight, Text, Done);
VL_TAKES_AN_OWNER(fetchMicropubDestinationsWithToken, Text,
                  VLClient::MicropubDestinationsCompletion);
VL_TAKES_AN_OWNER(fetchMicropubDestinationsInBackgroundWithToken, Text,
                  VLClient::MicropubDestinationsCompletion);
VL_TAKES_AN_OWNER(createMicropubPost, service::micropub::PostContent, Text, Done);
VL_TAKES_AN_OWNER(updateMicropubPost, Text, service::micropub::PostContent, Text, Done);
VL_TAKES_AN_OWNER(fetchMicropubSourceForURL, Text, Text, Text, VLClient::MicropubSourceCompletion);
VL_TAKES_AN_OWNER(fetchMicropubPreviewForContent, Text, Text, VLClient::MicropubPreviewCompletion);
VL_TAKES_AN_OWNER(fetchConversationForURLString, Text, VLClient::ConversationCompletion);
VL_TAKES_AN_OWNER(createReplyForPostID, Text, Text, Text, Done);
VL_TAKES_AN_OWNER(fetchLookbackForEntryIDs, nlohmann::json, Text, VLClient::RecapCompletion);
VL_TAKES_AN_OWNER(fetchLookbackEmailDayOfWeekWithToken, Text,
                  VLClient::LookbackDayOfWeekCompletion);
VL_TAKES_AN_OWNER(updateLookbackEmailDayOfWeek, Text, Text, Done);
VL_TAKES_AN_OWNER(trackedDataTaskWithRequest, platform::HttpRequest, VLClient::DataTaskHandler);
VL_TAKES_AN_OWNER(dataTaskWithRequest, platform::HttpRequest, VLClient::DataTaskHandler);
#undef VL_TAKES_AN_OWNER
#undef VL_ALSO_TAKES_AN_OWNER

// A session queue that runs only when told, to see what happens before answers are handled.
class HeldQueue : public platform::TaskQueue
{
public:
    // Only stores the work, on whichever thread calls. There is no lock, so a test must not
    // dispatch and run from two threads at once.
    void dispatch(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    // Runs the work in the order it came, on the calling thread. Work that dispatches more work
    // has that run too, since the loop looks at the queue again after each item.
    void runAll()
    {
        while (!m_work.empty()) {
            // The item is moved out and popped before it runs, because it may push onto the same
            // deque while running. Popping afterwards would keep a running item in the queue and
            // in size().
            auto work = std::move(m_work.front());
            m_work.pop_front();
            work();
        }
    }
    size_t size() const { return m_work.size(); }

private:
    std::deque<std::function<void()>> m_work;
};

// Each test gets its own client, transport, queues and services from ClientFixture, so counts and
// stored values start fresh.
class VLClientTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    // Runs what is still queued while the fixture's members exist. Work left over from a test
    // could otherwise refer to a client or to members that are being destroyed.
    void TearDown() override { mainQueue->runUntilIdle(); }

    // Records the networking signals of the client, in order.
    void observeNetworking()
    {
        // The connections are kept in the fixture because a ScopedConnection stops listening once
        // it is destroyed. As a local it would end with this method and record nothing.
        connections.emplace_back(client->signalNetworkingDidStart().connect(
            [this] { notifications.push_back("start"); }));
        connections.emplace_back(
            client->signalNetworkingDidStop().connect([this] { notifications.push_back("stop"); }));
    }

    // Builds a GET for the raw data task calls. The base and the path are joined as they are, so
    // the path has to bring its own leading slash.
    platform::HttpRequest getRequest(const std::string& path)
    {
        return service::http::makeRequest("GET", std::string(test::kServiceBase) + path);
    }

    // The same store the services hold, so a test can seed a token before a call and read back
    // what the client wrote.
    std::shared_ptr<platform::MemorySecureStore> store = services.secureStore;
    std::vector<glib::ScopedConnection> connections;
    std::vector<std::string> notifications;
};

// The signals mark the change from idle to busy and back, not single requests: the count goes 0,
// 1, 2, 1, 0 and yields one start and one stop.
TEST_F(VLClientTest, OverlappingRequestsPostOneStartAndOneStop)
{
    observeNetworking();
    transport->onJSON("GET", "/one", 200, "[]");
    transport->onJSON("GET", "/two", 200, "[]");
    // Without the hold, the first answer could be handled before the second request is counted,
    // and the two would not surely overlap.
    transport->setHold(true);

    int handled = 0;
    client->trackedDataTaskWithRequest(requestOwner, getRequest("/one"),
                                       [&](const auto&) { ++handled; });
    client->trackedDataTaskWithRequest(requestOwner, getRequest("/two"),
                                       [&](const auto&) { ++handled; });
    // The count rises inside the call itself, before any queue has run, while the start signal
    // needs the queue run that follows.
    EXPECT_EQ(client->activeRequestCount(), 2);
    mainQueue->runUntilIdle();
    EXPECT_EQ(notifications, std::vector<std::string>{"start"});

    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(client->activeRequestCount(), 0);
    EXPECT_EQ(notifications, (std::vector<std::string>{"start", "stop"}));
}

// Walks the activity count through one client in sequence. The notifications are cleared after
// each part, so every expectation covers its own part alone.
TEST_F(VLClientTest, CountingSequences)
{
    observeNetworking();

    // An end with nothing running stays at 0 and says "stop" again.
    client->endNetworkingActivity();
    mainQueue->runUntilIdle();
    EXPECT_EQ(client->activeRequestCount(), 0);
    EXPECT_EQ(notifications, std::vector<std::string>{"stop"});
    notifications.clear();

    // A manual activity around a request: the stop waits for both.
    transport->onJSON("GET", "/one", 200, "{}");
    client->beginManualNetworkingActivity();
    // A null handler is allowed, and its request is still counted. The count goes to 2 here and
    // falls back to 1 once the answer is in, leaving the manual activity, so no stop is due yet.
    client->trackedDataTaskWithRequest(requestOwner, getRequest("/one"), nullptr);
    mainQueue->runUntilIdle();
    EXPECT_EQ(client->activeRequestCount(), 1);
    EXPECT_EQ(notifications, std::vector<std::string>{"start"});
    client->endManualNetworkingActivity();
    mainQueue->runUntilIdle();
    EXPECT_EQ(notifications, (std::vector<std::string>{"start", "stop"}));
    notifications.clear();

    // A handler that throws on the answer is given the client's own failure next, which its
    // operation answers, and its count still ends; one that throws on that too ends it as well.
    for (const bool throwsAgain : {false, true}) {
        // The same steps run for both handlers. The first round accepts the failure it is given on
        // the second call, the second round throws on both calls.
        transport->onJSON("GET", "/bad", 200, "{}");
        std::vector<OptionalError> seen;
        client->trackedDataTaskWithRequest(
            requestOwner, getRequest("/bad"), [&](const Result<HttpResponse>& answer) {
                // Each call leaves one entry: nullopt for an answer, the error for a failure. The
                // order of the entries therefore shows what the handler was given first.
                seen.push_back(answer.ok() ? OptionalError() : OptionalError(answer.error()));
                if (answer.ok() || throwsAgain) {
                    throw std::runtime_error("bad answer");
                }
            });
        mainQueue->runUntilIdle();
        // Two entries in both rounds mean that the failure is handed over once and not repeated
        // when the handler throws on it as well.
        EXPECT_EQ(seen, (std::vector<OptionalError>{std::nullopt,
                                                    client::makeError(client::kAnswerNotHandled)}));
        EXPECT_EQ(client->activeRequestCount(), 0);
        EXPECT_EQ(notifications, (std::vector<std::string>{"start", "stop"}));
        notifications.clear();
    }

    // An uncounted request moves nothing.
    client->dataTaskWithRequest(requestOwner, getRequest("/one"), nullptr);
    // Checked right after sending, while a counted request would show 1, and followed by a queue
    // run to catch a signal that comes late.
    EXPECT_EQ(client->activeRequestCount(), 0);
    mainQueue->runUntilIdle();
    EXPECT_TRUE(notifications.empty());
}

TEST_F(VLClientTest, NetworkingSignalsSkipGoneObserversAndAGoneClient)
{
    int calls = 0;
    {
        // This connection ends with the block, before anything is emitted, so only the one below
        // may raise calls. Had both been alive, calls would be 2.
        glib::ScopedConnection gone = client->signalNetworkingDidStart().connect([&] { ++calls; });
    }
    glib::ScopedConnection kept = client->signalNetworkingDidStart().connect([&] { ++calls; });
    client->beginManualNetworkingActivity();
    EXPECT_EQ(calls, 0); // never inside the call that counted
    mainQueue->runUntilIdle();
    EXPECT_EQ(calls, 1);

    // A client that goes before its queued emission emits nothing, and the connection that
    // outlives it lets go without touching it.
    client->endManualNetworkingActivity();
    // The count goes 1, 0, 1, which queues a stop and a start. The observer listens for starts, so
    // calls would reach 2 if the queued start were still emitted after the client is gone.
    client->beginManualNetworkingActivity();
    client.reset();
    mainQueue->runUntilIdle();
    EXPECT_EQ(calls, 1);
    // The connection now outlives the object that owned its signal. Disconnecting must work all
    // the same, since an observer's own destruction would do this.
    kept.disconnect();
    EXPECT_FALSE(kept.connected());
}

TEST_F(VLClientTest, AnswersAreHandledOnTheMainThreadBeforeTheCountEnds)
{
    // The worker only ever parses; a plain answer never goes there.
    auto workerQueue = std::make_shared<HeldQueue>();
    // The held queue is never run in this test. If the client sent this answer through the worker,
    // the handler would not run and status would stay empty.
    auto heldClient = makeClient(test::kServiceBase, workerQueue);
    transport->onJSON("GET", "/one", 200, R"({"ok":1})");

    std::optional<long> status;
    int64_t countInHandler = -1;
    heldClient->trackedDataTaskWithRequest(requestOwner, getRequest("/one"),
                                           [&](const auto& answer) {
                                               // A failed ASSERT inside a lambda leaves only the
                                               // lambda. The test goes on, and the check on status
                                               // further down fails because it was not set.
                                               ASSERT_TRUE(answer.ok());
                                               EXPECT_TRUE(mainQueue->isCurrentThread());
                                               status = answer->status;
                                               // Read inside the handler to fix the order: the
                                               // request still counts as running while its answer
                                               // is handled, so the stop cannot come before the
                                               // result has been used.
                                               countInHandler = heldClient->activeRequestCount();
                                           });
    EXPECT_EQ(heldClient->activeRequestCount(), 1);
    mainQueue->runUntilIdle();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(countInHandler, 1);
    EXPECT_EQ(workerQueue->size(), 0u);
    EXPECT_EQ(heldClient->activeRequestCount(), 0);
}

TEST_F(VLClientTest, LargeListAnswersAreParsedOnTheWorkerAndKeepTheirFirstItems)
{
    const auto itemsOf = [](size_t count) {
        nlohmann::json items = nlohmann::json::array();
        for (size_t i = 0; i < count; ++i) {
            items.push_back(
                {{"id", std::to_string(i)}, {"feed_url", "https://s.test/" + std::to_string(i)}});
        }
        return items;
    };
    using Delivered = std::function<void(size_t count)>;
    // One list operation: the answer to register, the number of items that should be left, and a
    // start function that hides the differing completion signatures behind a plain count.
    struct Case
    {
        const char* name;
        const char* method;
        const char* target;
        long status;
        std::string body;
        size_t kept;
        std::function<void(VLClient&, Delivered)> start;
    };
    // Each list is 50 items longer than its limit, so cutting it to the limit shows in the count.
    // The first three lists sit under "items"; the feed choices are a bare array.
    const Case cases[] = {
        {"conversation", "GET", "/conversation.js?url=https://p.test/1&format=jsonfeed", 200,
         nlohmann::json{{"items", itemsOf(VLClient::kConversationItemLimit + 50)}}.dump(),
         VLClient::kConversationItemLimit,
         [this](VLClient& held, Delivered delivered) {
             held.fetchConversationForURLString(
                 requestOwner, "https://p.test/1",
                 [delivered](auto p, auto) { delivered(p ? (*p)["items"].size() : 0); });
         }},
        {"mentions", "GET", "/posts/mentions", 200,
         nlohmann::json{{"items", itemsOf(VLClient::kPostItemLimit + 50)}}.dump(),
         VLClient::kPostItemLimit,
         [this](VLClient& held, Delivered delivered) {
             held.fetchRecentMentionsWithToken(
                 requestOwner, "token",
                 [delivered](auto items, auto) { delivered(items ? items->size() : 0); });
         }},
        {"bookmarks", "GET", "/posts/bookmarks", 200,
         nlohmann::json{{"items", itemsOf(VLClient::kPostItemLimit + 50)}}.dump(),
         VLClient::kPostItemLimit,
         [this](VLClient& held, Delivered delivered) {
             held.fetchRecentBookmarksWithToken(
                 requestOwner, "token",
                 [delivered](auto items, auto) { delivered(items ? items->size() : 0); });
         }},
        {"new feed's choices", "POST", "/feeds/v2/subscriptions.json", 300,
         itemsOf(VLClient::kFeedChoiceLimit + 50).dump(), VLClient::kFeedChoiceLimit,
         [this](VLClient& held, Delivered delivered) {
             // Status 300 is the answer with several feeds to choose from. The choices come as the
             // third argument of the completion, so the other arguments are ignored here.
             held.createFeedSubscriptionWithURLString(requestOwner, "https://new.test/feed",
                                                      "token",
                                                      [delivered](long, auto, auto choices, auto) {
                                                          delivered(choices ? choices->size() : 0);
                                                      });
         }},
    };
    for (const auto& c : cases) {
        // Each case has a worker and a client of its own, so the queue size of 1 counts this
        // case's parsing alone.
        auto workerQueue = std::make_shared<HeldQueue>();
        auto heldClient = makeClient(test::kServiceBase, workerQueue);
        transport->onJSON(c.method, c.target, c.status, c.body, true);
        std::optional<size_t> delivered;
        c.start(*heldClient, [&](size_t count) { delivered = count; });
        // The first run brings the answer in and hands its body to the worker. With the worker
        // held, nothing can have been delivered unless the list was parsed on the main queue.
        mainQueue->runUntilIdle();
        EXPECT_FALSE(delivered) << c.name << ": parsed on the main queue";
        EXPECT_EQ(workerQueue->size(), 1u) << c.name;
        // Parsing happens inside this call. The result then goes back through the main queue,
        // which has to run once more before the count arrives.
        workerQueue->runAll();
        mainQueue->runUntilIdle();
        EXPECT_EQ(delivered, c.kept) << c.name;
    }
}

// Covers the overloads that take a maker, which turns the parsed items into the caller's own type
// away from the main thread. Each case needs three steps: main queue, worker, main queue.
TEST_F(VLClientTest, ListItemsAreMadeIntoTheCallersOwnOnTheWorker)
{
    struct Case
    {
        const char* name;
        bool mentions;
        const char* body;
        std::optional<std::string> made; // none: the answer fails
    };
    const Case cases[] = {
        {"mentions", true, R"({"items":[{"id":"1"},{"id":"2"}]})", "1,2"},
        {"bookmarks", false, R"({"items":[{"id":"3"}]})", "3"},
        {"mentions, no items", true, "{}", std::nullopt},
        {"bookmarks, no JSON", false, "<html>", std::nullopt},
    };
    for (const Case& c : cases) {
        auto workerQueue = std::make_shared<HeldQueue>();
        auto heldClient = makeClient(test::kServiceBase, workerQueue);
        transport->onJSON("GET", c.mentions ? "/posts/mentions" : "/posts/bookmarks", 200, c.body,
                          true);
        // Stays empty if the maker is not called, which is what a failed answer should leave.
        // Otherwise it tells on which thread the maker ran.
        std::optional<std::thread::id> madeOn;
        const VLClient::PostItemsMaker<std::string> make =
            [&madeOn](std::vector<VLPostItemDictionary> items) {
                madeOn = std::this_thread::get_id();
                std::string ids;
                for (const auto& item : items) {
                    // The comma goes before each id but the first, so items 1 and 2 give "1,2".
                    // The text shows both the order and the number of the items the maker
                    // received.
                    ids += (ids.empty() ? "" : ",") + item.value("id", std::string());
                }
                return ids;
            };
        // Two levels: the outer one is set once the completion has run, the inner one is what it
        // was given. An answer that failed is therefore delivered as an empty inner value, and not
        // the same as no answer.
        std::optional<std::optional<std::string>> delivered;
        OptionalError error;
        const VLClient::MadePostItemsCompletion<std::string> completion =
            [&](std::optional<std::string> items, OptionalError e) {
                EXPECT_TRUE(mainQueue->isCurrentThread()) << c.name;
                delivered = std::move(items);
                error = std::move(e);
            };
        if (c.mentions) {
            heldClient->fetchRecentMentionsWithToken(requestOwner, "token", make, completion);
        } else {
            heldClient->fetchRecentBookmarksWithToken(requestOwner, "token", make, completion);
        }
        mainQueue->runUntilIdle();
        EXPECT_FALSE(delivered) << c.name;
        std::thread::id workerThread;
        // The held work runs on a real second thread, so its id differs from the test's own.
        // Joining at once means that madeOn and workerThread are written before the test reads
        // them, and no lock is needed.
        std::thread([&] {
            workerThread = std::this_thread::get_id();
            workerQueue->runAll();
        }).join();
        // The worker may only queue the result for the main thread. A completion called directly
        // from the worker would show up here, before the main queue has run.
        EXPECT_FALSE(delivered) << c.name << ": delivered inside the worker's run";
        mainQueue->runUntilIdle();
        ASSERT_TRUE(delivered) << c.name;
        EXPECT_EQ(*delivered, c.made) << c.name;
        // A result and an error exclude each other: the error has to be there in the cases without
        // made text and only in those.
        EXPECT_EQ(error.has_value(), !c.made) << c.name;
        if (c.made) {
            EXPECT_EQ(madeOn, workerThread) << c.name;
        } else {
            EXPECT_FALSE(madeOn) << c.name << ": made of a failed answer";
        }
    }
}

// deliver queues a completion with its arguments instead of calling it. Callers can rely on their
// completion not running inside the call they are making.
TEST_F(VLClientTest, DeliveryIsAlwaysLaterAndSkipsEmptyCompletions)
{
    int calls = 0;
    std::optional<std::string> token;
    // The arguments are temporaries that are gone by the time the queue runs, so "abc" arriving
    // later also shows that they are kept with the queued work.
    VLClient::deliver(*mainQueue,
                      VLClient::TokenCompletion([&](std::optional<std::string> t, OptionalError) {
                          ++calls;
                          token = t;
                      }),
                      std::string("abc"), std::nullopt);
    // An empty completion must be skipped. Calling an empty std::function would throw
    // std::bad_function_call.
    VLClient::deliver(*mainQueue, VLClient::SimpleCompletion(), std::nullopt);
    // The template argument picks the MainQueue method used for queuing, here the one that yields
    // to frames. The rule that nothing runs inside the call holds for it too.
    VLClient::deliver<&platform::MainQueue::dispatchYieldingToFrames>(
        *mainQueue, VLClient::PagedEntriesUpdate([&](std::vector<VLFeedEntryDictionary> entries) {
            ++calls;
            EXPECT_TRUE(entries.empty());
        }),
        {});
    EXPECT_EQ(calls, 0);
    mainQueue->runUntilIdle();
    // Two of the three deliveries count, since the empty one has nothing to call.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(token, "abc");
}

// Empty input is refused before anything is sent, yet the answer takes the same delayed path as a
// network answer, so callers handle one order of events.
TEST_F(VLClientTest, InputFailuresAnswerLaterWithoutARequest)
{
    std::vector<Error> errors;
    client->exchangeAuthorizationCode(requestOwner, "",
                                      [&](std::optional<std::string> token, OptionalError e) {
                                          EXPECT_FALSE(token);
                                          errors.push_back(*e);
                                      });
    client->verifyToken(requestOwner, "", [&](bool verified, OptionalError e) {
        EXPECT_FALSE(verified);
        errors.push_back(*e);
    });
    // Without a completion nothing is called, and nothing breaks.
    client->verifyToken(requestOwner, "", nullptr);
    // The calls have returned and no error has been recorded, so the failures are waiting in the
    // main queue.
    EXPECT_TRUE(errors.empty());
    mainQueue->runUntilIdle();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], client::makeError(client::kMissingAuthorizationCode));
    EXPECT_EQ(errors[1], client::makeError(client::kMissingTokenToVerify));
    // Refused input must not reach the transport or touch the activity count. Otherwise a start
    // and stop would be signalled for a request that was not made.
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientTest, AuthorizationURLNamesTheClientStateAndRedirect)
{
    EXPECT_EQ(client->redirectURI(), "vesket://signin");
    EXPECT_FALSE(client->clientID().empty());
    // The state holds a plus and a space because these are easily confused in a query. They have
    // to become %2B and %20; a bare plus could be read back as a space.
    const auto url = client->authorizationURLWithState("ab+c d");
    ASSERT_TRUE(url);
    // The client identifier and the state are encoded, while the redirect address goes in as it
    // is. The expected text pins that, together with the order of the parameters.
    EXPECT_EQ(*url, "https://service.test/indieauth/auth?client_id=" +
                        VLClient::urlEncodedString(client->clientID()) +
                        "&scope=create&state=ab%2Bc%20d&response_type=code"
                        "&redirect_uri=vesket://signin");
    // Reading the item back gives the original state, which is what a sign-in has to compare when
    // the redirect returns.
    EXPECT_EQ(test::queryItem(*url, "state"), "ab+c d");
}

TEST_F(VLClientTest, TokenExchangeSendsTheFormAndReadsTheAnswer)
{
    struct Case
    {
        long status;
        std::string body;
        std::optional<std::string> token;
        OptionalError error;
    };
    // The error depends on how far the answer gets. An object without a usable token gives 1003,
    // with the server's description if there is one. JSON that is not an object gives 1002. A
    // status of 400 or 500 becomes the code itself, with the body's "error" text or, for an empty
    // body, a general message.
    const Case cases[] = {
        {200, R"({"access_token":"tok-1","scope":"create"})", "tok-1", std::nullopt},
        {200, R"({"error_description":"Code expired."})", std::nullopt,
         Error{"VLClientErrorDomain", 1003, "Code expired."}},
        {200, R"({"access_token":""})", std::nullopt,
         Error{"VLClientErrorDomain", 1003, "Missing access token in response."}},
        {200, R"(["tok-1"])", std::nullopt,
         Error{"VLClientErrorDomain", 1002, "Token response was invalid."}},
        {400, R"({"error":"invalid_grant"})", std::nullopt,
         Error{"VLClientErrorDomain", 400, "invalid_grant"}},
        {500, "", std::nullopt,
         Error{"VLClientErrorDomain", 500, "Sign in failed while requesting a token."}},
    };
    for (const auto& c : cases) {
        // Registered for one use, so each round gets its own answer and none is left for the next.
        transport->onJSON("POST", "/indieauth/token", c.status, c.body, /*once=*/true);
        test::ResultRecorder exchanged;
        client->exchangeAuthorizationCode(requestOwner, "c+1", exchanged.completion());
        finish(exchanged);
        EXPECT_EQ(exchanged.get<std::optional<std::string>>(), c.token) << c.body;
        EXPECT_EQ(exchanged.error(), c.error) << c.body;
    }

    // Every round sent the same form, so looking at the first request is enough.
    const auto sent = transport->requestsTo("/indieauth/token");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, "https://service.test/indieauth/token");
    // The code "c+1" has to arrive as c%2B1, since in a form body a plus means a space. The
    // redirect address matches the one in the authorization URL, again without encoding.
    EXPECT_EQ(sent[0].body,
              "code=c%2B1&client_id=" + VLClient::urlEncodedString(client->clientID()) +
                  "&grant_type=authorization_code&redirect_uri=vesket://signin");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    // There is no token yet at this point of the sign-in, so no Authorization header may be sent.
    EXPECT_FALSE(sent[0].header("Authorization"));

    // A transport failure has no status or body to read. The caller gets it unchanged, with its
    // own domain, not wrapped in the client's.
    const Error offline{"g-io-error-quark", 0, "Network unreachable"};
    transport->onError("POST", "/indieauth/token", offline);
    OptionalError received;
    client->exchangeAuthorizationCode(requestOwner, "c",
                                      [&](auto, OptionalError e) { received = e; });
    mainQueue->runUntilIdle();
    EXPECT_EQ(received, offline);
}

TEST_F(VLClientTest, VerificationStoresTheAccountBeforeItsCompletionRuns)
{
    struct Case
    {
        std::string body;
        std::optional<std::string> username;
        std::optional<std::string> avatarURL;
        std::optional<std::string> storedToken;
    };
    // Avatar and token lose the white space around them before they are stored. An empty avatar
    // gives way to the photo. In the last case the avatar is a number and the username is missing,
    // so both settings are removed, and the empty token leaves the stored one as it was.
    const Case cases[] = {
        {R"({"username":"ana","avatar":" https://a.test/ana.png\n","token":"  tok-2 \n"})", "ana",
         "https://a.test/ana.png", "tok-2"},
        {R"({"username":"ana","avatar":"","photo":"https://a.test/p.png"})", "ana",
         "https://a.test/p.png", "old"},
        {R"({"avatar":5,"token":""})", std::nullopt, std::nullopt, "old"},
    };
    for (const auto& c : cases) {
        // Old values are written before each case, so that an expected nullopt proves a removal
        // and the token "old" proves that nothing was written over it.
        ASSERT_TRUE(store->writeToken("old").ok());
        auto& settings = *services.settings;
        settings.setString("Username", "previous");
        settings.setString("UserAvatarURL", "https://a.test/previous.png");
        transport->onJSON("POST", "/account/verify", 200, c.body, /*once=*/true);

        bool called = false;
        // The stores are read inside the completion, not after it. Reading them later would also
        // pass if the client stored the account after telling its caller.
        client->verifyToken(requestOwner, "a+b", [&](bool verified, OptionalError error) {
            called = true;
            EXPECT_TRUE(verified);
            EXPECT_FALSE(error);
            auto username = settings.objectForKey("Username");
            auto avatar = settings.objectForKey("UserAvatarURL");
            EXPECT_EQ(username ? std::optional(username->get<std::string>()) : std::nullopt,
                      c.username)
                << c.body;
            EXPECT_EQ(avatar ? std::optional(avatar->get<std::string>()) : std::nullopt,
                      c.avatarURL)
                << c.body;
            EXPECT_EQ(store->readToken().value(), c.storedToken) << c.body;
        });
        mainQueue->runUntilIdle();
        // The expectations above sit in the completion and would be skipped silently if it did not
        // run, so the call itself is checked as well.
        EXPECT_TRUE(called) << c.body;
    }
    const auto sent = transport->requestsTo("/account/verify");
    ASSERT_FALSE(sent.empty());
    // The token to verify travels in the form body, encoded, and not in an Authorization header.
    EXPECT_EQ(sent[0].body, "token=a%2Bb");
    EXPECT_FALSE(sent[0].header("Authorization"));
}

TEST_F(VLClientTest, VerificationFailuresStoreNothing)
{
    struct Case
    {
        long status;
        std::string body;
        Error error;
    };
    // The first body names a user although the status is 401: the status decides, and the name
    // must not be stored. The last one has a good status but is an array, which gives 1024.
    const Case cases[] = {
        {401, R"({"error":"invalid_token","username":"ana"})",
         Error{"VLClientErrorDomain", 401, "invalid_token"}},
        {500, "", Error{"VLClientErrorDomain", 500, "Token verification failed."}},
        {200, R"(["ana"])",
         Error{"VLClientErrorDomain", 1024, "Token verification response was invalid."}},
    };
    for (const auto& c : cases) {
        transport->onJSON("POST", "/account/verify", c.status, c.body, /*once=*/true);
        std::optional<std::pair<bool, OptionalError>> result;
        client->verifyToken(requestOwner, "tok", [&](bool verified, OptionalError e) {
            result = {verified, e};
        });
        mainQueue->runUntilIdle();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->first);
        EXPECT_EQ(result->second, c.error);
    }
    // Checked once after the loop. The stores start empty, so a value left by any one of the cases
    // would still be here.
    EXPECT_FALSE(services.settings->objectForKey("Username"));
    EXPECT_FALSE(store->readToken().value());
}

TEST_F(VLClientTest, AnswersFromBeforeASignOutStoreNothingButStillComplete)
{
    transport->onJSON("POST", "/account/verify", 200,
                      R"({"username":"ana","avatar":"https://a.test/ana.png","token":"tok-2"})");
    // Keeps the verification running while the account is reset. Its canned answer would store a
    // user and a token if it were taken as valid.
    transport->setHold(true);
    // The generation is a number that changes with each reset. Comparing a remembered value with
    // the current one tells whether work began under the account that is still signed in.
    const uint64_t before = client->accountGeneration();

    // Sign-out cancels the verification: its caller is answered with the cancellation.
    bool completed = false;
    client->verifyToken(requestOwner, "tok", [&](bool verified, OptionalError error) {
        completed = true;
        EXPECT_FALSE(verified);
        EXPECT_EQ(error, cancelledError());
    });
    client->resetAccountState();
    EXPECT_FALSE(client->isCurrentAccountGeneration(before));
    EXPECT_TRUE(client->isCurrentAccountGeneration(client->accountGeneration()));

    // Releasing after the reset gives the held answer its chance to arrive late. The caller must
    // still hear the cancellation, and the stores must stay empty.
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(services.settings->objectForKey("Username"));
    EXPECT_FALSE(services.settings->objectForKey("UserAvatarURL"));
    EXPECT_FALSE(store->readToken().value());
}

TEST_F(VLClientTest, ANewClientStartsFromTheCachedStores)
{
    // The fixture's client writes the highlight to its cache, and the unread list is written by
    // hand below. A second client then has to find both without sending a request.
    ASSERT_TRUE(
        client->saveLocalHighlightForEntryID(7, "Post", "https://a.test/p", "Some words", 0, 10));
    const auto unreadFile = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "UnreadEntryIDs.json", true);
    ASSERT_TRUE(unreadFile);
    // The list mixes forms on purpose: the text "4" is read as the number 4 and -1 is dropped,
    // which leaves 3 and 4.
    ASSERT_TRUE(platform::writeFileAtomically(*unreadFile, R"([3,"4",-1])"));

    auto next = makeClient();
    EXPECT_EQ(next->cachedUnreadEntryIDs(), (VLEntryIDSet{3, 4}));
    const auto highlights = next->cachedAllHighlights();
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].entryID, 7);
}

TEST_F(VLClientTest, ResetEmptiesTheAccountStoresOnly)
{
    // Derives from the client to reach its protected state, so each store can be filled and
    // inspected without sending requests.
    struct Peek : VLClient
    {
        using VLClient::VLClient;
        void fill()
        {
            // Each store gets something in it, since one that was empty before the reset would
            // pass without having been cleared.
            m_unreadState.record({1, 2}, true);
            m_cachedHighlights.push_back(VLHighlight{});
            // join enters a waiter without a completion, and finish then ends that load with one
            // icon. This leaves the map filled and marked as loaded.
            m_feedIcons.finish(m_feedIcons.join(nullptr), {{{"a.test", "https://a.test/i.png"}}});
            for (int i = 0; i < 4; ++i) {
                m_unreadState.nextRequestID();
            }
            m_activeRequestCount = 1;
        }
        bool isEmpty()
        {
            // hasLoaded is checked beside the map: an empty map still marked as loaded would pass
            // for a known answer, and the next account might not ask for its icons.
            return m_unreadState.entryIDs().empty() && m_unreadState.overrides().empty() &&
                   m_cachedHighlights.empty() && m_feedIcons.map().empty() &&
                   !m_feedIcons.hasLoaded();
        }
        // The next request number, less one: the count so far.
        int64_t counter() { return m_unreadState.nextRequestID() - 1; }
    };
    // The main queue also serves as the worker here, so no second thread touches the state the
    // test reads directly.
    auto peek = std::make_shared<Peek>(transport, test::kServiceBase, mainQueue, mainQueue);
    peek->fill();
    peek->resetAccountState();
    EXPECT_TRUE(peek->isEmpty());
    // fill took the numbers 1 to 4, so the next is 5 and the count is 4. The counter must not
    // restart: a number handed out again could make an old account's answer look current.
    EXPECT_EQ(peek->counter(), 4);
    // The activity count belongs to the requests, which lower it themselves when they end.
    // Clearing it at the reset would put later ends out of step.
    EXPECT_EQ(peek->activeRequestCount(), 1);
}

TEST_F(VLClientTest, CancellingTheOwnerCancelsItsRequestsAndSilencesTheirAnswers)
{
    transport->setHold(true);
    transport->onJSON("GET", "/owned", 200, "{}");
    transport->onJSON("GET", "/free", 200, "{}");
    int ownedAnswers = 0;
    int freeAnswers = 0;
    // On the heap so that it can be destroyed halfway through the test, while its request is held.
    auto owner = std::make_unique<service::RequestOwner>();
    client->trackedDataTaskWithRequest(*owner, getRequest("/owned"),
                                       [&](const auto&) { ++ownedAnswers; });
    client->trackedDataTaskWithRequest(requestOwner, getRequest("/free"),
                                       [&](const auto&) { ++freeAnswers; });
    // The owner knows its own request only, while the client counts both.
    EXPECT_EQ(owner->runningCount(), 1u);
    EXPECT_EQ(client->activeRequestCount(), 2);

    // The owner goes (a controller discarded): its request is cancelled through the transport.
    owner.reset();
    mainQueue->runUntilIdle();
    EXPECT_EQ(ownedAnswers, 0);
    // The cancelled request ends its count although its handler is not called, so the count goes
    // from 2 to 1. Otherwise the client would look busy for good.
    EXPECT_EQ(client->activeRequestCount(), 1);
    transport->release();
    mainQueue->runUntilIdle();
    // Releasing the transport afterwards must not bring the silenced answer back, while the
    // request of the other owner is answered as usual.
    EXPECT_EQ(ownedAnswers, 0);
    EXPECT_EQ(freeAnswers, 1);
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientTest, EveryOperationsRequestBelongsToTheOwnerItIsGiven)
{
    // Each operation's first request, held at the transport: cancelling its owner cancels
    // exactly that request and answers nobody. An operation that put its request under no
    // owner, or another one, leaves it running and its completion answered. (The site-icon
    // list is shared, and the client's own: OneWaiterGoingLeavesTheSharedIconRequestToTheOthers.)
    auto subscription = std::make_shared<VLSubscription>();
    // These identifiers turn up in the targets below: subscription 5 in /subscriptions/5.json, and
    // entry 3 with highlight "77" in /feeds/3/highlights/77.
    subscription->subscriptionID = 5;
    VLHighlight highlight;
    highlight.entryID = 3;
    highlight.highlightID = "77";
    highlight.selectionText = "words";
    const service::micropub::PostContent post{"Hello", "", "", "", false};
    using Start = std::function<void(VLClient&, Owner&, const test::ResultRecorder&)>;
    // One row for each operation, with the method and target its first request must use. A new
    // operation with an owner needs a row here as well as one among the compile-time checks.
    struct Case
    {
        const char* name;
        const char* method;
        const char* target;
        Start start;
    };
    const Case cases[] = {
        {"exchangeAuthorizationCode", "POST", "/indieauth/token",
         [](auto& c, auto& o, auto& r) { c.exchangeAuthorizationCode(o, "code", r.completion()); }},
        {"verifyToken", "POST", "/account/verify",
         [](auto& c, auto& o, auto& r) { c.verifyToken(o, "tok", r.completion()); }},
        {"fetchFeedSubscriptionsWithToken", "GET", "/feeds/v2/subscriptions.json",
         [](auto& c, auto& o, auto& r) {
             c.fetchFeedSubscriptionsWithToken(o, "tok", r.completion());
         }},
        {"createFeedSubscriptionWithURLString", "POST", "/feeds/v2/subscriptions.json",
         [](auto& c, auto& o, auto& r) {
             c.createFeedSubscriptionWithURLString(o, "https://f.test/feed", "tok", r.completion());
         }},
        {"deleteFeedSubscription", "DELETE", "/feeds/v2/subscriptions/5.json",
         [&](auto& c, auto& o, auto& r) {
             c.deleteFeedSubscription(o, subscription, "tok", r.completion());
         }},
        {"updateFeedSubscription", "PATCH", "/feeds/v2/subscriptions/5.json",
         [&](auto& c, auto& o, auto& r) {
             c.updateFeedSubscription(o, subscription, "Name", "tok", r.completion());
         }},
        {"fetchFeedEntriesWithToken", "GET", "/feeds/v2/unread_entries.json",
         [](auto& c, auto& o, auto& r) {
             c.fetchFeedEntriesWithToken(o, "tok", std::nullopt, r.completion());
         }},
        {"fetchAllEntriesForFeedID", "GET", "/feeds/v2/unread_entries.json",
         [](auto& c, auto& o, auto& r) {
             c.fetchAllEntriesForFeedID(o, 4, "tok", r.completion());
         }},
        {"updateUnreadStateForEntryIDs", "POST", "/feeds/v2/unread_entries.json",
         [](auto& c, auto& o, auto& r) {
             c.updateUnreadStateForEntryIDs(o, json::array({8}), "tok", true, r.completion());
         }},
        {"markAsRead", "DELETE", "/feeds/v2/unread_entries.json",
         [](auto& c, auto& o, auto& r) { c.markAsRead(o, 8, "tok", r.completion()); }},
        {"updateBookmarkedStateForEntryID", "POST", "/feeds/v2/starred_entries.json",
         [](auto& c, auto& o, auto& r) {
             c.updateBookmarkedStateForEntryID(o, 8, "tok", false, r.completion());
         }},
        {"unbookmarkEntry", "DELETE", "/feeds/v2/starred_entries.json",
         [](auto& c, auto& o, auto& r) { c.unbookmarkEntry(o, 8, "tok", r.completion()); }},
        {"fetchRecentBookmarksWithToken", "GET", "/posts/bookmarks",
         [](auto& c, auto& o, auto& r) {
             c.fetchRecentBookmarksWithToken(o, "tok",
                                             VLClient::PostItemsCompletion(r.completion()));
         }},
        {"fetchRecentMentionsWithToken", "GET", "/posts/mentions",
         [](auto& c, auto& o, auto& r) {
             c.fetchRecentMentionsWithToken(o, "tok",
                                            VLClient::PostItemsCompletion(r.completion()));
         }},
        {"fetchHighlightsForEntryID", "GET", "/feeds/3/highlights",
         [](auto& c, auto& o, auto& r) {
             c.fetchHighlightsForEntryID(o, 3, "tok", r.completion());
         }},
        {"fetchAllHighlightsWithToken", "GET", "/feeds/highlights",
         [](auto& c, auto& o, auto& r) {
             c.fetchAllHighlightsWithToken(o, "tok", r.completion());
         }},
        {"createHighlightForEntryID", "POST", "/feeds/3/highlights",
         [](auto& c, auto& o, auto& r) {
             c.createHighlightForEntryID(o, 3, "words", 0, 5, "tok", r.completion());
         }},
        {"deleteHighlight", "DELETE", "/feeds/3/highlights/77",
         [&](auto& c, auto& o, auto& r) {
             c.deleteHighlight(o, highlight, "tok", r.completion());
         }},
        {"fetchMicropubDestinationsWithToken", "GET", "/micropub?q=config",
         [](auto& c, auto& o, auto& r) {
             c.fetchMicropubDestinationsWithToken(o, "tok", r.completion());
         }},
        {"fetchMicropubDestinationsInBackgroundWithToken", "GET", "/micropub?q=config",
         [](auto& c, auto& o, auto& r) {
             c.fetchMicropubDestinationsInBackgroundWithToken(o, "tok", r.completion());
         }},
        {"createMicropubPost", "POST", "/micropub",
         [&](auto& c, auto& o, auto& r) { c.createMicropubPost(o, post, "tok", r.completion()); }},
        {"updateMicropubPost", "POST", "/micropub",
         [&](auto& c, auto& o, auto& r) {
             c.updateMicropubPost(o, "https://b.test/p", post, "tok", r.completion());
         }},
        {"fetchMicropubSourceForURL", "GET", "/micropub?q=source&url=p",
         [](auto& c, auto& o, auto& r) {
             c.fetchMicropubSourceForURL(o, "p", "", "tok", r.completion());
         }},
        {"fetchMicropubPreviewForContent", "POST", "/pages/preview",
         [](auto& c, auto& o, auto& r) {
             c.fetchMicropubPreviewForContent(o, "Hello", "tok", r.completion());
         }},
        {"fetchConversationForURLString", "GET", "/conversation.js?url=p&format=jsonfeed",
         [](auto& c, auto& o, auto& r) {
             c.fetchConversationForURLString(o, "p", r.completion());
         }},
        {"createReplyForPostID", "POST", "/posts/reply",
         [](auto& c, auto& o, auto& r) {
             c.createReplyForPostID(o, "9", "Hi", "tok", r.completion());
         }},
        {"fetchLookbackForEntryIDs", "POST", "/feeds/recap",
         [](auto& c, auto& o, auto& r) {
             c.fetchLookbackForEntryIDs(o, json::array({1}), "tok", r.completion());
         }},
        {"fetchLookbackEmailDayOfWeekWithToken", "GET", "/feeds/recap/email",
         [](auto& c, auto& o, auto& r) {
             c.fetchLookbackEmailDayOfWeekWithToken(o, "tok", r.completion());
         }},
        {"updateLookbackEmailDayOfWeek", "POST", "/feeds/recap/email",
         [](auto& c, auto& o, auto& r) {
             c.updateLookbackEmailDayOfWeek(o, "monday", "tok", r.completion());
         }},
    };
    // The hold stays on for the whole loop, so each request is still running when its owner
    // cancels.
    transport->setHold(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport->onJSON(c.method, c.target, 200, "{}", true);
        // Both records build up over the loop. The requests are cleared so that the size of 1
        // means this operation alone, and the number of cancellations is remembered so that the
        // difference can be checked.
        transport->clearRequests();
        const size_t cancelledBefore = transport->cancelledCount();
        // Declared inside the loop, so each operation has an owner with no other requests and a
        // recorder that has not run.
        Owner owner;
        test::ResultRecorder recorder;
        c.start(*client, owner, recorder);
        mainQueue->runUntilIdle();
        // Stops the test at once if nothing, or more than one request, was sent, since the checks
        // on the owner below would then mean little.
        ASSERT_EQ(transport->requests().size(), 1u);
        EXPECT_EQ(owner.runningCount(), 1u);
        owner.cancelAll();
        // A rise of exactly one means the cancellation reached the transport and not just the
        // completion.
        EXPECT_EQ(transport->cancelledCount(), cancelledBefore + 1);
        transport->release();
        mainQueue->runUntilIdle();
        EXPECT_FALSE(recorder.ran());
        // Silencing the caller must not leave a count behind, which would also carry over into the
        // next row.
        EXPECT_EQ(client->activeRequestCount(), 0);
    }
}

TEST_F(VLClientTest, SignOutCancelsEveryRunningRequestAndAnswersTheCallersStillThere)
{
    transport->setHold(true);
    transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana","token":"tok-2"})");
    transport->onJSON("GET", "/micropub?q=config", 200, R"({"destination":[{"uid":"old"}]})");
    transport->onJSON("POST", "/feeds/v2/unread_entries.json", 200, "");
    transport->onJSON("GET", "/feeds/v2/icons.json", 200, R"([{"host":"a.test","url":"u"}])");
    transport->onJSON("GET", "/feeds/highlights", 200, R"({"items":[]})");

    // Four callers are still waiting when the account is reset, and the fifth has already
    // cancelled. The calls cover the settings, the destinations, the unread state and the shared
    // icons, so each kind of stored result is put to the test.
    test::ResultRecorder verified, destinations, unread, icons, silenced;
    client->verifyToken(requestOwner, "tok", verified.completion());
    client->fetchMicropubDestinationsWithToken(requestOwner, "tok", destinations.completion());
    client->markAsUnread(requestOwner, 8, "tok", unread.completion());
    client->fetchFeedIconsWithToken(requestOwner, "tok", icons.completion());
    // An owner that has gone already is not answered, before or after the sign-out.
    service::RequestOwner gone;
    client->fetchAllHighlightsWithToken(gone, "tok", silenced.completion());
    gone.cancelAll();
    // Only the request of the departed owner is cancelled so far. The reset then adds the other
    // four, which makes 5.
    ASSERT_EQ(transport->cancelledCount(), 1u);

    client->resetAccountState();
    EXPECT_EQ(transport->cancelledCount(), 5u);
    // The reset cancels, but it does not call completions from inside itself. They wait for the
    // main queue.
    EXPECT_FALSE(verified.ran());

    // The next account's request is not touched.
    test::ResultRecorder next;
    // Sent after the reset and before anything is released, so old and new requests are under way
    // together. It has to be answered normally, and the number of cancellations must stay at 5.
    client->fetchAllHighlightsWithToken(requestOwner, "tok-next", next.completion());
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_EQ(transport->cancelledCount(), 5u);
    for (const auto* outcome : {&verified, &destinations, &unread, &icons}) {
        // One call each: the cancellation is the only answer, and the released one must not follow
        // it.
        EXPECT_EQ(outcome->calls(), 1);
        EXPECT_EQ(outcome->error(), cancelledError());
    }
    EXPECT_FALSE(silenced.ran());
    EXPECT_EQ(next.calls(), 1);
    EXPECT_FALSE(next.error());
    EXPECT_EQ(client->activeRequestCount(), 0);

    // Nothing of the old account was stored.
    EXPECT_FALSE(services.settings->objectForKey("Username"));
    // The canned answers held destinations, icons and a username, and the unread call had marked
    // entry 8. All of it belongs to the account that was signed out.
    EXPECT_FALSE(client->hasCachedMicropubDestinations());
    EXPECT_TRUE(client->cachedUnreadEntryIDs().empty());
    EXPECT_TRUE(client->cachedFeedIconsByHost().empty());
}

TEST_F(VLClientTest, RequestsTheClientSendsFromAnAnswerBelongToTheSameOwner)
{
    // The sync asks for the subscriptions from the unread identifiers' answer.
    transport->setHold(true);
    transport->onJSON("GET", "/feeds/v2/unread_entries.json", 200, "[]");
    transport->onJSON("GET", "/feeds/v2/subscriptions.json", 200, "[]");
    service::RequestOwner owner;
    int calls = 0;
    client->fetchFeedEntriesWithToken(owner, "tok", std::nullopt,
                                      [&](auto, auto, auto, bool, auto) { ++calls; });
    // Lets the first answer through. The hold stays on for what is sent afterwards, so the second
    // request is caught while running.
    transport->release();
    mainQueue->runUntilIdle();
    ASSERT_EQ(transport->requests().size(), 2u);
    // The first request has ended, so the one still running under this owner is the request for
    // the subscriptions, sent from inside an answer and not by the caller.
    EXPECT_EQ(owner.runningCount(), 1u);
    owner.cancelAll();
    transport->release();
    mainQueue->runUntilIdle();
    // The completion counts calls of any kind, partial ones included, so 0 means that the sync
    // reported nothing before it was cancelled.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientTest, OneWaiterGoingLeavesTheSharedIconRequestToTheOthers)
{
    transport->setHold(true);
    transport->onJSON("GET", "/feeds/v2/icons.json", 200, R"([{"host":"a.test","url":"u"}])");
    // The first caller starts the shared request and then leaves. If the request were tied to this
    // owner, its going would cancel it for the second caller as well.
    auto first = std::make_unique<service::RequestOwner>();
    bool firstAnswered = false;
    std::optional<VLFeedIconsByHostMap> second;
    client->fetchFeedIconsWithToken(*first, "tok", [&](auto, auto) { firstAnswered = true; });
    client->fetchFeedIconsWithToken(requestOwner, "tok", [&](auto map, auto) {
        // A missing map becomes an empty one, so second is set whenever the completion runs and
        // stays empty only if it does not.
        second = map.value_or(VLFeedIconsByHostMap{});
    });
    first.reset();
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_FALSE(firstAnswered);
    EXPECT_EQ(second, (VLFeedIconsByHostMap{{"a.test", "u"}}));
    // Two callers and a single request: the second joined the one already running.
    EXPECT_EQ(transport->requests().size(), 1u);
}

// Runs its work on a real background thread and notes where it ran.
class RecordingWorker : public platform::TaskQueue
{
public:
    void dispatch(std::function<void()> work) override
    {
        // The work is wrapped so that the thread is noted on the queue that really runs it. Noting
        // it in dispatch would give the caller's thread.
        m_queue.dispatch([this, work = std::move(work)] {
            if (std::this_thread::get_id() != m_mainThread) {
                ++m_offMainRuns;
            }
            work();
        });
    }
    int offMainRuns() const { return m_offMainRuns; }

private:
    // Taken when the object is built, so the worker has to be created on the test's main thread
    // for the comparison to mean anything.
    std::thread::id m_mainThread = std::this_thread::get_id();
    // Atomic because the background thread raises it while the test may read it.
    std::atomic<int> m_offMainRuns{0};
    // Declared last and so destroyed first: the members its work uses are still there while the
    // queue goes away.
    platform::SerialQueue m_queue;
};

TEST_F(VLClientTest, PagesAreParsedInTheWorkerAndAppliedOnTheMainThread)
{
    auto worker = std::make_shared<RecordingWorker>();
    auto workerClient = makeClient(test::kServiceBase, worker);
    // The server lists 2 as unread and the page brings entries 1 and 2, so a correct result has
    // two entries of which one is unread.
    transport->onJSON("GET", "/feeds/v2/unread_entries.json", 200, "[2]");
    transport->onJSON("GET", test::entriesPageTarget("/v2/feeds/4/entries.json", 1), 200,
                      R"([{"id":1,"feed_id":4},{"id":2,"feed_id":4}])");
    std::optional<std::vector<VLFeedEntryDictionary>> entries;
    std::optional<VLEntryIDSet> unread;
    bool onMain = false;
    bool finished = false;
    workerClient->fetchAllEntriesForFeedID(requestOwner, 4, "tok",
                                           [&](auto list, auto ids, bool done, auto) {
                                               onMain = mainQueue->isCurrentThread();
                                               // The completion may be called before the operation
                                               // is done. Only the last call is kept, so the checks
                                               // below look at the final lists.
                                               if (done) {
                                                   entries = std::move(list);
                                                   unread = std::move(ids);
                                                   finished = true;
                                               }
                                           });
    // The work goes back and forth between two threads, so an idle main queue does not mean the
    // end. The loop keeps pumping until the last call, and the deadline turns a lost answer into a
    // failed test instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        if (mainQueue->runUntilIdle() == 0) {
            // Nothing ran this time, so the worker is probably still busy. A short sleep avoids
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(onMain);
    EXPECT_GE(worker->offMainRuns(), 2); // the unread list and the page
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_EQ(unread, (VLEntryIDSet{2}));
    // The list given to the caller and the client's own cached state have to agree.
    EXPECT_EQ(workerClient->cachedUnreadEntryIDs(), (VLEntryIDSet{2}));
    // Has the cache files written out before they are read below. Without it the test could read
    // the file too early.
    workerClient->flushCacheFiles();
    EXPECT_EQ(platform::readFile(*VLPathUtilities::appFileURLForSearchPathDirectory(
                  VLSearchPathDirectory::Caches, "UnreadEntryIDs.json", false)),
              "[2]");
}

} // namespace
} // namespace vl
