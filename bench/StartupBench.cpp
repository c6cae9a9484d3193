// How long Vesket takes from process start to the first frame of its main window, against the
// least any GTK program with the same kind of window needs.
//
// The app run: the program started as main.cpp starts it, with a signed-in profile: its token
// is read from the keyring and checked against a stand-in on a thread of the parent (so the
// program's process does only the program's work), and the main window's timeline comes from a
// cached "RecentEntries.json" of 3,000 entries with about a kilobyte of text each. The stand-in
// answers the window's own requests only after a minute, so what is drawn is the cache. Run it
// under scripts/with-session (a keyring of its own).
// The floor run: a bare GTK window with a WebKit view that loads no page and a list of as many
// labels. Each run is a fresh process; the parent measures from spawning it to the line the
// child prints after its first painted frame. Prints both medians and their ratio (goal: at
// most 1.2 at 3,000 entries, 1.3 at 10,000).
//
//     StartupBench [--runs N] [--entries N] [--smoke]

#include "BenchSupport.h"
#include "app/DesktopServices.h"
#include "app/VLAppDelegate.h"
#include "platform/AppInfo.h"
#include "platform/Appearance.h"
#include "platform/Date.h"
#include "platform/DisplayLaunchContext.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/Style.h"
#include "platform/UserSettings.h"
#include "platform/WebContentFilters.h"
#include "platform/Workspace.h"
#include "service/Services.h"
#include "service/TokenStore.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "standin/StandIn.h"
#include "timeline/TimelineCache.h"

#include <gdkmm/frameclock.h>
#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/builder.h>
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

// The program as main.cpp starts it: its services, the application delegate and the desktop's
// windows. Only its client is pointed at the stand-in, which runs in the parent.
int runApp(const std::string& serviceBase)
{
    vl::platform::markMainThread();
    auto app = Gtk::Application::create(vl::platform::appID(), Gio::Application::Flags::NON_UNIQUE);
    app->set_resource_base_path(vl::platform::resourcePrefix());
    std::shared_ptr<vl::VLAppDelegate> delegate;
    vl::app::MainControllerWindow* mainWindow = nullptr;
    app->signal_startup().connect([&] {
        vl::platform::style::followDesktopColorScheme();
        auto builder =
            Gtk::Builder::create_from_resource(vl::platform::resourcePrefix() + "/ui/menus.ui");
        vl::app::setAccelsFromMenu(*app, builder->get_object<Gio::MenuModel>("menubar"));
        vl::Services services = vl::makeStandardServices();
        services.workspace = vl::platform::makeDesktopWorkspace(vl::platform::displayLaunchContext);
        services.appearance = std::make_shared<vl::platform::Appearance>();
        services.appearance->installStylesheet();
        services.contentFilters = std::make_shared<vl::platform::WebContentFilters>();
        auto appServices = vl::app::makeDesktopServices(app, services);
        appServices.makeClient = [services, base = serviceBase] {
            return std::make_shared<vl::VLClient>(services.transport, base, services.mainQueue,
                                                  services.mainQueue, services.settings,
                                                  services.tokenStore);
        };
        appServices.makeMainController =
            [services, &mainWindow](std::shared_ptr<vl::VLClient> client, std::string token) {
                auto made = std::make_unique<vl::app::MainControllerWindow>(
                    services, std::move(client), std::move(token));
                mainWindow = made.get();
                return made;
            };
        delegate = std::make_shared<vl::VLAppDelegate>(std::move(appServices));
        delegate->installActions(*app);
        app->hold();
    });
    // The main window shows once the keyring has answered; its first frame with the cached
    // rows ends the run. Any other window (the welcome window) means the token was not found.
    app->signal_window_added().connect([&](Gtk::Window* window) {
        if (!mainWindow || window != mainWindow->controller().window()) {
            std::fprintf(stderr, "StartupBench: a window other than the main window opened\n");
            std::_Exit(1);
        }
        auto ready = [&mainWindow] {
            const auto& sidebar = mainWindow->controller().sidebarController();
            return sidebar && !sidebar->items().empty();
        };
        if (window->get_realized()) {
            exitAfterFirstPaint(window->get_frame_clock(), ready);
        } else {
            reportFirstFrame(*window, ready);
        }
    });
    app->signal_activate().connect([&] { delegate->applicationDidFinishLaunching(); });
    return app->run(0, nullptr);
}

// The stand-in on a thread of the parent, so the program's process does only the program's
// work. It answers the token check at once and every request of the window only after a
// minute, so what is drawn is the cache.
bool answerTheWindowLate(vl::standin::StandIn& standIn)
{
    for (const char* path :
         {"/feeds/v2/unread_entries.json", "/feeds/v2/entries.json", "/feeds/v2/subscriptions.json",
          "/feeds/v2/icons.json", "/feeds/highlights", "/micropub"}) {
        vl::standin::Override slow;
        slow.delayMs = 60000;
        standIn.setOverride("GET", path, slow);
    }
    return true;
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

double timeChild(const std::string& self, const char* mode, const std::string& serviceBase)
{
    const auto start = Clock::now();
    const std::string command = "'" + self + "' " + mode + " --entries " +
                                std::to_string(entryCount) + " --service '" + serviceBase + "'";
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
    std::string serviceBase;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--floor-child") == 0 ||
            std::strcmp(argv[i], "--app-child") == 0) {
            child = argv[i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            runs = 1;
            entryCount = 50;
        } else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
            entryCount = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--service") == 0 && i + 1 < argc) {
            serviceBase = argv[++i];
        }
    }
    if (child) {
        return std::strcmp(child, "--floor-child") == 0 ? runFloor() : runApp(serviceBase);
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
    // The program finds its token where a sign-in leaves it: in its keyring entry, with the
    // settings of the throw-away profile. That is the session's keyring, so only a private one.
    if (g_strcmp0(g_getenv("VL_IN_SESSION"), "1") != 0) {
        std::fprintf(stderr, "StartupBench: run it under scripts/with-session, which gives it "
                             "a keyring of its own\n");
        std::filesystem::remove_all(profileTemplate);
        return 64;
    }
    const auto mainQueue = vl::platform::makeGLibMainQueue();
    const vl::service::TokenStore tokens(
        vl::platform::makeSecretServiceStore(vl::platform::appID(), mainQueue),
        std::make_shared<vl::platform::UserSettings>(vl::platform::UserSettings::defaultFile()),
        mainQueue);
    if (auto saved = tokens.saveToken(vl::standin::StandIn::Options().token); !saved.ok()) {
        std::fprintf(stderr, "StartupBench: the keyring refused the token: %s\n",
                     saved.error().message.c_str());
        std::filesystem::remove_all(profileTemplate);
        return 1;
    }

    const vl::bench::StandInThread standIn(answerTheWindowLate);
    if (standIn.baseURL().empty()) {
        std::fprintf(stderr, "StartupBench: the stand-in did not start\n");
        (void)tokens.removeToken();
        std::filesystem::remove_all(profile);
        return 1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<double> floorTimes;
    std::vector<double> appTimes;
    for (int run = 0; run < runs; ++run) {
        floorTimes.push_back(timeChild(self, "--floor-child", standIn.baseURL()));
        appTimes.push_back(timeChild(self, "--app-child", standIn.baseURL()));
        if (floorTimes.back() < 0 || appTimes.back() < 0) {
            std::fprintf(stderr, "StartupBench: a run showed no frame\n");
            (void)tokens.removeToken();
            std::filesystem::remove_all(profile);
            return 1;
        }
    }
    (void)tokens.removeToken();
    std::filesystem::remove_all(profile);
    const double floorMedian = median(floorTimes);
    const double appMedian = median(appTimes);
    // Runs are interleaved, so each pair saw the same load; their ratios show the spread.
    std::vector<double> ratios;
    for (size_t run = 0; run < appTimes.size(); ++run) {
        ratios.push_back(appTimes[run] / floorTimes[run]);
    }
    const auto [lowRatio, highRatio] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("floor (GTK window, WebKit view, %d labels): %.3f s\n", entryCount, floorMedian);
    std::printf("Vesket main window, %d cached entries:     %.3f s\n", entryCount, appMedian);
    std::printf("ratio: %.2f (runs %.2f to %.2f; goal <= 1.2 at 3,000, 1.3 at 10,000)\n",
                appMedian / floorMedian, *lowRatio, *highRatio);
    return 0;
}
