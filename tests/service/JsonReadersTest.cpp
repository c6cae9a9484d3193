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
    EXPECT_DOUBLE_EQ(platform::secondsSince1970(*fractional), 1797314905.5);

    const auto offset = dateFromISO8601String("2026-12-15T07:08:25+01:00");
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, *whole);

    for (const char* text : {"", "2026-12-15", "yesterday", "2026-12-15T06:08:25"}) {
        EXPECT_FALSE(dateFromISO8601String(text)) << text;
    }
}

TEST(JsonReadersTest, DateValueFromEntryUsesTheFirstKeyWithText)
{
    const std::string valid = "2026-12-15T06:08:25Z";
    const auto expected = dateFromISO8601String(valid);
    struct Case
    {
        json entry;
        OptionalDate expected;
    };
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

} // namespace
} // namespace vl::service::lenient
