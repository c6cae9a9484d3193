// How long Vesket takes from process start to the first frame of its main window, against the
// least any GTK program with the same kind of window needs.
//
// The app run: the program started as main.cpp starts it, with a signed-in profile: its token
// is read from the keyring and checked against a stand-in on a thread of the parent (so the
// program's process does only the program's work), and the main window's timeline comes from
// the cached "RecentEntries.json" of the account's week: 3,000, 10,000 and 30,000 entries of
// varied text, a few kilobytes each, as real feeds send. The stand-in holds the same account
// and answers the start-up sync as the service would, so whatever of the sync comes before the
// first frame counts. Run it under scripts/with-session (a keyring of its own).
// The floor run: a bare GTK window with a WebKit view that loads no page and a list of as many
// labels, a program of its own (BareWindowFloor) that links only GTK and WebKit. Each run is a
// fresh process; the parent measures from spawning it to the line the child prints after its first
// painted frame. Floor and app runs alternate, so each pair sees the same load; the figure is the
// median of the pairs' ratios (goal: at most 1.1 at 3,000, 1.15 at 10,000, 1.3 at 30,000).
//
//     StartupBench [--runs N] [--entries N] [--smoke]

#include "AppRun.h"
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vl::bench::kFrameLine;

// Seconds from spawning the child to its line after the first frame; -1 when it shows none.
double timeChild(const std::string& command)
{
    const auto start = Clock::now();
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return -1;
    }
    char line[256];
    bool seen = false;
    while (std::fgets(line, sizeof line, child)) {
        if (std::strncmp(line, kFrameLine, std::strlen(kFrameLine)) == 0) {
            seen = true;
            break;
        }
    }
    const auto end = Clock::now();
    pclose(child);
    return seen ? std::chrono::duration<double>(end - start).count() : -1;
}

double goalAt(int entries)
{
    return entries <= 3000 ? 1.1 : entries <= 10000 ? 1.15 : 1.3;
}

// Alternating floor and app runs at one size; false when a run showed no frame.
bool measure(vl::bench::BenchProfile& profile, const std::string& self, int entries, int runs)
{
    const vl::bench::StandInThread standIn(
        vl::bench::largeAccount(entries, vl::bench::writeCacheOfAccount));
    if (standIn.baseURL().empty()) {
        std::fprintf(stderr,
                     "StartupBench: the stand-in or the cache of %d entries did not "
                     "start\n",
                     entries);
        return false;
    }
    profile.keepCache();
    // One untimed pair: a first run sets up the profile and the keyring, and each size's first
    // has the stand-in make the pages it then sends again. The files that run leaves beside
    // the cache (the fading entries' list) stay for the timed runs, which start as every
    // launch after the first does.
    const std::string floorCommand = vl::bench::floorCommand(self, "--first-frame", entries);
    const std::string appCommand = vl::bench::appCommand(self, entries, standIn.baseURL());
    timeChild(floorCommand);
    profile.restoreCache();
    timeChild(appCommand);
    profile.keepCache();
    std::vector<double> floorTimes;
    std::vector<double> appTimes;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        floorTimes.push_back(timeChild(floorCommand));
        profile.restoreCache();
        appTimes.push_back(timeChild(appCommand));
        if (floorTimes.back() < 0 || appTimes.back() < 0) {
            std::fprintf(stderr, "StartupBench: a run showed no frame\n");
            return false;
        }
        ratios.push_back(appTimes.back() / floorTimes.back());
    }
    const auto [lowRatio, highRatio] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("floor (GTK window, WebKit view, %d labels): %.3f s\n", entries,
                vl::bench::median(floorTimes));
    std::printf("Vesket main window, %d cached entries: %.3f s\n", entries,
                vl::bench::median(appTimes));
    std::printf("start-up at %d entries ratio: %.2f (goal <= %.2f; runs %.2f to %.2f)\n", entries,
                vl::bench::median(ratios), goalAt(entries), *lowRatio, *highRatio);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const vl::bench::RunOptions options = vl::bench::parseRunOptions(argc, argv, 5);
    const int runs = options.runs;
    const std::vector<int>& sizes = options.sizes;
    if (options.child) {
        return vl::bench::runProgram(options.serviceBase,
                                     [](auto&) { vl::bench::printFrameLineAndExit(); });
    }

    vl::bench::BenchProfile profile;
    if (!profile.isReady()) {
        return 64;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (int entries : sizes) {
        if (!measure(profile, self, entries, runs)) {
            return 1;
        }
    }
    return 0;
}
