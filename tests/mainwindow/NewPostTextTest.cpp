/*
 * Table tests for the Markdown a new post starts with. The first covers the whole prefill, a link
 * to the entry followed by the selected text as a quote, and the second covers the quoting step
 * alone, where line ends are normalised.
 */
#include "mainwindow/NewPostText.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {
namespace {

VLEntryPtr entry(std::string title, std::string subscriptionTitle, std::string url)
{
    auto made = std::make_shared<VLEntry>();
    made->title = std::move(title);
    made->subscriptionTitle = std::move(subscriptionTitle);
    made->url = std::move(url);
    return made;
}

TEST(NewPostTextTest, PrefillLinksTheEntryAndQuotesTheSelection)
{
    // The padding around title and address is there to be trimmed, while the brackets and
    // parentheses inside them must come through without escaping.
    const auto post = entry(" A [post] ", "Feed", " https://x.example/p?a=(1) ");
    struct Case
    {
        const char* name;
        VLEntryPtr item;
        std::optional<std::string> selection;
        // Decides what a missing selection gives: true yields the link, its colon and a blank
        // line, false yields an empty string. Without an address the result is empty either way.
        bool linkOnly;
        std::string expected;
    };
    // In the last case the selection ends in a line end, yet the quote has three lines and no
    // fourth empty one: the prefill drops that ending before quoting, whereas
    // blockquoteMarkdownFromText on its own keeps it, as "end\n" shows below.
    const std::vector<Case> cases = {
        {"no entry", nullptr, "words", true, ""},
        {"title and address go in untouched", post, "Some words", false,
         "[A [post]](https://x.example/p?a=(1)):\n\n> Some words"},
        {"a blank title takes the feed's", entry(" \n", " Feed ", "https://x.example/1"), "w",
         false, "[Feed](https://x.example/1):\n\n> w"},
        {"both blank leave the brackets empty", entry("", "", "https://x.example/1"), "w", false,
         "[](https://x.example/1):\n\n> w"},
        {"no address gives nothing even with a selection", entry("T", "F", "  "), "w", true, ""},
        {"no selection, link only", post, std::nullopt, true,
         "[A [post]](https://x.example/p?a=(1)):\n\n"},
        {"no selection", post, std::nullopt, false, ""},
        {"blank selection counts as none", post, " \r\n ", false, ""},
        {"three lines, the middle one empty", entry("T", "", "u:1"), "one\r\n\r\nthree\n", false,
         "[T](u:1):\n\n> one\n> \n> three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdownTextForNewPost(c.item, c.selection, c.linkOnly), c.expected);
    }
}

TEST(NewPostTextTest, QuoteMakesEveryLineEndLF)
{
    // A CR directly before an LF counts with it as one line end, and a CR alone counts as one too.
    // So "\r\r\n" holds two ends and gives three empty quoted lines. Empty text stays empty and
    // gets no marker.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"one", "> one"},
        {"a\r\nb\rc\nd", "> a\n> b\n> c\n> d"},
        {"\r\r\n", "> \n> \n> "},
        {"end\n", "> end\n> "},
    };
    for (const auto& [text, quote] : cases) {
        EXPECT_EQ(blockquoteMarkdownFromText(text), quote) << text;
    }
}

} // namespace
} // namespace vl::mainwindow
