#include "platform/Files.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"
#include "support/ClientFixture.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

constexpr const char* kUnreadToken = "unread-token";
constexpr const char* kUnreadPath = "/feeds/v2/unread_entries.json";
constexpr const char* kStarredPath = "/feeds/v2/starred_entries.json";

std::filesystem::path unreadFile()
{
    return *VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                              "UnreadEntryIDs.json", true);
}

std::optional<std::string> unreadFileText()
{
    return platform::readFile(unreadFile());
}

class VLClientUnreadTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    using ClientFixture::run;

    // Runs the operation and answers its one completion.
    OptionalError run(const std::function<void(VLClient::SimpleCompletion)>& operation)
    {
        test::ResultRecorder done;
        operation(done.completion());
        finish(done);
        return done.error();
    }

    OptionalError markRead(int64_t entryID)
    {
        return run(
            [&](auto done) { client->markAsRead(requestOwner, entryID, kUnreadToken, done); });
    }
    OptionalError markUnread(int64_t entryID)
    {
        return run(
            [&](auto done) { client->markAsUnread(requestOwner, entryID, kUnreadToken, done); });
    }

    // Applies a fetched list as the sync does, with a request number of its own.
    VLEntryIDSet applyFetched(VLEntryIDSet fetched, std::optional<int64_t> requestID = {})
    {
        const int64_t number = requestID ? *requestID : client->nextUnreadFetchRequestID();
        return client->unreadEntryIDsByMergingRemoteUnreadEntryIDs(std::move(fetched), number,
                                                                   true);
    }
};

TEST_F(VLClientUnreadTest, AcceptedReadSurvivesAnOlderListUntilTheServiceAgrees)
{
    applyFetched({5, 6});
    const int64_t olderRequest = client->nextUnreadFetchRequestID(); // asked before the change
    transport->onJSON("DELETE", kUnreadPath, 200, "{}");
    ASSERT_FALSE(markRead(5));
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{6}));
    EXPECT_EQ(client->unreadStateOverridesByEntryID(), (std::map<int64_t, bool>{{5, false}}));
    EXPECT_EQ(unreadFileText(), "[6]");

    // The list asked for before the change still lists 5.
    EXPECT_EQ(applyFetched({5, 6}, olderRequest), (VLEntryIDSet{6}));
    EXPECT_EQ(client->unreadStateOverridesByEntryID().size(), 1u);
    EXPECT_EQ(unreadFileText(), "[6]");

    // A later list without 5 confirms it.
    EXPECT_EQ(applyFetched({6, 7}), (VLEntryIDSet{6, 7}));
    EXPECT_TRUE(client->unreadStateOverridesByEntryID().empty());
    EXPECT_EQ(unreadFileText(), "[6,7]");
}

TEST_F(VLClientUnreadTest, AcceptedUnreadIsKeptUntilAListHoldsIt)
{
    transport->onJSON("POST", kUnreadPath, 200, "");
    ASSERT_FALSE(markUnread(9));
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{9}));
    EXPECT_EQ(applyFetched({1}), (VLEntryIDSet{1, 9}));
    EXPECT_EQ(client->unreadStateOverridesByEntryID(), (std::map<int64_t, bool>{{9, true}}));
    EXPECT_EQ(applyFetched({1, 9}), (VLEntryIDSet{1, 9}));
    EXPECT_TRUE(client->unreadStateOverridesByEntryID().empty());

    // A later change of the same entry replaces its override.
    transport->onJSON("DELETE", kUnreadPath, 200, "");
    ASSERT_FALSE(markUnread(4));
    ASSERT_FALSE(markRead(4));
    EXPECT_EQ(client->unreadStateOverridesByEntryID(), (std::map<int64_t, bool>{{4, false}}));
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{1, 9}));
}

// A session queue whose work runs only when the test picks it.
class PickedQueue : public platform::TaskQueue
{
public:
    void dispatch(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    size_t size() const { return m_work.size(); }
    void runAt(size_t index)
    {
        auto work = std::move(m_work.at(index));
        m_work.erase(m_work.begin() + static_cast<std::ptrdiff_t>(index));
        work();
    }
    void runAll()
    {
        while (!m_work.empty()) {
            runAt(0);
        }
    }

private:
    std::vector<std::function<void()>> m_work;
};

TEST_F(VLClientUnreadTest, OutOfOrderUnreadAnswersOfTwoRuns)
{
    auto session = std::make_shared<PickedQueue>();
    client = makeClient(test::kServiceBase, session);
    transport->onJSON("GET", kUnreadPath, 200, "[1,2]", true);
    transport->onJSON("GET", kUnreadPath, 200, "[3]", true);
    for (const char* feed : {"/v2/feeds/1/entries.json", "/v2/feeds/2/entries.json"}) {
        transport->onJSON("GET", test::entriesPageTarget(feed, 1), 200, "[]");
    }
    std::vector<VLEntryIDSet> delivered;
    auto keep = [&delivered](auto, auto unread, bool finished, auto) {
        if (finished && unread) {
            delivered.push_back(*unread);
        }
    };
    client->fetchAllEntriesForFeedID(requestOwner, 1, kUnreadToken, keep);
    client->fetchAllEntriesForFeedID(requestOwner, 2, kUnreadToken, keep);
    mainQueue->runUntilIdle();
    ASSERT_EQ(session->size(), 2u);
    session->runAt(1); // the later request's answer is handled first
    session->runAt(0);
    for (int round = 0; round < 5; ++round) {
        mainQueue->runUntilIdle();
        session->runAll();
    }
    mainQueue->runUntilIdle();
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{3}));
    EXPECT_EQ(unreadFileText(), "[3]");
    EXPECT_EQ(delivered, (std::vector<VLEntryIDSet>{{3}, {3}}));
}

TEST_F(VLClientUnreadTest, ReadStateRequestsCarryTheirBodiesAndCodes)
{
    transport->onJSON("DELETE", kUnreadPath, 200, "");
    transport->onJSON("POST", kUnreadPath, 200, "");
    transport->onJSON("POST", kStarredPath, 200, "");
    transport->onJSON("DELETE", kStarredPath, 200, "");
    ASSERT_FALSE(run([&](auto done) {
        client->markEntriesAsRead(requestOwner, json::array({7, "8", "x", 0, -3, 7.9}),
                                  kUnreadToken, done);
    }));
    ASSERT_FALSE(markUnread(12));
    ASSERT_FALSE(
        run([&](auto done) { client->bookmarkEntry(requestOwner, 5, kUnreadToken, done); }));
    ASSERT_FALSE(
        run([&](auto done) { client->unbookmarkEntry(requestOwner, 5, kUnreadToken, done); }));

    struct Expected
    {
        const char* method;
        const char* path;
        const char* body;
    };
    const Expected expected[] = {
        {"DELETE", kUnreadPath, R"({"unread_entries":[7,8,7]})"},
        {"POST", kUnreadPath, R"({"unread_entries":[12]})"},
        {"POST", kStarredPath, R"({"starred_entries":[5]})"},
        {"DELETE", kStarredPath, R"({"starred_entries":[5]})"},
    };
    const auto& requests = transport->requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].url, std::string(test::kServiceBase) + expected[i].path);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer unread-token");
    }
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{12}));
}

TEST_F(VLClientUnreadTest, InputErrorsMakeNoRequest)
{
    struct Case
    {
        std::function<void(VLClient&, VLClient::SimpleCompletion)> operation;
        client::ErrorCode expected;
    };
    const Case cases[] = {
        {[this](VLClient& c, auto done) {
             c.markEntriesAsRead(requestOwner, json::array({0, -3}), kUnreadToken, done);
         },
         client::kMissingEntryIDForReadState},
        {[this](VLClient& c, auto done) { c.markAsRead(requestOwner, 0, kUnreadToken, done); },
         client::kMissingEntryIDForReadState},
        {[this](VLClient& c, auto done) { c.markAsUnread(requestOwner, 3, "", done); },
         client::kMissingTokenForReadState},
        {[this](VLClient& c, auto done) { c.bookmarkEntry(requestOwner, 0, kUnreadToken, done); },
         client::kMissingEntryIDForBookmark},
        {[this](VLClient& c, auto done) { c.unbookmarkEntry(requestOwner, 3, "", done); },
         client::kMissingTokenForBookmark},
    };
    for (const auto& c : cases) {
        auto error = run([&](auto done) { c.operation(*client, done); });
        EXPECT_EQ(error, client::makeError(c.expected));
    }
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(VLClientUnreadTest, RefusedChangesLeaveEverythingAsItWas)
{
    applyFetched({5});
    transport->onJSON("DELETE", kUnreadPath, 500, "");
    transport->onJSON("POST", kUnreadPath, 403, R"({"error":"Not yours."})");
    transport->onJSON("POST", kStarredPath, 502, "");
    transport->onJSON("DELETE", kStarredPath, 502, "");
    EXPECT_EQ(markRead(5), (Error{client::kErrorDomain, 500, "Mark read request failed."}));
    EXPECT_EQ(markUnread(6), (Error{client::kErrorDomain, 403, "Not yours."}));
    EXPECT_EQ(run([&](auto done) { client->bookmarkEntry(requestOwner, 5, kUnreadToken, done); }),
              (Error{client::kErrorDomain, 502, "Bookmark request failed."}));
    EXPECT_EQ(run([&](auto done) { client->unbookmarkEntry(requestOwner, 5, kUnreadToken, done); }),
              (Error{client::kErrorDomain, 502, "Unbookmark request failed."}));
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{5}));
    EXPECT_TRUE(client->unreadStateOverridesByEntryID().empty());
    EXPECT_EQ(unreadFileText(), "[5]");
}

TEST_F(VLClientUnreadTest, ChangeAcceptedAfterSignOutIsNotKept)
{
    transport->setHold(true);
    transport->onJSON("POST", kUnreadPath, 200, "");
    std::optional<OptionalError> result;
    client->markAsUnread(requestOwner, 8, kUnreadToken,
                         [&](OptionalError error) { result = error; });
    mainQueue->runUntilIdle();
    client->resetAccountState();
    transport->release();
    mainQueue->runUntilIdle();
    // Sign-out cancelled the change; its caller hears so, and nothing is kept.
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->code, G_IO_ERROR_CANCELLED);
    EXPECT_TRUE(client->cachedUnreadEntryIDs().empty());
    EXPECT_TRUE(client->unreadStateOverridesByEntryID().empty());
    EXPECT_FALSE(unreadFileText());
}

TEST_F(VLClientUnreadTest, ANewClientStartsFromTheFileAndWritesItBackSorted)
{
    ASSERT_TRUE(platform::writeFileAtomically(unreadFile(), "[3,1,2]"));
    client = makeClient();
    EXPECT_EQ(client->cachedUnreadEntryIDs(), (VLEntryIDSet{1, 2, 3}));
    client->recordUnreadStateMutationForEntryIDs({5}, true);
    EXPECT_EQ(unreadFileText(), "[1,2,3,5]");
}

TEST_F(VLClientUnreadTest, FileEndsWithTheNewestSetWhenChangesOutpaceTheWriter)
{
    // Changes follow each other faster than a real worker writes them: whichever snapshots it
    // skips, the file must end with the set the client ends with.
    auto worker = std::make_shared<platform::SerialQueue>();
    client = std::make_shared<VLClient>(transport, test::kServiceBase, worker, mainQueue);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 40; ++i) {
            client->recordUnreadStateMutationForEntryIDs({t * 1000 + i, 1 + i % 7},
                                                         (i + t) % 3 != 0);
        }
    }
    client->flushCacheFiles();
    auto onDisk = platform::readJSONFile(unreadFile());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(VLClient::unreadEntryIDsFromPayload(*onDisk), client->cachedUnreadEntryIDs());
    client.reset();
    worker.reset();
}

TEST_F(VLClientUnreadTest, SignOutDropsAQueuedWriteSoTheDeletedFileStaysDeleted)
{
    // A real worker, held busy, so the change's write is still queued when the account goes.
    auto worker = std::make_shared<platform::SerialQueue>();
    client = std::make_shared<VLClient>(transport, test::kServiceBase, worker, mainQueue);
    std::atomic<bool> open{false};
    worker->dispatch([&open] {
        while (!open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    client->recordUnreadStateMutationForEntryIDs({5, 6}, true);
    client->resetAccountState();
    open = true;
    client->flushCacheFiles();
    client.reset();
    worker.reset();
    EXPECT_FALSE(unreadFileText());

    // Without a sign-out the same write lands.
    auto again = std::make_shared<platform::SerialQueue>();
    client = std::make_shared<VLClient>(transport, test::kServiceBase, again, mainQueue);
    client->recordUnreadStateMutationForEntryIDs({5, 6}, true);
    client->flushCacheFiles();
    EXPECT_EQ(unreadFileText(), "[5,6]");
}

} // namespace
} // namespace vl
