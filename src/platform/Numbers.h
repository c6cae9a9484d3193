#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vl::platform {

// A number read from JSON or a settings file as a whole number: truncated toward zero, held at
// the ends of the 64-bit range, and 0 for NaN.
inline int64_t saturatingInteger(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is the first double past the largest 64-bit integer.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

} // namespace vl::platform
