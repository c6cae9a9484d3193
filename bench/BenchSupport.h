#pragma once

#include <glib.h>

#include <algorithm>
#include <cstdlib>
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

// Has the allocator merge the small blocks that earlier work freed, so a timed part does not
// pay for what the one before it let go; the memory stays with the process (trimming it would
// make the timed part take fresh pages instead). A request of this size, below the size the
// allocator maps on its own, merges the freed small blocks first.
inline void settleHeap()
{
    std::free(std::malloc(64 * 1024));
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vl::bench
