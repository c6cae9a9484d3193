// How much memory Vesket holds, idle with its timeline shown, against the least any GTK program
// with the same kind of window holds.
//
// The app run: the program started as main.cpp starts it, with a signed-in profile whose
// cached "RecentEntries.json" holds the account's week (3,000, 10,000 and 30,000 entries of
// varied text, a few kilobytes each) and a stand-in on a thread of the parent holding the same
// account, which answers the start-up sync as the service would. Once the window has painted
// its rows and the sync has ended, the reader's web view is made without a page (the reader
// makes it for its first page, and the floor shows one); once private memory has stayed steady
// for a while (the cache file written), the parent reads the private memory (Private_Dirty) and the
// proportional set size of the program's processes. The floor run: a bare GTK window with a WebKit
// view that loads no page and a list of as many labels, a program of its own (BareWindowFloor) that
// links only GTK and WebKit, read the same way after its first frame. Floor and app runs alternate,
// so each pair sees the same load; the figures are medians of the pairs' ratios. Goals: private
// memory at most 1.5 times the floor's at 10,000 entries, and at most 4 KiB more over the floor for
// each further entry from 3,000 to 10,000 and from 10,000 to 30,000. The proportional set size is
// printed beside it: it moves with whatever else maps the same libraries. Each run's line is
// followed by the private memory of each process (the program, WebKit's network and web
// processes) beside the floor's. In the first run at 10,000 entries the idle program's processes
// are also timed for a minute, and the floor's beside them: their processor time in percent of
// one core (goal: at most 0.5).
// Run it under scripts/with-session (a keyring of its own).
//
//     MemoryBench [--runs N] [--entries N]... [--smoke]
//
// MEMORYBENCH_WRAP_APP, when set, is put before the program's command line, to run it under a
// heap profiler.

#include "AppRun.h"
#include "BenchSupport.h"
#include "reader/DetailPane.h"

#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vl::bench::Rollup;
using vl::bench::rollupOf;

// How long the idle program's processor time is taken over.
constexpr int kIdleSeconds = 60;

// The reader's pane in the window, if any.
vl::reader::DetailPane* findReaderPane(Gtk::Widget& root)
{
    if (auto* pane = dynamic_cast<vl::reader::DetailPane*>(&root)) {
        return pane;
    }
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* pane = findReaderPane(*child)) {
            return pane;
        }
    }
    return nullptr;
}

// The program's window is idle once its rows are painted and the start-up sync has ended.
// The reader makes its web view for its first page; it is made here, with no page, so the
// window holds what the floor's does (a web view and WebKit's network process).
void reportWhenSynced(vl::app::MainControllerWindow& window)
{
    Glib::signal_timeout().connect(
        [&window] {
            const auto& sidebar = window.controller().sidebarController();
            if (!sidebar || !sidebar->hasLoadedRemoteItems() || sidebar->isFetching()) {
                return true;
            }
            if (auto* pane = findReaderPane(*window.controller().window())) {
                pane->webView();
            }
            vl::bench::reportIdleAfterQuiet(sidebar->allItems().size());
            return false;
        },
        100);
}

struct IdleShare
{
    // Percent of one core: all the program's processes, and its own process alone.
    double all = -1;
    double own = -1;
};

struct Memory
{
    double privateMiB = 0;
    double pssMiB = 0;
    double heapInUseMiB = 0;
    double heapFreeMiB = 0;
    size_t records = 0;
    // Private memory by process name (the program, its web and network processes), in MiB.
    std::map<std::string, double> privateByProcess;
    // The processor time the idle program and its processes took, when measured.
    IdleShare idle;
    bool ok = false;
};

// The processes below `pid`, and it.
std::vector<int> processTree(int pid)
{
    std::vector<int> tree{pid};
    for (size_t at = 0; at < tree.size(); ++at) {
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(tree[at]) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream children(task.path() / "children");
            int child = 0;
            while (children >> child) {
                tree.push_back(child);
            }
        }
    }
    return tree;
}

// Private_Dirty and Pss of the process tree, from each process's smaps_rollup.
void addMemoryOfTree(int pid, Memory& memory)
{
    for (int process : processTree(pid)) {
        const Rollup rollup = rollupOf(std::to_string(process));
        std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
        std::string name;
        std::getline(comm, name);
        memory.privateByProcess[process == pid ? "main" : name] += rollup.privateKiB / 1024;
        memory.privateMiB += rollup.privateKiB / 1024;
        memory.pssMiB += rollup.pssKiB / 1024;
    }
}

// User and system time of the process tree (or of the process alone) so far, in clock ticks.
long long processorTicksOfTree(int pid, bool alone = false)
{
    long long ticks = 0;
    for (int process : alone ? std::vector<int>{pid} : processTree(pid)) {
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 1));
        std::string field;
        long long utime = 0;
        long long stime = 0;
        for (int at = 3; at <= 15 && fields >> field; ++at) {
            if (at == 14) {
                utime = std::atoll(field.c_str());
            } else if (at == 15) {
                stime = std::atoll(field.c_str());
            }
        }
        ticks += utime + stime;
    }
    return ticks;
}

// The program idle with its timeline shown: the share of one core its processes take over the
// given time.
IdleShare idleCoreShare(int pid, int seconds)
{
    const long long before = processorTicksOfTree(pid);
    const long long ownBefore = processorTicksOfTree(pid, true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto percent = [seconds](long long ticks) {
        return 100.0 * static_cast<double>(ticks) /
               static_cast<double>(sysconf(_SC_CLK_TCK) * seconds);
    };
    return {percent(processorTicksOfTree(pid) - before),
            percent(processorTicksOfTree(pid, true) - ownBefore)};
}

// Reads the idle child's memory, and with idleSeconds > 0 its processor time over that long.
Memory readChild(const std::string& command, int idleSeconds = 0)
{
    Memory memory;
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return memory;
    }
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        int pid = 0;
        size_t inUse = 0;
        size_t free = 0;
        if (std::sscanf(line, "idle %d %zu %zu %zu", &pid, &inUse, &free, &memory.records) == 4 &&
            pid > 0) {
            addMemoryOfTree(pid, memory);
            memory.heapInUseMiB = static_cast<double>(inUse) / (1024 * 1024);
            memory.heapFreeMiB = static_cast<double>(free) / (1024 * 1024);
            memory.ok = true;
            if (idleSeconds > 0) {
                memory.idle = idleCoreShare(pid, idleSeconds);
            }
            kill(pid, SIGTERM);
            break;
        }
    }
    pclose(child);
    return memory;
}

struct Round
{
    Memory floor;
    Memory app;
};

double excessMiB(const Round& round)
{
    return round.app.privateMiB - round.floor.privateMiB;
}

} // namespace

int main(int argc, char** argv)
{
    const vl::bench::RunOptions options = vl::bench::parseRunOptions(argc, argv, 3);
    const int runs = options.runs;
    const std::vector<int>& sizes = options.sizes;
    if (options.child) {
        return vl::bench::runProgram(options.serviceBase, reportWhenSynced);
    }

    vl::bench::BenchProfile profile;
    if (!profile.isReady()) {
        return 64;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // A program just built sits dirty in the page cache until written back, and its pages count
    // as private memory of whichever process maps them alone: more of the app's, which runs
    // more of the code, than of the floor's. Written back, they are the clean file pages they are.
    for (const std::string& path : {self, vl::bench::floorProgram(self)}) {
        if (const int program = open(path.c_str(), O_RDONLY); program >= 0) {
            fsync(program);
            close(program);
        }
    }
    // A profiler may wrap the program's runs (e.g. MEMORYBENCH_WRAP_APP="heaptrack -o /tmp/h").
    const char* wrapper = g_getenv("MEMORYBENCH_WRAP_APP");
    const std::string appPrefix = std::string(wrapper ? wrapper : "") + " ";
    // rounds[size][run]
    std::map<int, std::vector<Round>> rounds;
    for (int entries : sizes) {
        const vl::bench::StandInThread standIn(
            vl::bench::largeAccount(entries, vl::bench::writeCacheOfAccount));
        if (standIn.baseURL().empty()) {
            std::fprintf(stderr, "MemoryBench: the stand-in or the cache did not start\n");
            return 1;
        }
        profile.keepCache();
        const std::string floorCommand = vl::bench::floorCommand(self, "--idle", entries);
        const std::string appCommand =
            appPrefix + vl::bench::appCommand(self, entries, standIn.baseURL());
        // One untimed round: the first run of the session sets up the profile and the keyring.
        if (entries == sizes.front()) {
            readChild(floorCommand);
            profile.restoreCache();
            readChild(appCommand);
        }
        for (int run = 0; run < runs; ++run) {
            Round round;
            // Once, at 10,000 entries: what the shown, idle program costs the processor, beside
            // the floor's window.
            const bool timesIdle = entries == 10000 && run == 0;
            round.floor = readChild(floorCommand, timesIdle ? kIdleSeconds : 0);
            profile.restoreCache();
            round.app = readChild(appCommand, timesIdle ? kIdleSeconds : 0);
            if (!round.floor.ok || !round.app.ok) {
                std::fprintf(stderr, "MemoryBench: a run did not become idle\n");
                return 1;
            }
            if (timesIdle) {
                std::printf("idle processor time at %d entries, %% of a core over %d s ratio: %.2f "
                            "(goal <= 0.5; its own process %.2f; the floor's %.2f)\n",
                            entries, kIdleSeconds, round.app.idle.all, round.app.idle.own,
                            round.floor.idle.all);
            }
            std::printf("  run %d at %d: private %.1f MiB (floor %.1f), %zu held\n", run + 1,
                        entries, round.app.privateMiB, round.floor.privateMiB, round.app.records);
            for (const auto& [name, mib] : round.app.privateByProcess) {
                const auto floor = round.floor.privateByProcess.find(name);
                std::printf("    %s: %.1f MiB (floor %.1f)\n", name.c_str(), mib,
                            floor == round.floor.privateByProcess.end() ? 0.0 : floor->second);
            }
            std::fflush(stdout);
            rounds[entries].push_back(round);
        }
        std::vector<double> ratios;
        std::vector<double> pssRatios;
        std::vector<double> floorPrivate;
        std::vector<double> appPrivate;
        std::vector<double> floorPss;
        std::vector<double> appPss;
        std::vector<double> heapInUse;
        std::vector<double> heapFree;
        for (const Round& round : rounds[entries]) {
            ratios.push_back(round.app.privateMiB / round.floor.privateMiB);
            pssRatios.push_back(round.app.pssMiB / round.floor.pssMiB);
            floorPrivate.push_back(round.floor.privateMiB);
            appPrivate.push_back(round.app.privateMiB);
            floorPss.push_back(round.floor.pssMiB);
            appPss.push_back(round.app.pssMiB);
            heapInUse.push_back(round.app.heapInUseMiB);
            heapFree.push_back(round.app.heapFreeMiB);
        }
        using vl::bench::median;
        std::printf("%d entries (%zu held): private %.1f MiB (floor %.1f), PSS %.1f MiB (floor "
                    "%.1f); heap in use %.1f MiB, free in the heap %.1f MiB\n",
                    entries, rounds[entries].back().app.records, median(appPrivate),
                    median(floorPrivate), median(appPss), median(floorPss), median(heapInUse),
                    median(heapFree));
        std::printf("private memory at %d entries ratio: %.2f (goal <= %s)\n", entries,
                    median(ratios), entries == 10000 ? "1.5" : "none, shown");
        std::printf("proportional set size at %d entries ratio: %.2f (goal <= none, shown)\n",
                    entries, median(pssRatios));
        std::fflush(stdout);
    }
    // What each further entry adds over the floor, between neighbouring sizes.
    for (size_t i = 1; i < sizes.size(); ++i) {
        const int from = sizes[i - 1];
        const int to = sizes[i];
        std::vector<double> perEntry;
        perEntry.reserve(runs);
        for (int run = 0; run < runs; ++run) {
            perEntry.push_back((excessMiB(rounds[to][static_cast<size_t>(run)]) -
                                excessMiB(rounds[from][static_cast<size_t>(run)])) *
                               1024 / (to - from));
        }
        const double kib = vl::bench::median(perEntry);
        std::printf("private memory per further entry, %d to %d: %.2f KiB ratio: %.2f "
                    "(goal <= 1.00, 4 KiB)\n",
                    from, to, kib, kib / 4);
    }
    return 0;
}
