/*
 * Covers the helpers that build addresses, headers and bodies for service calls and turn answers
 * into errors. A request starts with makeRequest or makeAuthorizedRequest and then receives its
 * body from setFormBody or setJSONBody, which also set the content type. On the way back,
 * errorFromAnswer uses the status to decide whether there is an error, and its message follows the
 * rules tested for responseDescriptionForData.
 */
#include "service/ServiceRequests.h"

#include "support/ErrorPrinting.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <string>

namespace vl {

namespace service::http {
namespace {

using nlohmann::json;
using platform::HttpResponse;

TEST(ServiceRequestsTest, FormValuesKeepOnlyTheFormSafeCharacters)
{
    struct Case
    {
        std::string input;
        std::string expected;
    };
    // Characters such as "&", "=" and "+" have a meaning of their own in a form and must be
    // encoded, while those of an ordinary address, like ":", "/", ";" and "@", stay readable. A
    // value that is not UTF-8 is sent empty, but its field name remains.
    const Case cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"&=+?", "%26%3D%2B%3F"},
        {"https://vesket.net/path;x@y", "https://vesket.net/path;x@y"},
        {"AZaz09!$'()*,-._~", "AZaz09!$'()*,-._~"},
        {"#%\"<>[]", "%23%25%22%3C%3E%5B%5D"},
        {"\xC3\xA9", "%C3%A9"},
        {"line\nbreak", "line%0Abreak"},
        {"\xFF\xFE", ""}, // not UTF-8
    };
    for (const auto& c : cases) {
        platform::HttpRequest request;
        setFormBody(request, {{"v", c.input}});
        EXPECT_EQ(request.body, "v=" + c.expected) << c.input;
    }
}

TEST(ServiceRequestsTest, ResponseDescriptionPrefersTheServicesOwnWords)
{
    struct Case
    {
        std::string body;
        std::string expected;
    };
    const std::string fallback = "Fallback.";
    // The order is error_description, error, the body itself, then the fallback. Empty texts and
    // values of another type are passed over, so a description of 5 gives "bad". When both fields
    // are empty, the raw JSON is shown. A body that is empty or not UTF-8 cannot be shown and
    // gives the fallback.
    const Case cases[] = {
        {R"({"error_description":"Code expired.","error":"invalid_grant"})", "Code expired."},
        {R"({"error":"invalid_grant"})", "invalid_grant"},
        {R"({"error_description":"","error":""})", R"({"error_description":"","error":""})"},
        {R"({"error_description":5,"error":"bad"})", "bad"},
        {R"({"error_description":""})", R"({"error_description":""})"},
        {"[1,2]", "[1,2]"},
        {"Service Unavailable", "Service Unavailable"},
        {"", fallback},
        {"\xFF\xFE\xFD", fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(responseDescriptionForData(c.body, fallback), c.expected) << c.body;
    }
}

TEST(ServiceRequestsTest, ErrorFromAnswer)
{
    const Error offline{"g-io-error-quark", 0, "Network unreachable"};
    // Without an answer there is no status to judge, so the transport's error comes back
    // unchanged.
    EXPECT_EQ(errorFromAnswer(Result<HttpResponse>(offline), "Default."), offline);

    struct Case
    {
        long status;
        std::string body;
        OptionalError expected;
    };
    // Statuses 200 to 299 are successes; 199 and 300 test both edges of that range. An error
    // carries the status as its code.
    const Case cases[] = {
        {200, "", std::nullopt},
        {204, "", std::nullopt},
        {299, "", std::nullopt},
        {199, "", Error{"VLClientErrorDomain", 199, "Default."}},
        {300, "", Error{"VLClientErrorDomain", 300, "Default."}},
        {401, R"({"error":"invalid_token"})", Error{"VLClientErrorDomain", 401, "invalid_token"}},
        {503, "Try later", Error{"VLClientErrorDomain", 503, "Try later"}},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        EXPECT_EQ(errorFromAnswer(response, "Default."), c.expected) << c.status;
    }
}

TEST(ServiceRequestsTest, EndpointURLEncodesQueryItemsAndRefusesUnusableBases)
{
    const std::string base = "https://service.test";
    // The "+" and "&" inside a value are encoded, so "a+b c&d=e" stays one item. Without items, no
    // question mark is added.
    EXPECT_EQ(endpointURL(base, "/feeds/v2/entries.json", {{"page", "2"}, {"q", "a+b c&d=e"}}),
              "https://service.test/feeds/v2/entries.json?page=2&q=a%2Bb%20c%26d%3De");
    EXPECT_EQ(endpointURL(base, "/account/verify"), "https://service.test/account/verify");
    // The slash ending the base and the one starting the path are joined into one.
    EXPECT_EQ(endpointURL("https://service.test/", "/micropub", {{"q", "config"}}),
              "https://service.test/micropub?q=config");

    // A well-formed address is not enough: the http and ftp ones are refused because of their
    // scheme.
    for (const char* unusable : {"", "not a url", "http://service.test", "ftp://service.test"}) {
        EXPECT_FALSE(endpointURL(unusable, "/micropub")) << unusable;
    }
}

TEST(ServiceRequestsTest, RequestsCarryTheirHeadersAndBodies)
{
    auto request = makeAuthorizedRequest("POST", "https://service.test/x", "tok en");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok en");
    EXPECT_EQ(request.header("Accept"), "application/json");

    auto html = makeRequest("GET", "https://service.test/x", "text/html");
    EXPECT_EQ(html.header("Accept"), "text/html");
    // A request made without a token has no such header at all, not an empty one.
    EXPECT_FALSE(html.header("Authorization"));

    setFormBody(request, {{"code", "a+b&c"}, {"grant_type", "authorization_code"}});
    EXPECT_EQ(request.body, "code=a%2Bb%26c&grant_type=authorization_code");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");

    // Reuses the request that just got a form body, so the JSON has to replace both the old body
    // and its content type.
    EXPECT_TRUE(setJSONBody(request, json{{"entry_ids", {1, 2}}}));
    EXPECT_EQ(request.body, R"({"entry_ids":[1,2]})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    auto unsendable = makeRequest("POST", "https://service.test/x");
    // A lone 0xFF byte is not valid UTF-8 and cannot be written as JSON, which is reported by the
    // return value.
    EXPECT_FALSE(setJSONBody(unsendable, json{{"text", "\xFF"}}));
}

} // namespace
} // namespace service::http
} // namespace vl
