// How much the syncs of the shown timeline cost over the client's sync alone.
//
// For each account size a stand-in account over seven days is synced in rounds. Each round
// times, in turn: the client's sync alone (VLClient::fetchFeedEntriesWithToken); a new main
// window's first sync, from the moment it stands shown with its sync asked for; a first sync
// into a main window already shown and painted (its own first sync found the account empty);
// and in that window a refresh that brings nothing new. Each window figure runs to the first
// frame painted after the sync ended, with the real client, timeline controller and table, and
// from a profile without any cached entries. After one untimed round the stand-in sends its
// pages from memory, so no side times it making them, and before each timed part the
// allocator merges what the part before it freed. The figures are medians of each round's
// ratio to that round's client sync (goals: the painted window at most 1.3 times at 10,000 and
// 30,000 and at most 100 ms over it at 1,000, the refresh at most 0.5 times). The longest gap
// between two turns of the main loop, during the sync and on until the table lists every row,
// is the stall (goals: at most 50 ms at 10,000 and 100 ms at 30,000). The client's cost per
// entry at each size is compared with its cost at the smallest (goal: at most 1.2 times). Each
// round also times a bare window of the same size from the moment it stands presented to its
// first painted frame: what a new window costs on this display before the timeline adds
// anything. It is timed as the new window is, after its showing, and once the writes and the
// heap's return the parts before it queued are over, so no work of theirs shares its frame;
// its longest stall until then, that first frame's, is printed beside the new window's as the
// floor under it (a new window's stall can be no shorter than its first frame). Both windows'
// first-frame turns are printed too, in wall time and the main thread's processor time, which
// tell the window's own drawing from the wait on the display. At 10,000 entries and below, a
// fresh account's whole first sync as the program runs it (icons and avatars included, until
// the loop is quiet), from a stand-in that takes --slow-page-ms over each page, is compared in
// CPU seconds with the client's sync alone against the same stand-in (goal: at most 3 times).
//
//     TimelineSyncBench [--smoke] [--runs N] [--slow-page-ms N] [--entries N]...
//
// --smoke uses a tiny account and one run, to check in CI that the benchmark still works.

#include "BenchSupport.h"
#include "mainwindow/VLMainController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/Renderer.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "standin/LargeAccount.h"
#include "standin/StandIn.h"
#include "timeline/VLSidebarController.h"
#include "timeline/VLSidebarTableView.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    std::vector<int> sizes{1000, 3000, 10000, 30000};
    int runs = 3;
    // How long the stand-in takes over each page of a fresh account's first sync.
    int slowPageMs = 100;
};

using vl::bench::median;
using vl::bench::runUntil;
using vl::bench::settleHeap;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The CPU time of every thread of the process so far.
double processCPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Runs the main loop until it has been idle for the given time, for at most 20 seconds.
void runUntilQuiet(double quietSeconds)
{
    const auto start = Clock::now();
    auto lastBusy = start;
    while (seconds(lastBusy) < quietSeconds && seconds(start) < 20) {
        if (g_main_context_iteration(nullptr, FALSE)) {
            lastBusy = Clock::now();
        } else {
            g_usleep(1000);
        }
    }
}

// The longest time the main loop went without turning, measured by a timer that asks to run
// every millisecond at a priority above the sync's own work.
class StallWatch
{
public:
    StallWatch()
    {
        m_last = Clock::now();
        m_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallWatch::tick, this, nullptr);
    }
    ~StallWatch() { g_source_remove(m_source); }
    // Counts the gap up to now too: the last frame before the end has no tick after it.
    double longest() const
    {
        return std::max(m_longest, std::chrono::duration<double>(Clock::now() - m_last).count());
    }

private:
    static gboolean tick(gpointer data)
    {
        auto* self = static_cast<StallWatch*>(data);
        const auto now = Clock::now();
        self->m_longest =
            std::max(self->m_longest, std::chrono::duration<double>(now - self->m_last).count());
        self->m_last = now;
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    Clock::time_point m_last;
    double m_longest = 0;
};

// The main thread's processor time so far.
double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The turn that paints a window's first frame, from the frame's start to its painting's end,
// in wall time and in the main thread's processor time: it holds the stalls of both windows,
// and the two times apart tell the drawing from the wait on the display.
struct FrameTurn
{
    double seconds = 0;
    double cpuSeconds = 0;
};

// Times the first frame the clock paints from now on, until it goes.
class FirstFrameTurn
{
public:
    // Holds the clock, which may outlive its window here.
    explicit FirstFrameTurn(GdkFrameClock* clock)
        : m_clock(clock ? GDK_FRAME_CLOCK(g_object_ref(clock)) : nullptr)
    {
        if (m_clock) {
            m_before = g_signal_connect(m_clock, "before-paint", G_CALLBACK(&onBefore), this);
            m_after = g_signal_connect(m_clock, "after-paint", G_CALLBACK(&onAfter), this);
        }
    }
    ~FirstFrameTurn()
    {
        if (m_clock) {
            g_signal_handler_disconnect(m_clock, m_before);
            g_signal_handler_disconnect(m_clock, m_after);
            g_object_unref(m_clock);
        }
    }
    FirstFrameTurn(const FirstFrameTurn&) = delete;
    FirstFrameTurn& operator=(const FirstFrameTurn&) = delete;
    const FrameTurn& turn() const { return m_turn; }

private:
    static void onBefore(GdkFrameClock*, gpointer data)
    {
        auto* self = static_cast<FirstFrameTurn*>(data);
        if (!self->m_started) {
            self->m_started = true;
            self->m_start = Clock::now();
            self->m_cpuStart = threadCPUSeconds();
        }
    }
    static void onAfter(GdkFrameClock*, gpointer data)
    {
        auto* self = static_cast<FirstFrameTurn*>(data);
        if (self->m_started && !self->m_done) {
            self->m_done = true;
            self->m_turn = {seconds(self->m_start), threadCPUSeconds() - self->m_cpuStart};
        }
    }

    GdkFrameClock* m_clock;
    gulong m_before = 0;
    gulong m_after = 0;
    bool m_started = false;
    bool m_done = false;
    Clock::time_point m_start;
    double m_cpuStart = 0;
    FrameTurn m_turn;
};

double timeClientSync(vl::VLClient& client, const std::string& token, size_t* delivered)
{
    vl::service::RequestOwner requestOwner;
    bool finished = false;
    const auto start = Clock::now();
    client.fetchFeedEntriesWithToken(
        requestOwner, token, std::nullopt,
        [&](auto, auto entries, auto, bool isFinished, const vl::OptionalError& error) {
            if (isFinished) {
                finished = true;
                *delivered = !error && entries ? entries->size() : 0;
            }
        });
    runUntil([&] { return finished; });
    return seconds(start);
}

// The window's timeline table, found among its widgets.
vl::VLSidebarTableView* findTable(Gtk::Widget* widget)
{
    if (!widget) {
        return nullptr;
    }
    if (auto* table = dynamic_cast<vl::VLSidebarTableView*>(widget)) {
        return table;
    }
    for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* table = findTable(child)) {
            return table;
        }
    }
    return nullptr;
}

struct WindowSync
{
    double seconds = 0;
    double showSeconds = 0;
    double longestStall = 0;
    size_t items = 0;
    // Frames painted before the sync ended: the table's updates the user saw meanwhile.
    int framesDuringSync = 0;
    // From the start to the frame that first showed every row the table lists: rows the
    // table lists a few a frame may still come after the timed end.
    double allRowsListedSeconds = 0;
    // From the start to the window's first frame, which paints it whole for the first time.
    double firstFrameSeconds = 0;
    FrameTurn firstFrameTurn;
    // The renderer GTK drew the window with.
    std::string rendererName;
    int width = 0;
    int height = 0;
};

struct BareWindow
{
    double firstFrameSeconds = 0;
    // The longest gap between two turns of the main loop until that frame was painted: the
    // floor under the new window's stall, which its own first frame holds.
    double longestStall = 0;
    FrameTurn firstFrameTurn;
};

// From a bare window of the given size, showing one label, standing presented to its first
// painted frame: what any new window costs before the timeline adds anything, as each timed
// window's first frame comes during its sync. Presenting it is left out, as the new window's
// showing is.
BareWindow timeBareWindowFirstFrame(int width, int height)
{
    Gtk::Window window;
    window.set_default_size(width, height);
    Gtk::Label label("Today");
    window.set_child(label);
    window.present();
    StallWatch watch;
    const auto start = Clock::now();
    GdkFrameClock* frameClock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!frameClock) {
        return {};
    }
    struct Painted
    {
        bool done = false;
        double seconds = 0;
        Clock::time_point start;
    } painted{false, 0, start};
    auto onPaint = +[](GdkFrameClock*, gpointer data) {
        auto* state = static_cast<Painted*>(data);
        if (!state->done) {
            state->done = true;
            state->seconds = seconds(state->start);
        }
    };
    const FirstFrameTurn firstTurn(frameClock);
    const gulong handler =
        g_signal_connect(frameClock, "after-paint", G_CALLBACK(onPaint), &painted);
    runUntil([&] { return painted.done; });
    const BareWindow outcome{painted.seconds, watch.longest(), firstTurn.turn()};
    g_signal_handler_disconnect(frameClock, handler);
    window.destroy();
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return outcome;
}

// Lets the cache writes and the heap's return that the parts before queued run to their end:
// the return walks the heap on the file worker and holds the allocator meanwhile.
void finishBackgroundWork(const vl::Services& services, vl::VLClient& client)
{
    runUntilQuiet(0.1);
    client.flushCacheFiles();
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (services.fileQueue) {
        services.fileQueue->dispatch([done] {
            done->store(true);
            g_main_context_wakeup(nullptr);
        });
        runUntil([&] { return done->load(); });
    }
}

// Nothing of an earlier run's timeline is on disk, so the next window syncs as a first one.
// The client's own caches stay, as they do for the client's sync alone.
void removeTimelineFiles(const std::filesystem::path& cache)
{
    std::vector<std::filesystem::path> timelineFiles;
    std::error_code ignored;
    for (const auto& file : std::filesystem::recursive_directory_iterator(cache, ignored)) {
        const std::string name = file.path().filename().string();
        if (name == "RecentEntries.json" || name == "FadingEntryIDs.json" ||
            name == "SidebarSelectedEntry.json") {
            timelineFiles.push_back(file.path());
        }
    }
    for (const auto& file : timelineFiles) {
        std::filesystem::remove(file, ignored);
    }
}

// Runs the main loop from a sync just asked for in the window to the first frame painted after
// it ended, and on until the table lists every row; the times count from start.
void waitForSyncPainted(vl::VLMainController& controller, Clock::time_point start,
                        const StallWatch& watch, WindowSync& outcome)
{
    const auto& sidebar = controller.sidebarController();
    auto synced = [&] { return sidebar && !sidebar->isFetching() && !sidebar->allItems().empty(); };
    // Frames painted once the sync has ended; the first of them shows the synced table.
    struct Painted
    {
        std::function<bool()> synced;
        int frames = 0;
        int framesDuringSync = 0;
        Clock::time_point start;
        double firstFrameSeconds = 0;
    } painted{synced, 0, 0, start};
    GdkFrameClock* frameClock = gtk_widget_get_frame_clock(GTK_WIDGET(controller.window()->gobj()));
    auto onPaint = +[](GdkFrameClock*, gpointer data) {
        auto* state = static_cast<Painted*>(data);
        if (state->frames + state->framesDuringSync == 0) {
            state->firstFrameSeconds = seconds(state->start);
        }
        (state->synced() ? state->frames : state->framesDuringSync) += 1;
    };
    const FirstFrameTurn firstTurn(frameClock);
    const gulong paintHandler =
        frameClock ? g_signal_connect(frameClock, "after-paint", G_CALLBACK(onPaint), &painted) : 0;
    runUntil([&] {
        if (synced() && painted.frames == 0 && frameClock) {
            gdk_frame_clock_request_phase(frameClock, GDK_FRAME_CLOCK_PHASE_PAINT);
        }
        return synced() && (painted.frames > 0 || !frameClock);
    });
    outcome.seconds = seconds(start);
    // The stall figure goes on until the table lists every row, so frames that list the last
    // of them count too.
    vl::VLSidebarTableView* table = findTable(controller.window());
    auto listsAll = [&] {
        return !table || g_list_model_get_n_items(G_LIST_MODEL(table->get_model()->gobj())) ==
                             static_cast<guint>(table->numberOfRows());
    };
    const int framesBefore = painted.frames;
    runUntil([&] {
        if (listsAll() && painted.frames == framesBefore && frameClock) {
            gdk_frame_clock_request_phase(frameClock, GDK_FRAME_CLOCK_PHASE_PAINT);
        }
        return listsAll() && (painted.frames > framesBefore || !frameClock);
    });
    outcome.allRowsListedSeconds = seconds(start);
    outcome.longestStall = watch.longest();
    if (paintHandler) {
        g_signal_handler_disconnect(frameClock, paintHandler);
    }
    outcome.items = sidebar ? sidebar->allItems().size() : 0;
    outcome.framesDuringSync = painted.framesDuringSync;
    outcome.firstFrameSeconds = painted.firstFrameSeconds;
    outcome.firstFrameTurn = firstTurn.turn();
    if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(controller.window()->gobj()))) {
        outcome.rendererName = G_OBJECT_TYPE_NAME(renderer);
    }
    outcome.width = controller.window()->get_width();
    outcome.height = controller.window()->get_height();
}

void closeWindow(std::unique_ptr<vl::VLMainController> controller)
{
    controller->close();
    controller.reset();
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// The timeline's first sync in a new main window: from the moment the window stands built and
// shown, with its sync asked for but no turn of the main loop run yet, to the first frame
// painted after the sync ended. Building and showing the window is the start-up's figure and
// is reported beside it.
WindowSync timeWindowSync(const vl::Services& services, const std::shared_ptr<vl::VLClient>& client,
                          const std::string& token, const std::filesystem::path& cache)
{
    removeTimelineFiles(cache);
    WindowSync outcome;
    auto controller = std::make_unique<vl::VLMainController>(services, client, token);
    const auto showStart = Clock::now();
    controller->showWindow();
    outcome.showSeconds = seconds(showStart);
    StallWatch watch;
    waitForSyncPainted(*controller, Clock::now(), watch, outcome);
    closeWindow(std::move(controller));
    return outcome;
}

// A first sync into a main window already shown and painted, then a refresh in it that brings
// nothing new. The window's own first sync finds the account empty, so its timeline is painted
// empty before the timed sync is asked for.
struct PaintedSyncs
{
    WindowSync first;
    WindowSync refresh;
};

PaintedSyncs timePaintedWindowSyncs(vl::standin::StandIn& standIn, const vl::Services& services,
                                    const std::shared_ptr<vl::VLClient>& client,
                                    const std::string& token, const std::filesystem::path& cache)
{
    removeTimelineFiles(cache);
    vl::standin::Override emptyAccount;
    emptyAccount.status = 200;
    emptyAccount.body = "[]";
    emptyAccount.times = 1;
    standIn.setOverride("GET", "/feeds/v2/entries.json", emptyAccount);
    auto controller = std::make_unique<vl::VLMainController>(services, client, token);
    controller->showWindow();
    const auto& sidebar = controller->sidebarController();
    GdkFrameClock* frameClock =
        gtk_widget_get_frame_clock(GTK_WIDGET(controller->window()->gobj()));
    int frames = 0;
    auto onPaint = +[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); };
    const gulong handler =
        frameClock ? g_signal_connect(frameClock, "after-paint", G_CALLBACK(onPaint), &frames) : 0;
    runUntil([&] { return !sidebar->isFetching() && (frames > 1 || !frameClock); });
    if (handler) {
        g_signal_handler_disconnect(frameClock, handler);
    }
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }

    PaintedSyncs outcome;
    for (WindowSync* sync : {&outcome.first, &outcome.refresh}) {
        settleHeap();
        StallWatch watch;
        const auto start = Clock::now();
        sidebar->refreshData();
        waitForSyncPainted(*controller, start, watch, *sync);
        // The sync's cache file is written before the next part starts.
        client->flushCacheFiles();
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    closeWindow(std::move(controller));
    return outcome;
}

// A fresh account's whole first sync as the program runs it, its site icons and avatars
// included, against a stand-in that takes its time over every page: the CPU seconds of the
// process from the window's start until the loop stays quiet, over those of the client's sync
// alone against the same stand-in. Nothing is cached before either: no files, a new client.
struct FreshSyncCPU
{
    double client = 0;
    double program = 0;
    // The program's part from its window shown with the sync asked for.
    double fromShown = 0;
};

FreshSyncCPU timeFreshFirstSyncCPU(vl::standin::StandIn& standIn, const vl::Services& services,
                                   const std::string& token, const std::filesystem::path& cache,
                                   int slowPageMs)
{
    // The program's caches go; the GL driver's compiled shaders stay, as on a user's machine.
    const auto clearCache = [&] {
        std::error_code ignored;
        std::vector<std::filesystem::path> files;
        for (const auto& file : std::filesystem::directory_iterator(cache, ignored)) {
            if (file.path().filename() != "mesa_shader_cache") {
                files.push_back(file.path());
            }
        }
        for (const auto& file : files) {
            std::filesystem::remove_all(file, ignored);
        }
    };
    const auto newClient = [&] {
        return std::make_shared<vl::VLClient>(
            services.transport, standIn.baseURL(), std::make_shared<vl::platform::SerialQueue>(),
            services.mainQueue, services.settings, services.tokenStore);
    };
    vl::standin::Override slow;
    slow.delayMs = slowPageMs;
    standIn.setOverride("GET", "/feeds/v2/entries.json", slow);
    FreshSyncCPU outcome;
    {
        clearCache();
        auto client = newClient();
        size_t delivered = 0;
        settleHeap();
        const double start = processCPUSeconds();
        timeClientSync(*client, token, &delivered);
        runUntilQuiet(0.5);
        outcome.client = processCPUSeconds() - start;
        client->flushCacheFiles();
    }
    {
        clearCache();
        auto client = newClient();
        settleHeap();
        const double start = processCPUSeconds();
        auto controller = std::make_unique<vl::VLMainController>(services, client, token);
        controller->showWindow();
        const double shown = processCPUSeconds();
        const auto& sidebar = controller->sidebarController();
        runUntil([&] { return !sidebar->isFetching() && !sidebar->allItems().empty(); });
        runUntilQuiet(0.5);
        outcome.program = processCPUSeconds() - start;
        outcome.fromShown = processCPUSeconds() - shown;
        client->flushCacheFiles();
        closeWindow(std::move(controller));
    }
    standIn.clearOverrides();
    return outcome;
}

void printRatio(const char* figure, int size, double ratio, const char* goal)
{
    std::printf("%s at %d ratio: %.2f (goal <= %s)\n", figure, size, ratio, goal);
}

int measure(const Options& options, const std::filesystem::path& cache)
{
    int status = 0;
    // The client's cost per entry at the first size, the one every later size compares with.
    double firstPerEntry = 0;
    int firstSize = 0;
    for (int size : options.sizes) {
        vl::standin::StandIn standIn;
        auto started = standIn.start();
        if (!started.ok()) {
            std::fprintf(stderr, "stand-in: %s\n", started.error().message.c_str());
            return 1;
        }
        // A little more than seven days, so the run ends by the date rule as a real week does.
        const auto span = std::chrono::seconds(604'800 + 604'800 / size * 10);
        vl::standin::seedLargeAccount(standIn.state(), vl::standin::Clock::now(), size, span);
        const std::string token = standIn.demoToken();
        // After the untimed round the stand-in sends its pages from memory, so the timed runs
        // measure the client, not the stand-in making pages on the same thread.
        standIn.setRemembersAnswers(true);
        const vl::Services services = vl::makeStandardServices();
        // Pages are parsed on a worker, as in the program.
        auto client = std::make_shared<vl::VLClient>(
            services.transport, standIn.baseURL(), std::make_shared<vl::platform::SerialQueue>(),
            services.mainQueue, services.settings, services.tokenStore);

        size_t delivered = 0;
        timeClientSync(*client, token, &delivered); // connections open, subscriptions cached
        // The process's first window loads what every later one shares (fonts, styles, the
        // renderer's library). A software GL still compiles its shaders again for each new
        // window's context, so each timed window's first frame carries that, as the program's
        // one main window does at start.
        timeWindowSync(services, client, token, cache);
        timePaintedWindowSyncs(standIn, services, client, token, cache);
        std::vector<double> clientTimes;
        std::vector<double> newWindowRatios;
        std::vector<double> paintedRatios;
        std::vector<double> paintedOver;
        std::vector<double> refreshRatios;
        std::vector<double> windowTimes;
        std::vector<double> paintedTimes;
        std::vector<double> refreshTimes;
        std::vector<double> showTimes;
        std::vector<double> framesDuringSync;
        std::vector<double> allRowsListedTimes;
        std::vector<double> firstFrameTimes;
        std::vector<double> bareFirstFrameTimes;
        // The first frames' turns, wall and processor time, of the new window and the bare one.
        std::vector<double> firstTurns;
        std::vector<double> firstTurnsCPU;
        std::vector<double> bareTurns;
        std::vector<double> bareTurnsCPU;
        double newWindowStall = 0;
        double bareWindowStall = 0;
        double paintedStall = 0;
        double refreshStall = 0;
        std::string rendererName;
        size_t items = 0;
        size_t paintedItems = 0;
        for (int run = 0; run < options.runs; ++run) {
            settleHeap();
            const double clientTime = timeClientSync(*client, token, &delivered);
            clientTimes.push_back(clientTime);
            settleHeap();
            WindowSync window = timeWindowSync(services, client, token, cache);
            windowTimes.push_back(window.seconds);
            newWindowRatios.push_back(window.seconds / clientTime);
            showTimes.push_back(window.showSeconds);
            framesDuringSync.push_back(window.framesDuringSync);
            allRowsListedTimes.push_back(window.allRowsListedSeconds);
            firstFrameTimes.push_back(window.firstFrameSeconds);
            firstTurns.push_back(window.firstFrameTurn.seconds);
            firstTurnsCPU.push_back(window.firstFrameTurn.cpuSeconds);
            newWindowStall = std::max(newWindowStall, window.longestStall);
            items = window.items;
            rendererName = window.rendererName;
            const PaintedSyncs painted =
                timePaintedWindowSyncs(standIn, services, client, token, cache);
            paintedTimes.push_back(painted.first.seconds);
            refreshTimes.push_back(painted.refresh.seconds);
            paintedRatios.push_back(painted.first.seconds / clientTime);
            paintedOver.push_back(painted.first.seconds - clientTime);
            refreshRatios.push_back(painted.refresh.seconds / clientTime);
            paintedStall = std::max(paintedStall, painted.first.longestStall);
            refreshStall = std::max(refreshStall, painted.refresh.longestStall);
            paintedItems = painted.first.items;
            finishBackgroundWork(services, *client);
            settleHeap();
            const BareWindow bare = timeBareWindowFirstFrame(window.width, window.height);
            bareFirstFrameTimes.push_back(bare.firstFrameSeconds);
            bareTurns.push_back(bare.firstFrameTurn.seconds);
            bareTurnsCPU.push_back(bare.firstFrameTurn.cpuSeconds);
            bareWindowStall = std::max(bareWindowStall, bare.longestStall);
        }
        FreshSyncCPU fresh;
        if (size <= 10000) {
            fresh = timeFreshFirstSyncCPU(standIn, services, token, cache, options.slowPageMs);
        }
        const double clientMedian = median(clientTimes);
        const double perEntry = clientMedian / static_cast<double>(std::max<size_t>(1, delivered));
        if (firstSize == 0) {
            firstSize = size;
            firstPerEntry = perEntry;
        }
        std::printf("%6d entries: client %.1f ms (%.1f us an entry), new window %.1f ms, painted "
                    "window %.1f ms, refresh %.1f ms; %zu delivered, %zu and %zu shown\n",
                    size, clientMedian * 1000, perEntry * 1e6, median(windowTimes) * 1000,
                    median(paintedTimes) * 1000, median(refreshTimes) * 1000, delivered, items,
                    paintedItems);
        const char* stallGoal = size <= 10000 ? "50" : "100";
        if (size <= 1000) {
            printRatio("painted-window sync's milliseconds over the client's", size,
                       median(paintedOver) * 1000, "100");
        }
        printRatio("painted-window sync over the client's", size, median(paintedRatios),
                   size >= 10000 ? "1.3" : "1.3 at 10,000 and 30,000");
        printRatio("refresh with nothing new over the client's sync", size, median(refreshRatios),
                   "0.5");
        // The stalls keep the line's form, in milliseconds.
        printRatio("painted-window sync longest stall in ms", size, paintedStall * 1000, stallGoal);
        printRatio("refresh longest stall in ms", size, refreshStall * 1000, stallGoal);
        printRatio("new window's first sync longest stall in ms", size, newWindowStall * 1000,
                   stallGoal);
        // The first frame of any new window holds the loop before the timeline adds anything:
        // the bare window's stall is the floor of the one above, printed beside it.
        std::printf("        new window's longest stall %.1f ms, a bare window's of the same size "
                    "until its first frame %.1f ms (%.2f times the floor)\n",
                    newWindowStall * 1000, bareWindowStall * 1000,
                    bareWindowStall > 0 ? newWindowStall / bareWindowStall : 0.0);
        std::printf(
            "        first frame's turn, median (longest): the new window's %.1f ms (%.1f), "
            "%.1f ms of it the main thread's processor time; a bare window's %.1f ms "
            "(%.1f), %.1f ms of processor time\n",
            median(firstTurns) * 1000,
            *std::max_element(firstTurns.begin(), firstTurns.end()) * 1000,
            median(firstTurnsCPU) * 1000, median(bareTurns) * 1000,
            *std::max_element(bareTurns.begin(), bareTurns.end()) * 1000,
            median(bareTurnsCPU) * 1000);
        if (size <= 10000) {
            std::printf("        fresh account, %d ms a page: the program's first sync took %.2f "
                        "CPU seconds (%.2f from its window shown), the client's alone %.2f\n",
                        options.slowPageMs, fresh.program, fresh.fromShown, fresh.client);
            printRatio("fresh account's first sync CPU over the client's", size,
                       fresh.program / fresh.client, "3");
        }
        std::printf("client per-entry cost at %d over at %d ratio: %.2f (goal <= 1.2)\n", size,
                    firstSize, perEntry / firstPerEntry);
        std::printf("        new window: %.2f times the client's sync; built and shown before its "
                    "sync in %.1f ms (start-up, not in the ratio); its first frame after %.1f "
                    "ms; %.0f frames painted during the sync; every row listed after %.1f ms; "
                    "drawn by %s; stand-in: %d answers sent from memory\n",
                    median(newWindowRatios), median(showTimes) * 1000,
                    median(firstFrameTimes) * 1000, median(framesDuringSync),
                    median(allRowsListedTimes) * 1000, rendererName.c_str(),
                    standIn.rememberedAnswersSent());
        std::printf("        a bare window of the same size paints its first frame after %.1f ms "
                    "(%.2f times the client's sync)\n",
                    median(bareFirstFrameTimes) * 1000, median(bareFirstFrameTimes) / clientMedian);
        std::fflush(stdout);
        if (delivered == 0 || items < delivered || paintedItems < delivered) {
            std::fprintf(stderr, "the window's timeline did not get the whole account\n");
            status = 1;
        }
        client.reset();
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            sizes = {150};
            options.runs = 1;
        } else if (std::strcmp(argv[i], "--slow-page-ms") == 0 && i + 1 < argc) {
            options.slowPageMs = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
            sizes.push_back(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--smoke] [--runs N] [--slow-page-ms N] [--entries N]...\n",
                         argv[0]);
            return 2;
        }
    }
    if (!sizes.empty()) {
        options.sizes = sizes;
    }

    // The window writes its caches and settings; keep them out of the user's folders.
    const std::string home = vl::bench::useTemporaryXdgHomes();
    if (home.empty()) {
        return 1;
    }

    auto app = Gtk::Application::create("net.vesket.TimelineSyncBench",
                                        Gio::Application::Flags::NON_UNIQUE);
    int status = 1;
    app->signal_activate().connect([&] {
        // The renderer the program picks, as main.cpp does.
        vl::platform::chooseRenderer();
        app->hold();
        status = measure(options, std::filesystem::path(home) / "XDG_CACHE_HOME");
        app->release();
        app->quit();
    });
    app->run(0, nullptr);
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
