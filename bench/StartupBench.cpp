// How long Vesket takes from process start to the first frame of its main window, against the
// least any GTK program with the same kind of window needs.
//
// The app run: the real main window (timeline and reader) whose timeline comes from a cached
// "RecentEntries.json" of 3,000 entries with about a kilobyte of text each, its client talking
// to an in-process stand-in that answers only after a minute, so what is drawn is the cache.
// The floor run: a bare GTK window with a WebKit view that loads no page and a list of as many
// labels. Each run is a fresh process; the parent measures from spawning it to the line the
// child prints after its first painted frame. Prints both medians and their ratio (goal: at
// most 1.2 at 3,000 entries, 1.3 at 10,000).
//
//     StartupBench [--runs N] [--entries N]

#include "mainwindow/VLMainController.h"
#include "platform/Date.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "standin/StandIn.h"
#include "timeline/TimelineCache.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/paned.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>
#include <gtkmm/window.h>

#include <glib.h>
#include <webkit/webkit.h>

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
// How many entries the cache and the floor's list hold; --entries sets it.
int entryCount = 3000;
constexpr const char* kFrameLine = "first-frame";

// Prints the line and ends the process once a frame that shows what ready() asks for has
// been painted.
void exitAfterFirstPaint(const Glib::RefPtr<Gdk::FrameClock>& clock, std::function<bool()> ready)
{
    clock->signal_paint().connect(
        [ready] {
            if (ready()) {
                std::printf("%s\n", kFrameLine);
                std::fflush(stdout);
                std::_Exit(0);
            }
        },
        true);
}

// The same for a window that is not realized yet.
void reportFirstFrame(Gtk::Window& window, std::function<bool()> ready)
{
    window.signal_realize().connect(
        [&window, ready] { exitAfterFirstPaint(window.get_frame_clock(), ready); });
}

int runFloor()
{
    auto app =
        Gtk::Application::create("net.vesket.StartupFloor", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<Gtk::Window> window;
    app->signal_activate().connect([&] {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 760);
        auto* split = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
        std::vector<Glib::ustring> texts;
        for (int i = 0; i < entryCount; ++i) {
            texts.push_back("Entry " + std::to_string(i));
        }
        auto list = Gtk::StringList::create(texts);
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            item->set_child(*Gtk::make_managed<Gtk::Label>());
        });
        factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
            dynamic_cast<Gtk::Label*>(item->get_child())->set_text(text->get_string());
        });
        auto* listView = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(list), factory);
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_child(*listView);
        scroll->set_size_request(310, -1);
        split->set_start_child(*scroll);
        // The program loads no page at start either, so no web process starts here.
        GtkWidget* web = webkit_web_view_new();
        split->set_end_child(*Glib::wrap(web));
        window->set_child(*split);
        reportFirstFrame(*window, [] { return true; });
        app->add_window(*window);
        window->present();
    });
    return app->run(0, nullptr);
}

int runApp()
{
    // The stand-in answers every request the window makes only after a minute.
    vl::standin::StandIn standIn;
    if (!standIn.start(0)) {
        std::fprintf(stderr, "StartupBench: the stand-in did not start\n");
        return 1;
    }
    for (const char* path :
         {"/feeds/v2/unread_entries.json", "/feeds/v2/entries.json", "/feeds/v2/subscriptions.json",
          "/feeds/v2/icons.json", "/feeds/highlights", "/micropub"}) {
        vl::standin::Override slow;
        slow.delayMs = 60000;
        standIn.setOverride("GET", path, slow);
    }
    const vl::Services services = vl::makeStandardServices();
    auto client =
        std::make_shared<vl::VLClient>(services.transport, standIn.baseURL(), services.mainQueue,
                                       services.mainQueue, services.settings, services.tokenStore);
    auto app =
        Gtk::Application::create("net.vesket.StartupApp", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<vl::VLMainController> controller;
    app->signal_activate().connect([&] {
        controller =
            std::make_unique<vl::VLMainController>(nullptr, services, client, "demo-token");
        controller->showWindow();
        auto* window = controller->window();
        auto* raw = controller.get();
        auto ready = [raw] {
            return raw->sidebarController() && !raw->sidebarController()->items().empty();
        };
        // The window is realized inside showWindow, so follow its frame clock from here.
        exitAfterFirstPaint(window->get_frame_clock(), ready);
    });
    return app->run(0, nullptr);
}

// A cache of entries of the last few hours, so the Today window shows them all.
bool writeCache()
{
    std::vector<vl::VLEntryPtr> items;
    const auto now = vl::platform::now();
    for (int i = 1; i <= entryCount; ++i) {
        auto entry = std::make_shared<vl::VLEntry>();
        entry->entryID = i;
        entry->feedID = 1 + i % 40;
        entry->title = "Entry " + std::to_string(i);
        entry->summary = "A short summary of entry " + std::to_string(i) + ".";
        // About a kilobyte of text, as real entries carry.
        entry->text = "<p>" + std::string(1000, 'x') + "</p>";
        entry->subscriptionTitle = "Feed " + std::to_string(entry->feedID);
        entry->url =
            "https://feed" + std::to_string(entry->feedID) + ".example/" + std::to_string(i);
        entry->feedHost = "feed" + std::to_string(entry->feedID) + ".example";
        entry->date = now - std::chrono::seconds(i * 4);
        items.push_back(entry);
    }
    return vl::timeline::TimelineCache::cacheRecentEntries(items, {});
}

double timeChild(const std::string& self, const char* mode)
{
    const auto start = Clock::now();
    const std::string command =
        "'" + self + "' " + mode + " --entries " + std::to_string(entryCount);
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    const char* child = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--floor-child") == 0 ||
            std::strcmp(argv[i], "--app-child") == 0) {
            child = argv[i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
            entryCount = std::max(1, std::atoi(argv[++i]));
        }
    }
    if (child) {
        return std::strcmp(child, "--floor-child") == 0 ? runFloor() : runApp();
    }

    // One throw-away profile for every run, with the cache in place.
    char profileTemplate[] = "/tmp/vesket-startup-XXXXXX";
    if (!mkdtemp(profileTemplate)) {
        return 1;
    }
    const std::filesystem::path profile = profileTemplate;
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const auto folder = profile / name;
        std::filesystem::create_directories(folder);
        g_setenv(name, folder.c_str(), TRUE);
    }
    if (!writeCache()) {
        std::fprintf(stderr, "StartupBench: could not write the cache\n");
        return 1;
    }

    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<double> floorTimes;
    std::vector<double> appTimes;
    for (int run = 0; run < runs; ++run) {
        floorTimes.push_back(timeChild(self, "--floor-child"));
        appTimes.push_back(timeChild(self, "--app-child"));
        if (floorTimes.back() < 0 || appTimes.back() < 0) {
            std::fprintf(stderr, "StartupBench: a run showed no frame\n");
            std::filesystem::remove_all(profile);
            return 1;
        }
    }
    std::filesystem::remove_all(profile);
    const double floorMedian = median(floorTimes);
    const double appMedian = median(appTimes);
    std::printf("floor (GTK window, WebKit view, %d labels): %.3f s\n", entryCount, floorMedian);
    std::printf("Vesket main window, %d cached entries:     %.3f s\n", entryCount, appMedian);
    std::printf("ratio: %.2f (goal <= 1.2 at 3,000, 1.3 at 10,000)\n", appMedian / floorMedian);
    return 0;
}
