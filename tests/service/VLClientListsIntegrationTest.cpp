#include "platform/Files.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;
using test::MainLoopRunner;

// The icon, list, destination, conversation and Lookback requests over real HTTP against the
// stand-in on loopback.
class VLClientListsIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = test::makeLoopbackClient(standIn.baseURL());
        token = standIn.demoToken();
    }

    // Runs the main loop until the completion has run.
    template <typename Start> void await(Start start)
    {
        // The callable handed to start sets this flag, and the loop condition reads it, so a
        // completion has to call it once its results are stored. ASSERT_TRUE leaves just this
        // function: after a failed wait the calling helper still goes on and returns its initial
        // value, with the failure recorded.
        bool done = false;
        start([&done] { done = true; });
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    }

    // A failed fetch is recorded as a test failure and then returned as an empty map, so callers
    // assert that the map is not empty before they look inside.
    VLFeedIconsByHostMap fetchIcons()
    {
        VLFeedIconsByHostMap icons;
        await([&](auto done) {
            // The locals are captured by reference because await keeps this frame alive while it
            // waits. The done callable is captured by value, since the outer lambda that owns it
            // has returned by the time the completion runs.
            client->fetchFeedIconsWithToken(
                requestOwner, token, [&, done](auto map, OptionalError error) {
                    EXPECT_FALSE(error) << (error ? error->message : "");
                    icons = map.value_or(VLFeedIconsByHostMap{});
                    done();
                });
        });
        return icons;
    }

    // Folds a missing list into an empty one, like fetchIcons, so a caller has one condition to
    // assert before indexing.
    std::vector<VLPostItemDictionary> fetchMentions()
    {
        std::vector<VLPostItemDictionary> items;
        await([&](auto done) {
            client->fetchRecentMentionsWithToken(
                requestOwner, token, [&, done](auto list, OptionalError error) {
                    EXPECT_FALSE(error) << (error ? error->message : "");
                    items = list.value_or(std::vector<VLPostItemDictionary>{});
                    done();
                });
        });
        return items;
    }

    // The URL is passed on untouched so that tests can check the client's own trimming and
    // escaping. A missing answer becomes JSON null; looking up "items" in that yields another
    // null, so a later is_array check fails cleanly instead of throwing.
    json fetchConversation(const std::string& url)
    {
        json payload;
        await([&](auto done) {
            client->fetchConversationForURLString(
                requestOwner, url, [&, done](auto answer, OptionalError error) {
                    EXPECT_FALSE(error) << (error ? error->message : "");
                    payload = answer.value_or(json());
                    done();
                });
        });
        return payload;
    }

    // The starting status of -1 is no HTTP status, so a completion that was not called cannot pass
    // for an answer.
    struct Recap
    {
        long status = -1;
        std::optional<std::string> html;
        OptionalError error;
    };
    // Takes the identifiers as raw JSON so that a test can mix numbers, strings and zero. It makes
    // no expectation about the outcome: status, page and error are kept side by side because an
    // unfinished recap has neither page nor error.
    Recap fetchLookback(const json& entryIDs)
    {
        Recap recap;
        await([&](auto done) {
            client->fetchLookbackForEntryIDs(requestOwner, entryIDs, token,
                                             [&, done](long status, auto html, OptionalError e) {
                                                 recap = {status, std::move(html), std::move(e)};
                                                 done();
                                             });
        });
        return recap;
    }

    // The "?" marks both a completion that was not called and a missing text. It keeps these apart
    // from the empty string, which is a real stored value in the email day test.
    std::string emailDay()
    {
        std::string day = "?";
        await([&](auto done) {
            client->fetchLookbackEmailDayOfWeekWithToken(requestOwner, token,
                                                         [&, done](auto text, OptionalError e) {
                                                             EXPECT_FALSE(e);
                                                             day = text.value_or("?");
                                                             done();
                                                         });
        });
        return day;
    }

    // An empty result means success, so callers use EXPECT_FALSE on it. The error is returned
    // rather than checked here because one test wants a refusal.
    OptionalError setEmailDay(const std::string& day)
    {
        OptionalError result;
        await([&](auto done) {
            client->updateLookbackEmailDayOfWeek(requestOwner, day, token,
                                                 [&, done](OptionalError error) {
                                                     result = std::move(error);
                                                     done();
                                                 });
        });
        return result;
    }

    // Returns the error for the caller to judge, empty on success. The identifier and the text go
    // to the client as given, so its handling of surrounding blanks and of special characters is
    // what gets tested.
    OptionalError reply(const std::string& postID, const std::string& text)
    {
        OptionalError result;
        await([&](auto done) {
            client->createReplyForPostID(requestOwner, postID, text, token,
                                         [&, done](OptionalError error) {
                                             result = std::move(error);
                                             done();
                                         });
        });
        return result;
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    service::RequestOwner requestOwner;
    std::string token;
};

// Two fetches must cost one request: the second is answered from the map that the first one
// stored, and invalidating that map is what sends the client back to the service.
TEST_F(VLClientListsIntegrationTest, IconMapComesOnceKeyedByNormalisedHosts)
{
    VLFeedIconsByHostMap icons = fetchIcons();
    // Without this check the loop over the icons could pass by running zero times.
    ASSERT_FALSE(icons.empty());
    // The site is given with "www." by the service; the map has it without.
    ASSERT_EQ(icons.count("smallgardens.example"), 1u);
    EXPECT_EQ(icons.count("www.smallgardens.example"), 0u);
    for (const auto& [host, url] : icons) {
        // Searching backwards from position 0 can match at index 0 alone, which makes this a test
        // for a prefix.
        EXPECT_EQ(url.rfind(standIn.baseURL() + "/images/icons/", 0), 0u) << host;
    }
    // The equal map shows that the stored answer is complete; the request count below shows that
    // it did not come from a second request.
    EXPECT_EQ(fetchIcons(), icons);
    auto requests = standIn.requests("GET", "/feeds/v2/icons.json");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + token);

    // After invalidation the service is asked again.
    client->invalidateFeedIconsCache();
    EXPECT_EQ(fetchIcons(), icons);
    // The log has not been cleared, so two means the first fetch plus the one after invalidation.
    EXPECT_EQ(standIn.requests("GET", "/feeds/v2/icons.json").size(), 2u);
}

TEST_F(VLClientListsIntegrationTest, BookmarksAndMentionsArriveAsFeedItems)
{
    std::vector<VLPostItemDictionary> bookmarks;
    await([&](auto done) {
        client->fetchRecentBookmarksWithToken(
            requestOwner, token, [&, done](auto list, OptionalError error) {
                EXPECT_FALSE(error);
                bookmarks = list.value_or(std::vector<VLPostItemDictionary>{});
                done();
            });
    });
    ASSERT_FALSE(bookmarks.empty());
    for (const auto& item : bookmarks) {
        EXPECT_TRUE(item["url"].is_string());
        EXPECT_TRUE(item["author"]["avatar"].is_string());
    }

    const auto mentions = fetchMentions();
    ASSERT_FALSE(mentions.empty());
    for (const auto& item : mentions) {
        EXPECT_FALSE(item["author"]["_ostrel"]["username"].get<std::string>().empty());
        // The signed-in user is the demo account, so a post that mentions it has to contain that
        // name.
        EXPECT_NE(item["content_text"].get<std::string>().find("@demo"), std::string::npos);
    }
    auto requests = standIn.requests("GET", "/posts/mentions");
    ASSERT_EQ(requests.size(), 1u);
    // Mentions are requested as JSON Feed, so this header differs from the plain JSON type used
    // for the icon list.
    EXPECT_EQ(requests[0].header("Accept"), "application/feed+json");

    // A token the service does not know shows as a failed request.
    OptionalError refused;
    await([&](auto done) {
        client->fetchRecentBookmarksWithToken(requestOwner, "not-a-token",
                                              [&, done](auto, OptionalError e) {
                                                  refused = std::move(e);
                                                  done();
                                              });
    });
    // The assertion has to come before the arrow access below, because an empty optional must not
    // be dereferenced.
    ASSERT_TRUE(refused);
    // A refused request carries the HTTP status as its error code.
    EXPECT_EQ(refused->code, 401);
}

TEST_F(VLClientListsIntegrationTest, DestinationsAreFetchedStoredAndReadBack)
{
    std::optional<std::vector<VLMicropubDestinationDictionary>> destinations;
    await([&](auto done) {
        client->fetchMicropubDestinationsInBackgroundWithToken(
            requestOwner, token, [&, done](auto list, OptionalError error) {
                EXPECT_FALSE(error) << (error ? error->message : "");
                destinations = std::move(list);
                done();
            });
    });
    ASSERT_TRUE(destinations);
    ASSERT_EQ(destinations->size(), 2u);
    // The order is part of the check: the account's default site comes first and is the one
    // flagged as default, and the second destination is flagged false.
    EXPECT_EQ((*destinations)[0]["uid"], standIn.state().account.defaultSite);
    EXPECT_EQ((*destinations)[0]["ostrel-default"], true);
    EXPECT_EQ((*destinations)[1]["ostrel-default"], false);
    auto cached = client->cachedMicropubDestinations();
    ASSERT_TRUE(cached);
    // Converting both lists to JSON lets one comparison cover the fields and the order of the
    // destinations.
    EXPECT_EQ(json(*cached), json(*destinations));
    EXPECT_TRUE(client->hasCachedMicropubDestinations());
    // In Micropub, q=config asks an endpoint for its configuration, which is where the
    // destinations are read from here.
    EXPECT_EQ(standIn.requests("GET", "/micropub")[0].queryValue("q"), "config");
}

TEST_F(VLClientListsIntegrationTest, ConversationLookupIsUnsignedAndRepliesJoinIt)
{
    const auto mentions = fetchMentions();
    ASSERT_FALSE(mentions.empty());
    const std::string mentionURL = mentions[0]["url"];

    // The blanks and the line break around the address must be trimmed, because the logged query
    // is compared with the bare mentionURL below.
    json conversation = fetchConversation("  " + mentionURL + "\n");
    auto lookups = standIn.requests("GET", "/conversation.js");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_FALSE(lookups[0].header("Authorization"));
    // Comparing the ordered pairs also fixes that url comes before format and that no further
    // parameter is sent.
    EXPECT_EQ(lookups[0].orderedQuery(), (std::vector<std::pair<std::string, std::string>>{
                                             {"url", mentionURL}, {"format", "jsonfeed"}}));
    ASSERT_TRUE(conversation["items"].is_array());
    // Kept as the baseline: the reply posted below must raise this count by exactly one.
    const size_t repliesBefore = conversation["items"].size();
    EXPECT_GE(repliesBefore, 1u);

    // The root post to reply to is named by the conversation's home page.
    const std::string prefix = standIn.baseURL() + "/demo/";
    const std::string home = conversation["home_page_url"];
    // Makes sure that cutting off the prefix is valid. With a home page of base + "/demo/12", for
    // example, the remainder is "12".
    ASSERT_EQ(home.rfind(prefix, 0), 0u) << home;
    const std::string rootID = home.substr(prefix.size());

    // The text holds characters with a meaning in form data: a bare "&" would end the field and a
    // bare "+" would be read as a space. It comes back unchanged only if both were escaped. The
    // blanks around the identifier must not stop the reply from being accepted.
    EXPECT_FALSE(reply(" " + rootID + " ", "Thanks, all of you & more+"));
    auto posted = standIn.requests("POST", "/posts/reply");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].form()["content"], "Thanks, all of you & more+");
    conversation = fetchConversation(mentionURL);
    ASSERT_EQ(conversation["items"].size(), repliesBefore + 1);
    // The new reply is expected at the end of the conversation, after the items that were there
    // before.
    EXPECT_EQ(conversation["items"].back()["content_text"], "Thanks, all of you & more+");

    // A blank post identifier goes out as 0, which the service refuses.
    auto refused = reply("  ", "hello");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 400);
}

TEST_F(VLClientListsIntegrationTest, ConversationURLsWithPlusSignsReachTheServiceIntact)
{
    // Puts three hazards into one address. A bare "+" would be decoded as a space, a bare "&"
    // would cut the url parameter short at "x=1", and the existing "%2B" must arrive as those
    // three characters, so its percent sign has to be escaped as well.
    const std::string url = "https://blog.example/a+b?tag=c%2Bd&x=1";
    json conversation = fetchConversation(url);
    // An address that the service has no conversation for is a successful answer without items,
    // not an error.
    EXPECT_TRUE(conversation["items"].empty());
    auto lookups = standIn.requests("GET", "/conversation.js");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].queryValue("url"), url);
    // The decoded value does not show how the plus sign travelled, so the raw query is searched
    // too. The "%2B" already in the address goes out as "%252B", which does not contain this text,
    // so a match comes from the escaped literal plus.
    EXPECT_NE(lookups[0].rawQuery.find("%2B"), std::string::npos);
}

TEST_F(VLClientListsIntegrationTest, LookbackIsPreparedThenServedAsAPage)
{
    standIn.state().recapPreparingAnswers = 2;
    const auto entries = standIn.state().visibleEntries();
    ASSERT_GE(entries.size(), 3u);
    // Mixes the forms an identifier can take: a number, a number as text, and a zero that stands
    // for no entry.
    const json ids = {entries[0]->id, std::to_string(entries[1]->id), 0, entries[2]->id};

    for (int attempt = 0; attempt < 2; ++attempt) {
        Recap preparing = fetchLookback(ids);
        // Status 202 is an outcome of its own: there is no page yet, but nothing has failed, so
        // the caller can simply ask again.
        EXPECT_EQ(preparing.status, 202) << attempt;
        EXPECT_FALSE(preparing.html) << attempt;
        EXPECT_FALSE(preparing.error) << attempt;
    }
    Recap ready = fetchLookback(ids);
    EXPECT_EQ(ready.status, 200);
    EXPECT_FALSE(ready.error);
    ASSERT_TRUE(ready.html);
    for (int i = 0; i < 3; ++i) {
        // The page must name the three real entries, which includes the one whose identifier was
        // given as text.
        EXPECT_NE(ready.html->find("data-entry-id=\"" + std::to_string(entries[i]->id) + "\""),
                  std::string::npos);
    }
    auto posted = standIn.requests("POST", "/feeds/recap");
    ASSERT_EQ(posted.size(), 3u);
    // The client tidies the list before sending. With identifiers 5, 6 and 7, the input [5, "6",
    // 0, 7] goes out as [5,6,7]: text becomes a number, zero is dropped and the order stays.
    EXPECT_EQ(posted[0].body, json({entries[0]->id, entries[1]->id, entries[2]->id}).dump());
    EXPECT_EQ(posted[0].header("Accept"), "text/html");
}

TEST_F(VLClientListsIntegrationTest, LookbackEmailDayIsReadAndChanged)
{
    EXPECT_EQ(emailDay(), "Sunday");
    // The blank and the line break are trimmed, since the next read gives plain "Monday".
    EXPECT_FALSE(setEmailDay(" Monday\n"));
    EXPECT_EQ(emailDay(), "Monday");
    // An empty day is accepted and stored as it is, so it reads back as an empty text and not as
    // the helper's "?".
    EXPECT_FALSE(setEmailDay(""));
    EXPECT_EQ(emailDay(), "");
    auto refused = setEmailDay("Someday");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 400);
    // The refused value must leave the stored day alone, so the empty text from before is still
    // there.
    EXPECT_EQ(emailDay(), "");
}

// Real HTTP, with every request's body cap noted and then lowered, so that an endless answer
// reaches it in a few megabytes: a busy machine moves 64 MiB through the sanitizer build in
// more than the answer's deadline.
class LoweredCapTransport final : public platform::HttpTransport
{
public:
    // 2 * 1024 * 1024 is 2,097,152 bytes, few enough to be reached quickly over loopback.
    static constexpr std::size_t kLoweredCap = 2 * 1024 * 1024;

    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest request,
                                             platform::HttpCompletion completion) override
    {
        // The cap has to be noted before the next line lowers it, because expectRefused compares
        // the noted value with the limit the client is meant to set.
        caps.push_back(request.maxBodyBytes);
        // Taking the minimum means that a cap is never raised: a request limited to 64 KiB would
        // keep that limit.
        request.maxBodyBytes = std::min(request.maxBodyBytes, kLoweredCap);
        return m_soup->send(std::move(request), std::move(completion));
    }

    std::vector<std::size_t> caps;

private:
    // The real transport does the sending and enforces the cap. Its queue is the GLib main queue,
    // so completions run in the main loop that the tests drive.
    std::shared_ptr<platform::HttpTransport> m_soup =
        platform::makeSoupTransport(platform::makeGLibMainQueue());
};

// A service whose answers never end, on every route.
class VLClientEndlessAnswersTest : public VLClientListsIntegrationTest
{
protected:
    using Done = std::function<void(OptionalError)>;
    // One request to try. The start function sends it and passes the final error, or an empty one
    // on success, to the callable it is given; the name shows up in failure messages.
    struct Case
    {
        const char* name;
        std::function<void(Done)> start;
    };

    void SetUp() override
    {
        VLClientListsIntegrationTest::SetUp();
        // Replaces the client made by the base fixture with one that sends through the recording
        // transport.
        client = std::make_shared<VLClient>(transport, standIn.baseURL(),
                                            std::make_shared<platform::SerialQueue>(),
                                            platform::makeGLibMainQueue());
        standin::Override endless;
        endless.endless = true;
        for (const char* method : {"GET", "POST"}) {
            for (const std::string& pattern : standIn.routePatterns(method)) {
                standIn.setOverride(method, pattern, endless);
            }
        }
    }

    // Every request fails at the body cap, whichever part of the client made it, and the
    // answer never stands whole in memory.
    void expectRefused(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // Two layers of optional keep two questions apart: the outer one is set once the
            // completion has run, the inner one once there is an error. A request that succeeds
            // sets the outer and leaves the inner empty, which is the case reported as an endless
            // answer being taken.
            std::optional<OptionalError> outcome;
            c.start([&](OptionalError error) { outcome = std::move(error); });
            // Well before the answer's deadline, which would end it too.
            ASSERT_TRUE(MainLoopRunner::runUntil([&] { return outcome.has_value(); }, 40))
                << c.name;
            ASSERT_TRUE(*outcome) << c.name << ": an endless answer was taken";
            // Domain and code are checked together so that a timeout, a cancellation or a refused
            // connection cannot pass for reaching the cap.
            EXPECT_EQ((*outcome)->domain, "g-io-error-quark") << c.name;
            EXPECT_EQ((*outcome)->code, G_IO_ERROR_MESSAGE_TOO_LARGE)
                << c.name << ": " << (*outcome)->message;
            EXPECT_FALSE(standIn.requests().empty()) << c.name;
            standIn.clearRequests();
            // Each request the client made carried the service's cap.
            for (const std::size_t cap : transport->caps) {
                EXPECT_EQ(cap, platform::kServiceAnswerBodyLimit) << c.name;
            }
            // The loop above passes when nothing was noted, so this makes sure there was something
            // to check. The list is then emptied for the next case.
            EXPECT_FALSE(transport->caps.empty()) << c.name;
            transport->caps.clear();
        }
    }

    // Created with the fixture, so it exists when SetUp hands it to the client. The concrete type
    // is kept because the noted caps are read through it.
    std::shared_ptr<LoweredCapTransport> transport = std::make_shared<LoweredCapTransport>();
};

TEST_F(VLClientEndlessAnswersTest, TheTimelineSubscriptionsIconsAndBookmarksRefuseThem)
{
    expectRefused({
        {"timeline",
         [&](Done done) {
             // The timeline may report more than once. Only the finished call is passed on; an
             // earlier report without an error would otherwise be taken for a success and fail the
             // case.
             client->fetchFeedEntriesWithToken(
                 requestOwner, token, std::nullopt,
                 [done](auto, auto, auto, bool finished, OptionalError error) {
                     if (finished) {
                         done(std::move(error));
                     }
                 });
         }},
        {"subscriptions",
         [&](Done done) {
             client->fetchFeedSubscriptionsWithToken(
                 requestOwner, token,
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
        {"new-feed lookup",
         [&](Done done) {
             // The completion's other values are ignored here and in the other cases, because a
             // refused answer is judged by its error alone.
             client->createFeedSubscriptionWithURLString(
                 requestOwner, "https://new.example/feed.xml", token,
                 [done](long, auto, auto, OptionalError error) { done(std::move(error)); });
         }},
        {"icons",
         [&](Done done) {
             client->fetchFeedIconsWithToken(
                 requestOwner, token,
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
        {"bookmarks",
         [&](Done done) {
             client->fetchRecentBookmarksWithToken(
                 requestOwner, token,
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
    });
}

TEST_F(VLClientEndlessAnswersTest, MentionsConversationsHighlightsPostingAndLookbackRefuseThem)
{
    expectRefused({
        {"mentions",
         [&](Done done) {
             client->fetchRecentMentionsWithToken(
                 requestOwner, token,
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
        {"conversation",
         [&](Done done) {
             client->fetchConversationForURLString(
                 requestOwner, standIn.url("/demo/1.html"),
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
        {"highlights",
         [&](Done done) {
             client->fetchAllHighlightsWithToken(
                 requestOwner, token,
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
        {"Micropub destinations",
         [&](Done done) {
             client->fetchMicropubDestinationsWithToken(
                 requestOwner, token,
                 [done](auto, OptionalError error) { done(std::move(error)); });
         }},
        {"Lookback",
         [&](Done done) {
             // An endless page must end in an error here, unlike the 202 answers in the Lookback
             // test, which leave the error empty.
             client->fetchLookbackForEntryIDs(
                 requestOwner, json::array({1}), token,
                 [done](long, auto, OptionalError error) { done(std::move(error)); });
         }},
    });
}

} // namespace
} // namespace vl
