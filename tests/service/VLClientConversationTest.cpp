#include "service/VLClient.h"
#include "support/ClientFixture.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

constexpr const char* kConversationToken = "tok-1";

using Payload = std::optional<VLConversationPayload>;
using Text = std::optional<std::string>;

class VLClientConversationTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    const platform::HttpRequest& onlyRequest()
    {
        EXPECT_EQ(transport->requests().size(), 1u);
        return transport->requests().back();
    }

    std::shared_ptr<VLClient> unusable = makeClient("http://service.test");
};

TEST_F(VLClientConversationTest, InputChecksRunInOrderBeforeAnyRequest)
{
    struct Case
    {
        const char* name;
        std::function<void(test::ResultRecorder&)> start;
        long code;
        std::string message;
    };
    const Case cases[] = {
        {"conversation, blank URL",
         [&](test::ResultRecorder& o) {
             client->fetchConversationForURLString(requestOwner, " \n\t", o.completion());
         },
         1026, "Missing URL for conversation request."},
        {"conversation, unusable base",
         [&](test::ResultRecorder& o) {
             unusable->fetchConversationForURLString(requestOwner, "https://p", o.completion());
         },
         1027, "Conversation endpoint URL was invalid."},
        {"reply, empty text before the token",
         [&](test::ResultRecorder& o) {
             client->createReplyForPostID(requestOwner, "5", "", "", o.completion());
         },
         1050, "Missing content for reply request."},
        {"reply, no token",
         [&](test::ResultRecorder& o) {
             client->createReplyForPostID(requestOwner, "5", "hi", "", o.completion());
         },
         1051, "Missing token for reply request."},
        {"reply, unusable base",
         [&](test::ResultRecorder& o) {
             unusable->createReplyForPostID(requestOwner, "5", "hi", kConversationToken,
                                            o.completion());
         },
         1052, "Reply endpoint URL was invalid."},
        {"Lookback, no token before the list",
         [&](test::ResultRecorder& o) {
             client->fetchLookbackForEntryIDs(requestOwner, json::array(), "", o.completion());
         },
         1015, "Missing token for recap request."},
        {"Lookback, empty list",
         [&](test::ResultRecorder& o) {
             client->fetchLookbackForEntryIDs(requestOwner, json::array(), kConversationToken,
                                              o.completion());
         },
         1016, "Missing entry IDs for recap request."},
        {"Lookback, only zeros and junk",
         [&](test::ResultRecorder& o) {
             client->fetchLookbackForEntryIDs(requestOwner, json{0, "0", -4, "x", nullptr},
                                              kConversationToken, o.completion());
         },
         1016, "Missing entry IDs for recap request."},
        {"Lookback, not a list",
         [&](test::ResultRecorder& o) {
             client->fetchLookbackForEntryIDs(requestOwner, json(5), kConversationToken,
                                              o.completion());
         },
         1016, "Missing entry IDs for recap request."},
        {"Lookback, unusable base",
         [&](test::ResultRecorder& o) {
             unusable->fetchLookbackForEntryIDs(requestOwner, json{1}, kConversationToken,
                                                o.completion());
         },
         1017, "Recap endpoint URL was invalid."},
        {"e-mail day, no token",
         [&](test::ResultRecorder& o) {
             client->fetchLookbackEmailDayOfWeekWithToken(requestOwner, "", o.completion());
         },
         1045, "Missing token for recap email request."},
        {"e-mail day, unusable base",
         [&](test::ResultRecorder& o) {
             unusable->fetchLookbackEmailDayOfWeekWithToken(requestOwner, kConversationToken,
                                                            o.completion());
         },
         1046, "Recap email endpoint URL was invalid."},
        {"e-mail day update, no token",
         [&](test::ResultRecorder& o) {
             client->updateLookbackEmailDayOfWeek(requestOwner, "Monday", "", o.completion());
         },
         1048, "Missing token for recap email update."},
        {"e-mail day update, unusable base",
         [&](test::ResultRecorder& o) {
             unusable->updateLookbackEmailDayOfWeek(requestOwner, "Monday", kConversationToken,
                                                    o.completion());
         },
         1049, "Recap email endpoint URL was invalid."},
    };
    for (const Case& c : cases) {
        test::ResultRecorder outcome;
        c.start(outcome);
        finish(outcome);
        ASSERT_TRUE(outcome.error()) << c.name;
        EXPECT_EQ(outcome.error()->domain, "VLClientErrorDomain") << c.name;
        EXPECT_EQ(outcome.error()->code, c.code) << c.name;
        EXPECT_EQ(outcome.error()->message, c.message) << c.name;
        if (const auto* payload = outcome.find<Payload>()) {
            EXPECT_FALSE(*payload) << c.name;
        }
        if (const auto* text = outcome.find<Text>()) {
            EXPECT_FALSE(*text) << c.name;
        }
        // The Lookback reports status 0 for failures before any answer.
        if (const auto* status = outcome.find<long>()) {
            EXPECT_EQ(*status, 0) << c.name;
        }
    }
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(VLClientConversationTest, ConversationLookupIsUnsignedUncountedAndEncodesTheURL)
{
    transport->onJSON(
        "GET", "/conversation.js?url=https://blog.test/p%3Fa%3D1%26b%3Dx%2By%20z&format=jsonfeed",
        200, R"({"home_page_url":"https://service.test/ann/9","items":[{"id":"1"}]})");
    test::ResultRecorder outcome;
    client->fetchConversationForURLString(requestOwner, " https://blog.test/p?a=1&b=x+y z\n",
                                          outcome.completion());
    const auto& request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, std::string(test::kServiceBase) +
                               "/conversation.js?url=https://blog.test/"
                               "p%3Fa%3D1%26b%3Dx%2By%20z&format=jsonfeed");
    EXPECT_EQ(test::queryItem(request.url, "url"), "https://blog.test/p?a=1&b=x+y z");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_EQ(client->activeRequestCount(), 0);
    finish(outcome);
    EXPECT_FALSE(outcome.error());
    ASSERT_TRUE(outcome.get<Payload>());
    EXPECT_EQ((*outcome.get<Payload>())["home_page_url"], "https://service.test/ann/9");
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
        // Copying a value this deep would overflow the stack.
        {"nested 200,000 levels", 200,
         R"({"items":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}", 1028,
         "Conversation response was invalid."},
    };
    for (const Case& c : cases) {
        transport->onJSON("GET", "/conversation.js?url=https://p.test/1&format=jsonfeed", c.status,
                          c.body, true);
        test::ResultRecorder outcome;
        client->fetchConversationForURLString(requestOwner, "https://p.test/1",
                                              outcome.completion());
        finish(outcome);
        if (c.code) {
            ASSERT_TRUE(outcome.error()) << c.name;
            EXPECT_EQ(outcome.error()->code, *c.code) << c.name;
            EXPECT_EQ(outcome.error()->message, c.message) << c.name;
            EXPECT_FALSE(outcome.get<Payload>()) << c.name;
        } else {
            EXPECT_FALSE(outcome.error()) << c.name;
            EXPECT_EQ(outcome.get<Payload>(), json::parse(c.body)) << c.name;
        }
    }
}

TEST_F(VLClientConversationTest, AFloodOfRepliesKeepsTheFirstOnes)
{
    json items = json::array();
    for (size_t i = 0; i < VLClient::kConversationItemLimit + 50; ++i) {
        items.push_back({{"id", std::to_string(i)}});
    }
    transport->onJSON("GET", "/conversation.js?url=https://p.test/1&format=jsonfeed", 200,
                      json{{"title", "t"}, {"items", items}}.dump(), true);
    test::ResultRecorder outcome;
    client->fetchConversationForURLString(requestOwner, "https://p.test/1", outcome.completion());
    finish(outcome);
    const Payload payload = outcome.get<Payload>();
    ASSERT_TRUE(payload);
    ASSERT_EQ((*payload)["items"].size(), VLClient::kConversationItemLimit);
    EXPECT_EQ((*payload)["items"][0]["id"], "0");
    EXPECT_EQ((*payload)["items"].back()["id"],
              std::to_string(VLClient::kConversationItemLimit - 1));
    EXPECT_EQ((*payload)["title"], "t");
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
        test::ResultRecorder outcome;
        client->createReplyForPostID(requestOwner, c.postID, c.content, kConversationToken,
                                     outcome.completion());
        const auto& request = onlyRequest();
        EXPECT_EQ(request.url, std::string(test::kServiceBase) + "/posts/reply") << c.name;
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded") << c.name;
        EXPECT_EQ(request.header("Accept"), "application/json") << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
        EXPECT_EQ(client->activeRequestCount(), 1) << c.name;
        finish(outcome);
        EXPECT_EQ(outcome.error().has_value(), c.message.has_value()) << c.name;
        if (c.message && outcome.error()) {
            EXPECT_EQ(outcome.error()->code, c.status) << c.name;
            EXPECT_EQ(outcome.error()->message, *c.message) << c.name;
        }
    }
}

TEST_F(VLClientConversationTest, LookbackSendsThePositiveIdentifiersAsAJSONArray)
{
    transport->onJSON("POST", "/feeds/recap", 202, "");
    test::ResultRecorder outcome;
    client->fetchLookbackForEntryIDs(requestOwner, json{5, "7", 0, -3, "abc", 5, 2.9, "12 apples"},
                                     kConversationToken, outcome.completion());
    const auto& request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, std::string(test::kServiceBase) + "/feeds/recap");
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
        test::ResultRecorder outcome;
        client->fetchLookbackForEntryIDs(requestOwner, json{1}, kConversationToken,
                                         outcome.completion());
        finish(outcome);
        EXPECT_EQ(outcome.get<long>(), c.status) << c.name;
        EXPECT_EQ(outcome.get<Text>(), c.text) << c.name;
        EXPECT_EQ(outcome.error().has_value(), c.code.has_value()) << c.name;
        if (c.code && outcome.error()) {
            EXPECT_EQ(outcome.error()->code, *c.code) << c.name;
            EXPECT_EQ(outcome.error()->message, c.message) << c.name;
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
        test::ResultRecorder outcome;
        client->fetchLookbackEmailDayOfWeekWithToken(requestOwner, kConversationToken,
                                                     outcome.completion());
        const auto& request = onlyRequest();
        EXPECT_EQ(request.method, "GET") << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1") << c.name;
        EXPECT_EQ(client->activeRequestCount(), 1) << c.name;
        finish(outcome);
        EXPECT_EQ(outcome.get<Text>(), c.day) << c.name;
        EXPECT_EQ(outcome.error().has_value(), !c.day.has_value()) << c.name;
        if (outcome.error()) {
            EXPECT_EQ(outcome.error()->message, c.message) << c.name;
        }
    }

    const std::pair<std::string, std::string> writes[] = {
        {" Monday \n", "dayofweek=Monday"},
        {"", "dayofweek="},
    };
    for (const auto& [day, body] : writes) {
        transport->clearRequests();
        transport->onJSON("POST", "/feeds/recap/email", 200, "{}", true);
        test::ResultRecorder outcome;
        client->updateLookbackEmailDayOfWeek(requestOwner, day, kConversationToken,
                                             outcome.completion());
        const auto& request = onlyRequest();
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        finish(outcome);
        EXPECT_FALSE(outcome.error());
    }
    transport->onJSON("POST", "/feeds/recap/email", 400, "", true);
    test::ResultRecorder refused;
    client->updateLookbackEmailDayOfWeek(requestOwner, "Someday", kConversationToken,
                                         refused.completion());
    finish(refused);
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->code, 400);
    EXPECT_EQ(refused.error()->message, "Recap email update failed.");
}

} // namespace
} // namespace vl
