#pragma once

// What a child run of the start-up and memory benchmarks tells its parent, shared by the
// program's runs and the bare window's (BareWindowFloor, which links only GTK and WebKit, so
// this needs nothing else): the line after the first painted frame, and the line once the
// process has been quiet for a while.

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl::bench {

// Calls `painted` once a frame that shows what `ready` asks for has been painted.
inline void afterFirstPaint(const Glib::RefPtr<Gdk::FrameClock>& clock,
                            const std::function<bool()>& ready,
                            const std::function<void()>& painted)
{
    auto done = std::make_shared<bool>(false);
    clock->signal_paint().connect(
        [ready, painted, done] {
            if (!*done && ready()) {
                *done = true;
                painted();
            }
        },
        true);
}

// The same for a window that may not be realized yet.
inline void afterFirstFrame(Gtk::Window& window, const std::function<bool()>& ready,
                            const std::function<void()>& painted)
{
    if (window.get_realized()) {
        afterFirstPaint(window.get_frame_clock(), ready, painted);
        return;
    }
    window.signal_realize().connect(
        [&window, ready, painted] { afterFirstPaint(window.get_frame_clock(), ready, painted); });
}

constexpr const char* kFrameLine = "first-frame";

inline void printFrameLineAndExit()
{
    std::printf("%s\n", kFrameLine);
    std::fflush(stdout);
    std::_Exit(0);
}

// Private_Dirty and Pss of one process ("self" for this one), in KiB.
struct Rollup
{
    double privateKiB = 0;
    double pssKiB = 0;
};

inline Rollup rollupOf(const std::string& process)
{
    Rollup rollup;
    std::ifstream file("/proc/" + process + "/smaps_rollup");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        double kilobytes = 0;
        fields >> name >> kilobytes;
        if (name == "Private_Dirty:") {
            rollup.privateKiB = kilobytes;
        } else if (name == "Pss:") {
            rollup.pssKiB = kilobytes;
        }
    }
    return rollup;
}

// A child is read once its private memory has stayed within this much for this long (its
// writes of the cache file ended, say), or after the longest wait.
constexpr double kSteadyKiB = 512;
constexpr unsigned kSampleMs = 500;
constexpr size_t kSteadySamples = 6;
constexpr size_t kMostSamples = 120;

// Prints the line that tells the parent to read this process ("idle", its pid, the heap in use
// and free, and `records`), once it has been quiet for a while: the allocator's view of the
// heap and the timeline's records are for the reader of the figures.
inline void reportIdleAfterQuiet(size_t records)
{
    auto samples = std::make_shared<std::vector<double>>();
    Glib::signal_timeout().connect(
        [records, samples] {
            samples->push_back(rollupOf("self").privateKiB);
            if (samples->size() < kSteadySamples) {
                return true;
            }
            const auto [low, high] =
                std::minmax_element(samples->end() - kSteadySamples, samples->end());
            if (*high - *low > kSteadyKiB && samples->size() < kMostSamples) {
                return true;
            }
            const struct mallinfo2 heap = mallinfo2();
            std::printf("idle %d %zu %zu %zu\n", static_cast<int>(getpid()),
                        heap.uordblks + heap.hblkhd, heap.fordblks, records);
            std::fflush(stdout);
            return false;
        },
        kSampleMs);
}

} // namespace vl::bench
