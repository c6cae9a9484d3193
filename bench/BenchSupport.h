#pragma once

#include <glib.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vl::bench {

// Turns the default main context until the condition holds.
inline void runUntil(const std::function<bool()>& done)
{
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vl::bench
