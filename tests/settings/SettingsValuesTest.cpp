/*
 * Checks the functions that turn stored settings text into values the settings window can use. The
 * tests run tables of inputs against expected results, with much of the weight on what unusable
 * input falls back to: a default background, font, size, day or colour. Several inputs share one
 * assertion, so the input is printed when an expectation fails.
 */
#include "settings/SettingsValues.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::settings {
namespace {

using nlohmann::json;

TEST(SettingsValuesTest, BackgroundFollowsTheAppearanceOnlyWhenNothingIsStored)
{
    struct Case
    {
        std::optional<json> stored;
        bool dark;
        const char* expected;
    };
    // A missing value and a stored null both count as nothing stored, so only those two follow
    // dark. Accepted colours come back trimmed and in lower case.
    const Case cases[] = {
        {std::nullopt, true, "#000000"},
        {std::nullopt, false, "#ffffff"},
        {json(nullptr), true, "#000000"},
        {json("#F1F2F4"), true, "#f1f2f4"},
        {json("  #e5dcc8\n"), false, "#e5dcc8"},
        // A valid colour outside the swatches, blank and non-text values all give white,
        // also in dark appearance.
        {json("#123456"), true, "#ffffff"},
        {json("   "), true, "#ffffff"},
        {json(42), true, "#ffffff"},
        {json("1c2435"), false, "#ffffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectedBackgroundColorHex(c.stored, c.dark), c.expected)
            << (c.stored ? c.stored->dump() : "missing") << " dark=" << c.dark;
    }
}

TEST(SettingsValuesTest, FontAndSizeMatchExactlyAfterTrimming)
{
    struct Case
    {
        std::string stored;
        const char* font;
        const char* size;
    };
    // One stored text goes to both functions, so a valid size is an unknown font: "Huge" keeps its
    // size and gives San Francisco.
    const Case cases[] = {
        {"", "San Francisco", "Medium"},
        {" Avenir Next ", "Avenir Next", "Medium"},
        {"avenir next", "San Francisco", "Medium"},
        {"Huge", "San Francisco", "Huge"},
        {"huge", "San Francisco", "Medium"},
        {"Comic Sans", "San Francisco", "Medium"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectedFontName(c.stored), c.font) << c.stored;
        EXPECT_EQ(selectedSizeName(c.stored), c.size) << c.stored;
    }
}

TEST(SettingsValuesTest, LookbackDayIsAListedNameOrTheBlankOrMondayDefault)
{
    struct Case
    {
        std::string text;
        const char* blankAllowed;
        const char* blankRefused;
    };
    // The flag decides only what unrecognised text becomes, empty or Monday. A short form such as
    // "Mon" is not recognised.
    const Case cases[] = {
        {"friday", "Friday", "Friday"},
        {" SUNDAY\t", "Sunday", "Sunday"},
        {"", "", "Monday"},
        {"Funday", "", "Monday"},
        {"Mon", "", "Monday"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedLookbackDayOfWeek(c.text, true), c.blankAllowed) << c.text;
        EXPECT_EQ(normalizedLookbackDayOfWeek(c.text, false), c.blankRefused) << c.text;
    }
}

TEST(SettingsValuesTest, SwatchColourReadsSixDigitsElseWhite)
{
    // Each pair of hex digits is divided by 255: 1C is 1 * 16 + 12 = 28, 24 is 36 and 35 is 53.
    // The leading hash may be left out.
    EXPECT_EQ(colorFromHexString(" #1C2435 "), (SwatchColor{28 / 255.0, 36 / 255.0, 53 / 255.0}));
    EXPECT_EQ(colorFromHexString("000000"), (SwatchColor{0, 0, 0}));
    // Too few digits, too many, a second hash, letters beyond f, and empty text.
    for (const char* bad : {"#12345", "#1234567", "##000000", "#gg0000", ""}) {
        EXPECT_EQ(colorFromHexString(bad), SwatchColor{}) << bad;
    }
}

} // namespace
} // namespace vl::settings
