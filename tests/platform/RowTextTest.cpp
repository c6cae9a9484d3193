/*
 * Checks how text for list rows is cut, repaired and stripped of direction controls. The capping
 * functions limit characters and marks per letter, rowDisplayText also removes direction controls,
 * and isolatedDisplayText further wraps the result for use inside a sentence. Expected strings are
 * written as code points, so invisible characters can be seen in the source.
 */
#include "platform/RowText.h"

#include <glib.h>

#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

size_t characters(const std::string& text)
{
    // Counts code points, not bytes, so a letter and its combining mark count as two.
    return static_cast<size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

std::string repeated(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// A combining mark: it attaches to the letter before it and adds a character of its own to the
// count.
const std::string kAcute = "\u0301";
const std::string kRightToLeftOverride = "\u202E";

TEST(RowTextTest, CapsCharactersAndMarksAtClusterBoundaries)
{
    // For "abce" plus an accent and a limit of 4, the cut would fall between e and its accent, so
    // e goes too and "abc" is left. In "abe" plus an accent and "cd", the fourth character is the
    // accent itself, so the cluster is complete and stays.
    const struct
    {
        const char* name;
        std::string text;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"short text stays", "Caf\u00e9 au lait", 300, "Caf\u00e9 au lait"},
        {"counted in characters, not bytes", repeated("\u00e9", 10), 4, repeated("\u00e9", 4)},
        {"a cut before marks takes their letter with it", "abce" + kAcute, 4, "abc"},
        {"a cut after a whole cluster keeps it", "abe" + kAcute + "cd", 4, "abe" + kAcute},
        {"marks beyond the limit per letter are dropped", "x" + repeated(kAcute, 50) + "y", 300,
         "x" + repeated(kAcute, kMarksPerCharacterLimit) + "y"},
        {"marks alone", repeated(kAcute, 10000), 300, repeated(kAcute, kMarksPerCharacterLimit)},
        {"one cluster longer than the limit is cut where the limit falls",
         "e" + repeated(kAcute, 8), 3, "e" + kAcute + kAcute},
        {"joined emoji stay whole", "ab\U0001F469\u200D\U0001F4BB", 4, "ab"},
        {"invalid bytes are repaired", "ok\xff", 300, "ok\uFFFD"},
        {"plain text past a word is cut at the limit", repeated("abcdefgh", 5), 13,
         "abcdefghabcde"},
        {"a byte past plain words is still repaired", repeated("a", 16) + "x\xff", 300,
         repeated("a", 16) + "x\uFFFD"},
        {"a mark after plain words still counts", repeated("a", 16) + "e" + kAcute + "z", 17,
         repeated("a", 16)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cappedText(c.text, c.limit), c.expected) << c.name;
        // The buffer starts with other text so that a version which appends, or leaves a tail
        // behind, would fail.
        std::string into = "what the buffer held before";
        assignCappedText(into, c.text, c.limit);
        EXPECT_EQ(into, c.expected) << c.name;
    }
}

TEST(RowTextTest, HostileTextsComeOutSmall)
{
    const std::string noSpaces = repeated("W", 10000);
    EXPECT_EQ(characters(rowDisplayText(noSpaces, kTitleCharacterLimit)), kTitleCharacterLimit);
    const std::string manyWords = repeated("word ", 200000);
    EXPECT_EQ(characters(rowDisplayText(manyWords, kTitleCharacterLimit)), kTitleCharacterLimit);
    const std::string longSummary = repeated("s", 1000000);
    // The text is plain ASCII, where one character is one byte, so size can stand in for the
    // character count.
    EXPECT_EQ(rowDisplayText(longSummary, kSummaryCharacterLimit).size(), kSummaryCharacterLimit);
}

TEST(RowTextTest, DisplayTextDropsDirectionControlsOnly)
{
    // "Bank" followed by an override that would show "gpj.exe" as "exe.jpg".
    const std::string spoofed = "Bank " + kRightToLeftOverride + "gpj.exe";
    EXPECT_EQ(rowDisplayText(spoofed, 300), "Bank gpj.exe");
    EXPECT_EQ(cappedText(spoofed, 300), spoofed);
    // Embeddings, overrides and isolates go; marks and right-to-left letters stay.
    EXPECT_EQ(rowDisplayText("\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069", 300),
              "abcdefg");
    EXPECT_EQ(rowDisplayText("\u05E9\u05DC\u05D5\u05DD\u200F!", 300),
              "\u05E9\u05DC\u05D5\u05DD\u200F!");
    // Controls do not count towards the limit.
    EXPECT_EQ(rowDisplayText(repeated(kRightToLeftOverride, 10) + "abc", 3), "abc");
}

TEST(RowTextTest, TextAmongOtherTextIsIsolatedFromIt)
{
    // A right-to-left title would otherwise carry the question mark after it to its far side;
    // its own controls go as they do in a row, and the isolate is the text's own.
    const std::string feed = kRightToLeftOverride + "\u05E9\u05DC\u05D5\u05DD\u202C";
    EXPECT_EQ("unsubscribe from " + isolatedDisplayText(feed, 300) + "?",
              "unsubscribe from \u2068\u05E9\u05DC\u05D5\u05DD\u2069?");
    // The text brings its own closing isolate. Left in, it would end the wrapping early and let
    // the bracket escape, so it is removed before the pair is added.
    EXPECT_EQ(isolatedDisplayText("Daily\u2069 (", 300), "\u2068Daily (\u2069");
    EXPECT_EQ(isolatedDisplayText("", 300), "");
    // Text made only of controls becomes empty, and an empty text gets no isolate pair around it.
    EXPECT_EQ(isolatedDisplayText(kRightToLeftOverride, 300), "");
}

} // namespace
} // namespace vl::platform
