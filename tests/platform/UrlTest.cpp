/*
 * Exercises the URL type from both sides: encoding pieces and assembling them into an address,
 * then parsing an address and reading its pieces back. Encoding and assembly yield an empty
 * optional for input they refuse, and the tables compare that optional directly, so refusal and
 * empty text stay distinct. Percent forms and plus signs get the most attention, since decoding
 * them twice or at the wrong step changes the data. The tests share no state.
 */
#include "platform/Url.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

using Items = Url::QueryItems;

// A text and its encoded form; none where the text cannot be encoded.
struct EncodingCase
{
    std::string text;
    // Separates a refusal from an empty result: an empty query component encodes to "", while an
    // empty path segment has no value at all.
    std::optional<std::string> expected;
};

TEST(UrlTest, EncodesQueryComponentsWithPlusAsPercent2B)
{
    // The slash, colon, semicolon and at sign stay readable in a query, but & = + and ? are
    // escaped. A bare & would start a new item, and a form decoder would read a bare plus as a
    // space.
    const EncodingCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a b", "a%20b"},
        {"&=+?", "%26%3D%2B%3F"},
        {"https://a.example/x;y@z", "https://a.example/x;y@z"},
        {"!$'()*,-./:;@_~", "!$'()*,-./:;@_~"},
        {"#[]%\"<>\\^`{|}", "%23%5B%5D%25%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\xC3\xA4", "%C3%A4"},               // two bytes, two percent forms
        {"\xF0\x9F\x8E\xA7", "%F0%9F%8E%A7"}, // four bytes
        {std::string("a\0b", 3), "a%00b"},    // a NUL is a character too
        {"tab\there\r\n", "tab%09here%0D%0A"},
        {"bad \xC3", std::nullopt}, // cut-off UTF-8
        {"\xC0\xAF", std::nullopt}, // overlong "/"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::encodeQueryComponent(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(UrlTest, EncodesOnePathSegmentSoItCannotReachAnother)
{
    // Dot segments are resolved away when a URL is normalised, so "." and ".." are refused, while
    // "..." is an ordinary name. "../admin" stays one segment because its slash becomes %2F.
    // Unlike a query component, a segment may hold broken UTF-8: the byte FF becomes %FF.
    const EncodingCase cases[] = {
        {"abc-._~XYZ019", "abc-._~XYZ019"},
        {"a/b", "a%2Fb"},
        {"../admin", "..%2Fadmin"},
        {"?x=1#y", "%3Fx%3D1%23y"},
        {"a+b c%", "a%2Bb%20c%25"},
        {"!$'()*,;:@", "%21%24%27%28%29%2A%2C%3B%3A%40"},
        {"\xC3\xA4\xFF", "%C3%A4%FF"},
        {"...", "..."},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::encodePathSegment(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(UrlTest, BuildsServiceEndpointsFromABaseAPathAndQueryItems)
{
    struct Case
    {
        const char* base;
        std::string path;
        Items items;
        std::optional<std::string> expected;
    };
    // Base and path meet at exactly one slash, whether the base ends in none, one or two. A path
    // comes in already encoded, so a%2Fb must not turn into a%252Fb. With an empty path the base
    // stays as it is, and new items follow its existing query after an ampersand.
    const Case cases[] = {
        {"https://api.example",
         "/feeds/v2/subscriptions.json",
         {},
         "https://api.example/feeds/v2/subscriptions.json"},
        {"https://api.example/",
         "/feeds/7/highlights/" + *Url::encodePathSegment("a/b"),
         {},
         "https://api.example/feeds/7/highlights/a%2Fb"},
        {"http://127.0.0.1:8765//",
         "entries",
         {{"per_page", "100"}, {"page", "2"}},
         "http://127.0.0.1:8765/entries?per_page=100&page=2"},
        {"https://api.example",
         "/conversation.js",
         {{"url", "https://blog.example/p?a=1&b=c+d"}, {"format", "jsonfeed"}},
         "https://api.example/conversation.js?url=https://blog.example/p%3Fa%3D1%26b%3Dc%2Bd"
         "&format=jsonfeed"},
        {"https://api.example",
         "/micropub",
         {{"q", "config"}, {"a b", "\xC3\xA9"}},
         "https://api.example/micropub?q=config&a%20b=%C3%A9"},
        {"vesket://signin?from=app", "", {{"code", "a+b"}}, "vesket://signin?from=app&code=a%2Bb"},
        {"https://api.example", "/x", {{"q", "bad \xFF"}}, std::nullopt},
        {"https://api.example", "/bad\xFF", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto base = Url::parse(c.base);
        ASSERT_TRUE(base) << c.base;
        auto withPath = base->appendingPath(c.path);
        // A refused path skips the query step, so a failure at either step ends up as the same
        // empty result.
        auto url = withPath ? withPath->appendingQueryItems(c.items) : std::nullopt;
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.expected)
            << c.base << " " << testing::PrintToString(c.path);
    }
}

TEST(UrlTest, ReadsTheComponentsOfAnAbsoluteURL)
{
    // The scheme is lowercased but the host keeps its case, and a missing port reads as -1. In the
    // query both %2B and a bare + give a plus, so first%2Bcode+x reads as "first+code+x". Repeated
    // names stay in order, and a lookup by name returns the first.
    auto callback =
        Url::parse("VESKET://SignIn/any/path?code=first%2Bcode+x&state=s%20t&code=second"
                   "#frag");
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->scheme(), "vesket");
    EXPECT_EQ(callback->host(), "SignIn");
    EXPECT_EQ(callback->port(), -1);
    EXPECT_EQ(callback->path(), "/any/path");
    EXPECT_EQ(callback->fragment(), "frag");
    EXPECT_EQ(callback->queryItems(),
              (Items{{"code", "first+code+x"}, {"state", "s t"}, {"code", "second"}}));
    EXPECT_EQ(callback->queryItemValue("code"), "first+code+x");
    EXPECT_EQ(callback->queryItemValue("Code"), std::nullopt);

    // The brackets of an IPv6 literal belong to the written form: host() drops them and toString()
    // puts them back.
    auto literal = Url::parse("https://user@[::1]:8080/x");
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->host(), "::1");
    EXPECT_EQ(literal->port(), 8080);
    EXPECT_EQ(literal->query(), std::nullopt);
    EXPECT_EQ(literal->toString(), "https://user@[::1]:8080/x");

    // The host decoded without IDN conversion, and as written.
    const struct
    {
        const char* text;
        std::string host;
        std::string encodedHost;
    } hosts[] = {
        {"https://b%C3%BCcher.example/",
         "b\xC3\xBC"
         "cher.example",
         "b%C3%BCcher.example"},
        {"https://Avatars.Example:8443/a.png?s=1", "Avatars.Example", "Avatars.Example"},
        {"https://a%2Fb/x", "a/b", "a%2Fb"},
        {"file:///etc/passwd", "", ""},
        {"vesket:signin", "", ""},
    };
    for (const auto& c : hosts) {
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->encodedHost(), c.encodedHost) << c.text;
    }
    // With no // after the scheme there is no host, and the text before the question mark is the
    // path, without a leading slash.
    auto opaque = Url::parse("vesket:signin?code=c");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasHost());
    EXPECT_EQ(opaque->path(), "signin");

    // Refused here are texts without a scheme, a broken percent form, a port above 65535 and a
    // NUL, which needs the explicit length to get into the string.
    for (const std::string& text : std::vector<std::string>{
             "", "example.com/path", "not a url", "//host/path", "vesket://signin?code=%zz",
             "https://host:99999/", std::string("https://host/\0evil", 17)}) {
        EXPECT_FALSE(Url::parse(text)) << testing::PrintToString(text);
    }
}

TEST(UrlTest, WritesBackWhatItRead)
{
    for (const char* text :
         {"https://api.example", "http://127.0.0.1:8765/feeds/v2/subscriptions.json?a=1&b=%2B",
          "vesket://signin?code=c&state=s", "https://a.example/p%2Fq#top", "mailto:me@a.example"}) {
        auto url = Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->toString(), text);
    }
}

TEST(UrlTest, DecodesQueryItemsAndFormBodies)
{
    // An empty piece between two ampersands is skipped, yet "=v" counts as an item with an empty
    // name, and "flag" as one with an empty value.
    const std::string query = "a=1&&b=two%20words&flag&c=x+y%2Bz&d=%zz&e=%00&=v";
    EXPECT_EQ(Url::decodeQueryItems(query), (Items{{"a", "1"},
                                                   {"b", "two words"},
                                                   {"flag", ""},
                                                   {"c", "x+y+z"},
                                                   {"d", "%zz"}, // broken: kept as sent
                                                   {"e", std::string(1, '\0')},
                                                   {"", "v"}}));
    // The plus has to become a space before percent forms are decoded. In the other order x+y%2Bz
    // would turn into "x y z" and lose the real plus.
    EXPECT_EQ(Url::decodeQueryItems("c=x+y%2Bz", Url::PlusSign::Space), (Items{{"c", "x y+z"}}));
    EXPECT_EQ(Url::decodeQueryItems(""), Items{});
    EXPECT_EQ(Url::decode("caf%C3%A9+au%20lait", Url::PlusSign::Space), "caf\xC3\xA9 au lait");
}

} // namespace
} // namespace vl::platform
