#include "platform/Date.h"

#include "platform/glib/UniquePtr.h"

#include <glib.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <unordered_map>

namespace vl::platform {

namespace {

using namespace std::chrono;

// Reads exactly `count` digits at `pos`, advancing it.
bool readDigits(const std::string& text, size_t& pos, int count, int& value)
{
    if (pos + count > text.size()) {
        return false;
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
    }
    pos += count;
    value = result;
    return true;
}

bool readChar(const std::string& text, size_t& pos, char expected)
{
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

// The moment in the clock's ticks; none when it lies outside what the clock can count
// (roughly the years 1678 to 2261 for nanosecond ticks), which RFC 3339 dates may well do.
OptionalDate representable(long long secondsSince1970, nanoseconds fraction)
{
    static_assert(Date::period::num == 1, "whole ticks per second");
    constexpr Date::rep kTicksPerSecond = Date::period::den;
    Date::rep fractionTicks = duration_cast<Date::duration>(fraction).count();
    // Before 1970 a second less and a negative fraction, so that the earliest tick itself
    // is reached without the whole seconds overflowing first.
    if (secondsSince1970 < 0 && fractionTicks > 0) {
        secondsSince1970 += 1;
        fractionTicks -= kTicksPerSecond;
    }
    Date::rep ticks = 0;
    if (__builtin_mul_overflow(secondsSince1970, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, fractionTicks, &ticks)) {
        return std::nullopt;
    }
    return Date{Date::duration{ticks}};
}

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction, and "Z" or "+hh:mm", strictly, then checks
// the calendar.
OptionalDate parse(const std::string& text)
{
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !readChar(text, pos, '-') ||
        !readDigits(text, pos, 2, month) || !readChar(text, pos, '-') ||
        !readDigits(text, pos, 2, day)) {
        return std::nullopt;
    }
    // RFC 3339 allows a lower-case separator and zone letter.
    if (!readChar(text, pos, 'T') && !readChar(text, pos, 't')) {
        return std::nullopt;
    }
    if (!readDigits(text, pos, 2, hour) || !readChar(text, pos, ':') ||
        !readDigits(text, pos, 2, minute) || !readChar(text, pos, ':') ||
        !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }

    nanoseconds fraction{0};
    if (readChar(text, pos, '.')) {
        size_t start = pos;
        long long nanos = 0;
        int kept = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits beyond nanoseconds cannot be represented and are dropped.
            if (kept < 9) {
                nanos = nanos * 10 + (text[pos] - '0');
                ++kept;
            }
            ++pos;
        }
        if (pos == start) {
            return std::nullopt;
        }
        for (; kept < 9; ++kept) {
            nanos *= 10;
        }
        fraction = nanoseconds(nanos);
    }

    int offsetSeconds = 0;
    if (readChar(text, pos, 'Z') || readChar(text, pos, 'z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offsetHours, offsetMinutes;
        if (!readDigits(text, pos, 2, offsetHours) || !readChar(text, pos, ':') ||
            !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size() || second > 60) {
        return std::nullopt;
    }

    // No such day or time (the proleptic Gregorian calendar, years 1 to 9999). A leap second
    // (":60") is allowed by the format and lands on the next second, as POSIX time counts it.
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    if (year < 1 || !date.ok() || hour > 23 || minute > 59) {
        return std::nullopt;
    }
    const long long daysSince1970 = sys_days{date}.time_since_epoch().count();
    const long long secondsSince1970 =
        daysSince1970 * 86'400 + hour * 3'600 + minute * 60 + second - offsetSeconds;
    return representable(secondsSince1970, fraction);
}

// The most local date texts kept for reuse; past it they are all let go.
constexpr size_t kMostRememberedDateTexts = 4096;

// A moment in the local zone, written with a GLib format. Every list and window writes its
// dates here, so one moment reads the same in all of them.
std::string formatLocal(Date date, const char* format)
{
    const auto secondsSince = static_cast<gint64>(std::floor(secondsSince1970(date)));
    // The timeline asks for the texts of the rows on screen again at every reload, and a
    // local time from GLib costs far more than a lookup. The zone and the locale are part of
    // the key: both can change while the program runs.
    thread_local std::unordered_map<std::string, std::string> remembered;
    const char* zone = std::getenv("TZ");
    const char* locale = std::setlocale(LC_TIME, nullptr);
    std::string key = std::to_string(secondsSince);
    key.append("\n").append(format).append("\n").append(zone ? zone : "\x01");
    key.append("\n").append(locale ? locale : "");
    if (const auto found = remembered.find(key); found != remembered.end()) {
        return found->second;
    }
    std::string text;
    if (GDateTime* local = g_date_time_new_from_unix_local(secondsSince)) {
        glib::CharPtr formatted(g_date_time_format(local, format));
        g_date_time_unref(local);
        if (formatted) {
            text = formatted.get();
        }
    }
    if (remembered.size() >= kMostRememberedDateTexts) {
        remembered.clear();
    }
    remembered.emplace(std::move(key), text);
    return text;
}

// Whether the locale writes clock times with AM and PM.
bool localeUsesTwelveHourClock()
{
    const char* timeFormat = nl_langinfo(T_FMT);
    const char* amText = nl_langinfo(AM_STR);
    if (!timeFormat || !amText || !*amText) {
        return false;
    }
    return std::strstr(timeFormat, "%I") || std::strstr(timeFormat, "%l") ||
           std::strstr(timeFormat, "%r") || std::strstr(timeFormat, "%p");
}

// Whether the locale's short date puts the day before the month ("15/12/26", "15.12.26").
bool localeWritesDayBeforeMonth()
{
    const char* dateFormat = nl_langinfo(D_FMT);
    if (!dateFormat) {
        return false;
    }
    const char* day = std::strpbrk(dateFormat, "de");
    const char* month = std::strpbrk(dateFormat, "mbBh");
    if (std::strstr(dateFormat, "%D") || std::strstr(dateFormat, "%F")) {
        return false;
    }
    return day && month && day < month;
}

std::string joined(const std::string& day, const std::string& time)
{
    if (day.empty()) {
        return time;
    }
    if (time.empty()) {
        return day;
    }
    return day + ", " + time;
}

} // namespace

std::string localDayText(Date date)
{
    return formatLocal(date, localeWritesDayBeforeMonth() ? "%-d %b" : "%b %-d");
}

std::string localShortTimeText(Date date)
{
    return formatLocal(date, localeUsesTwelveHourClock() ? "%-I:%M %p" : "%H:%M");
}

std::string localShortDateText(Date date)
{
    return formatLocal(date, "%x");
}

std::string localDayAndTimeText(Date date)
{
    return joined(localDayText(date), localShortTimeText(date));
}

std::string localShortDateAndTimeText(Date date)
{
    return joined(localShortDateText(date), localShortTimeText(date));
}

OptionalDate parseInternetDate(const std::string& text)
{
    return parse(text);
}

std::string formatInternetDate(Date date, bool withMilliseconds)
{
    auto millis = floor<milliseconds>(date);
    auto dayStart = floor<days>(millis);
    year_month_day ymd{dayStart};
    hh_mm_ss time{millis - dayStart};
    char buffer[40];
    int length =
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()));
    if (withMilliseconds) {
        length += std::snprintf(buffer + length, sizeof buffer - length, ".%03d",
                                int(time.subseconds().count()));
    }
    return std::string(buffer, length) + "Z";
}

double secondsSince1970(Date date)
{
    return duration<double>(date.time_since_epoch()).count();
}

Date dateFromSecondsSince1970(double value)
{
    // Keep out of the range where the conversion to the clock's integer ticks is undefined.
    constexpr double kLimit = 9.0e9; // about the year 2255 either way
    if (!std::isfinite(value)) {
        return Date{};
    }
    value = std::clamp(value, -kLimit, kLimit);
    // Whole seconds and the fraction apart: scaled to nanoseconds in one double, a present-day
    // moment would lose a few hundred nanoseconds.
    double whole = std::floor(value);
    auto fraction = round<nanoseconds>(duration<double>(value - whole));
    return Date{duration_cast<Date::duration>(seconds(static_cast<long long>(whole)) + fraction)};
}

Date now()
{
    return system_clock::now();
}

} // namespace vl::platform
