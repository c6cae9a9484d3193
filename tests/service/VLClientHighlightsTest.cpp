/*
 * Checks how the client fetches, creates and deletes highlights at the service and keeps its own
 * store and cache file in step. Requests go to a canned transport, and completions arrive once the
 * main queue has run. Fetching and creating do not change the store: records enter it through a
 * merge or a local save, and a confirmed delete takes them out. A delete depends on what the store
 * knows, so it may send a request, wait for a running create, or happen only locally. Sign-out
 * cancels what is still running.
 */
#include "platform/Date.h"
#include "platform/Files.h"
#include "service/HighlightStore.h"
#include "service/VLClient.h"
#include "support/ClientFixture.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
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

constexpr const char* kHighlightsToken = "tok-1";

// Entry and identifiers vary while text and range stay fixed, so records differ only in what a
// test is about. No date is set, so a test that depends on order has to add one.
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

using Highlights = std::optional<std::vector<VLHighlight>>;
using HighlightID = std::optional<std::string>;

class VLClientHighlightsTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    // A missing or unreadable file gives null. Asking that for "items" yields null again, whose
    // size is 0, so callers can count items without checking first.
    json storedFile() const
    {
        auto file = platform::readJSONFile(*HighlightStore::highlightsCacheURL());
        return file ? *file : json();
    }
};

TEST_F(VLClientHighlightsTest, RequestsCarryTheirMethodPathHeadersAndBody)
{
    // Puts a record for entry 5 with service identifier 12 into the store, matching the first
    // delete case below.
    client->mergeRemoteHighlightsIntoCache({highlightWith(5, "hl-1-a", "12")});

    struct Case
    {
        const char* name;
        std::function<void(test::ResultRecorder&)> start;
        const char* method;
        const char* path;
        // Whether the request shows in activeRequestCount while it runs; fetching all highlights
        // does not.
        bool counted;
    };
    const Case cases[] = {
        {"fetch one",
         [&](test::ResultRecorder& o) {
             client->fetchHighlightsForEntryID(requestOwner, 77, kHighlightsToken, o.completion());
         },
         "GET", "/feeds/77/highlights", true},
        {"fetch all",
         [&](test::ResultRecorder& o) {
             client->fetchAllHighlightsWithToken(requestOwner, kHighlightsToken, o.completion());
         },
         "GET", "/feeds/highlights", false},
        {"create",
         [&](test::ResultRecorder& o) {
             client->createHighlightForEntryID(requestOwner, 77, " a & b+c\n", -3, 7,
                                               kHighlightsToken, o.completion());
         },
         "POST", "/feeds/77/highlights", true},
        {"delete",
         [&](test::ResultRecorder& o) {
             // The identifier is padded with spaces, and the path must still end in plain 12.
             client->deleteHighlight(requestOwner, highlightWith(5, "hl-1-a", " 12 "),
                                     kHighlightsToken, o.completion());
         },
         "DELETE", "/feeds/5/highlights/12", true},
        {"delete by a service local identifier",
         [&](test::ResultRecorder& o) {
             // There is no service identifier here, but the local one is all digits and is taken
             // as the service's own.
             client->deleteHighlight(requestOwner, highlightWith(6, "123", ""), kHighlightsToken,
                                     o.completion());
         },
         "DELETE", "/feeds/6/highlights/123", true},
    };
    // An empty object is enough for success in each case: a fetch finds no items and a create gets
    // an empty identifier.
    for (const Case& c : cases) {
        transport->onJSON(c.method, c.path, 200, "{}");
    }
    for (const Case& c : cases) {
        transport->clearRequests();
        test::ResultRecorder outcome;
        c.start(outcome);
        ASSERT_EQ(transport->requests().size(), 1u) << c.name;
        const auto& request = transport->requests()[0];
        EXPECT_EQ(request.method, c.method) << c.name;
        EXPECT_EQ(request.url, std::string(test::kServiceBase) + c.path) << c.name;
        EXPECT_EQ(request.header("Accept"), "application/json") << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        // Read between start and finish, as the count must be back at 0 once the completion has
        // run.
        EXPECT_EQ(client->activeRequestCount(), c.counted ? 1 : 0) << c.name;
        finish(outcome);
        EXPECT_FALSE(outcome.error()) << c.name;
        EXPECT_EQ(client->activeRequestCount(), 0) << c.name;
    }

    // The form body; without a completion the request still goes out.
    transport->clearRequests();
    client->createHighlightForEntryID(requestOwner, 77, " a & b+c\n", -3, 7, kHighlightsToken,
                                      nullptr);
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto& post = transport->requests()[0];
    EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
    // The text is trimmed first, then percent-encoded, so the space becomes %20, the ampersand %26
    // and the plus %2B; left bare, the last two would change the meaning of the form. The negative
    // start is sent as given.
    EXPECT_EQ(post.body, "text=a%20%26%20b%2Bc&start=-3&end=7");
    mainQueue->runUntilIdle();
}

// Where several inputs are bad, the code tells which check came first: entry, then text, then
// token. A fetch with entry 0 and no token gives 1012, and only a usable entry gets as far as
// 1013.
TEST_F(VLClientHighlightsTest, InputChecksFailInOrderWithoutARequest)
{
    struct Case
    {
        const char* name;
        std::function<void(test::ResultRecorder&)> start;
        long code;
    };
    const Case cases[] = {
        {"fetch one, no entry",
         [&](test::ResultRecorder& o) {
             client->fetchHighlightsForEntryID(requestOwner, 0, "", o.completion());
         },
         1012},
        {"fetch one, no token",
         [&](test::ResultRecorder& o) {
             client->fetchHighlightsForEntryID(requestOwner, 3, "", o.completion());
         },
         1013},
        {"fetch all, no token",
         [&](test::ResultRecorder& o) {
             client->fetchAllHighlightsWithToken(requestOwner, "", o.completion());
         },
         1019},
        {"create, no entry before anything else",
         [&](test::ResultRecorder& o) {
             client->createHighlightForEntryID(requestOwner, 0, "", 0, 1, "", o.completion());
         },
         1021},
        {"create, blank text",
         [&](test::ResultRecorder& o) {
             client->createHighlightForEntryID(requestOwner, 3, " \n", 0, 1, kHighlightsToken,
                                               o.completion());
         },
         1022},
        {"create, no token",
         [&](test::ResultRecorder& o) {
             client->createHighlightForEntryID(requestOwner, 3, "words", 0, 1, "", o.completion());
         },
         1023},
        {"delete, no entry",
         [&](test::ResultRecorder& o) {
             client->deleteHighlight(requestOwner, highlightWith(0, "9", "9"), kHighlightsToken,
                                     o.completion());
         },
         1030},
        {"delete, dot identifier",
         [&](test::ResultRecorder& o) {
             // Two dots alone would mean the parent directory in a URL path, so they are refused
             // with the same code as a missing entry.
             client->deleteHighlight(requestOwner, highlightWith(3, "", ".."), kHighlightsToken,
                                     o.completion());
         },
         1030},
        {"delete, no token",
         [&](test::ResultRecorder& o) {
             client->deleteHighlight(requestOwner, highlightWith(3, "", "9"), "", o.completion());
         },
         1032},
    };
    for (const Case& c : cases) {
        test::ResultRecorder outcome;
        c.start(outcome);
        finish(outcome);
        ASSERT_TRUE(outcome.error()) << c.name;
        EXPECT_EQ(outcome.error()->domain, "VLClientErrorDomain") << c.name;
        EXPECT_EQ(outcome.error()->code, c.code) << c.name;
        // Completions differ in what they carry: find gives null when this type was not among the
        // results, as with a delete, which reports only an error. Where the type is present, it
        // must be empty.
        if (const auto* highlights = outcome.find<Highlights>()) {
            EXPECT_FALSE(*highlights) << c.name;
        }
        if (const auto* identifier = outcome.find<HighlightID>()) {
            EXPECT_FALSE(*identifier) << c.name;
        }
    }
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientHighlightsTest, FetchesReadTheFeedAnswerAndReportFailures)
{
    // h1 names no entry, while h2 names entry 40. The fetch for entry 9 gives h1 the entry that
    // was asked for and leaves h2 at 40. The fetch of all has no entry to fall back on, so it
    // drops h1 and returns h2 alone.
    const std::string itemsWithoutEntries =
        R"({"items":[{"id":"h1","content_text":"one"},{"id":"h2","content_text":"two",
            "_ostrel":{"entry_id":40,"selection_start":1,"selection_end":5}}]})";
    transport->onJSON("GET", "/feeds/9/highlights", 200, itemsWithoutEntries);
    transport->onJSON("GET", "/feeds/highlights", 200, itemsWithoutEntries, true);

    test::ResultRecorder one;
    client->fetchHighlightsForEntryID(requestOwner, 9, kHighlightsToken, one.completion());
    finish(one);
    ASSERT_TRUE(one.get<Highlights>());
    ASSERT_EQ(one.get<Highlights>()->size(), 2u);
    std::set<int64_t> entries;
    for (const auto& highlight : *one.get<Highlights>()) {
        entries.insert(highlight.entryID);
    }
    EXPECT_EQ(entries, (std::set<int64_t>{9, 40}));

    test::ResultRecorder all;
    client->fetchAllHighlightsWithToken(requestOwner, kHighlightsToken, all.completion());
    finish(all);
    ASSERT_TRUE(all.get<Highlights>());
    ASSERT_EQ(all.get<Highlights>()->size(), 1u);
    EXPECT_EQ(all.get<Highlights>()->at(0).highlightID, "h2");
    EXPECT_TRUE(client->cachedAllHighlights().empty()); // fetching stores nothing

    struct Case
    {
        long status;
        std::string body;
        long code;
        std::string message;
    };
    // The message comes from the body's "error" text when there is one, else from a fixed text.
    // With status 200, both an array and a body that is not JSON count as an invalid answer.
    const Case failures[] = {
        {401, R"({"error":"Token was revoked."})", 401, "Token was revoked."},
        {500, "", 500, "All highlights request failed."},
        {200, "[1,2]", 1020, "All highlights response was invalid."},
        {200, "not json", 1020, "All highlights response was invalid."},
    };
    for (const Case& c : failures) {
        transport->onJSON("GET", "/feeds/highlights", c.status, c.body, true);
        test::ResultRecorder outcome;
        client->fetchAllHighlightsWithToken(requestOwner, kHighlightsToken, outcome.completion());
        finish(outcome);
        ASSERT_TRUE(outcome.error()) << c.body;
        EXPECT_EQ(outcome.error()->code, c.code) << c.body;
        EXPECT_EQ(outcome.error()->message, c.message) << c.body;
        EXPECT_FALSE(outcome.get<Highlights>());
    }

    // The same kind of wrong answer has its own code when a single entry was asked for.
    transport->onJSON("GET", "/feeds/8/highlights", 200, "[]");
    test::ResultRecorder invalid;
    client->fetchHighlightsForEntryID(requestOwner, 8, kHighlightsToken, invalid.completion());
    finish(invalid);
    ASSERT_TRUE(invalid.error());
    EXPECT_EQ(invalid.error()->code, 1014);

    // A transport failure reaches the caller as the transport reported it.
    Error offline{"g-io-error-quark", 24, "Network is unreachable"};
    transport->onError("GET", "/feeds/7/highlights", offline);
    test::ResultRecorder unreachable;
    client->fetchHighlightsForEntryID(requestOwner, 7, kHighlightsToken, unreachable.completion());
    finish(unreachable);
    EXPECT_EQ(unreachable.error(), offline);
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
    // Success and a known identifier are separate matters. A 2xx status without a usable id gives
    // an empty text and no error, and the number 42 arrives as "42". Only the failed request
    // leaves the identifier unset.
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
        test::ResultRecorder outcome;
        client->createHighlightForEntryID(requestOwner, 3, "words", 0, 5, kHighlightsToken,
                                          outcome.completion());
        finish(outcome);
        EXPECT_EQ(outcome.get<HighlightID>(), c.identifier) << c.body;
        EXPECT_EQ(outcome.error() ? std::optional<long>(outcome.error()->code) : std::nullopt,
                  c.code)
            << c.body;
        if (c.code) {
            EXPECT_EQ(outcome.error()->message, "Create highlight request failed.");
        }
    }
    // Creating at the service does not add a record here; that takes saveLocalHighlightForEntryID
    // or a merge.
    EXPECT_TRUE(client->cachedAllHighlights().empty());
}

TEST_F(VLClientHighlightsTest, ConfirmedDeleteLeavesStoreAndFileBeforeTheCompletion)
{
    client->mergeRemoteHighlightsIntoCache(
        {highlightWith(5, "hl-1-a", "12"), highlightWith(5, "31", "31")});
    ASSERT_EQ(client->cachedHighlightsForEntryID(5).size(), 2u);

    transport->onJSON("DELETE", "/feeds/5/highlights/12", 500, R"({"error_description":"Nope."})",
                      true);
    test::ResultRecorder refused;
    client->deleteHighlight(requestOwner, highlightWith(5, "hl-1-a", "12"), kHighlightsToken,
                            refused.completion());
    finish(refused);
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->message, "Nope.");
    // A refused delete must keep the record, since the service still has it.
    EXPECT_EQ(client->cachedHighlightsForEntryID(5).size(), 2u);

    transport->onJSON("DELETE", "/feeds/5/highlights/12", 204, "", true);
    // 99 can come from neither count, so a completion that did not run would fail the checks
    // below.
    size_t storedWhenCompleted = 99;
    size_t fileItemsWhenCompleted = 99;
    // The counts are taken inside the completion: by the time a caller hears of success, the
    // record must be gone from both the store and the file, with no flush needed.
    client->deleteHighlight(requestOwner, highlightWith(5, "hl-1-a", "12"), kHighlightsToken,
                            [&](OptionalError error) {
                                EXPECT_FALSE(error);
                                storedWhenCompleted = client->cachedHighlightsForEntryID(5).size();
                                fileItemsWhenCompleted = storedFile()["items"].size();
                            });
    mainQueue->runUntilIdle();
    EXPECT_EQ(storedWhenCompleted, 1u);
    EXPECT_EQ(fileItemsWhenCompleted, 1u);
    // The record deleted was 12, so its neighbour in the same entry must be the one that remains.
    EXPECT_EQ(client->cachedAllHighlights().at(0).highlightID, "31");
}

TEST_F(VLClientHighlightsTest, UnacknowledgedHighlightIsDeletedHereWithoutARequest)
{
    // Saved here only and without a service identifier, which makes it pending.
    auto local = client->saveLocalHighlightForEntryID(5, "", "", "never sent", 0, 10);
    ASSERT_TRUE(local);
    // Also without a service identifier, but it came through a merge, so it does not count as
    // pending.
    client->mergeRemoteHighlightsIntoCache({highlightWith(5, "vl-5-2-12", "")});
    ASSERT_EQ(client->cachedHighlightsForEntryID(5).size(), 2u);
    EXPECT_EQ(client->pendingHighlights().size(), 1u);

    // No token needed: nothing goes to the service, and no made-up identifier is sent.
    test::ResultRecorder outcome;
    client->deleteHighlight(requestOwner, *local, "", outcome.completion());
    finish(outcome);
    EXPECT_FALSE(outcome.error());

    // The service listed this one without an identifier: it is there, so it cannot honestly
    // leave only this computer.
    test::ResultRecorder listed;
    client->deleteHighlight(requestOwner, highlightWith(5, "vl-5-2-12", ""), kHighlightsToken,
                            listed.completion());
    finish(listed);
    ASSERT_TRUE(listed.error());
    // The refusal is reported as an error, and the record stays in the store and the file.
    EXPECT_EQ(*listed.error(), client::makeError(client::kHighlightNotSynced));

    EXPECT_TRUE(transport->requests().empty());
    ASSERT_EQ(client->cachedAllHighlights().size(), 1u);
    EXPECT_EQ(client->cachedAllHighlights()[0].localID, "vl-5-2-12");
    EXPECT_EQ(storedFile()["items"].size(), 1u);
}

// Deleting locally while the create is running would leave the highlight at the service, and its
// identifier is unknown until the answer comes. The delete therefore waits, then uses the 77 from
// that answer.
TEST_F(VLClientHighlightsTest, DeleteWhileTheCreateRunsWaitsAndUsesTheServiceIdentifier)
{
    auto local = client->saveLocalHighlightForEntryID(5, "", "", "being sent", 0, 10);
    ASSERT_TRUE(local);
    transport->setHold(true);
    transport->onJSON("POST", "/feeds/5/highlights", 201, R"({"id":77})", true);
    transport->onJSON("DELETE", "/feeds/5/highlights/77", 204, "", true);
    test::ResultRecorder created;
    // The create is given no local identifier; it shares its entry, text and range with the record
    // saved above.
    client->createHighlightForEntryID(requestOwner, 5, "being sent", 0, 10, kHighlightsToken,
                                      created.completion());
    test::ResultRecorder deleted;
    client->deleteHighlight(requestOwner, *local, kHighlightsToken, deleted.completion());
    mainQueue->runUntilIdle();
    EXPECT_FALSE(deleted.ran());
    // Only the POST has gone out, and the delete has not reported anything yet.
    ASSERT_EQ(transport->requests().size(), 1u);

    // The first release answers the create. Running the queue then starts the delete, which gets a
    // release of its own.
    transport->release();
    mainQueue->runUntilIdle();
    EXPECT_EQ(created.get<HighlightID>(), "77");
    ASSERT_EQ(transport->requests().size(), 2u);
    EXPECT_EQ(transport->requests()[1].method, "DELETE");
    transport->release();
    mainQueue->runUntilIdle();
    ASSERT_TRUE(deleted.ran());
    EXPECT_FALSE(deleted.error());
    EXPECT_TRUE(client->cachedAllHighlights().empty());

    // A create the service refuses leaves nothing there: the waiting delete only leaves here.
    auto refusedLocal = client->saveLocalHighlightForEntryID(6, "", "", "refused", 0, 7);
    transport->onJSON("POST", "/feeds/6/highlights", 500, "", true);
    test::ResultRecorder refused;
    client->createHighlightForEntryID(requestOwner, 6, "refused", 0, 7, kHighlightsToken,
                                      refused.completion());
    test::ResultRecorder deletedHere;
    client->deleteHighlight(requestOwner, *refusedLocal, kHighlightsToken,
                            deletedHere.completion());
    transport->release();
    mainQueue->runUntilIdle();
    ASSERT_TRUE(deletedHere.ran());
    EXPECT_FALSE(deletedHere.error());
    // POST and DELETE from the first half plus this POST make three; the second delete sent
    // nothing.
    EXPECT_EQ(transport->requests().size(), 3u);
    EXPECT_TRUE(client->cachedAllHighlights().empty());
}

TEST_F(VLClientHighlightsTest, DeleteOfAStaleCopyUsesTheStoredServiceIdentifier)
{
    auto local = client->saveLocalHighlightForEntryID(5, "", "", "words", 0, 5);
    ASSERT_TRUE(local);
    // Changes the stored record only; the copy in local still has no service identifier.
    client->assignRemoteHighlightID("88", local->localID, 5);

    transport->onJSON("DELETE", "/feeds/5/highlights/88", 200, "", true);
    test::ResultRecorder outcome;
    client->deleteHighlight(requestOwner, *local, kHighlightsToken,
                            outcome.completion()); // the copy from before the assign
    finish(outcome);
    EXPECT_FALSE(outcome.error());
    // One request means the delete looked up 88 in the store by the local identifier. Going by the
    // copy alone, it would have removed the record here and left it at the service.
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
    // A slash becomes %2F, so an identifier cannot add path segments, and ? and # cannot begin a
    // query or fragment. Letters, digits and - . _ ~ stay as they are, and other characters are
    // encoded byte by byte, so the two UTF-8 bytes of the accented letter give %C3%A9. Three dots
    // are an ordinary name and pass.
    const Case cases[] = {
        {"a/../b c", "/feeds/5/highlights/a%2F..%2Fb%20c"},
        {"x?y#z&=+", "/feeds/5/highlights/x%3Fy%23z%26%3D%2B"},
        {"Az09-._~", "/feeds/5/highlights/Az09-._~"},
        {"\xC3\xA9", "/feeds/5/highlights/%C3%A9"},
        {"...", "/feeds/5/highlights/..."},
    };
    for (const Case& c : cases) {
        transport->onJSON("DELETE", c.path, 204, "", true);
        transport->clearRequests();
        test::ResultRecorder outcome;
        client->deleteHighlight(requestOwner, highlightWith(5, "", c.identifier), kHighlightsToken,
                                outcome.completion());
        finish(outcome);
        ASSERT_EQ(transport->requests().size(), 1u) << c.identifier;
        EXPECT_EQ(transport->requests()[0].url, std::string(test::kServiceBase) + c.path);
    }
}

TEST_F(VLClientHighlightsTest, DeleteAnsweredAfterSignOutLeavesTheNextAccountAlone)
{
    transport->setHold(true);
    transport->onJSON("DELETE", "/feeds/5/highlights/12", 204, "");
    test::ResultRecorder outcome;
    client->deleteHighlight(requestOwner, highlightWith(5, "", "12"), kHighlightsToken,
                            outcome.completion());
    client->resetAccountState();
    // Same entry and identifier as the delete still held back, so a late success applied to the
    // store would remove this record.
    client->mergeRemoteHighlightsIntoCache({highlightWith(5, "12", "12")});
    transport->release();
    finish(outcome);
    // Sign-out cancelled the delete, and the next account's highlight stays.
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->code, G_IO_ERROR_CANCELLED);
    EXPECT_EQ(client->cachedAllHighlights().size(), 1u);
}

TEST_F(VLClientHighlightsTest, StoreReadsHandOutCopiesInOrder)
{
    // Entry 0 is refused, so nothing is saved and the final count is 3, not 4.
    EXPECT_FALSE(client->saveLocalHighlightForEntryID(0, "", "", "words", 0, 5));
    auto older = client->saveLocalHighlightForEntryID(4, "", "", "first", 0, 5);
    VLHighlight newer = highlightWith(4, "50", "50");
    // An hour ahead puts it clearly after the record saved a moment ago; the newer record is
    // expected first although it was added second.
    newer.updatedDate = platform::now() + std::chrono::hours(1);
    client->mergeRemoteHighlightsIntoCache({newer, highlightWith(6, "60", "60")});

    auto forEntry = client->cachedHighlightsForEntryID(4);
    ASSERT_EQ(forEntry.size(), 2u);
    EXPECT_EQ(forEntry[0].localID, "50");
    EXPECT_EQ(forEntry[1].localID, older->localID);
    EXPECT_TRUE(client->cachedHighlightsForEntryID(-1).empty());

    // The caller changes its own copy, and a second read must still show the stored text.
    forEntry[0].selectionText = "changed by the caller";
    EXPECT_EQ(client->cachedHighlightsForEntryID(4)[0].selectionText, "some words");
    EXPECT_EQ(client->cachedAllHighlights().size(), 3u);
}

TEST_F(VLClientHighlightsTest, ANewClientStartsWithTheStoredHighlights)
{
    auto saved = client->saveLocalHighlightForEntryID(4, "Title", "", "kept across runs", 1, 9);
    ASSERT_TRUE(saved);
    // Nothing is flushed in between, so the save itself must have made the record available to a
    // client created afterwards.
    auto next = makeClient();
    auto read = next->cachedAllHighlights();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].localID, saved->localID);
    EXPECT_EQ(read[0].postTitle, "Title");
    // That the highlight is still unsent has to survive as well, not just its text.
    EXPECT_EQ(next->pendingHighlights().size(), 1u);
}

TEST_F(VLClientHighlightsTest, FiftyThousandHighlightsAreReadOnTheWorkerAndTheNewestKept)
{
    json items = json::array();
    for (int i = 1; i <= 50'000; ++i) {
        // The entries run from 1 to 500 with 100 highlights each: 499 falls to entry 500, and 500
        // wraps round to entry 1.
        items.push_back(
            {{"id", std::to_string(i)},
             {"content_text", "words of highlight " + std::to_string(i)},
             {"date_published", "2026-03-01T10:00:00Z"},
             {"_ostrel",
              {{"entry_id", 1 + i % 500}, {"selection_start", i}, {"selection_end", i + 9}}}});
    }
    const std::string body = json{{"items", items}}.dump();

    // Parsing and normalising happen in the worker, off the main thread; only the merge runs
    // on the main thread. (How long it takes is for bench/, not for a test.)
    struct CountingWorker : platform::TaskQueue
    {
        // Wraps each piece of work so that the thread is checked where the work runs, not where it
        // was queued.
        void dispatch(std::function<void()> work) override
        {
            queue.dispatch([this, work = std::move(work)] {
                if (std::this_thread::get_id() != mainThread) {
                    ++offMainRuns;
                }
                work();
            });
        }
        // Set when the worker is constructed, so it must be constructed on the test's own thread.
        std::thread::id mainThread = std::this_thread::get_id();
        // Atomic because it is raised on the queue's thread and read on the test's.
        std::atomic<int> offMainRuns{0};
        // Declared last and so destroyed first, while the members that its queued work uses still
        // exist.
        platform::SerialQueue queue;
    };
    auto worker = std::make_shared<CountingWorker>();
    auto big = makeClient(test::kServiceBase, worker);
    transport->onJSON("GET", "/feeds/highlights", 200, body);
    std::optional<std::vector<VLHighlight>> fetched;
    big->fetchAllHighlightsWithToken(requestOwner, kHighlightsToken,
                                     [&](auto highlights, auto) { fetched = highlights; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The answer is read on a real thread, so one run of the main queue may come too early. The
    // loop keeps running it and sleeps for a millisecond when there was nothing to do; the
    // deadline only stops a hang.
    while (!fetched && std::chrono::steady_clock::now() < deadline) {
        if (mainQueue->runUntilIdle() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(fetched);
    EXPECT_GE(worker->offMainRuns, 1); // the answer was read on the worker
    // The newest ones are kept.
    ASSERT_EQ(fetched->size(), HighlightStore::kHighlightLimit);

    big->mergeRemoteHighlightsIntoCache(*fetched);
    big->mergeRemoteHighlightsIntoCache(*fetched); // every one matches a stored record
    EXPECT_EQ(big->cachedAllHighlights().size(), HighlightStore::kHighlightLimit);

    // Flushing first keeps the count in the file from depending on when the write would otherwise
    // happen.
    big->flushCacheFiles();
    EXPECT_EQ(storedFile()["items"].size(), HighlightStore::kHighlightLimit);
}

} // namespace
} // namespace vl
