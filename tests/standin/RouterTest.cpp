/*
 * Checks how a path is matched to a pattern and how a router picks among its routes by method and
 * path.
 */
#include "standin/Router.h"

#include <gtest/gtest.h>

namespace vl::standin {
namespace {

TEST(RouterTest, PatternsMatchWholeSegmentsAndCaptureTheirNames)
{
    struct Case
    {
        const char* pattern;
        const char* path;
        bool matches;
        const char* id; // captured "id", when it matches
    };
    // A `{name}` takes at least one character and stops at a slash, so "/.json" and "/1/2.json"
    // both fail; text around it in the segment must match exactly. A `{name*}` takes the rest of
    // the path, slashes included, but not an empty rest: "/photos/1200x/" fails.
    const Case cases[] = {
        {"/feeds/v2/subscriptions/{id}.json", "/feeds/v2/subscriptions/9001.json", true, "9001"},
        {"/feeds/v2/subscriptions/{id}.json", "/feeds/v2/subscriptions/.json", false, ""},
        {"/feeds/v2/subscriptions/{id}.json", "/feeds/v2/subscriptions/9001", false, ""},
        {"/feeds/v2/subscriptions/{id}.json", "/feeds/v2/subscriptions/1/2.json", false, ""},
        {"/v2/feeds/{id}/entries.json", "/v2/feeds/101/entries.json", true, "101"},
        {"/v2/feeds/{id}/entries.json", "/v2/feeds/101/entries.json/", false, ""},
        {"/media/episode-{id}.wav", "/media/episode-3.wav", true, "3"},
        {"/photos/{size}/{id*}", "/photos/1200x/http://a.example/b.png", true,
         "http://a.example/b.png"},
        {"/photos/{size}/{id*}", "/photos/1200x", false, ""},
        {"/photos/{size}/{id*}", "/photos/1200x/", false, ""},
        {"/feeds/v2/entries.json", "/feeds/v2/entries.json", true, ""},
        {"/feeds/v2/entries.json", "/feeds/v2/entries.jso", false, ""},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> params;
        EXPECT_EQ(Router::matches(c.pattern, c.path, &params), c.matches)
            << c.pattern << " vs " << c.path;
        // `*c.id` is zero for an empty string, so a pattern without an `id` skips this check.
        if (c.matches && *c.id) {
            EXPECT_EQ(params["id"], c.id) << c.path;
        }
    }
}

TEST(RouterTest, FindsByMethodPrefersLiteralRoutesAndReportsOtherMethods)
{
    Router router;
    // The status is a mark that tells which of the four handlers was found.
    auto answer = [](int status) {
        return [status](const Request&) { return Response{status, {}, {}, {}}; };
    };
    // Added before the literal route and matching "all.json" as well, so the literal one has to
    // win by being literal and not by coming first.
    router.add({"GET", "/things/{id}.json", Access::Bearer, answer(1)});
    router.add({"GET", "/things/all.json", Access::Public, answer(2)});
    router.add({"DELETE", "/things/{id}.json", Access::Bearer, answer(3)});
    router.add({"GET", "/things/all.json", Access::Public, answer(4)}); // replaces 2

    auto literal = router.find("GET", "/things/all.json");
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->route->handler(Request{}).status, 4);
    EXPECT_TRUE(literal->params.empty());

    auto pattern = router.find("DELETE", "/things/7.json");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->route->handler(Request{}).status, 3);
    EXPECT_EQ(pattern->params.at("id"), "7");

    bool otherMethod = false;
    EXPECT_FALSE(router.find("PATCH", "/things/7.json", &otherMethod));
    EXPECT_TRUE(otherMethod);
    // `otherMethod` is still true from the call above, so `find` has to write false and not just
    // leave it alone.
    EXPECT_FALSE(router.find("GET", "/nothing", &otherMethod));
    EXPECT_FALSE(otherMethod);
}

} // namespace
} // namespace vl::standin
