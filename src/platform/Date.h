#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vl {

// A point in time, as the service and the cache files speak of them.
using Date = std::chrono::system_clock::time_point;
using OptionalDate = std::optional<Date>;

namespace platform {

// Reads an RFC 3339 internet date-time ("2026-12-15T06:08:25.123Z", "...+01:00"): the
// form with fractional seconds first, then the one without. Looser ISO 8601 forms give none,
// and so does a date the clock cannot represent (years before about 1678 or after 2261).
OptionalDate parseInternetDate(const std::string& text);

// Writes a date in UTC as "2026-12-15T06:08:25Z", or with milliseconds "2026-12-15T06:08:25.123Z".
std::string formatInternetDate(Date date, bool withMilliseconds);

// Seconds since 1970 as a double, and back; the form most of the Parts compute with.
double secondsSince1970(Date date);
Date dateFromSecondsSince1970(double seconds);

Date now();

} // namespace platform
} // namespace vl
