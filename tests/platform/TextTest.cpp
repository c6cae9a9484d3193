/*
 * Checks how the text helpers treat Unicode white space, broken UTF-8 and letter case by comparing
 * their results byte for byte with expected strings. The trimming table runs as one parameterised
 * test per row; collapsing and UTF-8 validation loop over local tables, while blankness and
 * lowercasing use single calls. Characters beyond ASCII are spelled as hex escapes, so the
 * expected bytes do not depend on the encoding of the source.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using vl::platform::isBlank;
using vl::platform::lowercase;
using vl::platform::trimmedWhitespaceAndNewlines;
using vl::platform::trimWhitespaceAndNewlines;

struct TrimCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::string input;
    std::string expected;
};

class TrimWhitespaceAndNewlines : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(TrimWhitespaceAndNewlines, TrimsBothEndsOnly)
{
    EXPECT_EQ(trimWhitespaceAndNewlines(GetParam().input), GetParam().expected);
    EXPECT_EQ(trimmedWhitespaceAndNewlines(GetParam().input), GetParam().expected);
}

// Trimming has to judge whole characters: the euro sign E2 82 AC shares E2 with the space E2 80 80
// and must stay. A byte that is not valid UTF-8 ends the trimming, so " FF x 80 " loses just its
// two outer spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimWhitespaceAndNewlines,
    ::testing::Values(
        TrimCase{"Empty", "", ""}, TrimCase{"OnlyAsciiBlanks", " \t\n\v\f\r ", ""},
        TrimCase{"InnerSpaceKept", "  a b\tc \n", "a b\tc"},
        TrimCase{"NextLine", "\xC2\x85x\xC2\x85", "x"},
        TrimCase{"NoBreakSpace", "\xC2\xA0x\xC2\xA0", "x"},
        TrimCase{"OghamSpace", "\xE1\x9A\x80x", "x"},
        TrimCase{"EnQuadAndHairSpace", "\xE2\x80\x80x\xE2\x80\x8A", "x"},
        TrimCase{"LineAndParagraphSeparators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
        TrimCase{"NarrowAndMathSpaces", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
        TrimCase{"IdeographicSpace", "\xE3\x80\x80x\xE3\x80\x80", "x"},
        // Zero width space and the byte order mark are not white space.
        TrimCase{"ZeroWidthSpaceKept", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        TrimCase{"ByteOrderMarkKept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        // The last character is a multi-byte letter sharing its lead byte with U+2000.
        TrimCase{"MultiByteLetterAtEndKept", " \xE2\x82\xAC ", "\xE2\x82\xAC"},
        TrimCase{"FourByteCharacterKept", "\xE3\x80\x80\xF0\x9F\x8E\xA7", "\xF0\x9F\x8E\xA7"},
        TrimCase{"InvalidBytesStopTrimming", " \xFF x \x80 ", "\xFF x \x80"},
        TrimCase{"OverlongSpaceIsNotSpace", "\xC0\xA0x", "\xC0\xA0x"},
        TrimCase{"TruncatedSequenceAtEndKept", "x \xE2\x80", "x \xE2\x80"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Text, CollapsesRunsOfWhitespaceToOneSpaceAndDropsThemAtTheEnds)
{
    // A hex escape swallows the hex digits after it, so literals are split before letters such as
    // a and b. In the third row U+00A0 vanishes at the front, U+2028 with CR LF becomes one space,
    // U+3000 with its neighbour another, and U+0085 vanishes at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\n\v\f\r ", ""},
        {"\xC2\xA0"
         "a\xE2\x80\xA8\r\nb\xE3\x80\x80 c\xC2\x85",
         "a b c"},
        {"caf\xC3\xA9  \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xE2\x80\x8B"
         "b",
         "a\xE2\x80\x8B"
         "b"}, // zero width space is no white space
        {" \xFF  \xC0\xA0 x\xE2\x80", "\xFF \xC0\xA0 x\xE2\x80"}, // broken bytes are text
        // Other controls, a NUL among them, are no white space.
        {std::string("a\x1C\x1F\x7F \0b", 7), std::string("a\x1C\x1F\x7F \0b", 7)},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(vl::platform::collapsingWhitespaceAndNewlines(input), expected)
            << testing::PrintToString(input);
    }
}

TEST(Text, BlankMeansEmptyAfterTrimming)
{
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \n\xE3\x80\x80"));
    EXPECT_FALSE(isBlank(" . "));
}

TEST(Text, LowercaseHandlesAsciiAndUnicode)
{
    EXPECT_EQ(lowercase("HTTPS://Example.COM/Episode.MP3"), "https://example.com/episode.mp3");
    EXPECT_EQ(lowercase("\xC3\x84PFEL \xC3\x89T\xC3\x89"), "\xC3\xA4pfel \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(lowercase(""), "");
}

TEST(Text, LowercaseOfInvalidUtf8LowersAsciiAndKeepsOtherBytes)
{
    EXPECT_EQ(lowercase("AB\xFF"
                        "C"),
              "ab\xFF"
              "c");
    // The length 3 carries the NUL into the string; built from the bare literal it would end after
    // the A.
    EXPECT_EQ(lowercase(std::string("A\0B", 3)), std::string("a\0b", 3));
}

} // namespace

TEST(Text, ValidUTF8AcceptsWellFormedTextOnly)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    // Two rejected rows sit right at a limit: ED A0 80 would be U+D800, the first surrogate, and
    // F4 90 80 80 would be U+110000, one past the last code point.
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {std::string("nul\0inside", 10), true},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true}, // ä € 😀
        {"\xC3", false},                                // cut off
        {"\xC0\xAF", false},                            // overlong "/"
        {"\xED\xA0\x80", false},                        // surrogate
        {"\xF4\x90\x80\x80", false},                    // past U+10FFFF
        {"\xFF", false},
        {"\xE2\x82", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::platform::isValidUTF8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}
