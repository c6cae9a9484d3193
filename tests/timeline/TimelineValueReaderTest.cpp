/*
 * Fixes how loosely typed JSON from the service is turned into flags, integers, texts, objects and
 * dates. Each reader accepts a small set of forms and answers anything else with a neutral value
 * (false, 0, an empty text, an empty object or no date), so callers get a usable result from
 * malformed members. Most tests are tables of a JSON value and its expected reading.
 */
#include "timeline/TimelineValueReader.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <limits>

namespace vl::timeline {
namespace {

using nlohmann::json;
using Reader = TimelineValueReader;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(TimelineValueReaderTest, FlagReaderAcceptsOnlyNonZeroNumbersAndThreeWordsWithoutTrimming)
{
    const struct
    {
        json value;
        // Any number but zero is true, and so are "true", "yes" and "1" in the cases tried,
        // whatever their capitals. Texts are not trimmed, so " yes" is false.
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
        EXPECT_EQ(Reader::boolValueFromObject(c.value), c.expected) << c.value.dump();
    }
}

TEST(TimelineValueReaderTest, IntegerReaderTakesNumbersAndLeadingDigitsOfTexts)
{
    const struct
    {
        json value;
        // Fractions are cut off, so 3.9 gives 3. Values out of range stop at the nearest limit:
        // the largest unsigned number gives kMax and does not wrap to -1. Texts may have leading
        // white space and a sign directly before the digits, so "- 4" gives 0.
        int64_t expected;
    } cases[] = {
        {42, 42},
        {-3, -3},
        {3.9, 3},
        {true, 1},
        {json(18446744073709551615ull), kMax},
        {"42abc", 42},
        {"  -7", -7},
        {"\n+5", 5},
        {"abc12", 0},
        {"- 4", 0},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"-9223372036854775808", kMin},
        {nullptr, 0},
        {json::array({7}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reader::integerValueFromObject(c.value), c.expected) << c.value.dump();
    }
}

TEST(TimelineValueReaderTest, TextReadersKeepTextsAsTheyAreAndWriteNumbersInDecimal)
{
    EXPECT_EQ(Reader::stringValueFromObject(json("  padded\n")), "  padded\n");
    // The strict reader does not convert numbers; that is left to stringValueFromObjectOrNumber
    // below.
    EXPECT_EQ(Reader::stringValueFromObject(json(5)), "");
    EXPECT_EQ(Reader::stringValueFromObject(json()), "");

    const struct
    {
        json value;
        // A whole floating-point number loses its fraction, so 987.0 and 987 give the same text,
        // which matters where identifiers arrive in either form.
        const char* expected;
    } cases[] = {
        {"x ", "x "}, {987, "987"},  {-4, "-4"},           {987.0, "987"},
        {1.5, "1.5"}, {nullptr, ""}, {json::object(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reader::stringValueFromObjectOrNumber(c.value), c.expected) << c.value.dump();
    }
}

TEST(TimelineValueReaderTest, DictionaryReaderGivesAnEmptyObjectForAnythingElse)
{
    const json object = {{"username", "ana"}};
    EXPECT_EQ(Reader::dictionaryValueFromObject(object), object);
    EXPECT_EQ(Reader::dictionaryValueFromObject(json::array({1})), json::object());
    EXPECT_EQ(Reader::dictionaryValueFromObject(json()), json::object());
}

TEST(TimelineValueReaderTest, MemberLookupTellsAPresentNullFromAMissingKey)
{
    // The member exists but holds null, which hasMember must report as present.
    const json entry = {{"is_read", nullptr}};
    EXPECT_TRUE(Reader::hasMember(entry, "is_read"));
    EXPECT_FALSE(Reader::hasMember(entry, "read"));
    EXPECT_TRUE(Reader::member(entry, "is_read").is_null());
    // Asking something that is not an object gives false and does not throw.
    EXPECT_FALSE(Reader::hasMember(json::array(), "is_read"));
}

Date utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
         int milliseconds = 0)
{
    using namespace std::chrono;
    // The parameters hide the chrono names year and milliseconds, so those two have to be written
    // with their namespace.
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) +
           seconds(second) + std::chrono::milliseconds(milliseconds);
}

TEST(TimelineValueReaderTest, FirstNonEmptyDateTextDecidesAlone)
{
    const Date expected = utc(2026, 3, 4, 5, 6, 7);
    const struct
    {
        const char* name;
        json entry;
        // The keys are tried in the order date_published, published, date. An empty or non-text
        // value passes the turn on, but the first non-empty text settles the result even when it
        // cannot be parsed: "yesterday" and a single space both give no date despite a valid later
        // key. With an offset, 07:06:07.250+02:00 becomes 05:06:07.250 UTC.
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
        EXPECT_EQ(Reader::dateValueFromEntry(c.entry), c.date) << c.name;
    }
}

TEST(TimelineValueReaderTest, DateParserWantsAFullInternetDateTime)
{
    EXPECT_EQ(Reader::dateFromISO8601String("2026-03-04T05:06:07Z"), utc(2026, 3, 4, 5, 6, 7));
    EXPECT_EQ(Reader::dateFromISO8601String("2026-03-04"), std::nullopt);
    // Without a zone the instant would be ambiguous, so the text is refused, not read as UTC or
    // local time.
    EXPECT_EQ(Reader::dateFromISO8601String("2026-03-04T05:06:07"), std::nullopt);
    EXPECT_EQ(Reader::dateFromISO8601String(""), std::nullopt);
}

} // namespace
} // namespace vl::timeline
