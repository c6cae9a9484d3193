#include "platform/Date.h"
#include "platform/Files.h"
#include "service/HighlightStore.h"
#include "service/VLClient.h"
#include "support/ManualMainQueue.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;
using service::HighlightStore;

constexpr const char* kBase = "https://service.test";
constexpr const char* kToken = "tok-1";

VLHighlight highlightWith(int64_t entryID, std::string localID, std::string highlightID)
{
    VLHighlight highlight;
    highlight.entryID = entryID;
    highlight.localID = std::move(localID);
    highlight.highlightID = std::move(highlightID);
    highlight.selectionText = "some words";
    highlight.selectionStart = 2;
    highlight.selectionEnd = 12;
    return highlight;
}

// What one completion received, and whether it ran at all.
struct Outcome
{
    bool called = false;
    std::optional<std::vector<VLHighlight>> highlights;
    std::optional<std::string> highlightID;
    OptionalError error;
};

class VLClientHighlightsTest : public ::testing::Test
{
protected:
    VLClient::HighlightsCompletion highlightsInto(Outcome& outcome)
    {
        return [&outcome](std::optional<std::vector<VLHighlight>> highlights, OptionalError error) {
            outcome = {true, std::move(highlights), std::nullopt, std::move(error)};
        };
    }
    VLClient::HighlightIDCompletion identifierInto(Outcome& outcome)
    {
        return [&outcome](std::optional<std::string> highlightID, OptionalError error) {
            outcome = {true, std::nullopt, std::move(highlightID), std::move(error)};
        };
    }
    VLClient::SimpleCompletion errorInto(Outcome& outcome)
    {
        return [&outcome](OptionalError error) {
            outcome = {true, std::nullopt, std::nullopt, std::move(error)};
        };
    }

    // Every completion must wait for the main queue, also for failures found at once.
    void finish(const Outcome& outcome)
    {
        EXPECT_FALSE(outcome.called) << "completion ran inside the call";
        mainQueue->runUntilIdle();
        EXPECT_TRUE(outcome.called);
    }

    json storedFile() const
    {
        auto file = platform::readJSONFile(*HighlightStore::highlightsCacheURL());
        return file ? *file : json();
    }

    test::ScopedXdgHome xdg;
    std::shared_ptr<test::ManualMainQueue> mainQueue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<test::ScriptedTransport> transport =
        std::make_shared<test::ScriptedTransport>(mainQueue);
    std::shared_ptr<VLClient> client =
        std::make_shared<VLClient>(transport, kBase, mainQueue, mainQueue);
};

TEST_F(VLClientHighlightsTest, RequestsCarryTheirMethodPathHeadersAndBody)
{
    transport->onJSON("", "", 200, "{}");
    client->mergeRemoteHighlightsIntoCache({highlightWith(5, "hl-1-a", "12")});

    struct Case
    {
        const char* name;
        std::function<void(Outcome&)> start;
        const char* method;
        const char* path;
        bool counted;
    };
    const Case cases[] = {
        {"fetch one",
         [&](Outcome& o) { client->fetchHighlightsForEntryID(77, kToken, highlightsInto(o)); },
         "GET", "/feeds/77/highlights", true},
        {"fetch all",
         [&](Outcome& o) { client->fetchAllHighlightsWithToken(kToken, highlightsInto(o)); }, "GET",
         "/feeds/highlights", false},
        {"create",
         [&](Outcome& o) {
             client->createHighlightForEntryID(77, " a & b+c\n", -3, 7, kToken, identifierInto(o));
         },
         "POST", "/feeds/77/highlights", true},
        {"delete",
         [&](Outcome& o) {
             client->deleteHighlight(highlightWith(5, "hl-1-a", " 12 "), kToken, errorInto(o));
         },
         "DELETE", "/feeds/5/highlights/12", true},
        {"delete by a service local identifier",
         [&](Outcome& o) {
             client->deleteHighlight(highlightWith(6, "123", ""), kToken, errorInto(o));
         },
         "DELETE", "/feeds/6/highlights/123", true},
    };
    for (const Case& c : cases) {
        transport->clearRequests();
        Outcome outcome;
        c.start(outcome);
        ASSERT_EQ(transport->requests().size(), 1u) << c.name;
        const auto& request = transport->requests()[0];
        EXPECT_EQ(request.method, c.method) << c.name;
        EXPECT_EQ(request.url, std::string(kBase) + c.path) << c.name;
        EXPECT_EQ(request.header("Accept"), "application/json") << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        EXPECT_EQ(client->activeRequestCount(), c.counted ? 1 : 0) << c.name;
        finish(outcome);
        EXPECT_FALSE(outcome.error) << c.name;
        EXPECT_EQ(client->activeRequestCount(), 0) << c.name;
    }

    // The form body; without a completion the request still goes out.
    transport->clearRequests();
    client->createHighlightForEntryID(77, " a & b+c\n", -3, 7, kToken, nullptr);
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto& post = transport->requests()[0];
    EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.body, "text=a%20%26%20b%2Bc&start=-3&end=7");
    mainQueue->runUntilIdle();
}

TEST_F(VLClientHighlightsTest, InputChecksFailInOrderWithoutARequest)
{
    struct Case
    {
        const char* name;
        std::function<void(Outcome&)> start;
        long code;
    };
    const Case cases[] = {
        {"fetch one, no entry",
         [&](Outcome& o) { client->fetchHighlightsForEntryID(0, "", highlightsInto(o)); }, 1012},
        {"fetch one, no token",
         [&](Outcome& o) { client->fetchHighlightsForEntryID(3, "", highlightsInto(o)); }, 1013},
        {"fetch all, no token",
         [&](Outcome& o) { client->fetchAllHighlightsWithToken("", highlightsInto(o)); }, 1019},
        {"create, no entry before anything else",
         [&](Outcome& o) { client->createHighlightForEntryID(0, "", 0, 1, "", identifierInto(o)); },
         1021},
        {"create, blank text",
         [&](Outcome& o) {
             client->createHighlightForEntryID(3, " \n", 0, 1, kToken, identifierInto(o));
         },
         1022},
        {"create, no token",
         [&](Outcome& o) {
             client->createHighlightForEntryID(3, "words", 0, 1, "", identifierInto(o));
         },
         1023},
        {"delete, no entry",
         [&](Outcome& o) {
             client->deleteHighlight(highlightWith(0, "9", "9"), kToken, errorInto(o));
         },
         1030},
        {"delete, dot identifier",
         [&](Outcome& o) {
             client->deleteHighlight(highlightWith(3, "", ".."), kToken, errorInto(o));
         },
         1030},
        {"delete, no token",
         [&](Outcome& o) { client->deleteHighlight(highlightWith(3, "", "9"), "", errorInto(o)); },
         1032},
    };
    for (const Case& c : cases) {
        Outcome outcome;
        c.start(outcome);
        finish(outcome);
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->domain, "VLClientErrorDomain") << c.name;
        EXPECT_EQ(outcome.error->code, c.code) << c.name;
        EXPECT_FALSE(outcome.highlights) << c.name;
        EXPECT_FALSE(outcome.highlightID) << c.name;
    }
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientHighlightsTest, FetchesReadTheFeedAnswerAndReportFailures)
{
    const std::string itemsWithoutEntries =
        R"({"items":[{"id":"h1","content_text":"one"},{"id":"h2","content_text":"two",
            "_ostrel":{"entry_id":40,"selection_start":1,"selection_end":5}}]})";
    transport->onJSON("GET", "/feeds/9/highlights", 200, itemsWithoutEntries);
    transport->onJSON("GET", "/feeds/highlights", 200, itemsWithoutEntries, true);

    Outcome one;
    client->fetchHighlightsForEntryID(9, kToken, highlightsInto(one));
    finish(one);
    ASSERT_TRUE(one.highlights);
    ASSERT_EQ(one.highlights->size(), 2u);
    std::set<int64_t> entries;
    for (const auto& highlight : *one.highlights) {
        entries.insert(highlight.entryID);
    }
    EXPECT_EQ(entries, (std::set<int64_t>{9, 40}));

    Outcome all;
    client->fetchAllHighlightsWithToken(kToken, highlightsInto(all));
    finish(all);
    ASSERT_TRUE(all.highlights);
    ASSERT_EQ(all.highlights->size(), 1u);
    EXPECT_EQ(all.highlights->at(0).highlightID, "h2");
    EXPECT_TRUE(client->cachedAllHighlights().empty()); // fetching stores nothing

    struct Case
    {
        long status;
        std::string body;
        long code;
        std::string message;
    };
    const Case failures[] = {
        {401, R"({"error":"Token was revoked."})", 401, "Token was revoked."},
        {500, "", 500, "All highlights request failed."},
        {200, "[1,2]", 1020, "All highlights response was invalid."},
        {200, "not json", 1020, "All highlights response was invalid."},
    };
    for (const Case& c : failures) {
        transport->onJSON("GET", "/feeds/highlights", c.status, c.body, true);
        Outcome outcome;
        client->fetchAllHighlightsWithToken(kToken, highlightsInto(outcome));
        finish(outcome);
        ASSERT_TRUE(outcome.error) << c.body;
        EXPECT_EQ(outcome.error->code, c.code) << c.body;
        EXPECT_EQ(outcome.error->message, c.message) << c.body;
        EXPECT_FALSE(outcome.highlights);
    }

    transport->onJSON("GET", "/feeds/8/highlights", 200, "[]");
    Outcome invalid;
    client->fetchHighlightsForEntryID(8, kToken, highlightsInto(invalid));
    finish(invalid);
    ASSERT_TRUE(invalid.error);
    EXPECT_EQ(invalid.error->code, 1014);

    // A transport failure reaches the caller as the transport reported it.
    Error offline{"g-io-error-quark", 24, "Network is unreachable"};
    transport->onError("GET", "/feeds/7/highlights", offline);
    Outcome unreachable;
    client->fetchHighlightsForEntryID(7, kToken, highlightsInto(unreachable));
    finish(unreachable);
    EXPECT_EQ(unreachable.error, offline);
}

TEST_F(VLClientHighlightsTest, CreateAnswersTheServicesIdentifierAsText)
{
    struct Case
    {
        long status;
        std::string body;
        std::optional<std::string> identifier;
        std::optional<long> code;
    };
    const Case cases[] = {
        {201, R"({"id":42})", "42", std::nullopt},
        {200, R"({"id":"abc","extra":true})", "abc", std::nullopt},
        {200, "", "", std::nullopt},
        {200, R"({"id":[1]})", "", std::nullopt},
        {200, "[]", "", std::nullopt},
        {500, "", std::nullopt, 500},
    };
    for (const Case& c : cases) {
        transport->onJSON("POST", "/feeds/3/highlights", c.status, c.body, true);
        Outcome outcome;
        client->createHighlightForEntryID(3, "words", 0, 5, kToken, identifierInto(outcome));
        finish(outcome);
        EXPECT_EQ(outcome.highlightID, c.identifier) << c.body;
        EXPECT_EQ(outcome.error ? std::optional<long>(outcome.error->code) : std::nullopt, c.code)
            << c.body;
        if (c.code) {
            EXPECT_EQ(outcome.error->message, "Create highlight request failed.");
        }
    }
    EXPECT_TRUE(client->cachedAllHighlights().empty());
}

TEST_F(VLClientHighlightsTest, ConfirmedDeleteLeavesStoreAndFileBeforeTheCompletion)
{
    client->mergeRemoteHighlightsIntoCache(
        {highlightWith(5, "hl-1-a", "12"), highlightWith(5, "31", "31")});
    ASSERT_EQ(client->cachedHighlightsForEntryID(5).size(), 2u);

    transport->onJSON("DELETE", "/feeds/5/highlights/12", 500, R"({"error_description":"Nope."})",
                      true);
    Outcome refused;
    client->deleteHighlight(highlightWith(5, "hl-1-a", "12"), kToken, errorInto(refused));
    finish(refused);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message, "Nope.");
    EXPECT_EQ(client->cachedHighlightsForEntryID(5).size(), 2u);

    transport->onJSON("DELETE", "/feeds/5/highlights/12", 204, "", true);
    size_t storedWhenCompleted = 99;
    size_t fileItemsWhenCompleted = 99;
    client->deleteHighlight(highlightWith(5, "hl-1-a", "12"), kToken, [&](OptionalError error) {
        EXPECT_FALSE(error);
        storedWhenCompleted = client->cachedHighlightsForEntryID(5).size();
        fileItemsWhenCompleted = storedFile()["items"].size();
    });
    mainQueue->runUntilIdle();
    EXPECT_EQ(storedWhenCompleted, 1u);
    EXPECT_EQ(fileItemsWhenCompleted, 1u);
    EXPECT_EQ(client->cachedAllHighlights().at(0).highlightID, "31");
}

TEST_F(VLClientHighlightsTest, UnacknowledgedHighlightIsDeletedHereWithoutARequest)
{
    auto local = client->saveLocalHighlightForEntryID(5, "", "", "never sent", 0, 10);
    ASSERT_TRUE(local);
    client->mergeRemoteHighlightsIntoCache({highlightWith(5, "vl-5-2-12", "")});
    ASSERT_EQ(client->cachedHighlightsForEntryID(5).size(), 2u);
    EXPECT_EQ(client->pendingHighlights().size(), 1u);

    // No token needed: nothing goes to the service, and no made-up identifier is sent.
    Outcome outcome;
    client->deleteHighlight(*local, "", errorInto(outcome));
    finish(outcome);
    EXPECT_FALSE(outcome.error);

    // The service listed this one without an identifier: it is there, so it cannot honestly
    // leave only this computer.
    Outcome listed;
    client->deleteHighlight(highlightWith(5, "vl-5-2-12", ""), kToken, errorInto(listed));
    finish(listed);
    ASSERT_TRUE(listed.error);
    EXPECT_EQ(*listed.error, client::makeError(client::kHighlightNotSynced));

    EXPECT_TRUE(transport->requests().empty());
    ASSERT_EQ(client->cachedAllHighlights().size(), 1u);
    EXPECT_EQ(client->cachedAllHighlights()[0].localID, "vl-5-2-12");
    EXPECT_EQ(storedFile()["items"].size(), 1u);
}

TEST_F(VLClientHighlightsTest, DeleteWhileTheCreateRunsWaitsAndUsesTheServiceIdentifier)
{
    auto local = client->saveLocalHighlightForEntryID(5, "", "", "being sent", 0, 10);
    ASSERT_TRUE(local);
    transport->setHold(true);
    transport->onJSON("POST", "/feeds/5/highlights", 201, R"({"id":77})", true);
    transport->onJSON("DELETE", "/feeds/5/highlights/77", 204, "", true);
    Outcome created;
    client->createHighlightForEntryID(5, "being sent", 0, 10, kToken, identifierInto(created));
    Outcome deleted;
    client->deleteHighlight(*local, kToken, errorInto(deleted));
    mainQueue->runUntilIdle();
    EXPECT_FALSE(deleted.called);
    ASSERT_EQ(transport->requests().size(), 1u);

    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_EQ(created.highlightID, "77");
    ASSERT_EQ(transport->requests().size(), 2u);
    EXPECT_EQ(transport->requests()[1].method, "DELETE");
    transport->release();
    mainQueue->runUntilIdle();
    ASSERT_TRUE(deleted.called);
    EXPECT_FALSE(deleted.error);
    EXPECT_TRUE(client->cachedAllHighlights().empty());

    // A create the service refuses leaves nothing there: the waiting delete only leaves here.
    auto refusedLocal = client->saveLocalHighlightForEntryID(6, "", "", "refused", 0, 7);
    transport->onJSON("POST", "/feeds/6/highlights", 500, "", true);
    Outcome refused;
    client->createHighlightForEntryID(6, "refused", 0, 7, kToken, identifierInto(refused));
    Outcome deletedHere;
    client->deleteHighlight(*refusedLocal, kToken, errorInto(deletedHere));
    transport->release();
    mainQueue->runUntilIdle();
    ASSERT_TRUE(deletedHere.called);
    EXPECT_FALSE(deletedHere.error);
    EXPECT_EQ(transport->requests().size(), 3u);
    EXPECT_TRUE(client->cachedAllHighlights().empty());
}

TEST_F(VLClientHighlightsTest, DeleteOfAStaleCopyUsesTheStoredServiceIdentifier)
{
    auto local = client->saveLocalHighlightForEntryID(5, "", "", "words", 0, 5);
    ASSERT_TRUE(local);
    client->assignRemoteHighlightID("88", local->localID, 5);

    transport->onJSON("DELETE", "/feeds/5/highlights/88", 200, "", true);
    Outcome outcome;
    client->deleteHighlight(*local, kToken, errorInto(outcome)); // the copy from before the assign
    finish(outcome);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(transport->requests().size(), 1u);
    EXPECT_TRUE(client->cachedAllHighlights().empty());
}

TEST_F(VLClientHighlightsTest, DeleteIdentifierIsOneEncodedPathSegment)
{
    struct Case
    {
        std::string identifier;
        std::string path;
    };
    const Case cases[] = {
        {"a/../b c", "/feeds/5/highlights/a%2F..%2Fb%20c"},
        {"x?y#z&=+", "/feeds/5/highlights/x%3Fy%23z%26%3D%2B"},
        {"Az09-._~", "/feeds/5/highlights/Az09-._~"},
        {"\xC3\xA9", "/feeds/5/highlights/%C3%A9"},
        {"...", "/feeds/5/highlights/..."},
    };
    transport->onJSON("DELETE", "", 204, "");
    for (const Case& c : cases) {
        transport->clearRequests();
        Outcome outcome;
        client->deleteHighlight(highlightWith(5, "", c.identifier), kToken, errorInto(outcome));
        finish(outcome);
        ASSERT_EQ(transport->requests().size(), 1u) << c.identifier;
        EXPECT_EQ(transport->requests()[0].url, std::string(kBase) + c.path);
    }
}

TEST_F(VLClientHighlightsTest, DeleteAnsweredAfterSignOutLeavesTheNextAccountAlone)
{
    transport->setHold(true);
    transport->onJSON("DELETE", "/feeds/5/highlights/12", 204, "");
    Outcome outcome;
    client->deleteHighlight(highlightWith(5, "", "12"), kToken, errorInto(outcome));
    client->resetAccountState();
    client->mergeRemoteHighlightsIntoCache({highlightWith(5, "12", "12")});
    transport->release();
    finish(outcome);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(client->cachedAllHighlights().size(), 1u);
}

TEST_F(VLClientHighlightsTest, StoreReadsHandOutCopiesInOrder)
{
    EXPECT_FALSE(client->saveLocalHighlightForEntryID(0, "", "", "words", 0, 5));
    auto older = client->saveLocalHighlightForEntryID(4, "", "", "first", 0, 5);
    VLHighlight newer = highlightWith(4, "50", "50");
    newer.updatedDate = platform::now() + std::chrono::hours(1);
    client->mergeRemoteHighlightsIntoCache({newer, highlightWith(6, "60", "60")});

    auto forEntry = client->cachedHighlightsForEntryID(4);
    ASSERT_EQ(forEntry.size(), 2u);
    EXPECT_EQ(forEntry[0].localID, "50");
    EXPECT_EQ(forEntry[1].localID, older->localID);
    EXPECT_TRUE(client->cachedHighlightsForEntryID(-1).empty());

    forEntry[0].selectionText = "changed by the caller";
    EXPECT_EQ(client->cachedHighlightsForEntryID(4)[0].selectionText, "some words");
    EXPECT_EQ(client->cachedAllHighlights().size(), 3u);
}

TEST_F(VLClientHighlightsTest, ANewClientStartsWithTheStoredHighlights)
{
    auto saved = client->saveLocalHighlightForEntryID(4, "Title", "", "kept across runs", 1, 9);
    ASSERT_TRUE(saved);
    auto next = std::make_shared<VLClient>(transport, kBase, mainQueue, mainQueue);
    auto read = next->cachedAllHighlights();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].localID, saved->localID);
    EXPECT_EQ(read[0].postTitle, "Title");
    EXPECT_EQ(next->pendingHighlights().size(), 1u);
}

TEST_F(VLClientHighlightsTest, FiftyThousandHighlightsCostLittleMainThreadTime)
{
    json items = json::array();
    for (int i = 1; i <= 50'000; ++i) {
        items.push_back(
            {{"id", std::to_string(i)},
             {"content_text", "words of highlight " + std::to_string(i)},
             {"date_published", "2026-03-01T10:00:00Z"},
             {"_ostrel",
              {{"entry_id", 1 + i % 500}, {"selection_start", i}, {"selection_end", i + 9}}}});
    }
    const std::string body = json{{"items", items}}.dump();

    // Parsing and normalising happen in the worker; only the merge runs on the main thread.
    auto worker = std::make_shared<platform::SerialQueue>();
    auto big = std::make_shared<VLClient>(transport, kBase, worker, mainQueue);
    transport->onJSON("GET", "/feeds/highlights", 200, body);
    std::optional<std::vector<VLHighlight>> fetched;
    big->fetchAllHighlightsWithToken(kToken, [&](auto highlights, auto) { fetched = highlights; });
    std::chrono::steady_clock::duration mainThread{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fetched && std::chrono::steady_clock::now() < deadline) {
        const auto start = std::chrono::steady_clock::now();
        const int ran = mainQueue->runUntilIdle();
        mainThread += std::chrono::steady_clock::now() - start;
        if (ran == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 50'000u);

    const auto start = std::chrono::steady_clock::now();
    big->mergeRemoteHighlightsIntoCache(*fetched);
    big->mergeRemoteHighlightsIntoCache(*fetched); // every one matches a stored record
    mainThread += std::chrono::steady_clock::now() - start;
    EXPECT_EQ(big->cachedAllHighlights().size(), 50'000u);
    // Half a second in a release build; the bound leaves room for the sanitizers and a busy
    // machine, and a quadratic merge (over a billion comparisons) stays far above it.
    EXPECT_LT(std::chrono::duration<double>(mainThread).count(), 30.0);

    big->flushCacheFiles();
    EXPECT_EQ(storedFile()["items"].size(), 50'000u);
}

} // namespace
} // namespace vl
