// How long the reader takes to show a selected entry, and what memory reading several feeds
// costs, against a bare web view.
//
// Timing: 20 entries of 10 feeds (each its own site) are shown in turn in the real reader (the
// detail controller and its pane in a window); the first ten are each the first entry of a new
// feed. Each is timed from the call that shows it to the first frame painted after its load
// finished. The floor loads the same pages straight into a bare web view and is timed the same
// way. Each runs in a fresh process of its own with its one window, reader and floor in turn,
// and each show starts after a short pause, as a person's next selection does. Prints the
// medians and the slowest of both and their ratios (goal: median at most 1.3, slowest at most
// 2).
//
// Memory: two fresh processes read one entry, and twelve entries of six feeds; each then sums
// the proportional set size of itself and of every process it started (the web processes).
// Prints both and their ratio (goal: at most 1.2).
//
//     ReaderBench [--smoke] [--runs N]
//
// --runs sets how many pairs of timing runs and of memory runs are made (3 by default).
// --smoke shows a few entries and reads memory after one and two, to check in CI that the
// benchmark still works.

#include "BenchSupport.h"
#include "platform/MainQueue.h"
#include "platform/Renderer.h"
#include "platform/Workspace.h"
#include "reader/DetailPage.h"
#include "reader/DetailPane.h"
#include "reader/PageBridge.h"
#include "reader/VLDetailController.h"
#include "service/VLEntry.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vl::bench::median;
using vl::bench::runUntil;

constexpr unsigned kPauseBetweenSelectionsMs = 150;

// An entry of a feed with a few kilobytes of text, as a long post carries.
vl::VLEntryPtr entryOfFeed(int entryID, int feed)
{
    auto entry = std::make_shared<vl::VLEntry>();
    entry->entryID = entryID;
    entry->feedID = feed;
    entry->title = "Entry " + std::to_string(entryID);
    entry->author = "Author " + std::to_string(feed);
    entry->subscriptionTitle = "Feed " + std::to_string(feed);
    entry->feedHost = "feed" + std::to_string(feed) + ".example";
    entry->url = "https://" + entry->feedHost + "/" + std::to_string(entryID);
    std::string text;
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
        text += "<p>Paragraph " + std::to_string(paragraph) + " of entry " +
                std::to_string(entryID) + ": " + std::string(300, 'x') +
                " <a href=\"/more\">more</a></p>";
    }
    entry->text = text;
    return entry;
}

// Seconds from start() to the first frame the view's window paints after its load finished.
class PaintTimer
{
public:
    explicit PaintTimer(WebKitWebView* view) : m_view(view)
    {
        m_handler = g_signal_connect(view, "load-changed", G_CALLBACK(&PaintTimer::onLoad), this);
    }
    ~PaintTimer() { g_signal_handler_disconnect(m_view, m_handler); }
    PaintTimer(const PaintTimer&) = delete;
    PaintTimer& operator=(const PaintTimer&) = delete;

    void start()
    {
        m_started = Clock::now();
        m_finished = false;
        m_painted = false;
    }

    double waitForPaint()
    {
        runUntil([this] { return m_painted; });
        return std::chrono::duration<double>(m_paintedAt - m_started).count();
    }

private:
    static void onLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<PaintTimer*>(data);
        if (event != WEBKIT_LOAD_FINISHED || self->m_finished) {
            return;
        }
        self->m_finished = true;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view));
        gtk_widget_queue_draw(GTK_WIDGET(view));
        self->m_paintHandler =
            g_signal_connect(clock, "after-paint", G_CALLBACK(&PaintTimer::onPaint), self);
    }

    static void onPaint(GdkFrameClock* clock, gpointer data)
    {
        auto* self = static_cast<PaintTimer*>(data);
        self->m_paintedAt = Clock::now();
        self->m_painted = true;
        g_signal_handler_disconnect(clock, self->m_paintHandler);
    }

    WebKitWebView* m_view;
    gulong m_handler = 0;
    gulong m_paintHandler = 0;
    Clock::time_point m_started;
    Clock::time_point m_paintedAt;
    bool m_finished = false;
    bool m_painted = false;
};

// The real reader in a shown window.
struct Reader
{
    Reader()
    {
        controller = std::make_shared<vl::VLDetailController>(vl::platform::makeDesktopWorkspace(),
                                                              vl::platform::makeGLibMainQueue());
        window.set_default_size(800, 900);
        window.set_child(controller->view());
        window.present();
        auto* pane = dynamic_cast<vl::reader::DetailPane*>(&controller->view());
        webView = pane->webView().webView();
        timer = std::make_unique<PaintTimer>(webView);
    }

    double show(const vl::VLEntryPtr& entry)
    {
        timer->start();
        controller->showSidebarItem(entry);
        return timer->waitForPaint();
    }

    std::shared_ptr<vl::VLDetailController> controller;
    Gtk::Window window;
    WebKitWebView* webView = nullptr;
    std::unique_ptr<PaintTimer> timer;
};

// A bare web view that loads the reader's own page for the entry.
struct Floor
{
    Floor()
    {
        webView = WEBKIT_WEB_VIEW(webkit_web_view_new());
        window.set_default_size(800, 900);
        window.set_child(*Glib::wrap(GTK_WIDGET(webView)));
        window.present();
        timer = std::make_unique<PaintTimer>(webView);
    }

    double show(const vl::VLEntryPtr& entry)
    {
        const auto page =
            vl::reader::postPageForEntry(vl::reader::postTemplate().value_or(""), "", entry.get());
        // The document the reader loads: its own address, with the entry's site as the base.
        const std::string html = vl::reader::withBaseElement(page.html, page.baseURL);
        const std::string address = vl::reader::documentURLForBase(page.baseURL);
        timer->start();
        webkit_web_view_load_html(webView, html.c_str(), address.c_str());
        return timer->waitForPaint();
    }

    Gtk::Window window;
    WebKitWebView* webView = nullptr;
    std::unique_ptr<PaintTimer> timer;
};

void printFigure(const char* name, std::vector<double> reader, std::vector<double> floor)
{
    const double readerMedian = median(reader);
    const double floorMedian = median(floor);
    const double readerSlowest = *std::max_element(reader.begin(), reader.end());
    const double floorSlowest = *std::max_element(floor.begin(), floor.end());
    std::printf("%s: reader median %.1f ms, slowest %.1f ms; floor median %.1f ms, slowest %.1f "
                "ms; ratios %.2f and %.2f\n",
                name, readerMedian * 1000, readerSlowest * 1000, floorMedian * 1000,
                floorSlowest * 1000, readerMedian / floorMedian, readerSlowest / floorSlowest);
}

// Lets the view finish what its last page started; a person's next selection never follows a
// painted page within the same moment.
void pauseBetweenSelections()
{
    bool over = false;
    g_timeout_add_once(
        kPauseBetweenSelectionsMs, [](gpointer data) { *static_cast<bool*>(data) = true; }, &over);
    runUntil([&] { return over; });
}

// Shows the entries in one kind of view, alone in its process, and prints a line a show:
// "shown <seconds> <1 for the first entry of a new feed, else 0>".
template <typename View> int timeShows(int feeds, int rounds)
{
    View view;
    // The view starts its web process before anything is timed.
    view.show(entryOfFeed(1, 0));
    int entryID = 100;
    for (int round = 0; round < rounds; ++round) {
        for (int feed = 1; feed <= feeds; ++feed) {
            pauseBetweenSelections();
            std::printf("shown %.6f %d\n", view.show(entryOfFeed(++entryID, feed)), round == 0);
        }
    }
    return 0;
}

struct Shows
{
    std::vector<double> newFeed;
    std::vector<double> all;
};

bool showsOfChild(const std::string& self, const char* kind, int feeds, int rounds, Shows& shows)
{
    const std::string command = "'" + self + "' --timing-child " + kind + " " +
                                std::to_string(feeds) + " " + std::to_string(rounds);
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return false;
    }
    char line[256];
    size_t count = 0;
    while (std::fgets(line, sizeof line, child)) {
        double seconds = 0;
        int isNewFeed = 0;
        if (std::sscanf(line, "shown %lf %d", &seconds, &isNewFeed) == 2) {
            shows.all.push_back(seconds);
            if (isNewFeed) {
                shows.newFeed.push_back(seconds);
            }
            ++count;
        }
    }
    return pclose(child) == 0 && count == static_cast<size_t>(feeds) * static_cast<size_t>(rounds);
}

// The reader and the floor each run in a process of their own, one window each, as the
// program has only its reader: two views side by side in one process slow each other's frames
// in ways that depend on the other window.
int runTiming(const std::string& self, int runs, int feeds, int rounds)
{
    Shows reader, floor;
    for (int run = 0; run < runs; ++run) {
        if (!showsOfChild(self, "reader", feeds, rounds, reader) ||
            !showsOfChild(self, "floor", feeds, rounds, floor)) {
            std::fprintf(stderr, "ReaderBench: a timing run failed\n");
            return 1;
        }
    }
    printFigure("first entry of a new feed", reader.newFeed, floor.newFeed);
    printFigure("all selections", reader.all, floor.all);
    return 0;
}

// The proportional set size of the process in KiB; 0 when it cannot be read.
long pssKiB(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) {
            return std::atol(line.c_str() + 4);
        }
    }
    return 0;
}

// This process and every process descending from it.
std::set<int> ownProcesses()
{
    std::map<int, int> parents;
    for (const auto& item : std::filesystem::directory_iterator("/proc")) {
        const std::string name = item.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(item.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                parents[std::atoi(name.c_str())] = std::atoi(line.c_str() + 5);
                break;
            }
        }
    }
    std::set<int> own{static_cast<int>(getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (own.count(parent) && own.insert(pid).second) {
                grew = true;
            }
        }
    }
    return own;
}

// Reads the entries (of as many feeds as asked, in turn), lets the processes settle, and
// prints the total proportional set size in KiB.
int runMemory(int entries, int feeds)
{
    Reader reader;
    for (int i = 0; i < entries; ++i) {
        reader.show(entryOfFeed(200 + i, i % feeds));
    }
    bool settled = false;
    g_timeout_add_once(
        2000, [](gpointer data) { *static_cast<bool*>(data) = true; }, &settled);
    runUntil([&] { return settled; });
    long total = 0;
    for (int pid : ownProcesses()) {
        total += pssKiB(pid);
    }
    std::printf("pss %ld\n", total);
    return 0;
}

long memoryOfChild(const std::string& self, int entries, int feeds)
{
    const std::string command =
        "'" + self + "' --memory-child " + std::to_string(entries) + " " + std::to_string(feeds);
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return -1;
    }
    long pss = -1;
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        if (std::strncmp(line, "pss ", 4) == 0) {
            pss = std::atol(line + 4);
        }
    }
    return pclose(child) == 0 ? pss : -1;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timing-child") == 0 && i + 3 < argc) {
            gtk_init();
            // The reader draws as the program would; the bare web view as GTK picks.
            if (std::strcmp(argv[i + 1], "floor") != 0) {
                vl::platform::chooseRenderer();
            }
            Gtk::init_gtkmm_internals();
            vl::platform::markMainThread();
            const int feeds = std::atoi(argv[i + 2]);
            const int rounds = std::atoi(argv[i + 3]);
            return std::strcmp(argv[i + 1], "floor") == 0 ? timeShows<Floor>(feeds, rounds)
                                                          : timeShows<Reader>(feeds, rounds);
        }
        if (std::strcmp(argv[i], "--memory-child") == 0 && i + 2 < argc) {
            gtk_init();
            vl::platform::chooseRenderer();
            Gtk::init_gtkmm_internals();
            vl::platform::markMainThread();
            return runMemory(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        }
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        }
    }
    // The reader's web process would otherwise share its cache with the user's own browser.
    char profile[] = "/tmp/vesket-reader-bench-XXXXXX";
    if (!mkdtemp(profile)) {
        return 1;
    }
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const auto folder = std::filesystem::path(profile) / name;
        std::filesystem::create_directories(folder);
        g_setenv(name, folder.c_str(), TRUE);
    }
    gtk_init();
    Gtk::init_gtkmm_internals();
    vl::platform::markMainThread();

    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    int status = runTiming(self, smoke ? 1 : runs, smoke ? 2 : 10, smoke ? 1 : 2);

    std::vector<double> one, many;
    const int manyEntries = smoke ? 2 : 12;
    const int manyFeeds = smoke ? 2 : 6;
    for (int run = 0; run < (smoke ? 1 : runs) && status == 0; ++run) {
        const long single = memoryOfChild(self, 1, 1);
        const long several = memoryOfChild(self, manyEntries, manyFeeds);
        if (single <= 0 || several <= 0) {
            std::fprintf(stderr, "ReaderBench: a memory run failed\n");
            status = 1;
            break;
        }
        one.push_back(static_cast<double>(single));
        many.push_back(static_cast<double>(several));
    }
    if (status == 0) {
        std::printf("memory: one entry %.0f MiB, %d entries of %d feeds %.0f MiB; ratio %.2f "
                    "(goal <= 1.2)\n",
                    median(one) / 1024, manyEntries, manyFeeds, median(many) / 1024,
                    median(many) / median(one));
    }
    std::filesystem::remove_all(profile);
    return status;
}
