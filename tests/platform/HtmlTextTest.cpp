/*
 * Runs plainTextFromHTML over a table of small documents and compares the whole result, so a stray
 * blank or line break fails as well. Each HtmlCase row becomes a test of its own through the
 * parameterised suite, and a separate test feeds in nesting far deeper than the rows do.
 */
#include "platform/HtmlText.h"

#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

struct HtmlCase
{
    // Used as the end of the generated test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string html;
    std::string text;
};

class PlainTextFromHTMLTest : public ::testing::TestWithParam<HtmlCase>
{
};

TEST_P(PlainTextFromHTMLTest, ConvertsAsAPlainTextImportWould)
{
    EXPECT_EQ(plainTextFromHTML(GetParam().html), GetParam().text);
}

// Block edges and br elements count differently. The edges between two texts give one line break
// however many blocks close and open there, so the nested blockquote case yields "q\nr", while
// each br adds a break of its own, so "a</p><br><p>b" yields an empty line between.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextFromHTMLTest,
    ::testing::Values(
        HtmlCase{"Empty", "", ""},
        HtmlCase{"ParagraphsOnOwnLines", "<p>One</p>\n\n<p>Two</p>", "One\nTwo"},
        HtmlCase{"BreaksEachMakeALine", "a<br>b<br/><br>c", "a\nb\n\nc"},
        HtmlCase{"BreakBetweenBlocksLeavesAnEmptyLine", "<p>a</p><br><p>b</p>", "a\n\nb"},
        HtmlCase{"NestedBlocksGiveOneBreak", "<blockquote><p>q</p></blockquote><div><p>r</p></div>",
                 "q\nr"},
        HtmlCase{"ListItemsAndHeadings", "<h2>Title</h2><ul><li>x</li><li>y</li></ul>tail",
                 "Title\nx\ny\ntail"},
        HtmlCase{"EntitiesDecoded", "Fish &amp; chips &lt;3 &#8364;&#x20AC; &eacute;&quot;",
                 "Fish & chips <3 \u20AC\u20AC \u00E9\""},
        HtmlCase{"NonBreakingSpaceKept", "a&nbsp;b", "a\u00A0b"},
        HtmlCase{"ScriptStyleAndHeadDropped",
                 "<html><head><title>T</title><style>p{color:red}</style></head><body>"
                 "<script>alert('x')</script>Shown<noscript>no</noscript></body></html>",
                 "Shown"},
        HtmlCase{"BlanksCollapseAcrossInlineElements",
                 "  Some\n   spaced\t<b> bold </b>  <i>text</i>  ", "Some spaced bold text"},
        HtmlCase{"InlineElementsJoinWithoutSpace", "Hello<b>World</b>", "HelloWorld"},
        HtmlCase{"PreformattedTextKept", "<pre>line 1\n  indented</pre>after",
                 "line 1\n  indented\nafter"},
        HtmlCase{"TableCellsTabbedRowsOnLines",
                 "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "a\tb\nc"},
        HtmlCase{"CommentsDropped", "x<!-- hidden -->y", "xy"},
        HtmlCase{"UnclosedMarkupRecovered", "<p>open <b>bold", "open bold"},
        HtmlCase{"NonASCIITextPassesThrough", "<p>Gr\u00FC\u00DFe \U0001F600</p>",
                 "Gr\u00FC\u00DFe \U0001F600"}),
    [](const ::testing::TestParamInfo<HtmlCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(PlainTextFromHTMLDepthTest, SurvivesVeryDeepNesting)
{
    // Nothing is closed, so the text sits inside 100,000 open elements.
    std::string html;
    for (int i = 0; i < 50000; ++i) {
        html += "<div><span>";
    }
    html += "deep";
    // Whatever the parser keeps of such a tree, reading it must not exhaust the stack.
    std::string text = plainTextFromHTML(html);
    // A parser may drop content past its own depth limit, so an empty result passes as well as
    // "deep"; four characters leave no room for line breaks from the many div elements.
    EXPECT_LE(text.size(), 4u);
}

} // namespace
} // namespace vl::platform
