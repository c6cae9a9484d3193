#include "service/VLClient.h"
#include "support/ManualMainQueue.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

constexpr const char* kBase = "https://service.test";
constexpr const char* kToken = "tok-1";

// Everything any of the five completions can carry.
struct Outcome
{
    bool called = false;
    std::optional<VLConversationPayload> payload;
    long status = -1;
    std::optional<std::string> text;
    OptionalError error;
};

class VLClientConversationTest : public ::testing::Test
{
protected:
    VLClient::ConversationCompletion payloadInto(Outcome& o)
    {
        return [&o](std::optional<VLConversationPayload> payload, OptionalError error) {
            o.called = true;
            o.payload = std::move(payload);
            o.error = std::move(error);
        };
    }
    VLClient::SimpleCompletion errorInto(Outcome& o)
    {
        return [&o](OptionalError error) {
            o.called = true;
            o.error = std::move(error);
        };
    }
    VLClient::RecapCompletion recapInto(Outcome& o)
    {
        return [&o](long status, std::optional<std::string> html, OptionalError error) {
            o.called = true;
            o.status = status;
            o.text = std::move(html);
            o.error = std::move(error);
        };
    }
    VLClient::LookbackDayOfWeekCompletion dayInto(Outcome& o)
    {
        return [&o](std::optional<std::string> day, OptionalError error) {
            o.called = true;
            o.text = std::move(day);
            o.error = std::move(error);
        };
    }
    void finish(const Outcome& o)
    {
        EXPECT_FALSE(o.called) << "completion ran inside the call";
        mainQueue->runUntilIdle();
        EXPECT_TRUE(o.called);
    }
    const platform::HttpRequest& onlyRequest()
    {
        EXPECT_EQ(transport->requests().size(), 1u);
        return transport->requests().back();
    }

    test::ScopedXdgHome xdg;
    std::shared_ptr<test::ManualMainQueue> mainQueue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<test::ScriptedTransport> transport =
        std::make_shared<test::ScriptedTransport>(mainQueue);
    std::shared_ptr<VLClient> client =
        std::make_shared<VLClient>(transport, kBase, mainQueue, mainQueue);
    std::shared_ptr<VLClient> unusable =
        std::make_shared<VLClient>(transport, "http://service.test", mainQueue, mainQueue);
};

TEST_F(VLClientConversationTest, InputChecksRunInOrderBeforeAnyRequest)
{
    struct Case
    {
        const char* name;
        std::function<void(Outcome&)> start;
        long code;
        std::string message;
    };
    const Case cases[] = {
        {"conversation, blank URL",
         [&](Outcome& o) { client->fetchConversationForURLString(" \n\t", payloadInto(o)); }, 1026,
         "Missing URL for conversation request."},
        {"conversation, unusable base",
         [&](Outcome& o) { unusable->fetchConversationForURLString("https://p", payloadInto(o)); },
         1027, "Conversation endpoint URL was invalid."},
        {"reply, empty text before the token",
         [&](Outcome& o) { client->createReplyForPostID("5", "", "", errorInto(o)); }, 1050,
         "Missing content for reply request."},
        {"reply, no token",
         [&](Outcome& o) { client->createReplyForPostID("5", "hi", "", errorInto(o)); }, 1051,
         "Missing token for reply request."},
        {"reply, unusable base",
         [&](Outcome& o) { unusable->createReplyForPostID("5", "hi", kToken, errorInto(o)); }, 1052,
         "Reply endpoint URL was invalid."},
        {"Lookback, no token before the list",
         [&](Outcome& o) { client->fetchLookbackForEntryIDs(json::array(), "", recapInto(o)); },
         1015, "Missing token for recap request."},
        {"Lookback, empty list",
         [&](Outcome& o) { client->fetchLookbackForEntryIDs(json::array(), kToken, recapInto(o)); },
         1016, "Missing entry IDs for recap request."},
        {"Lookback, only zeros and junk",
         [&](Outcome& o) {
             client->fetchLookbackForEntryIDs(json{0, "0", -4, "x", nullptr}, kToken, recapInto(o));
         },
         1016, "Missing entry IDs for recap request."},
        {"Lookback, not a list",
         [&](Outcome& o) { client->fetchLookbackForEntryIDs(json(5), kToken, recapInto(o)); }, 1016,
         "Missing entry IDs for recap request."},
        {"Lookback, unusable base",
         [&](Outcome& o) { unusable->fetchLookbackForEntryIDs(json{1}, kToken, recapInto(o)); },
         1017, "Recap endpoint URL was invalid."},
        {"e-mail day, no token",
         [&](Outcome& o) { client->fetchLookbackEmailDayOfWeekWithToken("", dayInto(o)); }, 1045,
         "Missing token for recap email request."},
        {"e-mail day, unusable base",
         [&](Outcome& o) { unusable->fetchLookbackEmailDayOfWeekWithToken(kToken, dayInto(o)); },
         1046, "Recap email endpoint URL was invalid."},
        {"e-mail day update, no token",
         [&](Outcome& o) { client->updateLookbackEmailDayOfWeek("Monday", "", errorInto(o)); },
         1048, "Missing token for recap email update."},
        {"e-mail day update, unusable base",
         [&](Outcome& o) {
             unusable->updateLookbackEmailDayOfWeek("Monday", kToken, errorInto(o));
         },
         1049, "Recap email endpoint URL was invalid."},
    };
    for (const Case& c : cases) {
        Outcome outcome;
        c.start(outcome);
        finish(outcome);
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->domain, "VLClientErrorDomain") << c.name;
        EXPECT_EQ(outcome.error->code, c.code) << c.name;
        EXPECT_EQ(outcome.error->message, c.message) << c.name;
        EXPECT_FALSE(outcome.payload) << c.name;
        EXPECT_FALSE(outcome.text) << c.name;
        // The Lookback reports status 0 for failures before any answer.
        EXPECT_TRUE(outcome.status == -1 || outcome.status == 0) << c.name;
    }
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientConversationTest, ConversationLookupIsUnsignedUncountedAndEncodesTheURL)
{
    transport->onJSON("GET", "/conversation.js", 200,
                      R"({"home_page_url":"https://service.test/ann/9","items":[{"id":"1"}]})");
    Outcome outcome;
    client->fetchConversationForURLString(" https://blog.test/p?a=1&b=x+y z\n",
                                          payloadInto(outcome));
    const auto& request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, std::string(kBase) + "/conversation.js?url=https://blog.test/"
                                                "p%3Fa%3D1%26b%3Dx%2By%20z&format=jsonfeed");
    EXPECT_EQ(test::queryItem(request.url, "url"), "https://blog.test/p?a=1&b=x+y z");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_EQ(client->activeRequestCount(), 0);
    finish(outcome);
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.payload);
    EXPECT_EQ((*outcome.payload)["home_page_url"], "https://service.test/ann/9");
}

TEST_F(VLClientConversationTest, ConversationAnswersAreObjectsOrFailures)
{
    struct Case
    {
        const char* name;
        long status;
        std::string body;
        std::optional<long> code;
        std::string message;
    };
    const Case cases[] = {
        {"object without items", 200, R"({"title":"x"})", std::nullopt, ""},
        {"array", 200, "[]", 1028, "Conversation response was invalid."},
        {"no JSON", 200, "var x = 1;", 1028, "Conversation response was invalid."},
        {"status", 404, "", 404, "Conversation request failed."},
        {"status with a message", 500, R"({"error":"down"})", 500, "down"},
    };
    for (const Case& c : cases) {
        transport->onJSON("GET", "/conversation.js", c.status, c.body, true);
        Outcome outcome;
        client->fetchConversationForURLString("https://p.test/1", payloadInto(outcome));
        finish(outcome);
        if (c.code) {
            ASSERT_TRUE(outcome.error) << c.name;
            EXPECT_EQ(outcome.error->code, *c.code) << c.name;
            EXPECT_EQ(outcome.error->message, c.message) << c.name;
            EXPECT_FALSE(outcome.payload) << c.name;
        } else {
            EXPECT_FALSE(outcome.error) << c.name;
            EXPECT_EQ(outcome.payload, json::parse(c.body)) << c.name;
        }
    }
}

TEST_F(VLClientConversationTest, ReplySendsTheFormAndReportsTheStatus)
{
    struct Case
    {
        const char* name;
        std::string postID;
        std::string content;
        long status;
        std::string answer;
        std::string body;
        std::optional<std::string> message; // none: success
    };
    const Case cases[] = {
        {"plain", " 42\n", "Nice post & more+", 201, "not JSON at all",
         "id=42&content=Nice%20post%20%26%20more%2B", std::nullopt},
        {"blank identifier, spaces kept", " \t", "  ", 200, "", "id=0&content=%20%20",
         std::nullopt},
        {"refused", "7", "hi", 422, R"({"error_description":"Post is closed."})", "id=7&content=hi",
         "Post is closed."},
        {"refused without a message", "7", "hi", 500, "", "id=7&content=hi",
         "Reply request failed."},
    };
    for (const Case& c : cases) {
        transport->clearRequests();
        transport->onJSON("POST", "/posts/reply", c.status, c.answer, true);
        Outcome outcome;
        client->createReplyForPostID(c.postID, c.content, kToken, errorInto(outcome));
        const auto& request = onlyRequest();
        EXPECT_EQ(request.url, std::string(kBase) + "/posts/reply") << c.name;
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded") << c.name;
        EXPECT_EQ(request.header("Accept"), "application/json") << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
        EXPECT_EQ(client->activeRequestCount(), 1) << c.name;
        finish(outcome);
        EXPECT_EQ(outcome.error.has_value(), c.message.has_value()) << c.name;
        if (c.message && outcome.error) {
            EXPECT_EQ(outcome.error->code, c.status) << c.name;
            EXPECT_EQ(outcome.error->message, *c.message) << c.name;
        }
    }
}

TEST_F(VLClientConversationTest, LookbackSendsThePositiveIdentifiersAsAJSONArray)
{
    transport->onJSON("POST", "/feeds/recap", 202, "");
    Outcome outcome;
    client->fetchLookbackForEntryIDs(json{5, "7", 0, -3, "abc", 5, 2.9, "12 apples"}, kToken,
                                     recapInto(outcome));
    const auto& request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, std::string(kBase) + "/feeds/recap");
    EXPECT_EQ(request.body, "[5,7,5,2,12]");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "text/html");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(client->activeRequestCount(), 1);
    finish(outcome);
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientConversationTest, LookbackAnswersByStatus)
{
    struct Case
    {
        const char* name;
        Result<platform::HttpResponse> answer;
        long status;
        std::optional<std::string> text;
        std::optional<long> code;
        std::string message;
    };
    auto answer = [](long status, std::string body) -> Result<platform::HttpResponse> {
        platform::HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    };
    const Case cases[] = {
        {"still preparing", answer(202, "<p>wait</p>"), 202, std::nullopt, std::nullopt, ""},
        {"ready", answer(200, "<h1>Lookback \xC3\xA9t\xC3\xA9</h1>"), 200,
         "<h1>Lookback \xC3\xA9t\xC3\xA9</h1>", std::nullopt, ""},
        {"ready in Latin-1", answer(200, "<h1>\xE9t\xE9</h1>"), 200, "<h1>\xC3\xA9t\xC3\xA9</h1>",
         std::nullopt, ""},
        {"ready without a body", answer(200, ""), 200, "", std::nullopt, ""},
        {"another 2xx", answer(204, ""), 204, std::nullopt, 204, "Recap request failed."},
        {"refused", answer(500, R"({"error_description":"Try later."})"), 500, std::nullopt, 500,
         "Try later."},
        {"no network", Error{"g-io-error-quark", 0, "Network unreachable"}, 0, std::nullopt, 0,
         "Network unreachable"},
    };
    for (const Case& c : cases) {
        transport->on(
            "POST", "/feeds/recap", [&c](const platform::HttpRequest&) { return c.answer; }, true);
        Outcome outcome;
        client->fetchLookbackForEntryIDs(json{1}, kToken, recapInto(outcome));
        finish(outcome);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.text, c.text) << c.name;
        EXPECT_EQ(outcome.error.has_value(), c.code.has_value()) << c.name;
        if (c.code && outcome.error) {
            EXPECT_EQ(outcome.error->code, *c.code) << c.name;
            EXPECT_EQ(outcome.error->message, c.message) << c.name;
        }
    }
}

TEST_F(VLClientConversationTest, LookbackEmailDayIsReadAndSet)
{
    struct ReadCase
    {
        const char* name;
        long status;
        std::string body;
        std::optional<std::string> day;
        std::string message; // for failures
    };
    const ReadCase reads[] = {
        {"a day", 200, R"({"dayofweek":"Monday"})", "Monday", ""},
        {"null", 200, R"({"dayofweek":null})", "", ""},
        {"missing", 200, "{}", "", ""},
        {"a number", 200, R"({"dayofweek":3})", "", ""},
        {"an array", 200, "[]", std::nullopt, "Recap email response was invalid."},
        {"status", 503, "", std::nullopt, "Recap email request failed."},
    };
    for (const ReadCase& c : reads) {
        transport->clearRequests();
        transport->onJSON("GET", "/feeds/recap/email", c.status, c.body, true);
        Outcome outcome;
        client->fetchLookbackEmailDayOfWeekWithToken(kToken, dayInto(outcome));
        const auto& request = onlyRequest();
        EXPECT_EQ(request.method, "GET") << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        EXPECT_EQ(client->activeRequestCount(), 1) << c.name;
        finish(outcome);
        EXPECT_EQ(outcome.text, c.day) << c.name;
        EXPECT_EQ(outcome.error.has_value(), !c.day.has_value()) << c.name;
        if (outcome.error) {
            EXPECT_EQ(outcome.error->message, c.message) << c.name;
        }
    }

    const std::pair<std::string, std::string> writes[] = {
        {" Monday \n", "dayofweek=Monday"},
        {"", "dayofweek="},
    };
    for (const auto& [day, body] : writes) {
        transport->clearRequests();
        transport->onJSON("POST", "/feeds/recap/email", 200, "{}", true);
        Outcome outcome;
        client->updateLookbackEmailDayOfWeek(day, kToken, errorInto(outcome));
        const auto& request = onlyRequest();
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        finish(outcome);
        EXPECT_FALSE(outcome.error);
    }
    transport->onJSON("POST", "/feeds/recap/email", 400, "", true);
    Outcome refused;
    client->updateLookbackEmailDayOfWeek("Someday", kToken, errorInto(refused));
    finish(refused);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 400);
    EXPECT_EQ(refused.error->message, "Recap email update failed.");
}

} // namespace
} // namespace vl
