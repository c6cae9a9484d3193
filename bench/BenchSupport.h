#pragma once

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vl::bench {

// A new folder under the temporary directory, to hold a run's cache and data homes away from the
// user's; empty, with the reason printed, when it cannot be made.
inline std::string makeTemporaryHome()
{
    std::string home = (std::filesystem::temp_directory_path() / "vesket-bench-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::perror("mkdtemp");
        return {};
    }
    return home;
}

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
