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

// Texts of a moment in the local time zone and the user's locale, for every list and window
// alike: the same moment reads the same everywhere. No text is made for a date GLib cannot
// place (the empty text).
// The day as the locale writes a short month and day ("Dec 15", "15 Dec").
std::string localDayText(Date date);
// The short time: 12-hour with AM/PM where the locale writes times so, else 24-hour.
std::string localShortTimeText(Date date);
// The locale's short date ("12/15/26").
std::string localShortDateText(Date date);
// The day and the short time ("Dec 15, 18:53").
std::string localDayAndTimeText(Date date);
// The short date and the short time ("12/15/26, 18:53").
std::string localShortDateAndTimeText(Date date);

} // namespace platform
} // namespace vl
