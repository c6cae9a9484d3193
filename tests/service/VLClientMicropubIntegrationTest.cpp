/*
 * Sends the client's Micropub calls for creating, updating, loading and previewing posts over HTTP
 * to a server living in the same process. A test then checks both ends: what the completion handed
 * back, and what the server recorded as requests and posts. The fixture helpers make the
 * asynchronous calls look synchronous by running the main loop until the completion has set a
 * flag. The server has to be running before the client is built, since the client takes its
 * address from it.
 */
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/MicropubRequests.h"
#include "service/VLClient.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace vl {
namespace {

using nlohmann::json;
using test::MainLoopRunner;
namespace micropub = service::micropub;

// The composer's Micropub requests over real HTTP against the stand-in on loopback.
class VLClientMicropubIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The address and the demo token are read after the start has succeeded. A failed ASSERT
        // here also keeps the test body from running with a null client.
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = test::makeLoopbackClient(standIn.baseURL());
        token = standIn.demoToken();
    }

    OptionalError create(const micropub::PostContent& content)
    {
        OptionalError result;
        bool done = false;
        // The lambda writes to locals of this helper by reference, so the loop below has to run
        // until it has fired before the helper returns.
        client->createMicropubPost(requestOwner, content, token, [&](OptionalError error) {
            result = std::move(error);
            done = true;
        });
        EXPECT_FALSE(done) << "answers later, never inside the call";
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result;
    }

    OptionalError update(const std::string& url, const micropub::PostContent& content)
    {
        OptionalError result;
        bool done = false;
        client->updateMicropubPost(requestOwner, url, content, token, [&](OptionalError error) {
            result = std::move(error);
            done = true;
        });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result;
    }

    struct Source
    {
        std::string markdown;
        std::string title;
        OptionalError error;
    };
    // Takes the token as a parameter, unlike create and update, so that a test can also ask with
    // an empty one.
    Source source(const std::string& url, const std::string& withToken)
    {
        Source result;
        bool done = false;
        client->fetchMicropubSourceForURL(
            requestOwner, url, "", withToken,
            [&](std::string markdown, std::string title, OptionalError error) {
                result = {markdown, title, error};
                done = true;
            });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result;
    }

    // Reads the newest post of the demo account from the server's own state. back() needs at least
    // one entry, so call it after a create that has succeeded.
    const standin::MicropubPost& lastPost()
    {
        return standIn.state().micropubPosts[standIn.state().account.username].back();
    }

    // Declared before the client so that it is destroyed after it: members are torn down in
    // reverse order, and the server outlives the fixture's hold on the client.
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    service::RequestOwner requestOwner;
    std::string token;
};

TEST_F(VLClientMicropubIntegrationTest, CreatesPostsAndDraftsWithTheFormBody)
{
    // The title goes in as " Title " and must come out as name=Title, while the content is kept as
    // typed.
    EXPECT_EQ(create({"a+b & c=d?", " Title ", "", "https://notes.demo.example/", false}),
              std::nullopt);
    auto requests = standIn.requests("POST", "/micropub");
    ASSERT_EQ(requests.size(), 1u);
    // Compared as one string, which pins the order of the keys as well as the escaping. The plus
    // has to become %2B because a bare plus in a form body is read as a space; the colon and
    // slashes of the destination stay as they are.
    EXPECT_EQ(requests[0].body, "content=a%2Bb%20%26%20c%3Dd%3F&mp-destination=https://"
                                "notes.demo.example/&name=Title");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(lastPost().content, "a+b & c=d?");
    EXPECT_EQ(lastPost().status, "published");

    // With nothing filled in, content and mp-destination are still sent as empty values, but name
    // is left out. post-status appears for the draft and was absent from the published post above.
    EXPECT_EQ(create({"", "", "", "", true}), std::nullopt);
    EXPECT_EQ(standIn.requests("POST", "/micropub").back().body,
              "content=&mp-destination=&post-status=draft");
    EXPECT_EQ(lastPost().status, "draft");
    EXPECT_EQ(client->activeRequestCount(), 0) << "the composer's requests are not counted";
}

TEST_F(VLClientMicropubIntegrationTest, LoadsASourceAndUpdatesThePostWithJSON)
{
    ASSERT_EQ(create({"First text", "First title", "", "", false}), std::nullopt);
    const std::string url = lastPost().url;

    // The blanks around the address must not matter: the padded form still finds the post.
    Source loaded = source(" " + url + "\n", token);
    EXPECT_EQ(loaded.error, std::nullopt);
    EXPECT_EQ(loaded.markdown, "First text");
    EXPECT_EQ(loaded.title, "First title");
    auto query = standIn.requests("GET", "/micropub").back();
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // escaped address after it open.
    EXPECT_EQ(query.rawQuery.rfind("q=source&url=", 0), 0u);

    // Clearing the loaded title sends an empty name; a draft update keeps the post's address.
    EXPECT_EQ(update(url, {"New text", "", loaded.title, "", true}), std::nullopt);
    auto sent = standIn.requests("POST", "/micropub").back();
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // In a Micropub update the new values under replace are arrays, even for a single value. The
    // cleared title therefore travels as name with [""], not as a missing key.
    EXPECT_EQ(sent.json(),
              (json{{"action", "update"},
                    {"url", url},
                    {"replace",
                     {{"content", {"New text"}}, {"name", {""}}, {"post-status", {"draft"}}}}}));
    EXPECT_EQ(lastPost().content, "New text");
    EXPECT_EQ(lastPost().name, "");
    EXPECT_EQ(lastPost().status, "draft");
}

TEST_F(VLClientMicropubIntegrationTest, FailuresCarryTheComposerCodesAndTheServiceWords)
{
    // The stand-in knows no post there: 400 with its own description.
    OptionalError refused = update("https://nowhere.example/1", {"x", "", "", "", false});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain, micropub::kErrorDomain);
    EXPECT_EQ(refused->code, 400);
    EXPECT_EQ(refused->message, "There is no post at that URL.");

    standIn.setOverride("POST", "/micropub",
                        {.status = 500, .body = "", .headers = {}, .times = 1});
    // The 500 has an empty body and so no description to show, which is why the fixed posting
    // message is expected here, where the 400 above kept the server's own sentence.
    EXPECT_EQ(create({"x", "", "", "", false}),
              (Error{micropub::kErrorDomain, 500, micropub::kPostingFailedMessage}));

    // A 200 is not enough: the body is valid JSON but an array, and the source answer is refused
    // as invalid.
    standIn.setOverride("GET", "/micropub",
                        {.status = 200, .body = "[1]", .headers = {}, .times = 1});
    EXPECT_EQ(source("https://b.example/1", token).error,
              micropub::makeError(micropub::kSourceResponseInvalid));
    // Refused before anything is sent.
    EXPECT_EQ(source("https://b.example/1", "").error,
              micropub::makeError(micropub::kMissingTokenForSource));
    // The token is present, so the blank address alone causes the error; two spaces count as no
    // address.
    EXPECT_EQ(source("  ", token).error, micropub::makeError(micropub::kMissingPostURLForSource));
    // Called on the client directly because the create helper always passes the fixture's token.
    client->createMicropubPost(requestOwner, {"x", "", "", "", false}, "", [](OptionalError error) {
        EXPECT_EQ(error, micropub::makeError(micropub::kMissingTokenForPosting));
    });
    // The expectation sits inside the lambda, so the loop gets its turn before the test ends.
    MainLoopRunner::runUntilSettled();
}

TEST_F(VLClientMicropubIntegrationTest, PreviewRendersThePostedMarkdown)
{
    std::optional<std::string> html;
    OptionalError failure;
    bool done = false;
    auto preview = [&](const std::string& withToken) {
        // Without this reset the second preview would see the flag left by the first and stop
        // waiting at once.
        done = false;
        client->fetchMicropubPreviewForContent(
            requestOwner, "One <two>\n\nThree+four", withToken,
            [&](std::optional<std::string> page, OptionalError error) {
                html = std::move(page);
                failure = std::move(error);
                done = true;
            });
        // A failed ASSERT leaves only this lambda, not the test, and it needs the lambda to return
        // void.
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    };
    preview(token);
    EXPECT_EQ(failure, std::nullopt);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<p>One &lt;two&gt;</p><p>Three+four</p>"), std::string::npos) << *html;
    auto sent = standIn.requests("POST", "/pages/preview").back();
    // Both line feeds are sent as %0A, which keeps the blank line that splits the text into two
    // paragraphs.
    EXPECT_EQ(sent.body, "content=One%20%3Ctwo%3E%0A%0AThree%2Bfour");
    EXPECT_EQ(sent.header("Accept"), "text/html");

    preview("");
    EXPECT_EQ(failure, micropub::makeError(micropub::kMissingTokenForPreview));
    // The page from the first call was stored in the same variable, so this also shows that the
    // failing call handed over no page.
    EXPECT_FALSE(html);
}

} // namespace
} // namespace vl
