/*
 * Pins down how dates are parsed, written and shown. Internet dates are checked in both
 * directions, including forms that must be refused, the limits of the clock and a locale with a
 * decimal comma. Conversion to and from seconds since 1970 is checked with fractions, negative
 * values and input out of range. The local texts depend on the TZ variable and LC_TIME, which
 * belong to the whole process, so a fixture saves both before a test and restores them after it.
 */
#include "platform/Date.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::platform {
namespace {

using namespace std::chrono;

constexpr long long kSample = 1797314905; // 2026-12-15T06:08:25Z

// The nanoseconds count forward even before 1970: at(-1, 500'000'000) is half a second before the
// epoch, not one and a half. The sum is formed in 64-bit nanoseconds, so the seconds must stay
// within about 9.2 billion either way.
Date at(long long seconds, long long nanos = 0)
{
    return Date{duration_cast<Date::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos))};
}

struct ValidCase
{
    const char* text;
    Date expected;
};

TEST(DateTest, ReadsInternetDateTimes)
{
    // The offset is subtracted to reach UTC: 07:08:25 at +01:00 and 01:38:25 at -04:30 are both
    // 06:08:25Z. With +23:00 the subtraction also crosses midnight, from the 16th back to the
    // 15th.
    const ValidCase cases[] = {
        {"2026-12-15T06:08:25Z", at(kSample)},
        {"2026-12-15T06:08:25.123Z", at(kSample, 123'000'000)},
        {"2026-12-15T06:08:25.1Z", at(kSample, 100'000'000)},
        {"2026-12-15T06:08:25.123456789Z", at(kSample, 123'456'789)},
        {"2026-12-15T06:08:25.1234567899Z", at(kSample, 123'456'789)}, // beyond nanoseconds dropped
        {"2026-12-15T07:08:25+01:00", at(kSample)},
        {"2026-12-15T01:38:25-04:30", at(kSample)},
        {"2026-12-15T06:08:25.500+00:00", at(kSample, 500'000'000)},
        {"2026-12-16T05:08:25+23:00", at(kSample)},
        {"2026-12-15t06:08:25z", at(kSample)},
        {"2024-02-29T00:00:00Z", at(1709164800)},
        {"2016-12-31T23:59:60Z", at(1483228800)}, // a leap second counts as the next one
        {"1969-12-31T23:59:59.5Z", at(-1, 500'000'000)},
        {"2000-01-01T00:00:00-00:00", at(946684800)},
    };
    for (const auto& c : cases) {
        auto date = parseInternetDate(c.text);
        // Asserted, because the next line dereferences the optional.
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_EQ(*date, c.expected) << c.text;
    }
}

TEST(DateTest, RejectsLooserForms)
{
    // Several cases sit right next to an accepted one: offset hour 24 against 23, second 61
    // against 60, and 29 February in 2025 against 2024. Spaces or extra characters at either end
    // are refused too, so the whole text has to match.
    const char* cases[] = {
        "",
        "2026-12-15",
        "2026-12-15T06:08:25",     // no zone
        "2026-12-15T06:08:25.123", // no zone
        "20261215T060825Z",
        "2026-12-15 06:08:25Z",
        "2026-12-15T06:08Z",
        "2026-12-15T06:08:25.Z",
        "2026-12-15T06:08:25,123Z",
        "2026-12-15T06:08:25+0100",
        "2026-12-15T06:08:25+01",
        "2026-12-15T06:08:25+24:00",
        "2026-12-15T06:08:25+01:60",
        "2026-02-30T00:00:00Z",
        "2025-02-29T00:00:00Z",
        "2026-13-01T00:00:00Z",
        "2026-00-10T00:00:00Z",
        "2026-12-15T24:00:00Z",
        "2026-12-15T06:60:00Z",
        "2026-12-15T06:08:61Z",
        " 2026-12-15T06:08:25Z",
        "2026-12-15T06:08:25Z ",
        "2026-12-15T06:08:25ZZ",
        "+2026-12-15T06:08:25Z",
        "2026-W50-2T06:08:25Z",
        "26-12-15T06:08:25Z",
        "2026-1-15T06:08:25Z",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parseInternetDate(text).has_value()) << '"' << text << '"';
    }
}

TEST(DateTest, DatesTheClockCannotHoldCountAsMissing)
{
    // Valid RFC 3339 all of them; the clock counts nanoseconds in 64 bits, from
    // 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z.
    struct Case
    {
        const char* text;
        OptionalDate expected;
    };
    // The limits are tested in pairs one nanosecond apart: a fraction ending in 807 is still
    // Date::max(), 808 is missing; at the lower end 192 is Date::min() and 191 is missing. A
    // computation that overflowed would give some wrong date here instead of none.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", std::nullopt},
        {"1600-06-15T12:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"9999-12-31T23:59:59.999+00:00", std::nullopt},
        {"2262-04-11T23:47:16.854775808Z", std::nullopt},
        {"1677-09-21T00:12:43.145224191Z", std::nullopt},
        {"2262-04-11T23:47:16.854775807Z", Date::max()},
        {"1677-09-21T00:12:43.145224192Z", Date::min()},
        {"1678-01-01T00:00:00Z", at(-9'214'560'000)},
        {"2261-12-31T23:59:59Z", at(9'214'646'399)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInternetDate(c.text), c.expected) << c.text;
    }
}

TEST(DateTest, WritesUtcWithAndWithoutMilliseconds)
{
    struct Case
    {
        Date date;
        bool withMilliseconds;
        const char* expected;
    };
    // Before 1970 the seconds have to be rounded down: half a second before the epoch is 23:59:59
    // plus 500 ms. Rounding towards zero would give 00:00:00 of the next day.
    const Case cases[] = {
        {at(kSample), false, "2026-12-15T06:08:25Z"},
        {at(kSample), true, "2026-12-15T06:08:25.000Z"},
        {at(kSample, 123'999'999), true, "2026-12-15T06:08:25.123Z"}, // truncated, not rounded
        {at(kSample, 999'999'999), false, "2026-12-15T06:08:25Z"},
        {at(-1, 500'000'000), true, "1969-12-31T23:59:59.500Z"},
        {at(0), true, "1970-01-01T00:00:00.000Z"},
        {at(1709164800 - 1), false, "2024-02-28T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatInternetDate(c.date, c.withMilliseconds), c.expected);
    }
}

TEST(DateTest, WrittenDatesReadBackToTheSameMoment)
{
    for (Date date :
         {at(kSample, 250'000'000), at(0), at(-86'400 * 365, 1'000'000), at(4'102'444'800 - 1)}) {
        // floor gives the expected value because writing drops the finer digits towards the past.
        // For the date in 1969, one millisecond after a whole second, a cast would round to the
        // later second and not match.
        EXPECT_EQ(parseInternetDate(formatInternetDate(date, true)), floor<milliseconds>(date));
        EXPECT_EQ(parseInternetDate(formatInternetDate(date, false)),
                  floor<std::chrono::seconds>(date));
    }
}

TEST(DateTest, ReadsAndWritesTheSameUnderAnotherLocale)
{
    // scripts/setup makes this locale; under "C" the case could not fail.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/setup";
    // Copied while the German locale is active, since localeconv() hands out storage that later
    // calls may overwrite.
    const std::string decimalPoint = std::localeconv()->decimal_point;
    auto date = parseInternetDate("2026-12-15T07:08:25.123+01:00");
    auto text = formatInternetDate(at(kSample, 123'000'000), true);
    // Restored before the checks, so that what follows runs in the earlier locale. If the switch
    // above fails, setlocale has changed nothing and there is nothing to restore.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(decimalPoint, ",") << "the German locale is not in use";
    EXPECT_EQ(date, at(kSample, 123'000'000));
    EXPECT_EQ(text, "2026-12-15T06:08:25.123Z");
}

TEST(DateTest, SecondsSince1970RoundTripAndStayFinite)
{
    // Fractions of 0.5 and 0.25 are exact in a double even beside a number of this size, so the
    // comparisons below can ask for equality.
    EXPECT_DOUBLE_EQ(secondsSince1970(at(kSample, 500'000'000)), kSample + 0.5);
    EXPECT_EQ(dateFromSecondsSince1970(kSample + 0.25), at(kSample, 250'000'000));
    EXPECT_EQ(dateFromSecondsSince1970(-0.5), at(-1, 500'000'000));
    // Out-of-range input must not become undefined behaviour in the tick conversion.
    EXPECT_EQ(dateFromSecondsSince1970(NAN), Date{});
    // Just the direction is fixed for huge values: the result lies after the sample date, or
    // before 1970 for the negative one.
    EXPECT_GT(dateFromSecondsSince1970(1e300), at(kSample));
    EXPECT_LT(dateFromSecondsSince1970(-1e300), at(0));
    EXPECT_LT(std::abs(secondsSince1970(now()) - secondsSince1970(system_clock::now())), 5.0);
}

// The zone and the time locale of one test, put back after it.
class LocalDateTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getenv gives null when TZ is not set. m_zone then stays empty, and TearDown removes the
        // variable instead of setting it to an empty text.
        if (const char* zone = std::getenv("TZ")) {
            m_zone = zone;
        }
        m_locale = std::setlocale(LC_TIME, nullptr);
        // A fixed locale makes the expected texts, such as "12/15/26" and "Dec 15", independent of
        // the machine's settings.
        std::setlocale(LC_TIME, "C.UTF-8");
    }
    void TearDown() override
    {
        if (m_zone) {
            setenv("TZ", m_zone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps the zone it has read; tzset() makes it look at the restored variable
        // again.
        tzset();
        std::setlocale(LC_TIME, m_locale.c_str());
    }
    // Takes a POSIX zone rule, so the tests need no installed zone database. Both steps are
    // needed: setting the variable and having the C library read it.
    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> m_zone;
    std::string m_locale;
};

TEST_F(LocalDateTextTest, OneMomentReadsAsItsLocalTimeInEveryZoneAndSeason)
{
    const Date summer = at(1782909240); // 2026-07-01T12:34:00Z
    const Date winter = at(1797338040); // 2026-12-15T12:34:00Z
    // In POSIX rules the sign is the reverse of the usual one: EST5 is five hours behind UTC and
    // CET-1 one hour ahead. 12:34 UTC is thus 08:34 in the New York summer (four hours behind) and
    // 07:34 in winter.
    const struct
    {
        const char* zone;
        const char* summer;
        const char* winter;
    } cases[] = {
        {"UTC0", "07/01/26, 12:34", "12/15/26, 12:34"},
        // Daylight saving in the northern summer, and in the southern one.
        {"EST5EDT,M3.2.0,M11.1.0", "07/01/26, 08:34", "12/15/26, 07:34"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "07/01/26, 14:34", "12/15/26, 13:34"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "07/01/26, 22:34", "12/15/26, 23:34"},
        // No daylight saving, half an hour off the hour; and the next day.
        {"IST-5:30", "07/01/26, 18:04", "12/15/26, 18:04"},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", "07/02/26, 00:34", "12/16/26, 01:34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        useZone(c.zone);
        EXPECT_EQ(localShortDateAndTimeText(summer), c.summer);
        EXPECT_EQ(localShortDateAndTimeText(winter), c.winter);
        // Every form of the moment shows the same local time.
        const std::string time = localShortTimeText(winter);
        EXPECT_EQ(localDayAndTimeText(winter), localDayText(winter) + ", " + time);
        // The date and its separator, as in "12/15/26, ", take ten characters; what remains is the
        // time.
        EXPECT_EQ(std::string(c.winter).substr(10), time);
    }
}

TEST_F(LocalDateTextTest, TheDayFollowsTheLocalesOrderOfDayAndMonth)
{
    useZone("UTC0");
    const Date date = at(1797338040); // 2026-12-15T12:34:00Z
    EXPECT_EQ(localDayAndTimeText(date), "Dec 15, 12:34");
    for (const char* locale : {"en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // setlocale returns null for an unknown locale and leaves the current one in place.
        // TearDown resets LC_TIME after the loop.
        if (!std::setlocale(LC_TIME, locale)) {
            continue; // not installed here
        }
        SCOPED_TRACE(locale);
        const std::string day = localDayText(date);
        // The day has to come first, followed by a space; the name of the month is left open
        // because it differs by language.
        EXPECT_EQ(day.rfind("15 ", 0), 0u) << day;
    }
}

} // namespace
} // namespace vl::platform
