/*
 * Checks the requests for creating, updating and reading back a post, and how answers turn into
 * text or errors. A create travels as form fields, an update as a JSON body and a source query as
 * query items of the address, and the three treat blank titles and destinations differently. The
 * request helpers from ServiceRequests do the encoding, so the create and query tests compare the
 * finished body or address instead of the separate fields.
 */
#include "service/MicropubRequests.h"

#include "service/ServiceRequests.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <string>

namespace vl {
namespace {

using nlohmann::json;
namespace micropub = service::micropub;

// The create body exactly as it goes on the wire.
std::string formBody(const micropub::PostContent& content)
{
    platform::HttpRequest request;
    service::http::setFormBody(request, micropub::createFormFields(content));
    return request.body;
}

TEST(MicropubRequestsTest, CreateFormEncodesValuesAndOrdersItsFields)
{
    struct Case
    {
        const char* name;
        // Filled in order with the text, the title, the title the post had before, the destination
        // and the draft flag.
        micropub::PostContent content;
        const char* body;
    };
    // The text is sent with its own blanks, so " text\n" becomes "%20text%0A", whereas the title
    // is trimmed and left out when nothing remains. The destination field is sent even when empty.
    // Expected bodies are whole strings because the order of the fields is checked too: content,
    // destination, draft status, name.
    const Case cases[] = {
        {"reserved characters",
         {"a+b & c=d?", "", "", "blog-1", false},
         "content=a%2Bb%20%26%20c%3Dd%3F&mp-destination=blog-1"},
        {"no destination still sends the field",
         {"Hi", "", "", "", false},
         "content=Hi&mp-destination="},
        {"draft comes before the trimmed name",
         {" text\n", "  A title \n", "", "b", true},
         "content=%20text%0A&mp-destination=b&post-status=draft&name=A%20title"},
        {"blank title is left out", {"x", " \n\t", "", "b", false}, "content=x&mp-destination=b"},
        {"kept characters and UTF-8",
         {"~!$'()*,;:@/ é", "", "", "https://b.example/", false},
         "content=~!$'()*,;:@/%20%C3%A9&mp-destination=https://b.example/"},
        {"an empty draft", {"", "", "", "b", true}, "content=&mp-destination=b&post-status=draft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formBody(c.content), c.body);
    }
}

TEST(MicropubRequestsTest, UpdateReplacesContentAndSendsNameOnlyWhenItMatters)
{
    struct Case
    {
        const char* name;
        micropub::PostContent content;
        json replace;
        bool hasDestination;
    };
    // The name depends on both titles. With neither, it is left out; with a blank title where the
    // post had "Old", an empty name is sent so that the old one is replaced. Without that,
    // clearing a title would have no effect. Values under replace are wrapped in arrays, even
    // single ones.
    const Case cases[] = {
        {"untitled post stays untitled",
         {"Text", "", "", "", false},
         {{"content", {"Text"}}},
         false},
        {"cleared title sends an empty name",
         {"Text", "  ", "Old", "", false},
         {{"content", {"Text"}}, {"name", {""}}},
         false},
        {"new title, trimmed",
         {"Text", " New\n", "", "blog-1", false},
         {{"content", {"Text"}}, {"name", {"New"}}},
         true},
        {"draft status inside replace",
         {"Text", "", "", " blog-1 ", true},
         {{"content", {"Text"}}, {"post-status", {"draft"}}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = micropub::updateBody(" https://b.example/1.html\n", c.content);
        EXPECT_EQ(body["action"], "update");
        // The address is trimmed before it is sent, since it has to match the post's own.
        EXPECT_EQ(body["url"], "https://b.example/1.html");
        EXPECT_EQ(body["replace"], c.replace);
        // The destination stands beside replace, not in it, and is left out when empty, unlike in
        // the create form.
        EXPECT_EQ(body.contains("mp-destination"), c.hasDestination);
        if (c.hasDestination) {
            EXPECT_EQ(body["mp-destination"], "blog-1");
        }
    }
}

TEST(MicropubRequestsTest, SourceQueryEncodesPlusSoTheServiceDoesNotReadASpace)
{
    // Many servers read a plus in a query as a blank, so it has to go out as %2B. The "?", "=" and
    // "&" of the post's address are encoded too, or its "&y" would start a new item of the outer
    // query. Colons and slashes stay as they are.
    auto url = service::http::endpointURL(
        "https://service.test", "/micropub",
        micropub::sourceQueryItems(" https://b.example/a+b?x=1&y \n", "blog+1"));
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "https://service.test/micropub?q=source&url=https://b.example/"
                    "a%2Bb%3Fx%3D1%26y&mp-destination=blog%2B1");
    // A blank destination adds no item, which leaves q and url.
    EXPECT_EQ(micropub::sourceQueryItems("u", "  ").size(), 2u);
}

TEST(MicropubRequestsTest, SourceReadingPrefersPropertiesAndReadsNestedValues)
{
    struct Case
    {
        const char* name;
        json payload;
        const char* markdown;
        const char* title;
    };
    // In these braces, nlohmann::json makes an object of a list whose elements are all pairs
    // starting with a text, and an array of other lists. So {"", "Hello"} is an array, whose first
    // non-empty element is taken, while {{"value", "md"}, {"html", "<p>md</p>"}} is an object,
    // where value is preferred. Properties that yield nothing give way to the top-level keys.
    const Case cases[] = {
        {"first non-empty element, no name",
         {{"properties", {{"content", {"", "Hello"}}}}},
         "Hello",
         ""},
        {"object with only html",
         {{"properties", {{"content", {{{"html", "<p>Hi</p>"}}}}}}},
         "<p>Hi</p>",
         ""},
        {"null value falls back to html",
         {{"properties", {{"content", {{"value", nullptr}, {"html", "<b>x</b>"}}}}}},
         "<b>x</b>",
         ""},
        {"value wins over html",
         {{"properties", {{"content", {{"value", "md"}, {"html", "<p>md</p>"}}}}}},
         "md",
         ""},
        {"empty properties fall back to the top level",
         {{"properties", {{"content", {""}}, {"name", json::array()}}},
          {"content", "Top"},
          {"name", "Top title"}},
         "Top",
         "Top title"},
        {"properties that are no object", {{"properties", {1, 2}}, {"content", "T"}}, "T", ""},
        {"numbers read as decimal text, flags as nothing",
         {{"properties", {{"content", {42}}, {"name", {true}}}}},
         "42",
         ""},
        {"title from properties", {{"properties", {{"name", {"Named"}}}}}, "", "Named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(micropub::markdownTextFromMicropubSourcePayload(c.payload), c.markdown);
        EXPECT_EQ(micropub::titleTextFromMicropubSourcePayload(c.payload), c.title);
    }
}

TEST(MicropubRequestsTest, RefusedAnswersBecomeComposerErrorsWithTheServiceWords)
{
    // Wraps a status and a body as a received answer; the other response fields stay empty.
    auto answer = [](long status, std::string body) {
        return Result<platform::HttpResponse>(
            platform::HttpResponse{status, {}, std::move(body), ""});
    };
    struct Case
    {
        const char* name;
        Result<platform::HttpResponse> answer;
        OptionalError error;
    };
    // The description is preferred to the error code, and an empty body leaves the message passed
    // by the caller. A transport failure keeps its own domain and code, so callers can tell it
    // from a refusal by the service.
    const Case cases[] = {
        {"description", answer(400, R"({"error":"invalid_request","error_description":"No."})"),
         Error{micropub::kErrorDomain, 400, "No."}},
        {"empty body", answer(500, ""), Error{micropub::kErrorDomain, 500, "Posting failed."}},
        {"success", answer(201, ""), std::nullopt},
        {"transport failure passes unchanged", Error{"g-io-error-quark", 24, "Timed out"},
         Error{"g-io-error-quark", 24, "Timed out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(micropub::errorFromAnswer(c.answer, micropub::kPostingFailedMessage), c.error);
    }
}

} // namespace
} // namespace vl
