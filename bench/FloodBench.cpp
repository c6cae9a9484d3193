// The longest turn of the main loop while the real main window meets a flood from the service,
// and the peak memory of the process that met it.
//
// Each case runs the program's main window (its client, timeline, conversation window, new-feed
// sheet and highlights window, as main.cpp wires them) in a process of its own, against a
// stand-in on a thread of the parent that answers with one of its hostile cases:
//   conversation  Mentions opened on 100,000 mentions and the first one selected, beside the
//                 conversation window, which shows its conversation of 100,000 replies
//   feed-choices  a new feed whose address offers 50,000 feeds to choose from
//   bookmarks     Bookmarks opened on 250,000 bookmarks
//   highlights    the start's sync of 50,000 highlights, then the highlights window on the
//                 first entry and a search there that every highlight kept matches
//   subscriptions the settings window's feeds list of 50,000 feeds more
//   huge-image    every icon, avatar and photo 20,000 x 20,000, and a photo window on one
//   animated-image every icon, avatar and photo an animation of 3,000 frames on a canvas of
//                 3,400 x 3,400, and a photo window on one
//   endless       no answer ends: the start, then Mentions and a photo window waiting
// The turns are timed from the end of one wait of the main loop for events to the start of the
// next, so a turn is all the work the loop does between two waits. Two figures per case: the
// start (from the window's first frame until its first sync has settled) and the case's own
// steps (until the window has settled after the last of them). The window the steps show their
// answers in is opened before they are timed, as a new window's first frame costs the same
// whatever the answer; but the settings window asks for its list as it opens, so there the
// opening is timed with the answer. What the user does in a step (a selection, a search) runs in a
// turn of its own once the wait before it has returned, as a click or a key comes, never in the
// turn that showed the list it acts on. The floor is the same steps against the stand-in's ordinary
// account; the ratio is the flood's longest turn over the floor's (goal: the flood's longest turn
// at most 50 ms). Prints the child's peak resident memory (VmHWM) against its limit of 400 MiB. Run
// it under scripts/with-session --xvfb; the children draw with the renderer the program picks
// (platform::chooseRenderer) unless GSK_RENDERER names one.
//
//     FloodBench [--smoke] [--phases] [--case NAME]...
//
// --smoke runs the feed-choices case alone, to check in CI that the benchmark still works;
// --phases prints the longest turn of each step, to find the one that takes it.

#include "BenchSupport.h"
#include "mainwindow/NewFeedSheetController.h"
#include "mainwindow/NewFeedSheetUi.h"
#include "mainwindow/VLMainController.h"
#include "platform/MainQueue.h"
#include "platform/Renderer.h"
#include "platform/glib/Timers.h"
#include "reader/VLPhotoZoomController.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "standin/HostileCases.h"
#include "standin/StandIn.h"
#include "timeline/VLSidebarController.h"
#include "timeline/VLSidebarTableView.h"

#include <gtkmm/application.h>
#include <gtkmm/listview.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/window.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kCases = {"conversation",   "feed-choices",  "bookmarks",
                                         "highlights",     "subscriptions", "huge-image",
                                         "animated-image", "endless"};
// The most memory a case may take, as the child's peak resident set.
constexpr long kPeakLimitMiB = 400;
constexpr const char* kResultLine = "flood-result";

double millisecondsSince(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Times every turn of the default main context: from the moment its poll returns to the moment
// it polls again.
class TurnWatch
{
public:
    TurnWatch()
    {
        s_watch = this;
        m_previous = g_main_context_get_poll_func(nullptr);
        g_main_context_set_poll_func(nullptr, &TurnWatch::poll);
    }
    ~TurnWatch()
    {
        g_main_context_set_poll_func(nullptr, m_previous);
        s_watch = nullptr;
    }
    TurnWatch(const TurnWatch&) = delete;
    TurnWatch& operator=(const TurnWatch&) = delete;

    // Starts a new figure.
    void reset()
    {
        m_longest = 0;
        m_longestCPU = 0;
        m_turns = 0;
        resetPhase();
    }
    static TurnWatch* current() { return s_watch; }
    double longestMilliseconds() const { return m_longest; }
    // The same by the main thread's processor time, which other processes on a busy machine
    // do not stretch.
    double longestCPUMilliseconds() const { return m_longestCPU; }
    long turns() const { return m_turns; }
    // The longest turns since the last phase began, and a new phase.
    double phaseLongestMilliseconds() const { return m_phaseLongest; }
    Clock::time_point phaseLongestStart() const { return m_phaseLongestStart; }
    double phaseLongestCPUMilliseconds() const { return m_phaseLongestCPU; }
    void resetPhase()
    {
        m_phaseLongest = 0;
        m_phaseLongestCPU = 0;
    }

private:
    static double threadCPUMilliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    static gint poll(GPollFD* fds, guint count, gint timeout) noexcept
    {
        TurnWatch* self = s_watch;
        if (self && self->m_inTurn) {
            const double wall = millisecondsSince(self->m_turnStart);
            const double cpu = threadCPUMilliseconds() - self->m_turnStartCPU;
            self->m_longest = std::max(self->m_longest, wall);
            self->m_longestCPU = std::max(self->m_longestCPU, cpu);
            if (wall > self->m_phaseLongest) {
                self->m_phaseLongestStart = self->m_turnStart;
            }
            self->m_phaseLongest = std::max(self->m_phaseLongest, wall);
            self->m_phaseLongestCPU = std::max(self->m_phaseLongestCPU, cpu);
            self->m_turns += 1;
        }
        const gint answer = self && self->m_previous ? self->m_previous(fds, count, timeout)
                                                     : g_poll(fds, count, timeout);
        if (self) {
            self->m_inTurn = true;
            self->m_turnStart = Clock::now();
            self->m_turnStartCPU = threadCPUMilliseconds();
        }
        return answer;
    }

    // The poll function takes no user data.
    static TurnWatch* s_watch;
    GPollFunc m_previous = nullptr;
    bool m_inTurn = false;
    Clock::time_point m_turnStart;
    double m_turnStartCPU = 0;
    double m_longest = 0;
    double m_longestCPU = 0;
    double m_phaseLongest = 0;
    Clock::time_point m_phaseLongestStart;
    double m_phaseLongestCPU = 0;
    long m_turns = 0;
};

TurnWatch* TurnWatch::s_watch = nullptr;

// With --phases the child prints the longest turn of each step since the last, to find the
// step that takes it.
bool printsPhases = false;
Clock::time_point phaseStart = Clock::now();

void notePhase(const char* name)
{
    TurnWatch* watch = TurnWatch::current();
    if (printsPhases && watch) {
        std::fprintf(
            stderr,
            "  %-24s longest turn %8.1f ms, %8.1f ms of processor time, from %.6f s of "
            "the monotonic clock; %.0f ms\n",
            name, watch->phaseLongestMilliseconds(), watch->phaseLongestCPUMilliseconds(),
            std::chrono::duration<double>(watch->phaseLongestStart().time_since_epoch()).count(),
            millisecondsSince(phaseStart));
        watch->resetPhase();
    }
    phaseStart = Clock::now();
}

// Turns the main loop for the given time, so work the last step left queued runs and is timed.
void settle(double seconds)
{
    bool passed = false;
    vl::platform::TimerHandle timer =
        vl::glib::timeout(static_cast<unsigned>(seconds * 1000), [&passed] {
            passed = true;
            return false;
        });
    vl::bench::runUntil([&] { return passed; });
}

// Turns the main loop until the condition holds; false after a minute without it.
bool waitFor(const std::function<bool()>& condition)
{
    const auto start = Clock::now();
    bool late = false;
    vl::platform::TimerHandle timer = vl::glib::timeout(60'000, [&late] {
        late = true;
        return false;
    });
    vl::bench::runUntil([&] { return condition() || late; });
    if (!condition()) {
        std::fprintf(stderr, "FloodBench: gave up waiting after %.0f ms\n",
                     millisecondsSince(start));
        return false;
    }
    return true;
}

// Runs the user's action in a turn of its own, and returns once it has. It comes at the
// priority of the display's events, as a click or a key does: an idle would share its turn
// with the program's own idle work that waited for the loop to be free.
void inTurnOfItsOwn(const std::function<void()>& action)
{
    bool ran = false;
    vl::platform::TimerHandle event = vl::glib::timeout(0, [&] {
        action();
        ran = true;
        return false;
    });
    vl::bench::runUntil([&] { return ran; });
}

// The first widget of the type in the tree under the widget.
template <typename Widget> Widget* findWidget(Gtk::Widget* widget)
{
    if (!widget) {
        return nullptr;
    }
    if (auto* found = dynamic_cast<Widget*>(widget)) {
        return found;
    }
    for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findWidget<Widget>(child)) {
            return found;
        }
    }
    return nullptr;
}

vl::VLSidebarTableView* findTable(Gtk::Widget* widget)
{
    return findWidget<vl::VLSidebarTableView>(widget);
}

// The rows of the settings window's feeds list; none while it is not shown.
std::optional<guint> feedsListRows(const vl::VLMainController& window)
{
    for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
        if (shown == window.window()) {
            continue;
        }
        std::function<Gtk::ListView*(Gtk::Widget*)> find = [&](Gtk::Widget* widget) {
            auto* list = dynamic_cast<Gtk::ListView*>(widget);
            if (list && list->has_css_class("vesket-feeds-list")) {
                return list;
            }
            for (Gtk::Widget* child = widget->get_first_child(); child;
                 child = child->get_next_sibling()) {
                if (auto* found = find(child)) {
                    return found;
                }
            }
            return static_cast<Gtk::ListView*>(nullptr);
        };
        if (Gtk::ListView* list = find(shown); list && list->get_model()) {
            return g_list_model_get_n_items(G_LIST_MODEL(list->get_model()->gobj()));
        }
    }
    return std::nullopt;
}

bool isImageCase(const std::string& name)
{
    return name == "huge-image" || name == "animated-image" || name == "endless";
}

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

struct CaseRun
{
    double startTurn = 0;
    double stepsTurn = 0;
    double stepsTurnCPU = 0;
    size_t items = 0;
    bool ok = false;
};

// Opens the window the case's answers show in, before they are timed: a new window's first
// frame costs the same whatever the service answers.
bool openWindow(const std::string& name, vl::VLMainController& window)
{
    if (name == "conversation") {
        window.showConversation();
    } else if (name == "feed-choices") {
        window.newFeed();
        return window.newFeedSheet() && window.newFeedSheet()->ui();
    } else if (name == "highlights") {
        window.showHighlights();
    } else if (name == "subscriptions") {
        window.showPreferences();
    }
    return true;
}

// The case's own steps in the shown window; answers how many items the list it opened holds.
bool runSteps(const std::string& name, vl::VLMainController& window,
              const std::shared_ptr<vl::VLPhotoZoomController>& photo,
              const std::string& serviceBase, double settleSeconds, size_t* items)
{
    const auto& sidebar = window.sidebarController();
    vl::VLSidebarTableView* table = findTable(window.window());
    if (!table) {
        return false;
    }
    if (name == "conversation") {
        // The conversation window stands open beside Mentions.
        window.showMentions();
        if (!waitFor([&] { return !sidebar->isFetchingMentions() && !sidebar->items().empty(); })) {
            return false;
        }
        *items = sidebar->items().size();
        // A phase is noted at the start of a turn, once the turns before it are timed.
        inTurnOfItsOwn([&] {
            notePhase("mentions listed");
            table->selectRow(0);
        });
        inTurnOfItsOwn([] { notePhase("mention selected"); });
        return waitFor([&] { return window.conversationLookup().replyCount() > 0; });
    }
    if (name == "feed-choices") {
        const auto& sheet = window.newFeedSheet();
        sheet->ui()->setURLText("https://choices.example/");
        sheet->subscribeNewFeed();
        if (!waitFor([&] { return !sheet->isCreatingFeedSubscription(); })) {
            return false;
        }
        notePhase("choices answered");
        *items = sheet->feedSubscriptionChoices().size();
        return true;
    }
    if (name == "bookmarks") {
        window.showBookmarks();
        if (!waitFor(
                [&] { return !sidebar->isFetchingBookmarks() && !sidebar->items().empty(); })) {
            return false;
        }
        *items = sidebar->items().size();
        return true;
    }
    if (name == "highlights") {
        // The first entry's highlights, then a search that every stored highlight matches.
        inTurnOfItsOwn([&] { table->selectRow(0); });
        Gtk::SearchEntry* search = nullptr;
        for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            if (shown != window.window() && !search) {
                search = findWidget<Gtk::SearchEntry>(shown);
            }
        }
        if (!search) {
            return false;
        }
        inTurnOfItsOwn([&] {
            notePhase("entry selected");
            search->set_text("highlighted");
        });
        inTurnOfItsOwn([] { notePhase("searched"); });
        *items = window.client()->cachedAllHighlights().size();
        return true;
    }
    if (name == "subscriptions") {
        // Its rows are counted once the case has settled.
        return waitFor([&] { return feedsListRows(window).value_or(0) > 0; });
    }
    if (isImageCase(name)) {
        // A photo window on one of the service's photos; without an end to the answer, the
        // window waits while the timeline asks for Mentions.
        photo->showWindowForImageURL(serviceBase + "/images/photos/1.png", std::nullopt);
        if (name == "endless") {
            window.showMentions();
            settle(settleSeconds * 3);
            return true;
        }
        if (!waitFor([&] { return !photo->isLoading(); })) {
            return false;
        }
        *items = photo->hasImage() ? 1 : 0;
        return true;
    }
    return false;
}

// Turns the main loop until the window has painted a frame.
void waitForFrame(Gtk::Window& window)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) {
        return;
    }
    bool painted = false;
    auto onPaint = +[](GdkFrameClock*, gpointer data) { *static_cast<bool*>(data) = true; };
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onPaint), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    waitFor([&] { return painted; });
    g_signal_handler_disconnect(clock, handler);
}

CaseRun runCase(const std::string& name, const std::string& serviceBase, const std::string& token,
                double settleSeconds)
{
    CaseRun run;
    const vl::Services services = vl::makeStandardServices();
    auto client = std::make_shared<vl::VLClient>(
        services.transport, serviceBase, std::make_shared<vl::platform::SerialQueue>(),
        services.mainQueue, services.settings, services.tokenStore, services.setAsideFiles,
        services.subscriptionsFile, services.cacheFiles);
    TurnWatch watch;
    auto window = std::make_unique<vl::VLMainController>(services, client, token);
    window->showWindow();
    // The window's first frame is the start-up's cost; the start's figure begins after it.
    waitForFrame(*window->window());
    watch.reset();
    const auto& sidebar = window->sidebarController();
    // Without answers that end, the start only waits.
    if (name == "endless") {
        settle(settleSeconds * 3);
    } else if (!waitFor([&] {
                   return sidebar && !sidebar->isFetching() && !sidebar->allItems().empty() &&
                          !window->isSyncingHighlights();
               })) {
        return run;
    }
    settle(settleSeconds);
    run.startTurn = watch.longestMilliseconds();
    watch.reset();
    if (!openWindow(name, *window)) {
        return run;
    }
    // The reader's photo windows, as the main window makes them.
    std::shared_ptr<vl::VLPhotoZoomController> photo;
    if (isImageCase(name)) {
        photo = std::make_shared<vl::VLPhotoZoomController>(vl::PhotoWindowServices{
            services.photoTransport ? services.photoTransport : services.transport,
            services.workspace, services.mainQueue, services.settings,
            std::make_shared<vl::platform::SerialQueue>(), nullptr});
    }
    // The settings window asks for the feeds as it opens, so its opening is the step: its first
    // frame is timed with the answer, on both accounts alike.
    if (name != "subscriptions") {
        settle(settleSeconds);
        watch.reset();
    }
    phaseStart = Clock::now();
    run.ok = runSteps(name, *window, photo, serviceBase, settleSeconds, &run.items);
    settle(settleSeconds);
    notePhase("settled");
    if (name == "subscriptions") {
        // The list lists its rows over frames: counted once settled, they are all the answer's.
        run.items = feedsListRows(*window).value_or(0);
    }
    run.stepsTurn = watch.longestMilliseconds();
    run.stepsTurnCPU = watch.longestCPUMilliseconds();
    if (photo) {
        photo->close();
        photo.reset();
    }
    window->close();
    window.reset();
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return run;
}

int runChild(const std::string& name, const std::string& serviceBase, const std::string& token,
             double settleSeconds)
{
    const std::string home = vl::bench::useTemporaryXdgHomes();
    if (home.empty()) {
        return 1;
    }
    vl::platform::markMainThread();
    auto app =
        Gtk::Application::create("net.vesket.FloodBench", Gio::Application::Flags::NON_UNIQUE);
    int status = 1;
    app->signal_activate().connect([&] {
        // The renderer the program picks, as main.cpp does.
        vl::platform::chooseRenderer();
        app->hold();
        const CaseRun run = runCase(name, serviceBase, token, settleSeconds);
        if (run.ok) {
            std::printf("%s %.1f %.1f %.1f %zu %ld\n", kResultLine, run.startTurn, run.stepsTurn,
                        run.stepsTurnCPU, run.items, peakResidentKiB());
            std::fflush(stdout);
            status = 0;
        }
        app->release();
        app->quit();
    });
    app->run(0, nullptr);
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}

struct ChildResult
{
    double startTurn = 0;
    double stepsTurn = 0;
    double stepsTurnCPU = 0;
    size_t items = 0;
    long peakKiB = 0;
    bool ok = false;
};

ChildResult runInChild(const std::string& self, const std::string& name, bool flooded, bool smoke)
{
    ChildResult result;
    // The hostile case (none: the ordinary account) on a thread of the parent, so the child does
    // only the program's work and its peak memory is its own.
    vl::bench::StandInThread standIn([&](vl::standin::StandIn& service) {
        return !flooded || vl::standin::applyHostileCase(service, name);
    });
    if (standIn.baseURL().empty()) {
        std::fprintf(stderr, "FloodBench: the stand-in did not start\n");
        return result;
    }
    const std::string command = "'" + self + "' --child " + name + " --service '" +
                                standIn.baseURL() + "' --token '" + standIn.token() + "'" +
                                (smoke ? " --smoke" : "") + (printsPhases ? " --phases" : "");
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return result;
    }
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        if (std::strncmp(line, kResultLine, std::strlen(kResultLine)) == 0) {
            result.ok = std::sscanf(line + std::strlen(kResultLine), "%lf %lf %lf %zu %ld",
                                    &result.startTurn, &result.stepsTurn, &result.stepsTurnCPU,
                                    &result.items, &result.peakKiB) == 5;
        }
    }
    result.ok = pclose(child) == 0 && result.ok;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<std::string> cases;
    std::string child;
    std::string service;
    std::string token;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            smoke = true;
        } else if (arg == "--phases") {
            printsPhases = true;
        } else if (arg == "--case" && i + 1 < argc) {
            cases.emplace_back(argv[++i]);
        } else if (arg == "--child" && i + 1 < argc) {
            child = argv[++i];
        } else if (arg == "--service" && i + 1 < argc) {
            service = argv[++i];
        } else if (arg == "--token" && i + 1 < argc) {
            token = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--phases] [--case NAME]...\n", argv[0]);
            return 2;
        }
    }
    const double settleSeconds = smoke ? 0.5 : 2.0;
    if (!child.empty()) {
        return runChild(child, service, token, settleSeconds);
    }
    if (cases.empty()) {
        cases = smoke ? std::vector<std::string>{"feed-choices"} : kCases;
    }
    for (const std::string& name : cases) {
        if (std::find(kCases.begin(), kCases.end(), name) == kCases.end()) {
            std::fprintf(stderr, "FloodBench: no case named \"%s\"\n", name.c_str());
            return 2;
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = 0;
    for (const std::string& name : cases) {
        const ChildResult floor = runInChild(self, name, false, smoke);
        const ChildResult flood = runInChild(self, name, true, smoke);
        if (!floor.ok || !flood.ok) {
            std::fprintf(stderr, "FloodBench: the %s case did not run to its end\n", name.c_str());
            status = 1;
            continue;
        }
        std::printf("%s: longest turn %.1f ms (goal <= 50), %.1f ms of processor time; "
                    "ordinary account %.1f ms, %.1f ms of processor time; ratio: %.2f; start "
                    "%.1f ms, ordinary %.1f ms; %zu items listed; peak resident %ld MiB "
                    "(limit %ld: %s), ordinary %ld MiB\n",
                    name.c_str(), flood.stepsTurn, flood.stepsTurnCPU, floor.stepsTurn,
                    floor.stepsTurnCPU, flood.stepsTurn / std::max(floor.stepsTurn, 0.1),
                    flood.startTurn, floor.startTurn, flood.items, flood.peakKiB / 1024,
                    kPeakLimitMiB, flood.peakKiB / 1024 <= kPeakLimitMiB ? "holds" : "EXCEEDED",
                    floor.peakKiB / 1024);
        std::fflush(stdout);
    }
    return status;
}
