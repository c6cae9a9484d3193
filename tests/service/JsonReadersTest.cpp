/*
 * Pins down how loosely typed JSON values become integers, flags, texts, dates and dictionaries
 * without failing on a wrong type. Most tests are tables: a row holds a JSON value and the
 * expected result, and the loop prints the value or the row's name when a row fails. The readers
 * fall back to a neutral result such as 0, an empty text, an empty object or no date, and the flag
 * reader to a default its caller picks. The tests named Timeline repeat some rules with their own
 * rows and add the stricter flag rule, the dictionary reader and the member lookup.
 */
#include "service/JsonReaders.h"

#include "platform/Date.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace vl::service::lenient {
namespace {

using nlohmann::json;

TEST(JsonReadersTest, IntegerValue)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case
    {
        json value;
        int64_t expected;
    };
    // Fractions are cut toward zero, so 42.9 gives 42 and -3.7 gives -3, and numbers outside the
    // 64-bit range stop at its nearest end. In a text, leading white space and one sign are
    // accepted and reading ends at the first character that is no digit: "  17abc" gives 17, but
    // "- 3" gives 0 because a blank follows the sign. The text "-9223372036854775808" is exactly
    // the minimum and must not overflow on its way there.
    const Case cases[] = {
        {42, 42},
        {-7, -7},
        {42.9, 42},
        {-3.7, -3},
        {true, 1},
        {false, 0},
        {1e300, kMax},
        {-1e300, kMin},
        {json(std::numeric_limits<uint64_t>::max()), kMax},
        {"  17abc", 17},
        {"\n\t 8", 8},
        {"-12", -12},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"-9223372036854775808", kMin},
        {json::array({1}), 0},
        {json::object(), 0},
        {json(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integerValue(c.value), c.expected) << c.value.dump();
    }
}

TEST(JsonReadersTest, BoolValueTrimmedWithDefault)
{
    struct Case
    {
        json value;
        bool defaultValue;
        bool expected;
    };
    // Texts are trimmed and compared without regard to case, and numbers count as true unless they
    // are zero, so 0.5 is true. A text that is no known word gives the default, which is why
    // "maybe" appears with both defaults. An empty text and null also leave a default of true
    // standing.
    const Case cases[] = {
        {" YES\n", false, true},  {"True", false, true},
        {"1", false, true},       {"no", true, false},
        {" FALSE ", true, false}, {"0", true, false},
        {"maybe", true, true},    {"maybe", false, false},
        {"", true, true},         {0, true, false},
        {2, false, true},         {0.5, false, true},
        {true, false, true},      {false, true, false},
        {json(), true, true},     {json::array(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boolValue(c.value, c.defaultValue), c.expected)
            << c.value.dump() << " default " << c.defaultValue;
    }
}

TEST(JsonReadersTest, StringReaders)
{
    struct Case
    {
        json value;
        std::string plain;
        std::string orNumber;
    };
    // The plain reader answers for texts alone and keeps their blanks. The other one also writes
    // numbers, dropping an empty fraction (3.0 becomes "3"), and writes flags as "1" and "0".
    // Null, arrays and objects are empty for both.
    const Case cases[] = {
        {" text ", " text ", " text "},
        {42, "", "42"},
        {-7, "", "-7"},
        {1.5, "", "1.5"},
        {3.0, "", "3"},
        {true, "", "1"},
        {false, "", "0"},
        {json(), "", ""},
        {json::array({"a"}), "", ""},
        {json::object({{"a", "b"}}), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringValue(c.value), c.plain) << c.value.dump();
        EXPECT_EQ(stringValueOrNumber(c.value), c.orNumber) << c.value.dump();
    }
}

TEST(JsonReadersTest, DatesReadWithAndWithoutFractionalSeconds)
{
    const auto whole = dateFromISO8601String("2026-12-15T06:08:25Z");
    ASSERT_TRUE(whole);
    EXPECT_DOUBLE_EQ(platform::secondsSince1970(*whole), 1797314905.0);

    const auto fractional = dateFromISO8601String("2026-12-15T06:08:25.500Z");
    ASSERT_TRUE(fractional);
    // Half a second is exact in a double, so the comparison loses nothing.
    EXPECT_DOUBLE_EQ(platform::secondsSince1970(*fractional), 1797314905.5);

    // 07:08:25 one hour ahead of UTC is 06:08:25 UTC, the same instant as above.
    const auto offset = dateFromISO8601String("2026-12-15T07:08:25+01:00");
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, *whole);

    // The last text has a full date and time but no zone, so it names no definite instant and is
    // refused.
    for (const char* text : {"", "2026-12-15", "yesterday", "2026-12-15T06:08:25"}) {
        EXPECT_FALSE(dateFromISO8601String(text)) << text;
    }
}

TEST(JsonReadersTest, DateValueFromEntryUsesTheFirstKeyWithText)
{
    const std::string valid = "2026-12-15T06:08:25Z";
    // Parsed once by the reader tested above, so the rows below are about which key is chosen.
    const auto expected = dateFromISO8601String(valid);
    struct Case
    {
        json entry;
        OptionalDate expected;
    };
    // date_published is looked at before published and date. An empty text or a number under a key
    // is passed over, as in the row with 1797314905, and the search goes on. An entry that is no
    // object has no date.
    const Case cases[] = {
        {{{"date_published", valid}}, expected},
        {{{"published", valid}}, expected},
        {{{"date", valid}}, expected},
        // A text that is no date still decides: the later keys are not tried.
        {{{"date_published", "soon"}, {"published", valid}}, std::nullopt},
        {{{"date_published", ""}, {"published", valid}}, expected},
        {{{"date_published", 1797314905}, {"date", valid}}, expected},
        {json::object(), std::nullopt},
        {json::array({valid}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateValueFromEntry(c.entry), c.expected) << c.entry.dump();
    }
}

// What the timeline reads with: the flag rule without trimming or default, the dictionary
// reader and the member lookup.
constexpr int64_t kTimelineMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kTimelineMin = std::numeric_limits<int64_t>::min();

TEST(JsonReadersTest, TimelineFlagReaderAcceptsOnlyNonZeroNumbersAndThreeWordsWithoutTrimming)
{
    const struct
    {
        json value;
        bool expected;
    } cases[] = {
        {1, true},
        {0, false},
        {2.5, true},
        {0.0, false},
        {true, true},
        {false, false},
        {"TRUE", true},
        {"Yes", true},
        {"1", true},
        {" yes", false},
        {"true ", false},
        {"0", false},
        {"no", false},
        {"y", false},
        {"", false},
        {nullptr, false},
        {json::array({1}), false},
        {json::object({{"a", 1}}), false},
    };
    for (const auto& c : cases) {
        // ExactTrueWords accepts "true", "yes" and "1" in any case, but the whole text must match:
        // " yes" is false here, while the default rule above trims " YES\n" and finds it true.
        EXPECT_EQ(boolValue(c.value, false, FlagText::ExactTrueWords), c.expected)
            << c.value.dump();
    }
}

TEST(JsonReadersTest, TimelineIntegerReaderTakesNumbersAndLeadingDigitsOfTexts)
{
    // 18446744073709551615 is the largest unsigned 64-bit value, beyond what the signed result can
    // hold, so it stops at the maximum instead of wrapping to -1.
    const struct
    {
        json value;
        int64_t expected;
    } cases[] = {
        {42, 42},
        {-3, -3},
        {3.9, 3},
        {true, 1},
        {json(18446744073709551615ull), kTimelineMax},
        {"42abc", 42},
        {"  -7", -7},
        {"\n+5", 5},
        {"abc12", 0},
        {"- 4", 0},
        {"99999999999999999999", kTimelineMax},
        {"-99999999999999999999", kTimelineMin},
        {"-9223372036854775808", kTimelineMin},
        {nullptr, 0},
        {json::array({7}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integerValue(c.value), c.expected) << c.value.dump();
    }
}

TEST(JsonReadersTest, TimelineTextReadersKeepTextsAsTheyAreAndWriteNumbersInDecimal)
{
    EXPECT_EQ(stringValue(json("  padded\n")), "  padded\n");
    EXPECT_EQ(stringValue(json(5)), "");
    EXPECT_EQ(stringValue(json()), "");

    // 987.0 is written without its fraction, just like the integer 987, so an id sent in either
    // form gives the same text.
    const struct
    {
        json value;
        const char* expected;
    } cases[] = {
        {"x ", "x "}, {987, "987"},  {-4, "-4"},           {987.0, "987"},
        {1.5, "1.5"}, {nullptr, ""}, {json::object(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringValueOrNumber(c.value), c.expected) << c.value.dump();
    }
}

TEST(JsonReadersTest, TimelineDictionaryReaderGivesAnEmptyObjectForAnythingElse)
{
    const json object = {{"username", "ana"}};
    EXPECT_EQ(dictionaryValue(object), object);
    // The fallback is an empty object and not null; the two do not compare equal in
    // nlohmann::json.
    EXPECT_EQ(dictionaryValue(json::array({1})), json::object());
    EXPECT_EQ(dictionaryValue(json()), json::object());
}

TEST(JsonReadersTest, TimelineMemberLookupTellsAPresentNullFromAMissingKey)
{
    const json entry = {{"is_read", nullptr}};
    EXPECT_TRUE(hasMember(entry, "is_read"));
    // Keys have to match in full: "read" is not found although "is_read" ends with it.
    EXPECT_FALSE(hasMember(entry, "read"));
    EXPECT_TRUE(valueForKey(entry, "is_read").is_null());
    // Asking a value that is no object is allowed and finds nothing.
    EXPECT_FALSE(hasMember(json::array(), "is_read"));
}

// Builds an expected instant from calendar parts, without the parser under test. The time parts
// are added as plain durations and not checked for range, so hour 24 would give midnight of the
// next day.
Date utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
         int milliseconds = 0)
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) +
           seconds(second) + std::chrono::milliseconds(milliseconds);
}

TEST(JsonReadersTest, TimelineFirstNonEmptyDateTextDecidesAlone)
{
    const Date expected = utc(2026, 3, 4, 5, 6, 7);
    // A single blank counts as text: it is chosen, fails to parse and hides the valid date under
    // the later key. In the offset row, 07:06:07.250 two hours ahead of UTC becomes 05:06:07.250
    // UTC, with the milliseconds kept.
    const struct
    {
        const char* name;
        json entry;
        OptionalDate date;
    } cases[] = {
        {"published", {{"date_published", "2026-03-04T05:06:07Z"}}, expected},
        {"fallsThroughEmptyText",
         {{"date_published", ""}, {"published", "2026-03-04T05:06:07Z"}},
         expected},
        {"fallsThroughNonText",
         {{"date_published", 5}, {"date", "2026-03-04T05:06:07Z"}},
         expected},
        {"unparseableFirstHidesLater",
         {{"date_published", "yesterday"}, {"published", "2026-03-04T05:06:07Z"}},
         std::nullopt},
        {"blankIsNotEmpty", {{"published", " "}, {"date", "2026-03-04T05:06:07Z"}}, std::nullopt},
        {"offsetAndFraction",
         {{"date", "2026-03-04T07:06:07.250+02:00"}},
         utc(2026, 3, 4, 5, 6, 7, 250)},
        {"none", json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateValueFromEntry(c.entry), c.date) << c.name;
    }
}

TEST(JsonReadersTest, TimelineDateParserWantsAFullInternetDateTime)
{
    EXPECT_EQ(dateFromISO8601String("2026-03-04T05:06:07Z"), utc(2026, 3, 4, 5, 6, 7));
    // A date alone is refused, and so is a date and time without a zone.
    EXPECT_EQ(dateFromISO8601String("2026-03-04"), std::nullopt);
    EXPECT_EQ(dateFromISO8601String("2026-03-04T05:06:07"), std::nullopt);
    EXPECT_EQ(dateFromISO8601String(""), std::nullopt);
}

} // namespace
} // namespace vl::service::lenient
