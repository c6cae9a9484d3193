/*
 * Builds fixed UTC moments from calendar parts, so that dates in tests do not depend on the
 * machine's time zone.
 */
#pragma once

#include "platform/Date.h"

#include <chrono>

namespace vl::test {

// A moment given in UTC.
inline Date utc(int year, unsigned month, unsigned day, int hour, int minute = 0, int second = 0,
                int milliseconds = 0)
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) +
           seconds(second) + std::chrono::milliseconds(milliseconds);
}

} // namespace vl::test
