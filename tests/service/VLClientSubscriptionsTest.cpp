/*
 * Runs the client's feed subscription calls against scripted replies and a real cache file on
 * disk. A test scripts a reply on the transport, calls the client through a helper that waits for
 * the completion, and then compares the result, the recorded requests and the file. The cache file
 * is the state that ties the calls together: a good fetch writes it, a successful subscribe,
 * rename or delete removes it, and loading it can delete it when it is too old or malformed. One
 * test swaps in a worker queue run by hand to look at the moments between those steps.
 */
#include "platform/Files.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"
#include "support/ClientFixture.h"
#include "support/HandRunQueue.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

constexpr const char* kFeedsToken = "feeds-token";
constexpr const char* kListPath = "/feeds/v2/subscriptions.json";

// Looks the file up through the path helper instead of spelling out a folder. The name has to
// match the one the client uses, or the checks would look at a different file.
std::filesystem::path cacheFile()
{
    return *VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                              "Subscriptions.json", true);
}

// Moves the modification time back so that expiry can be tested without waiting. The file has to
// exist, because this form of last_write_time throws when it does not.
void ageCacheFile(std::chrono::seconds age)
{
    std::filesystem::last_write_time(cacheFile(),
                                     std::filesystem::file_time_type::clock::now() - age);
}

// A record with nothing but its id, which is all the rename and delete calls in these tests are
// given. Ids of zero and below are used to provoke the missing-subscription errors.
VLSubscriptionPtr subscriptionWithID(int64_t id)
{
    auto subscription = std::make_shared<VLSubscription>();
    subscription->subscriptionID = id;
    return subscription;
}

struct CreateResult
{
    // Starts at -1 so that a completion that never ran can be told from an input error, which
    // reports status 0.
    long status = -1;
    VLSubscriptionPtr subscription;
    std::optional<json> choices;
    OptionalError error;
};

class VLClientSubscriptionsTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    using Subscriptions = std::optional<std::vector<VLSubscriptionPtr>>;

    // Returns the list and the error side by side. An absent list means failure, while a present
    // but empty one is a valid answer, so callers test the optional before its size.
    std::pair<Subscriptions, OptionalError> fetch(const std::string& token = kFeedsToken)
    {
        test::ResultRecorder fetched;
        client->fetchFeedSubscriptionsWithToken(requestOwner, token, fetched.completion());
        finish(fetched);
        return {fetched.get<Subscriptions>(), fetched.error()};
    }

    CreateResult subscribe(const std::string& url, const std::string& token = kFeedsToken)
    {
        CreateResult result;
        client->createFeedSubscriptionWithURLString(
            requestOwner, url, token,
            [&](long status, auto subscription, auto choices, auto error) {
                // Fills a local of this helper by reference, so the answer has to arrive before
                // run() returns and the result is copied out.
                result = {status, std::move(subscription), std::move(choices), std::move(error)};
            });
        run();
        return result;
    }

    // Takes the call as a function and hands it a recording completion, so rename and delete share
    // one way of waiting. The returned error is empty on success, hence the many EXPECT_FALSE
    // checks around it.
    OptionalError simple(const std::function<void(VLClient::SimpleCompletion)>& operation)
    {
        test::ResultRecorder done;
        operation(done.completion());
        finish(done);
        return done.error();
    }
};

TEST_F(VLClientSubscriptionsTest, ListBecomesRecordsAndIsCachedByteForByte)
{
    // Three entries: a complete one, a bare string, and an object whose fields have the wrong
    // types. The text is kept in one variable, line breaks included, because the cache file must
    // later equal it exactly.
    const std::string body = R"([
        {"id": 3, "feed_id": "41", "title": "Slow Coast", "feed_url": "https://slow.example/feed",
         "site_url": "https://slow.example/", "created_at": "2026-11-02T08:15:30.250Z",
         "avatar": "", "icon": "https://slow.example/icon.png"},
        "not an object",
        {"id": "x", "title": 7, "json_feed": {"favicon": "https://j.example/fav.ico"},
         "created_at": "yesterday"}
    ])";
    transport->onJSON("GET", kListPath, 200, body);
    auto [list, error] = fetch();
    ASSERT_FALSE(error);
    ASSERT_TRUE(list);
    // Three entries give two records: the bare string is skipped, but the object with bad fields
    // is kept and falls back to defaults.
    ASSERT_EQ(list->size(), 2u);
    const auto& first = *(*list)[0];
    EXPECT_EQ(first.subscriptionID, 3);
    // The id arrives as the string "41" and is still read as a number.
    EXPECT_EQ(first.feedID, 41);
    EXPECT_EQ(first.title, "Slow Coast");
    EXPECT_EQ(first.feedURL, "https://slow.example/feed");
    EXPECT_EQ(first.siteURL, "https://slow.example/");
    // The empty avatar does not count as a value, so the icon address takes its place.
    EXPECT_EQ(first.avatarURL, "https://slow.example/icon.png");
    ASSERT_TRUE(first.createdAt);
    // Formatting the parsed date again has to give back the .250, which shows that the fraction of
    // a second survived the parsing.
    EXPECT_EQ(platform::formatInternetDate(*first.createdAt, true), "2026-11-02T08:15:30.250Z");
    const auto& second = *(*list)[1];
    // The id "x" becomes 0, the numeric title becomes empty and "yesterday" gives no date; none of
    // them makes the whole list fail.
    EXPECT_EQ(second.subscriptionID, 0);
    EXPECT_EQ(second.title, "");
    EXPECT_EQ(second.avatarURL, "https://j.example/fav.ico");
    EXPECT_FALSE(second.createdAt);

    EXPECT_EQ(platform::readFile(cacheFile()), body);
    auto cached = client->loadCachedFeedSubscriptionsDeletingIfExpired();
    ASSERT_TRUE(cached);
    // The file still holds all three raw entries, so reading it back has to apply the same
    // skipping as the fetch did.
    EXPECT_EQ(cached->size(), 2u);
    auto request = transport->requests().at(0);
    EXPECT_EQ(request.url, std::string(test::kServiceBase) + kListPath);
    EXPECT_EQ(request.header("Authorization"), "Bearer feeds-token");
}

TEST_F(VLClientSubscriptionsTest, AvatarFallbackOrder)
{
    struct Case
    {
        json dictionary;
        std::string expected;
    };
    // The first six rows walk down the order: avatar, avatar_url, icon, favicon, then icon and
    // favicon inside json_feed. An empty string or a non-string such as 5 is passed over, so the
    // third row gives "c". A single space does count as a value, and a json_feed that is not an
    // object is ignored.
    const Case cases[] = {
        {{{"avatar", "a"}, {"avatar_url", "b"}, {"icon", "c"}}, "a"},
        {{{"avatar", ""}, {"avatar_url", "b"}, {"icon", "c"}}, "b"},
        {{{"avatar", 5}, {"icon", "c"}, {"favicon", "d"}}, "c"},
        {{{"favicon", "d"}, {"json_feed", {{"icon", "e"}}}}, "d"},
        {{{"json_feed", {{"icon", "e"}, {"favicon", "f"}}}}, "e"},
        {{{"json_feed", {{"favicon", "f"}}}}, "f"},
        {{{"json_feed", "g"}}, ""},
        {{{"avatar", " "}}, " "},
        {json::object(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLClient::avatarURLFromSubscriptionDictionary(c.dictionary), c.expected)
            << c.dictionary.dump();
    }
}

TEST_F(VLClientSubscriptionsTest, FailedListsAreErrorsAndLeaveTheCache)
{
    // Puts a known list in the file first, so the last check can show that none of the failures in
    // between overwrote or removed it.
    VLClient::cacheFeedSubscriptionsData(R"([{"id":1}])");
    struct Case
    {
        long status;
        std::string body;
        Error expected;
    };
    // A 200 fails when its body is not a JSON array, be it an object or nothing at all. For error
    // statuses the service's error_description wins, and the fixed sentence is used when the body
    // is empty.
    const Case cases[] = {
        {200, R"({"id":1})", client::makeError(client::kSubscriptionsResponseInvalid)},
        {200, "", client::makeError(client::kSubscriptionsResponseInvalid)},
        {500, "", Error{client::kErrorDomain, 500, "Subscriptions request failed."}},
        {401, R"({"error":"invalid_token","error_description":"Token revoked."})",
         Error{client::kErrorDomain, 401, "Token revoked."}},
    };
    for (const auto& c : cases) {
        transport->onJSON("GET", kListPath, c.status, c.body, true);
        auto [list, error] = fetch();
        EXPECT_FALSE(list);
        EXPECT_EQ(error, c.expected);
    }
    transport->onError("GET", kListPath, Error{"g-io-error-quark", 24, "Timed out"}, true);
    // An error from the transport keeps its own domain, code and text; it is not turned into one
    // of the client's errors.
    EXPECT_EQ(fetch().second, (Error{"g-io-error-quark", 24, "Timed out"}));
    EXPECT_EQ(fetch("").second, client::makeError(client::kMissingTokenForSubscriptions));
    EXPECT_EQ(platform::readFile(cacheFile()), R"([{"id":1}])");
}

TEST_F(VLClientSubscriptionsTest, CacheIsUsedForFourteenDaysThenDeleted)
{
    using std::chrono::seconds;
    // Nothing has been written yet, and a missing file has to read as no list, not as an empty
    // one.
    EXPECT_FALSE(client->loadCachedFeedSubscriptionsDeletingIfExpired());

    transport->onJSON("GET", kListPath, 200, "[]");
    ASSERT_TRUE(fetch().first);
    auto empty = client->loadCachedFeedSubscriptionsDeletingIfExpired();
    ASSERT_TRUE(empty) << "an empty list is a valid cache";
    EXPECT_TRUE(empty->empty());

    // 1,209,600 seconds is 14 × 24 × 60 × 60. The 30 seconds of slack keep a slow run from
    // crossing the limit between ageing the file and loading it.
    ageCacheFile(seconds(1'209'600 - 30));
    EXPECT_TRUE(client->loadCachedFeedSubscriptionsDeletingIfExpired());
    EXPECT_TRUE(std::filesystem::exists(cacheFile()));

    // One second past the limit is enough on this side, because time passing during the test only
    // makes the file older.
    ageCacheFile(seconds(1'209'600 + 1));
    EXPECT_FALSE(client->loadCachedFeedSubscriptionsDeletingIfExpired());
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

// The window's commands read the cache at every check; what they get must follow the file.
TEST_F(VLClientSubscriptionsTest, CacheReadsFollowTheFileAndHandOutCopies)
{
    VLClient::cacheFeedSubscriptionsData(R"([{"id":1,"feed_id":7,"title":"A"}])");
    auto first = client->loadCachedFeedSubscriptionsDeletingIfExpired();
    ASSERT_TRUE(first && first->size() == 1);
    EXPECT_EQ(first->at(0)->title, "A");
    // Writes through the shared pointer that the load returned. If the client kept these same
    // records for the next caller, the second load would show this title instead of "A".
    first->at(0)->title = "changed by a caller";
    auto again = client->loadCachedFeedSubscriptionsDeletingIfExpired();
    ASSERT_TRUE(again && again->size() == 1);
    EXPECT_EQ(again->at(0)->title, "A");
    EXPECT_EQ(again->at(0)->feedID, 7);

    // A rewrite of the same length, at once.
    VLClient::cacheFeedSubscriptionsData(R"([{"id":1,"feed_id":7,"title":"B"}])");
    // Both texts have the same length and are written moments apart, so the size, and possibly the
    // modification time, cannot tell them apart. The read must still return "B".
    auto rewritten = client->loadCachedFeedSubscriptionsDeletingIfExpired();
    ASSERT_TRUE(rewritten && rewritten->size() == 1);
    EXPECT_EQ(rewritten->at(0)->title, "B");

    VLClient::removeCachedFeedSubscriptions();
    // Whatever the client remembers from the earlier reads must not be served once the file is
    // gone.
    EXPECT_FALSE(client->loadCachedFeedSubscriptionsDeletingIfExpired());
}

// A list of tens of thousands is megabytes of file: the worker writes it, and a removal that
// comes first drops a write still waiting, so the old list cannot come back.
TEST_F(VLClientSubscriptionsTest, TheFetchedListIsWrittenOnTheWorker)
{
    // Not a main queue, with which the writer would write at once.
    auto worker = std::make_shared<test::HandRunQueue>();
    // A second client on a queue that moves only when told to, so the test can stop between
    // reading the list and writing the file.
    auto listing = makeClient(test::kServiceBase, worker);
    const std::string body = R"([{"id":1,"feed_id":7,"title":"A"}])";
    // The order of the three runs matters: the first brings the reply in, the worker then reads
    // the list, and the last delivers the answer on the main queue. The file write is queued after
    // the worker has gone idle, so it is still waiting when this returns.
    const auto fetchAndParse = [&] {
        transport->onJSON("GET", kListPath, 200, body, true);
        bool answered = false;
        listing->fetchFeedSubscriptionsWithToken(requestOwner, kFeedsToken,
                                                 [&](auto, auto) { answered = true; });
        run();
        worker->runUntilIdle(); // the list is read
        run();
        return answered;
    };
    ASSERT_TRUE(fetchAndParse());
    EXPECT_FALSE(std::filesystem::exists(cacheFile())) << "written on the main thread";
    // Exactly one job was waiting, the write, and the file appears once it has run.
    EXPECT_EQ(worker->runUntilIdle(), 1);
    run();
    EXPECT_EQ(platform::readFile(cacheFile()), body);
    // Remembered with its file: the stamp holds until the file changes.
    const auto stamp = listing->cachedFeedSubscriptionsStamp();
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(listing->cachedFeedSubscriptions());
    EXPECT_EQ(listing->cachedFeedSubscriptionsStamp(), stamp);

    // Sets up the race: the file of the first fetch is still on disk while the write of the second
    // one waits on the worker.
    ASSERT_TRUE(fetchAndParse());
    transport->onJSON("DELETE", "/feeds/v2/subscriptions/1.json", 204, "", true);
    EXPECT_FALSE(simple([&](auto done) {
        listing->deleteFeedSubscription(requestOwner, subscriptionWithID(1), kFeedsToken,
                                        std::move(done));
    }));
    // Gives a write that was still waiting its chance to run. Had the deletion removed only the
    // file and not the queued write, the old list would be back on disk after this line.
    worker->runUntilIdle();
    run();
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    EXPECT_FALSE(listing->cachedFeedSubscriptionsStamp());
}

TEST_F(VLClientSubscriptionsTest, MalformedCacheFiles)
{
    // Written straight to disk, past the client's own writer, to give the loader valid JSON of the
    // wrong shape: an object where a list belongs.
    ASSERT_TRUE(platform::writeFileAtomically(cacheFile(), R"({"id":1})"));
    EXPECT_FALSE(client->loadCachedFeedSubscriptionsDeletingIfExpired());
    EXPECT_FALSE(std::filesystem::exists(cacheFile())) << "an object is deleted";

    ASSERT_TRUE(platform::writeFileAtomically(cacheFile(), ""));
    EXPECT_FALSE(client->loadCachedFeedSubscriptionsDeletingIfExpired());
    EXPECT_TRUE(std::filesystem::exists(cacheFile())) << "an empty file stays";
}

TEST_F(VLClientSubscriptionsTest, SubscribeAnswers)
{
    // Of the four offers two are usable: one has no address and one is not an object. The first
    // gives its address as url and the last as feed_url, and both must come out under feed_url.
    const std::string choicesBody = R"([
        {"title": "Cinder RSS", "url": "https://cinder.example/rss"},
        {"title": "No address"},
        7,
        {"title": "Cinder JSON", "feed_url": "https://cinder.example/feed.json"}
    ])";
    transport->onJSON("POST", kListPath, 300, choicesBody, true);
    auto offered = subscribe("  https://cinder.example/ \n");
    // A 300 is a proper answer that asks the user to choose, so it carries choices but neither an
    // error nor a subscription.
    EXPECT_EQ(offered.status, 300);
    EXPECT_FALSE(offered.error);
    EXPECT_FALSE(offered.subscription);
    ASSERT_TRUE(offered.choices);
    // is_json_feed is worked out by the client, as the offers do not contain it; here the address
    // ending in feed.json makes it true.
    EXPECT_EQ(*offered.choices, json::parse(R"([
        {"title": "Cinder RSS", "feed_url": "https://cinder.example/rss", "is_json_feed": false},
        {"title": "Cinder JSON", "feed_url": "https://cinder.example/feed.json",
         "is_json_feed": true}
    ])"));
    // Read before the loop below sends more requests, as the log this refers to grows with each of
    // them.
    const auto& request = transport->requests().back();
    EXPECT_EQ(request.body, R"({"feed_url":"https://cinder.example/"})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer feeds-token");

    struct Case
    {
        long status;
        std::string body;
        bool expectRecord;
        OptionalError expectedError;
    };
    // A 302 with a record counts as success just like a 201, but with an empty body it is an
    // invalid response. A 300 has to carry an array, so an object wrapping an empty list of feeds
    // is refused. The status reaches the caller in every row, errors included.
    const Case cases[] = {
        {201, R"({"id": 12, "feed_id": 99, "title": "New"})", true, std::nullopt},
        {302, R"({"id": 12, "feed_id": 99, "title": "New"})", true, std::nullopt},
        {200, "[]", false, client::makeError(client::kSubscriptionResponseInvalid)},
        {302, "", false, client::makeError(client::kSubscriptionResponseInvalid)},
        {300, R"({"feeds": []})", false, client::makeError(client::kSubscriptionChoicesInvalid)},
        {404, R"({"error":"not_found","error_description":"No feed was found."})", false,
         Error{client::kErrorDomain, 404, "No feed was found."}},
        {500, "", false, Error{client::kErrorDomain, 500, "Subscription request failed."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        transport->onJSON("POST", kListPath, c.status, c.body, true);
        auto result = subscribe("https://new.example/feed");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.expectedError);
        EXPECT_FALSE(result.choices);
        // An ASSERT, because the lines after it dereference the record when one is expected.
        ASSERT_EQ(static_cast<bool>(result.subscription), c.expectRecord);
        if (c.expectRecord) {
            EXPECT_EQ(result.subscription->subscriptionID, 12);
            EXPECT_EQ(result.subscription->feedID, 99);
        }
    }
}

TEST_F(VLClientSubscriptionsTest, AFloodOfFeedChoicesKeepsTheFirstOnes)
{
    // Starts with an entry that is no choice and then adds five more than the limit. The bad entry
    // must not use up a place: with a limit of N the kept addresses run from 0 to N - 1, and
    // counting it would end them at N - 2.
    nlohmann::json payload = nlohmann::json::array({"not a choice"});
    for (size_t i = 0; i < VLClient::kFeedChoiceLimit + 5; ++i) {
        payload.push_back({{"feed_url", "https://s.example/" + std::to_string(i)}});
    }
    const nlohmann::json choices = VLClient::subscriptionChoicesFromPayload(payload);
    ASSERT_EQ(choices.size(), VLClient::kFeedChoiceLimit);
    EXPECT_EQ(choices[0]["feed_url"], "https://s.example/0");
    EXPECT_EQ(choices.back()["feed_url"],
              "https://s.example/" + std::to_string(VLClient::kFeedChoiceLimit - 1));
}

TEST_F(VLClientSubscriptionsTest, JSONFeedTest)
{
    struct Case
    {
        json offer;
        bool expected;
    };
    // json_feed counts only as an object, so "yes" proves nothing. The type and address checks
    // ignore case, and a query after .JSON does no harm. A feed_url that is not empty decides over
    // url, so feed.xml beats feed.json, while an empty one lets url speak. The word json in the
    // host name alone is not enough.
    const Case cases[] = {
        {json("https://x.example/feed.json"), false},
        {{{"json_feed", json::object()}}, true},
        {{{"json_feed", "yes"}, {"url", "https://x.example/rss"}}, false},
        {{{"version", "https://jsonfeed.org/version/1.1"}}, true},
        {{{"mime_type", "application/feed+JSON"}}, true},
        {{{"type", "application/rss+xml"}, {"url", "https://x.example/rss"}}, false},
        {{{"feed_url", "https://x.example/JSONFeed/main"}}, true},
        {{{"feed_url", "https://x.example/feed.JSON?x=1"}}, true},
        {{{"feed_url", ""}, {"url", "https://x.example/feed.json"}}, true},
        {{{"feed_url", "https://x.example/feed.xml"}, {"url", "https://x.example/feed.json"}},
         false},
        {{{"feed_url", "https://json.example/feed"}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLClient::isJSONFeedDictionary(c.offer), c.expected) << c.offer.dump();
    }
}

TEST_F(VLClientSubscriptionsTest, RenameAndDeleteRequests)
{
    transport->onJSON("PATCH", "/feeds/v2/subscriptions/7.json", 200, "{}");
    transport->onJSON("DELETE", "/feeds/v2/subscriptions/7.json", 204, "");
    EXPECT_FALSE(simple([&](auto done) {
        client->updateFeedSubscription(requestOwner, subscriptionWithID(7), " \t Morning Notes\n",
                                       kFeedsToken, done);
    }));
    // A blank title is not an input error: it is trimmed to nothing and still sent, as the second
    // request below shows.
    EXPECT_FALSE(simple([&](auto done) {
        client->updateFeedSubscription(requestOwner, subscriptionWithID(7), "   ", kFeedsToken,
                                       done);
    }));
    EXPECT_FALSE(simple([&](auto done) {
        client->deleteFeedSubscription(requestOwner, subscriptionWithID(7), kFeedsToken, done);
    }));
    const auto& requests = transport->requests();
    // An ASSERT, since the checks below index the log; the positions follow the order of the three
    // calls above.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].url, std::string(test::kServiceBase) + "/feeds/v2/subscriptions/7.json");
    EXPECT_EQ(requests[0].body, R"({"title":"Morning Notes"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"title":""})");
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer feeds-token");

    // The two failures differ in their bodies. The empty one falls back to the fixed rename
    // sentence, and the plain text of the other, which is not JSON, becomes the message itself.
    transport->onJSON("PATCH", "/feeds/v2/subscriptions/8.json", 500, "");
    transport->onJSON("DELETE", "/feeds/v2/subscriptions/8.json", 409, "Still syncing.");
    EXPECT_EQ(simple([&](auto done) {
                  client->updateFeedSubscription(requestOwner, subscriptionWithID(8), "x",
                                                 kFeedsToken, done);
              }),
              (Error{client::kErrorDomain, 500, "Rename subscription request failed."}));
    EXPECT_EQ(simple([&](auto done) {
                  client->deleteFeedSubscription(requestOwner, subscriptionWithID(8), kFeedsToken,
                                                 done);
              }),
              (Error{client::kErrorDomain, 409, "Still syncing."}));
}

TEST_F(VLClientSubscriptionsTest, InputErrorsMakeNoRequest)
{
    EXPECT_EQ(subscribe(" \n ").error, client::makeError(client::kMissingFeedURLForSubscribe));
    // Status 0 says that no HTTP answer exists, and it differs from the -1 that would mean the
    // completion never ran.
    EXPECT_EQ(subscribe(" \n ").status, 0);
    EXPECT_EQ(subscribe("https://a.example/", "").error,
              client::makeError(client::kMissingTokenForSubscribe));
    struct Case
    {
        // Takes the client as an argument so that the table can be built before any call is made;
        // the lambdas capture the fixture only for its request owner.
        std::function<void(VLClient&, VLClient::SimpleCompletion)> operation;
        Error expected;
    };
    // For delete, a null record and an id of 0 give the same error, and rename refuses -1
    // likewise. In the token rows the record is valid, so the empty token is the one thing wrong.
    const Case cases[] = {
        {[this](VLClient& c, auto done) {
             c.deleteFeedSubscription(requestOwner, nullptr, kFeedsToken, done);
         },
         client::makeError(client::kMissingSubscriptionForDelete)},
        {[this](VLClient& c, auto done) {
             c.deleteFeedSubscription(requestOwner, subscriptionWithID(0), kFeedsToken, done);
         },
         client::makeError(client::kMissingSubscriptionForDelete)},
        {[this](VLClient& c, auto done) {
             c.deleteFeedSubscription(requestOwner, subscriptionWithID(3), "", done);
         },
         client::makeError(client::kMissingTokenForDeleteSubscription)},
        {[this](VLClient& c, auto done) {
             c.updateFeedSubscription(requestOwner, subscriptionWithID(-1), "x", kFeedsToken, done);
         },
         client::makeError(client::kMissingSubscriptionForRename)},
        {[this](VLClient& c, auto done) {
             c.updateFeedSubscription(requestOwner, subscriptionWithID(3), "x", "", done);
         },
         client::makeError(client::kMissingTokenForRename)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simple([&](auto done) { c.operation(*client, done); }), c.expected);
    }
    // Covers all the calls so far at once: no reply was scripted and none was needed.
    EXPECT_TRUE(transport->requests().empty());

    // A service address that cannot be used fails before any request.
    auto unusable = makeClient("ftp://service.test");
    CreateResult result;
    // Goes to this client directly, because the subscribe helper is tied to the fixture's own one.
    unusable->createFeedSubscriptionWithURLString(requestOwner, "https://a.example/", kFeedsToken,
                                                  [&](long status, auto s, auto ch, auto error) {
                                                      result = {status, s, ch, error};
                                                  });
    mainQueue->runUntilIdle();
    EXPECT_EQ(result.error, client::makeError(client::kSubscriptionsEndpointInvalid));
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(VLClientSubscriptionsTest, SuccessfulChangesDropTheCachedList)
{
    // Pairs a change with what should become of the file. The name labels a failure, since several
    // rows share the same code.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool expectDeleted;
    };
    auto subscribeWith = [this](long status, std::string body) {
        // Status and body are captured by value, because the parameters of the outer lambda are
        // gone by the time the loop runs the inner one. The reply is therefore scripted when the
        // row runs, not when the table is built.
        return [this, status, body] {
            transport->onJSON("POST", kListPath, status, body, true);
            subscribe("https://new.example/feed");
        };
    };
    auto renameWith = [this](long status) {
        return [this, status] {
            transport->onJSON("PATCH", "/feeds/v2/subscriptions/5.json", status, "{}", true);
            // The returned error is dropped on purpose: this test asks only whether the file
            // survived.
            simple([&](auto done) {
                client->updateFeedSubscription(requestOwner, subscriptionWithID(5), "Renamed",
                                               kFeedsToken, done);
            });
        };
    };
    auto removeWith = [this](long status) {
        return [this, status] {
            transport->onJSON("DELETE", "/feeds/v2/subscriptions/5.json", status, "", true);
            simple([&](auto done) {
                client->deleteFeedSubscription(requestOwner, subscriptionWithID(5), kFeedsToken,
                                               done);
            });
        };
    };
    // A 302 drops the list as a 201 does. Offered choices keep it, since nothing has been
    // subscribed to yet, and so do the refused calls.
    const Case cases[] = {
        {"subscribed", subscribeWith(201, R"({"id":9,"feed_id":90})"), true},
        {"already subscribed", subscribeWith(302, R"({"id":9,"feed_id":90})"), true},
        {"choices offered", subscribeWith(300, "[]"), false},
        {"subscribe refused", subscribeWith(422, ""), false},
        {"renamed", renameWith(200), true},
        {"rename refused", renameWith(500), false},
        {"removed", removeWith(204), true},
        {"remove refused", removeWith(404), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, as a successful row before it has removed the file.
        VLClient::cacheFeedSubscriptionsData(R"([{"id":5,"feed_id":50}])");
        c.change();
        EXPECT_EQ(!std::filesystem::exists(cacheFile()), c.expectDeleted);
    }
}

} // namespace
} // namespace vl
