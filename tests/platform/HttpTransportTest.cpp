/*
 * Checks how header names are matched in a list that keeps its order and may repeat a name, and
 * which service URLs are acceptable. Lookup and replacement both ignore case, but lookup reads the
 * first match while replacement removes them all.
 */
#include "platform/HttpTransport.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

TEST(HttpHeadersTest, LookUpIgnoresCaseAndTakesTheFirst)
{
    HttpHeaders headers = {
        {"Content-Type", "application/json"}, {"X-Count", "1"}, {"x-count", "2"}};
    EXPECT_EQ(headerValue(headers, "content-type"), "application/json");
    EXPECT_EQ(headerValue(headers, "X-COUNT"), "1");
    EXPECT_EQ(headerValue(headers, "Content-Length"), std::nullopt);
    EXPECT_EQ(headerValue(headers, "Content-Typ"), std::nullopt) << "a prefix is not a match";
}

TEST(HttpHeadersTest, SetHeaderReplacesEveryCaseVariant)
{
    HttpRequest request;
    request.headers = {{"accept", "text/html"}, {"Authorization", "Bearer a"}, {"ACCEPT", "*/*"}};
    // Both spellings of the name go and one new entry is added at the end, behind Authorization;
    // the comparison below covers that order too.
    request.setHeader("Accept", "application/json");
    EXPECT_EQ(request.headers,
              (HttpHeaders{{"Authorization", "Bearer a"}, {"Accept", "application/json"}}));
    EXPECT_EQ(request.header("accept"), "application/json");
}

TEST(ServiceURLTest, HttpsAnywherePlainHttpOnlyOnLoopback)
{
    struct Case
    {
        const char* url;
        bool acceptable;
    };
    const Case cases[] = {
        {"https://ostrel.net", true},
        {"HTTPS://ostrel.net/", true},
        {"https://10.0.0.5:8443", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.3.4.5", true},
        {"http://[::1]:9000", true},
        {"http://localhost:3000", true},
        {"http://LocalHost.", true},
        {"http://ostrel.net", false},
        {"http://10.0.0.5", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://2130706433", false}, // only dotted literals count
        {"http://[::ffff:10.0.0.1]", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"https:///path", false},
        {"ostrel.net", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAcceptableServiceURL(c.url), c.acceptable) << c.url;
    }
}

} // namespace
} // namespace vl::platform
