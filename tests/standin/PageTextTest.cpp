/*
 * Checks the text taken from a page's HTML and the offsets of a seed selection, both counted in
 * UTF-16 code units while the strings themselves are UTF-8.
 */
#include "standin/PageText.h"

#include <gtest/gtest.h>
#include <string>

namespace vl::standin {
namespace {

TEST(PageTextTest, CountsThePagesTextInUtf16Units)
{
    EXPECT_EQ(pageText("<p>Fog &amp; rain.</p><script>x()</script><p>Low 3 \u00b0C</p>"),
              "Fog & rain.Low 3 \u00b0C");
    EXPECT_EQ(utf16Length("abc"), 3);
    EXPECT_EQ(utf16Length("3 \u00b0C"), 4);  // two bytes, one unit
    EXPECT_EQ(utf16Length("\u2014"), 1);     // three bytes, one unit
    EXPECT_EQ(utf16Length("\U0001F600"), 2); // four bytes, a surrogate pair
    // 0xFF never occurs in UTF-8 and adds no unit: "ab" plus that byte counts 2.
    EXPECT_EQ(utf16Length(std::string("ab\xff", 3)), 2);
}

TEST(PageTextTest, SeedSelectionsCoverTheirTextInTheClientsUnits)
{
    struct Case
    {
        const char* name;
        std::string html;
        int64_t maxUnits;
        std::string text;
        int64_t start;
        int64_t end;
    };
    // Where the limit falls inside a word, the cut goes back to the last space: 10 units of "one
    // two three" are "one two th", which leaves "one two" and end 7. A character worth two units
    // is dropped whole when one is left, as with "ab" and a limit of 3. Offsets count from the
    // start of the page's text, so a skipped blank makes `start` 1.
    const Case cases[] = {
        {"plain", "<p>Short and plain.</p>", 48, "Short and plain.", 0, 16},
        {"entities and non-ASCII", "<p>Fog &amp; rain. Low 3 \u00b0C, high 9 \u00b0C.</p>", 48,
         "Fog & rain. Low 3 \u00b0C, high 9 \u00b0C.", 0, 32},
        {"cut at a space", "<p>one two three</p>", 10, "one two", 0, 7},
        {"cut never splits a character", "<p>\u00e9\u00e9\u00e9\u00e9</p>", 3, "\u00e9\u00e9\u00e9",
         0, 3},
        {"surrogate pair at the limit", "<p>ab\U0001F600</p>", 3, "ab", 0, 2},
        {"leading blanks are skipped, not lost", "<p> \u2014 dash</p>", 48, "\u2014 dash", 1, 7},
        {"no text", "<p><img src=\"x.png\"></p>", 48, "", 0, 0},
    };
    for (const auto& c : cases) {
        const SeedSelection selection = seedSelection(c.html, c.maxUnits);
        EXPECT_EQ(selection.text, c.text) << c.name;
        EXPECT_EQ(selection.start, c.start) << c.name;
        EXPECT_EQ(selection.end, c.end) << c.name;
    }
}

} // namespace
} // namespace vl::standin
