/*
 * Checks the panel's rules as plain functions, with no controller, client or window. Most tests
 * run a table of inputs with expected results and print the input on failure, so a new rule
 * usually means a new row. The rules cover matching a search, reducing links to site hosts,
 * quoting text as Markdown, recognising the delete shortcut and choosing which links may go to a
 * browser.
 */
#include "highlights/HighlightsRules.h"

#include <gdk/gdk.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vl::highlights {
namespace {

// Sets the three fields a search looks at; the entry is the same throughout because matching does
// not depend on it.
VLHighlight record(const std::string& text, const std::string& title, const std::string& url)
{
    VLHighlight made;
    made.entryID = 1;
    made.selectionText = text;
    made.postTitle = title;
    made.postURL = url;
    return made;
}

// The search takes its rows as a shared, constant list, so a plain vector is moved into one.
HighlightRows::List shared(std::vector<VLHighlight> highlights)
{
    return std::make_shared<const std::vector<VLHighlight>>(std::move(highlights));
}

TEST(HighlightsRulesTest, MatchesTextTitleOrLinkIgnoringCaseAndAccents)
{
    struct Case
    {
        VLHighlight highlight;
        std::string query;
        bool matches;
    };
    // The query is trimmed at its ends, so "  title \n" finds "title", and a query of white space
    // alone finds nothing, even in a text of spaces. White space inside it counts exactly: two
    // spaces do not match one. Composed and decomposed accents are both dropped.
    const Case cases[] = {
        {record("", "Café society", ""), "cafe", true},
        {record("CAFÉ", "", ""), "café", true},
        {record("naïve résumé", "", ""), "NAIVE RESUME", true},
        {record("", "", "https://straße.example/Ü"), "u", true},
        {record("Straße", "", ""), "STRASSE", true}, // full case folding
        {record("text", "title", "https://x.example/path"), "PATH", true},
        {record("text", "title", "https://x.example/path"), "  title \n", true},
        {record("  ", " ", " "), " ", false},
        {record("text", "", ""), "   ", false},
        {record("before after", "", ""), "before  after", false}, // a plain substring
        {record("\xC3\xA9t\xC3\xA9", "", ""), "ete", true},       // composed
        {record("e\xCC\x81t\xC3\xA9", "", ""), "ete", true},      // decomposed
    };
    for (const auto& c : cases) {
        // The list holds one highlight, so the result's size is simply match or no match.
        const auto found = highlightsMatchingQuery(shared({c.highlight}), c.query);
        EXPECT_EQ(found.size(), c.matches ? 1u : 0u)
            << c.highlight.selectionText << " | " << c.highlight.postTitle << " | " << c.query;
    }
    // The highlights of one post match by its title or link each time it comes, and the
    // others by their own text.
    const std::vector<VLHighlight> posts = {
        record("a", "Post One", "https://one.example/"),
        record("b", "Post Two", "https://two.example/"),
        record("c", "Post One", "https://one.example/"),
        record("one", "Post Two", "https://two.example/"),
        record("d", "", "https://one.example/"),
    };
    std::vector<std::string> texts;
    for (const auto& highlight : highlightsMatchingQuery(shared(posts), "ONE")) {
        texts.push_back(highlight.selectionText);
    }
    // "a" and "c" match by title and link, and "d" by its link alone since its title is empty.
    // "one" belongs to Post Two and matches by its own text, while its neighbour "b" from the same
    // post does not: a post that fails must not rule out its highlights.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "c", "one", "d"}));
    // Order kept, no limit.
    std::vector<VLHighlight> many;
    // Sixty matches, all expected back because no limit is passed.
    for (int i = 0; i < 60; ++i) {
        many.push_back(record("item " + std::to_string(i), "", ""));
    }
    const auto found = highlightsMatchingQuery(shared(many), "ITEM");
    ASSERT_EQ(found.size(), 60u);
    EXPECT_EQ(found.front().selectionText, "item 0");
    EXPECT_EQ(found.back().selectionText, "item 59");
    // With a limit, the first matches: the newest, as the store keeps them.
    many.insert(many.begin(), record("other", "", ""));
    // The limit counts matches, not rows looked at. The list now starts with "other", so the 25
    // results are item 0 to item 24, taken from the first 26 rows.
    const auto first = highlightsMatchingQuery(shared(many), "item", 25);
    ASSERT_EQ(first.size(), 25u);
    EXPECT_EQ(first.front().selectionText, "item 0");
    EXPECT_EQ(first.back().selectionText, "item 24");
}

TEST(HighlightsRulesTest, HostsAreNormalisedAndStackedOncePerSite)
{
    struct Case
    {
        std::string input;
        std::string host;
    };
    const Case cases[] = {
        {"https://WWW.Example.COM./post", "example.com"},
        {"example.com/path", "example.com"},
        {"http://www.www.example.com", "www.example.com"},
        {"", ""},
        {"https://blog.example.org:8443/x?y#z", "blog.example.org"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedHostFromURLString(c.input), c.host) << c.input;
    }
    EXPECT_EQ(normalizedHostString(" WWW.Site.Example. "), "site.example");
    EXPECT_EQ(normalizedHostString(""), "");

    const std::vector<VLHighlight> listed = {
        record("", "", "https://a.example/1"),
        record("", "", ""),
        record("", "", "https://WWW.A.example./2"),
        record("", "", "https://b.example/"),
        record("", "", "c.example/x"),
        record("", "", "https://d.example/"),
    };
    EXPECT_EQ(allPostsAvatarHosts(listed),
              (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    EXPECT_TRUE(allPostsAvatarHosts(std::vector<VLHighlight>{record("x", "", "")}).empty());
}

TEST(HighlightsRulesTest, QuotesEveryLineOfTheText)
{
    struct Case
    {
        std::string text;
        std::string quote;
    };
    // "\r\n" is one line break, not two, and a lone "\r" is one as well. A closing break leaves an
    // empty last line, which is quoted too, so "line\n" gives two quoted lines. Spaces in the text
    // are kept, and empty text gives no quote at all.
    const Case cases[] = {
        {"a\r\nb\rc", "> a\n> b\n> c"},
        {"line\n", "> line\n> "},
        {"one\n\ntwo", "> one\n> \n> two"},
        {"  spaced  ", ">   spaced  "},
        {"\r\n", "> \n> "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blockquoteMarkdownFromText(c.text), c.quote) << testing::PrintToString(c.text);
    }
}

TEST(HighlightsRulesTest, TheNewPostTextLinksThePostAboveTheQuote)
{
    struct Case
    {
        std::string title;
        std::string link;
        std::string text;
        std::string markdown;
    };
    // Title, link and text are all needed; if one is empty, the result is empty rather than a
    // broken link. Brackets and parentheses go into the Markdown as they are.
    const Case cases[] = {
        {"T", "L", "x", "[T](L):\n\n> x"},
        {"A [b]", "https://e.example/(1)", "q\nr", "[A [b]](https://e.example/(1)):\n\n> q\n> r"},
        {"", "L", "x", ""},
        {"T", "", "x", ""},
        {"T", "L", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markdownTextForNewPost(c.title, c.link, c.text), c.markdown)
            << c.title << " | " << c.link << " | " << c.text;
    }
}

TEST(HighlightsRulesTest, OnlyCtrlAloneWithADeleteKeyIsTheShortcut)
{
    struct Case
    {
        unsigned keyval;
        unsigned state;
        bool shortcut;
    };
    // Lock keys and held mouse buttons also set bits in the state and must not spoil the shortcut,
    // so Ctrl with Caps Lock still counts. Shift, Alt and Super do spoil it, and Ctrl with an
    // ordinary letter is no delete.
    const Case cases[] = {
        {GDK_KEY_Delete, GDK_CONTROL_MASK, true},
        {GDK_KEY_BackSpace, GDK_CONTROL_MASK, true},
        {GDK_KEY_KP_Delete, GDK_CONTROL_MASK, true},
        {GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},
        {GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_BUTTON1_MASK, true},
        {GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
        {GDK_KEY_Delete, GDK_ALT_MASK, false},
        {GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_SUPER_MASK, false},
        {GDK_KEY_Delete, 0, false},
        {GDK_KEY_d, GDK_CONTROL_MASK, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDeleteShortcut(c.keyval, c.state), c.shortcut) << c.keyval << " " << c.state;
    }
}

TEST(HighlightsRulesTest, OnlyWebLinksGoToTheBrowser)
{
    EXPECT_TRUE(isBrowserLink("https://e.example/p"));
    // Spaces around the link and the case of its scheme make no difference.
    EXPECT_TRUE(isBrowserLink(" HTTP://e.example/ "));
    // Other schemes are refused, and so are an empty link and one without a scheme: "e.example/p"
    // has a host by the rule above, but it is not opened.
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "ostrel://post",
                                "e.example/p", "", "data:text/html,x"}) {
        EXPECT_FALSE(isBrowserLink(refused)) << refused;
    }
}

} // namespace
} // namespace vl::highlights
