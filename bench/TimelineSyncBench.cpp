// How much the first sync into the shown timeline costs over the client's sync alone.
//
// For each account size a stand-in account over seven days is synced twice in turn: once with
// VLClient::fetchFeedEntriesWithToken alone, once by the real main window (client, timeline
// controller and its table), from a profile without any cached entries. The window's figure
// runs from the moment it stands shown with its sync asked for to the first frame painted
// after the sync ended. After one untimed round of each the stand-in sends its pages from
// memory, so neither side times it making them, and before each timed part the allocator
// merges what the part before it freed. The ratio of the medians is what the timeline adds (goal:
// at most 1.3, the same at every size); the longest gap between two turns of the main loop during
// the window's sync, and on until the table lists every row, is its worst stall (goal: at most 50
// ms at 10,000 entries). Each run also times a bare window of the same size from presenting it
// to its first painted frame: what a new window costs on this display before the timeline adds
// anything, so a floor under every window's figure.
//
//     TimelineSyncBench [--smoke] [--runs N] [--entries N]...
//
// --smoke uses a tiny account and one run, to check in CI that the benchmark still works.

#include "BenchSupport.h"
#include "mainwindow/VLMainController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    std::vector<int> sizes{1000, 3000, 10000};
    int runs = 3;
};

using vl::bench::median;
using vl::bench::runUntil;
using vl::bench::settleHeap;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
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

double timeClientSync(vl::VLClient& client, const std::string& token, size_t* delivered)
{
    vl::service::RequestOwner requestOwner;
    bool finished = false;
    const auto start = Clock::now();
    client.fetchFeedEntriesWithToken(
        requestOwner, token, std::nullopt,
        [&](auto, auto entries, auto, bool isFinished, vl::OptionalError error) {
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
    // The renderer GTK drew the window with.
    std::string rendererName;
    int width = 0;
    int height = 0;
};

// From presenting a bare window of the given size, showing one label, to its first painted
// frame: what any new window costs before the timeline adds anything, as each timed window's
// first frame comes during its sync.
double timeBareWindowFirstFrame(int width, int height)
{
    Gtk::Window window;
    window.set_default_size(width, height);
    Gtk::Label label("Today");
    window.set_child(label);
    const auto start = Clock::now();
    window.present();
    GdkFrameClock* frameClock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!frameClock) {
        return 0;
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
    const gulong handler =
        g_signal_connect(frameClock, "after-paint", G_CALLBACK(onPaint), &painted);
    runUntil([&] { return painted.done; });
    g_signal_handler_disconnect(frameClock, handler);
    window.destroy();
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return painted.seconds;
}

// The timeline's first sync in a shown main window: from the moment the window stands built
// and shown, with its sync asked for but no turn of the main loop run yet, to the first frame
// painted after the sync ended. Building and showing the window is the start-up's figure and
// is reported beside it.
WindowSync timeWindowSync(const vl::Services& services, const std::shared_ptr<vl::VLClient>& client,
                          const std::string& token, const std::filesystem::path& cache)
{
    // A first sync: nothing of an earlier run's timeline is on disk. The client's own caches
    // stay, as they do for the client's sync alone.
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

    WindowSync outcome;
    auto controller = std::make_unique<vl::VLMainController>(nullptr, services, client, token);
    const auto showStart = Clock::now();
    controller->showWindow();
    outcome.showSeconds = seconds(showStart);
    StallWatch watch;
    const auto start = Clock::now();
    const auto& sidebar = controller->sidebarController();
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
    GdkFrameClock* frameClock =
        gtk_widget_get_frame_clock(GTK_WIDGET(controller->window()->gobj()));
    auto onPaint = +[](GdkFrameClock*, gpointer data) {
        auto* state = static_cast<Painted*>(data);
        if (state->frames + state->framesDuringSync == 0) {
            state->firstFrameSeconds = seconds(state->start);
        }
        (state->synced() ? state->frames : state->framesDuringSync) += 1;
    };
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
    vl::VLSidebarTableView* table = findTable(controller->window());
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
    if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(controller->window()->gobj()))) {
        outcome.rendererName = G_OBJECT_TYPE_NAME(renderer);
    }
    outcome.width = controller->window()->get_width();
    outcome.height = controller->window()->get_height();
    controller->close();
    controller.reset();
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return outcome;
}

int measure(const Options& options, const std::filesystem::path& cache)
{
    int status = 0;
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
        std::vector<double> clientTimes;
        std::vector<double> windowTimes;
        std::vector<double> showTimes;
        std::vector<double> framesDuringSync;
        std::vector<double> allRowsListedTimes;
        std::vector<double> firstFrameTimes;
        std::vector<double> bareFirstFrameTimes;
        double longestStall = 0;
        std::string rendererName;
        size_t items = 0;
        for (int run = 0; run < options.runs; ++run) {
            settleHeap();
            clientTimes.push_back(timeClientSync(*client, token, &delivered));
            settleHeap();
            WindowSync window = timeWindowSync(services, client, token, cache);
            windowTimes.push_back(window.seconds);
            showTimes.push_back(window.showSeconds);
            framesDuringSync.push_back(window.framesDuringSync);
            allRowsListedTimes.push_back(window.allRowsListedSeconds);
            firstFrameTimes.push_back(window.firstFrameSeconds);
            longestStall = std::max(longestStall, window.longestStall);
            items = window.items;
            rendererName = window.rendererName;
            settleHeap();
            bareFirstFrameTimes.push_back(timeBareWindowFirstFrame(window.width, window.height));
        }
        const double clientMedian = median(clientTimes);
        const double windowMedian = median(windowTimes);
        std::printf("%6d entries: client %8.1f ms, window %8.1f ms, ratio %5.2f (goal <= 1.3), "
                    "longest stall %6.1f ms (goal <= 50 at 10,000); %zu delivered, %zu shown\n",
                    size, clientMedian * 1000, windowMedian * 1000, windowMedian / clientMedian,
                    longestStall * 1000, delivered, items);
        std::printf("        window built and shown before its sync: %.1f ms (start-up, not in the "
                    "ratio); its first frame after %.1f ms; %.0f frames painted during the sync; "
                    "every row listed after %.1f ms; drawn by %s; stand-in: %d answers sent "
                    "from memory\n",
                    median(showTimes) * 1000, median(firstFrameTimes) * 1000,
                    median(framesDuringSync), median(allRowsListedTimes) * 1000,
                    rendererName.c_str(), standIn.rememberedAnswersSent());
        std::printf("        a bare window of the same size paints its first frame after %.1f ms "
                    "(%.2f times the client's sync)\n",
                    median(bareFirstFrameTimes) * 1000, median(bareFirstFrameTimes) / clientMedian);
        if (delivered == 0 || items < delivered) {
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
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
            sizes.push_back(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--runs N] [--entries N]...\n", argv[0]);
            return 2;
        }
    }
    if (!sizes.empty()) {
        options.sizes = sizes;
    }

    // The window writes its caches and settings; keep them out of the user's folders.
    const std::string home = vl::bench::makeTemporaryHome();
    if (home.empty()) {
        return 1;
    }
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const std::string folder = home + "/" + name;
        std::filesystem::create_directories(folder);
        g_setenv(name, folder.c_str(), TRUE);
    }

    auto app = Gtk::Application::create("net.vesket.TimelineSyncBench",
                                        Gio::Application::Flags::NON_UNIQUE);
    int status = 1;
    app->signal_activate().connect([&] {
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
