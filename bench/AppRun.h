#pragma once

// What the start-up and memory benchmarks share: the program started as main.cpp starts it
// with a signed-in profile, the command of the bare window they measure it against, the
// stand-in on a thread of the parent holding an account of realistic entries, and the cache of
// that account's week.

#include "BenchSupport.h"
#include "ChildReport.h"
#include "app/DesktopServices.h"
#include "app/VLAppDelegate.h"
#include "platform/AppInfo.h"
#include "platform/Appearance.h"
#include "platform/DisplayLaunchContext.h"
#include "platform/MainQueue.h"
#include "platform/Renderer.h"
#include "platform/SecureStore.h"
#include "platform/Style.h"
#include "platform/UserSettings.h"
#include "platform/WebContentFilters.h"
#include "platform/Workspace.h"
#include "service/CacheFileWriter.h"
#include "service/Services.h"
#include "service/TokenStore.h"
#include "service/VLClient.h"
#include "service/VLSubscription.h"
#include "standin/LargeAccount.h"
#include "standin/StandIn.h"
#include "storage/RecentEntriesFile.h"
#include "storage/TimelineCache.h"
#include "storage/TimelineItemBuilder.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/builder.h>
#include <gtkmm/window.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl::bench {

// The command line the start-up and memory benchmarks share: the child run of the program the
// parent makes (--app-child with --service), the sizes (--entries, again for more; 3,000,
// 10,000 and 30,000 by default), --runs and --smoke (one run at 50 entries).
struct RunOptions
{
    int runs = 0;
    const char* child = nullptr;
    std::string serviceBase;
    std::vector<int> sizes;
};

inline RunOptions parseRunOptions(int argc, char** argv, int runs)
{
    RunOptions options;
    options.runs = runs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-child") == 0) {
            options.child = argv[i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            options.runs = 1;
            options.sizes = {50};
        } else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
            options.sizes.push_back(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--service") == 0 && i + 1 < argc) {
            options.serviceBase = argv[++i];
        }
    }
    if (options.sizes.empty()) {
        options.sizes = {3000, 10000, 30000};
    }
    return options;
}

// The command line of one child run of the program (this benchmark again), read through popen.
inline std::string appCommand(const std::string& self, int entries, const std::string& serviceBase)
{
    return "'" + self + "' --app-child --entries " + std::to_string(entries) + " --service '" +
           serviceBase + "'";
}

// The bare window's program, built beside the benchmarks.
inline std::string floorProgram(const std::string& self)
{
    return (std::filesystem::path(self).parent_path() / "BareWindowFloor").string();
}

// The command line of one run of the bare window with `rows` labels; `report` is --first-frame
// or --idle.
inline std::string floorCommand(const std::string& self, const char* report, int rows)
{
    return "'" + floorProgram(self) + "' " + report + " --entries " + std::to_string(rows);
}

// The program as main.cpp starts it: its services, the application delegate and the desktop's
// windows. Only its client is pointed at the stand-in, which runs in the parent. `painted` runs
// after the first frame of the main window that shows cached rows, with the controller of the
// window; any other window (the welcome window: the token was not found) ends the process.
inline int runProgram(const std::string& serviceBase,
                      std::function<void(vl::app::MainControllerWindow&)> painted)
{
    vl::platform::markMainThread();
    auto app = Gtk::Application::create(vl::platform::appID(), Gio::Application::Flags::NON_UNIQUE);
    app->set_resource_base_path(vl::platform::resourcePrefix());
    std::shared_ptr<vl::VLAppDelegate> delegate;
    vl::app::MainControllerWindow* mainWindow = nullptr;
    app->signal_startup().connect([&] {
        vl::platform::chooseRenderer();
        vl::Services services = vl::makeStandardServices();
        vl::VLAppDelegate::prepareLaunch(services);
        vl::platform::style::followDesktopColorScheme();
        auto builder =
            Gtk::Builder::create_from_resource(vl::platform::resourcePrefix() + "/ui/menus.ui");
        vl::app::setAccelsFromMenu(*app, builder->get_object<Gio::MenuModel>("menubar"));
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
    app->signal_window_added().connect([&](Gtk::Window* window) {
        if (!mainWindow || window != mainWindow->controller().window()) {
            std::fprintf(stderr, "a window other than the main window opened\n");
            std::_Exit(1);
        }
        afterFirstFrame(
            *window,
            [&mainWindow] {
                const auto& sidebar = mainWindow->controller().sidebarController();
                return sidebar && !sidebar->items().empty();
            },
            [&mainWindow, painted] { painted(*mainWindow); });
    });
    app->signal_activate().connect([&] { delegate->applicationDidFinishLaunching(); });
    return app->run(0, nullptr);
}

// The account's week as the program caches it: every entry of the stand-in built as a sync
// builds it, with its feed's name and host. As after a run whose last sync brought news, the
// file holds the week but a twentieth of it, the first listed, which the journal beside it adds.
inline bool writeCacheOfAccount(const vl::standin::ServiceState& state)
{
    std::vector<vl::VLSubscriptionPtr> subscriptions;
    for (const auto& feed : state.subscriptions) {
        auto subscription = std::make_shared<vl::VLSubscription>();
        subscription->subscriptionID = feed.id;
        subscription->feedID = feed.feedID;
        subscription->title = feed.title;
        subscription->feedURL = feed.feedURL;
        subscription->siteURL = feed.siteURL;
        subscriptions.push_back(std::move(subscription));
    }
    std::vector<nlohmann::json> entries;
    entries.reserve(state.entries.size());
    for (const auto& entry : state.entries) {
        entries.push_back(state.entryJSON(entry, {true, true}));
    }
    const vl::storage::UnreadEntryIDSet unread(state.unreadEntryIDs.begin(),
                                               state.unreadEntryIDs.end());
    const std::vector<vl::VLEntryPtr> week =
        vl::storage::TimelineItemBuilder::sidebarItemsForEntries(entries, subscriptions, &unread);
    const std::optional<std::filesystem::path> path =
        vl::storage::TimelineCache::recentEntriesCacheURL();
    const std::vector<vl::VLEntryPtr> before(week.begin() + static_cast<long>(week.size() / 20),
                                             week.end());
    if (!path || !vl::storage::TimelineCache::cacheRecentEntries(before, {})) {
        return false;
    }
    std::optional<vl::storage::RecentEntriesCache> read =
        vl::storage::TimelineCache::readCachedRecentEntries();
    if (!read || !read->layout) {
        return false;
    }
    // The records read stand for the entries the sync brought unchanged, as in the timeline.
    std::vector<vl::VLEntryPtr> synced(week.begin(),
                                       week.begin() + static_cast<long>(week.size() / 20));
    synced.insert(synced.end(), read->items.begin(), read->items.end());
    bool written = false;
    {
        vl::service::CacheFileWriter inlineWriter(nullptr, nullptr);
        vl::storage::RecentEntriesFile file;
        file.adopt(read->layout);
        file.write(inlineWriter, *path, vl::storage::RecentEntriesSnapshot::of(synced, {}),
                   [&written](bool wrote) { written = wrote; });
    }
    std::error_code error;
    return written &&
           std::filesystem::file_size(vl::storage::recentEntriesJournalPath(*path), error) > 0;
}

// What the stand-in of StandInThread holds for these benchmarks: an account of `entries`
// entries of varied text over the last week, answered as the service would; `prepare` runs on
// its thread once the account is made (to write the cache of it) and may refuse it.
inline std::function<bool(vl::standin::StandIn&)>
largeAccount(int entries, std::function<bool(const vl::standin::ServiceState&)> prepare)
{
    return [entries, prepare = std::move(prepare)](vl::standin::StandIn& standIn) {
        // A week and a little more, as a real account's entries reach past the cutoff.
        const auto span = std::chrono::seconds(604'800 + 604'800 / entries * 10);
        vl::standin::seedLargeAccount(standIn.state(), vl::standin::Clock::now(), entries, span);
        if (!prepare(standIn.state())) {
            return false;
        }
        // The same requests get the same bytes, so every run of the program sees the same
        // answers and the stand-in makes each page once.
        standIn.setRemembersAnswers(true);
        return true;
    };
}

// A throw-away profile for the program's runs: its cache, data and config homes, and its token
// in the keyring entry where a sign-in leaves it (the session's keyring, so only a private
// one: run under scripts/with-session). Gone with the object.
class BenchProfile
{
public:
    BenchProfile()
    {
        char folder[] = "/tmp/vesket-bench-profile-XXXXXX";
        if (!mkdtemp(folder)) {
            std::perror("mkdtemp");
            return;
        }
        m_folder = folder;
        for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const auto home = m_folder / name;
            std::filesystem::create_directories(home);
            g_setenv(name, home.c_str(), TRUE);
        }
        if (g_strcmp0(g_getenv("VL_IN_SESSION"), "1") != 0) {
            std::fprintf(stderr, "run it under scripts/with-session, which gives it a keyring "
                                 "of its own\n");
            return;
        }
        m_mainQueue = vl::platform::makeGLibMainQueue();
        m_tokens = std::make_unique<vl::service::TokenStore>(
            vl::platform::makeSecretServiceStore(vl::platform::appID(), m_mainQueue),
            std::make_shared<vl::platform::UserSettings>(vl::platform::UserSettings::defaultFile()),
            m_mainQueue);
        if (auto saved = m_tokens->saveToken(vl::standin::StandIn::Options().token); !saved.ok()) {
            std::fprintf(stderr, "the keyring refused the token: %s\n",
                         saved.error().message.c_str());
            return;
        }
        m_ready = true;
    }
    ~BenchProfile()
    {
        if (m_tokens) {
            (void)m_tokens->removeToken();
        }
        if (!m_folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_folder, error);
        }
    }
    BenchProfile(const BenchProfile&) = delete;
    BenchProfile& operator=(const BenchProfile&) = delete;

    bool isReady() const { return m_ready; }

    // Keeps the cache files as they are now, to put them back before each run with restore(),
    // so every run starts from the same cache whatever the run before it wrote.
    void keepCache() { replaceFolder(m_folder / "kept-cache", m_folder / "XDG_CACHE_HOME"); }
    void restoreCache() { replaceFolder(m_folder / "XDG_CACHE_HOME", m_folder / "kept-cache"); }

private:
    static void replaceFolder(const std::filesystem::path& folder,
                              const std::filesystem::path& with)
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        std::filesystem::copy(with, folder, std::filesystem::copy_options::recursive, error);
    }

    std::filesystem::path m_folder;
    std::shared_ptr<vl::platform::MainQueue> m_mainQueue;
    std::unique_ptr<vl::service::TokenStore> m_tokens;
    bool m_ready = false;
};

} // namespace vl::bench
