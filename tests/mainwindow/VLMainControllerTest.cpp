/*
 * Exercises VLMainController against fake widgets, a scripted transport and a manual main queue,
 * and judges it by what the fakes recorded. Harness scripts the service, fills the timeline cache
 * and supplies the window factories; a test adjusts routes, settings or cache and then calls
 * makeController or showController. From there a command, a header event or a queue advance enters
 * the controller and the real sidebar and comes back as recorded calls, request counts and cached
 * state. Answers and timers move when a test runs the queue, so a check placed before a run
 * describes the state while work is still out. Subscriptions, destinations and the timeline cache
 * are written through static functions that take no client, so that state is not tied to one
 * controller.
 */
#include "mainwindow/VLMainController.h"

#include "mainwindow/MainWindowFakes.h"
#include "mainwindow/NewFeedSheetFakes.h"
#include "platform/Date.h"
#include "platform/UserSettings.h"
#include "service/VLClient.h"
#include "storage/TimelineCache.h"
#include "support/ClientFixture.h"
#include "support/FakeSidebarTableUi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;
using storage::TimelineCache;

constexpr const char* kToken = "main-token";
constexpr const char* kEntriesPath = "/feeds/v2/entries.json";
// Three methods share this path: GET lists the unread identifiers, DELETE marks an entry read and
// POST marks it unread. Tests that toggle the read entry 20 script the POST themselves, as the
// harness scripts only the other two.
constexpr const char* kUnreadPath = "/feeds/v2/unread_entries.json";
constexpr const char* kHighlightsPath = "/feeds/highlights";
constexpr const char* kIconsPath = "/feeds/v2/icons.json";
constexpr const char* kMicropubPath = "/micropub";
// The route is registered with its query, while requests are counted under the bare path above.
// The conversation lookups work the same way.
constexpr const char* kMicropubConfig = "/micropub?q=config";

// A status such as 500 made here is still an answer from the service. A connection that breaks is
// a different case, scripted with onError, where no HttpResponse exists at all.
HttpResponse response(long status, const std::string& body)
{
    HttpResponse answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

// A main window without widgets: a real timeline on a fake table, a fake reader, fake
// windows, a client on a scripted service and a manual main queue. Entries 10 and 20 are
// cached, 20 is the remembered selection; the service's one page holds 10, 20 and 30.
struct Harness : test::ClientFixture
{
    // The handlers and factories capture this and read entriesStatus, highlightsBody and
    // conversationBodies when called, so a test may change those after construction. The timeline
    // cache is written right here, so a test that moves base has to cache its entries again. With
    // rememberSelection false no selection is stored and the timeline starts with nothing
    // selected.
    explicit Harness(bool rememberSelection = true)
    {
        // Entry 10 is the one unread entry. Entry 20 therefore counts as read, which is why the
        // menu tests expect "Mark as Unread" for it.
        transport->on("GET", kUnreadPath, [](const HttpRequest&) {
            return Result<HttpResponse>(response(200, "[10]"));
        });
        // Opening the unread entry marks it read.
        transport->onJSON("DELETE", kUnreadPath, 200, "{}");
        serveEntriesPages(kEntriesPath, 2, [this](int number) {
            // Read on each request, so setting 500 after construction fails the next sync. The
            // unread list still answers 200, which leaves the entries request as the cause of the
            // failure.
            if (entriesStatus != 200) {
                return Result<HttpResponse>(response(entriesStatus, R"({"error":"down"})"));
            }
            if (number != 1) {
                return Result<HttpResponse>(response(404, "{}"));
            }
            json page = json::array();
            // Entry 30 exists only on the service's page. Before the first sync the timeline holds
            // 10 and 20; the third row can come only from an answered request.
            for (int64_t id : {10, 20, 30}) {
                page.push_back(
                    {{"id", id},
                     {"feed_id", 1},
                     {"title", "Entry " + std::to_string(id)},
                     {"url", "https://one.example/" + std::to_string(id)},
                     {"date_published", platform::formatInternetDate(dateOf(id), false)}});
            }
            return Result<HttpResponse>(response(200, page.dump()));
        });
        transport->on("GET", kHighlightsPath, [this](const HttpRequest&) {
            return Result<HttpResponse>(response(200, highlightsBody));
        });
        // The target contains the encoded address of the entry, so each entry needs a route of its
        // own. A test that selects an address outside these three, such as those of entries 40 and
        // 901, scripts that route itself if a lookup is to be answered.
        for (int64_t id : {10, 20, 30}) {
            transport->on("GET", conversationTarget(id), [this, id](const HttpRequest&) {
                const auto body = conversationBodies.find(id);
                return Result<HttpResponse>(response(
                    200, body == conversationBodies.end() ? R"({"items":[]})" : body->second));
            });
        }
        transport->onJSON("GET", kIconsPath, 200, "[]");
        transport->onJSON("GET", "/posts/bookmarks", 200, R"({"items":[]})");
        transport->onJSON("GET", "/posts/mentions", 200, R"({"items":[]})");
        transport->onJSON("GET", kMicropubConfig, 200,
                          R"({"destination":[{"uid":"https://me.example/","name":"Me"}]})");
        // Entries are tied to this feed by feed_id 1, not by the subscription's own id 100. The
        // host of site_url is what the tests for the user's own blog compare with a destination's
        // uid.
        VLClient::cacheFeedSubscriptionsData(
            R"([{"id":100,"feed_id":1,"title":"Feed One","site_url":"https://one.example"}])");

        std::vector<VLEntryPtr> cached;
        for (int64_t id : {10, 20}) {
            cached.push_back(entry(id));
        }
        // EXPECT and not ASSERT, since the fatal form returns from the enclosing function and so
        // does not compile in a constructor.
        EXPECT_TRUE(TimelineCache::cacheRecentEntries(cached, {}));
        // A remembered selection has two parts: the identifier in the settings and the entry
        // itself in the cache. Tests that change the entry's date rewrite only the second, as the
        // identifier stays 20.
        if (rememberSelection) {
            services.settings->setInteger(VLSidebarController::kSelectedEntryIDKey, 20);
            EXPECT_TRUE(TimelineCache::cacheSelectedEntry(entry(20)));
        }

        // The fake table and chrome are attached before the controller receives the sidebar. The
        // pointer is kept so that tests can drive the timeline directly; a second controller on
        // the same harness replaces it with a new sidebar.
        parts.makeSidebarController = [this] {
            sidebar = std::make_shared<VLSidebarController>(services);
            sidebar->setTableView(table);
            sidebar->setChrome(chrome);
            return sidebar;
        };
        // The same fake is handed out each time, so what it recorded and the handlers installed in
        // it outlive the controller. Tests that call a handler after controller.reset() depend on
        // this.
        parts.makeReader = [this](const VLClientPtr&, const std::string&) { return reader; };
        parts.makeHighlightsWindow = [this](const VLClientPtr&, const std::string&) {
            return highlights;
        };
        parts.makePreferencesWindow = [this](const VLClientPtr&, const std::string&) {
            return settings;
        };
        parts.makeConversationWindow = [this](const VLClientPtr&, const std::string&) {
            return conversation;
        };
        // Unlike the other windows, each call makes a new composer. The name is built before the
        // push, so with an empty list size() + 1 gives "composer 1"; the close log tells the
        // composers apart by these names.
        parts.makePostWindow = [this](const VLClientPtr& composerClient) {
            EXPECT_EQ(composerClient, client);
            composers.push_back(std::make_shared<test::FakePostWindowUi>(
                "composer " + std::to_string(composers.size() + 1), closeLog));
            return composers.back();
        };
    }

    ~Harness() override
    {
        // The order matters: answers are no longer held, then the controller goes while the header
        // and window fakes it refers to still exist, and run() lets the remaining queued work
        // finish. Callbacks that outlive the controller thus meet living fakes instead of
        // destroyed members.
        transport->setHold(false);
        controller.reset();
        run();
    }

    // The identifier is the age in minutes: entry 10 is ten minutes older than base, entry 30
    // thirty. A larger identifier is an older post, so with the newest at the top the rows read
    // 10, 20, 30.
    Date dateOf(int64_t id) const { return base - std::chrono::minutes(id); }

    // Static, so that a test can name the route of an entry the harness does not script. The
    // address is built the same way as in entry(); if the two drift apart, lookups no longer find
    // their scripted answers.
    static std::string conversationTarget(int64_t id)
    {
        return "/conversation.js?url=" +
               VLClient::urlEncodedString("https://one.example/" + std::to_string(id)) +
               "&format=jsonfeed";
    }

    // Returns a new object on each call, so changing one does not alter the timeline's own record.
    // No feed title is set, whereas the sync adds one from the subscriptions; the first sync
    // therefore reports entry 20 as a changed record even though its text and date agree.
    VLEntryPtr entry(int64_t id) const
    {
        auto item = std::make_shared<VLEntry>();
        item->entryID = id;
        item->feedID = 1;
        item->title = "Entry " + std::to_string(id);
        item->url = "https://one.example/" + std::to_string(id);
        item->feedHost = "one.example";
        item->date = dateOf(id);
        return item;
    }

    // Shown without a window: panes, callbacks, the fake header bar and the cached timeline,
    // with no sync and no refresh timer started.
    void makeController(const std::string& token = kToken)
    {
        // makeWindowUi stays unset, so showWindow builds the panes while ui() remains null. The
        // header bar factory is set before the controller is constructed because the controller is
        // given parts at that point.
        parts.makeHeaderBar = [this] { return &header; };
        controller = std::make_unique<VLMainController>(services, client, token, parts);
        controller->showWindow();
    }

    // The window as the program shows it, on fake widgets with the fake header bar; the
    // timeline's first reload has started.
    void showController(const std::string& token = kToken)
    {
        // The factory gives up ownership through the unique_ptr, so the raw pointer is noted
        // first. It must not be used after controller.reset().
        parts.makeWindowUi = [this] {
            auto made = std::make_unique<test::FakeMainWindowUi>();
            window = made.get();
            return made;
        };
        parts.makeHeaderBar = [this] { return &header; };
        controller = std::make_unique<VLMainController>(services, client, token, parts);
        controller->showWindow();
    }

    // The timeline syncs with the service, as its first reload does.
    void sync()
    {
        sidebar->reloadData();
        mainQueue->runUntilIdle();
    }

    // Counts whatever the method and the query. That is enough for paths used with one method; the
    // unread path needs the filter in syncs().
    size_t requestsTo(const char* path) const { return transport->requestsTo(path).size(); }
    // The timeline syncs started; the marks sent to the same path are not counted.
    size_t syncs() const
    {
        // The unread list is asked for once in each timeline sync, so its GETs count syncs.
        // Without the method check, marking entry 10 read or entry 20 unread would raise the
        // number as well.
        const auto requests = transport->requestsTo(kUnreadPath);
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [](const auto& r) { return r.method == "GET"; }));
    }

    std::shared_ptr<test::FakeSidebarTableUi> table = std::make_shared<test::FakeSidebarTableUi>();
    std::shared_ptr<test::FakeSidebarChromeUi> chrome =
        std::make_shared<test::FakeSidebarChromeUi>();
    std::shared_ptr<test::FakeReaderPaneUi> reader = std::make_shared<test::FakeReaderPaneUi>();
    test::FakeMainHeaderBarUi header;
    // The controller's, once shown.
    test::FakeMainWindowUi* window = nullptr;
    // One log shared by the settings, conversation and highlights windows and by each composer,
    // which makes the order across windows visible. A window adds its name when it closes and "ask
    // " with its name when it is asked to. It is declared before the window fakes because their
    // initialisers copy the pointer.
    std::shared_ptr<std::vector<std::string>> closeLog =
        std::make_shared<std::vector<std::string>>();
    std::shared_ptr<test::FakeSettingsWindowUi> settings =
        std::make_shared<test::FakeSettingsWindowUi>("settings", closeLog);
    std::shared_ptr<test::FakeConversationWindowUi> conversation =
        std::make_shared<test::FakeConversationWindowUi>("conversation", closeLog);
    std::shared_ptr<test::FakeHighlightsWindowUi> highlights =
        std::make_shared<test::FakeHighlightsWindowUi>("highlights", closeLog);
    // Every composer the window made, open or closed.
    std::vector<std::shared_ptr<test::FakePostWindowUi>> composers;
    // Filled by the constructor and completed by makeController or showController. A test that
    // needs another factory, such as the one for the new feed sheet, has to set it before calling
    // either.
    mainwindow::MainWindowParts parts;
    // Shared with the controller, so the timeline can still be examined after close() and after
    // the controller has been destroyed.
    VLSidebarControllerPtr sidebar;
    std::unique_ptr<VLMainController> controller;

    // Taken once so that the cached entries and the service's page give the same date for an
    // identifier. Tests that need the Fading window move it back 96 hours and then write the
    // cached entries again.
    Date base = platform::now();
    long entriesStatus = 200;
    // The conversation answers by entry; an entry not listed has no replies.
    std::map<int64_t, std::string> conversationBodies;
    std::string highlightsBody = R"({"items":[]})";
};

// The queue is not run before the first checks: the client, the token and the restored selection
// must all reach the reader while showWindow is still on the stack.
TEST(VLMainControllerTest, BuildingThePanesHandsTheReaderTheAccountAndTheCachedSelection)
{
    Harness h;
    h.makeController();

    EXPECT_EQ(h.reader->client, h.client);
    EXPECT_EQ(h.reader->token, kToken);
    EXPECT_EQ(h.sidebar->client(), h.client);
    EXPECT_EQ(h.sidebar->token(), kToken);
    // The timeline's restored selection went through the installed callback.
    EXPECT_EQ(h.reader->shownEntryIDs, std::vector<int64_t>{20});
    EXPECT_EQ(h.controller->ui(), nullptr) << "no window yet";

    // Without a window nothing is fetched, and a second showing makes nothing new.
    auto* sidebarBefore = h.sidebar.get();
    h.controller->showWindow();
    h.run();
    EXPECT_EQ(h.controller->sidebarController().get(), sidebarBefore);
    EXPECT_EQ(h.syncs(), 0u);
    // A timer started by mistake would fire once in this span and raise the count. Running the
    // queue alone would not show it, since the manual clock stands still until it is advanced.
    h.mainQueue->advance(VLMainController::kAutoRefreshInterval);
    EXPECT_EQ(h.syncs(), 0u) << "no refresh timer either";
}

TEST(VLMainControllerTest, ShowingTheWindowBuildsItOnceAndBringsTheSameOneBack)
{
    Harness h;
    h.showController();
    ASSERT_NE(h.window, nullptr);
    EXPECT_EQ(h.controller->ui(), h.window);
    EXPECT_TRUE(h.window->visible);
    EXPECT_EQ(h.window->titlebars, std::vector<Gtk::Widget*>{nullptr}) << "the fake bar's";
    ASSERT_EQ(h.window->panes.size(), 1u);
    // Nothing has been saved yet, so the divider starts at the minimum width, and the header bar's
    // timeline part is given the same number.
    EXPECT_EQ(h.window->divider, VLMainController::kSidebarMinimumWidth);
    EXPECT_EQ(h.header.sidebarWidth, VLMainController::kSidebarMinimumWidth);
    EXPECT_EQ(h.window->commands.at("sortNewestAtTop"), mainwindow::WindowCommand::Kind::Check);
    EXPECT_EQ(h.window->commands.at("performFindPanelAction"),
              mainwindow::WindowCommand::Kind::Tagged);
    // The cached timeline's remembered entry is in the reader.
    EXPECT_EQ(h.reader->shownEntryIDs.back(), 20);
    h.run();
    // Counted after the queue has run, because showing the window has already started a sync of
    // its own. The next one can then be put down to the timer.
    const size_t syncs = h.syncs();
    h.mainQueue->advance(VLMainController::kAutoRefreshInterval);
    EXPECT_EQ(h.syncs(), syncs + 1) << "the refresh timer runs";

    // Closed, it only hides; showing it again builds nothing anew.
    h.controller->close();
    EXPECT_FALSE(h.window->visible);
    auto* shown = h.window;
    h.controller->showWindow();
    EXPECT_EQ(h.controller->ui(), shown);
    EXPECT_TRUE(shown->visible);
    // Each showWindow call presents the window, hence two. The restore and the pane belong to
    // building it and stay at one; a rise in either would mean that the second call had built the
    // window again.
    EXPECT_EQ(shown->presents, 2);
    EXPECT_EQ(shown->restores, 1);
    EXPECT_EQ(shown->panes.size(), 1u);
}

TEST(VLMainControllerTest, SavedSizeAndDividerComeBackAndTheDividerStopsAtTheWidestTimeline)
{
    Harness h;
    // Written before showController, as the frame and the divider are read while the window is
    // being built.
    h.services.settings->setObject(VLMainController::kFrameName,
                                   {{"width", 1234}, {"height", 777}, {"maximized", true}});
    h.services.settings->setObject(VLMainController::kSplitName, {{"position", 400}});
    h.showController();
    EXPECT_EQ(h.window->windowFrame, (platform::WindowFrame{{1234, 777}, true}));
    EXPECT_EQ(h.window->divider, 400);
    EXPECT_EQ(h.header.sidebarWidth, 400);

    // The header bar follows the divider, which stops where the timeline is widest.
    h.window->dragDivider(450);
    EXPECT_EQ(h.header.sidebarWidth, 450);
    h.window->dragDivider(900);
    EXPECT_EQ(h.window->divider, VLMainController::kSidebarMaximumWidth);
    EXPECT_EQ(h.header.sidebarWidth, VLMainController::kSidebarMaximumWidth);

    // The close button saves what the user left.
    h.window->dragDivider(450);
    // The assignment plays the user's resize. closeByUser then has to save these values and not
    // the 1234 by 777 that were restored, and the divider's 450 and not the clamped width from the
    // drag before.
    h.window->windowFrame = {{1000, 700}, false};
    h.window->closeByUser();
    EXPECT_EQ(h.services.settings->objectForKey(VLMainController::kSplitName),
              (json{{"position", 450}}));
    EXPECT_EQ(h.services.settings->objectForKey(VLMainController::kFrameName),
              (json{{"width", 1000}, {"height", 700}, {"maximized", false}}));

    // A saved divider outside the timeline's widths is not taken.
    Harness wide;
    // Dragging to 900 stops at the maximum, but a stored 900 is discarded and the minimum used.
    // The two paths treat the same number differently, so clamping the stored value would change
    // the result here.
    wide.services.settings->setObject(VLMainController::kSplitName, {{"position", 900}});
    wide.showController();
    EXPECT_EQ(wide.window->divider, VLMainController::kSidebarMinimumWidth);
}

TEST(VLMainControllerTest, EmptyPanesSayWhyAndAFailedSyncSaysSoOverTheRowsItKept)
{
    // One text has two places: with no rows it fills the timeline as a placeholder, with cached
    // rows it becomes a banner above them. Exactly one of the two is expected once the sync has
    // failed.
    const mainwindow::Placeholder failed{
        "Couldn't Load Posts", "Ostrel ran into a problem (HTTP 500). Refresh tries again."};
    const mainwindow::Placeholder loading{"Loading Posts",
                                          "Posts from the sites you follow show here."};
    const struct
    {
        const char* name;
        bool cached;
        std::optional<mainwindow::Placeholder> placeholderWhileSyncing;
        std::optional<mainwindow::Placeholder> placeholder;
        std::optional<mainwindow::Placeholder> banner;
    } cases[] = {
        {"a first start the service fails", false, loading, failed, std::nullopt},
        {"the cached rows stay", true, std::nullopt, std::nullopt, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No selection is remembered, so the reader is empty in both cases and its own placeholder
        // can be checked too.
        Harness h(false);
        if (!c.cached) {
            // The harness has already cached entries 10 and 20. Caching an empty list over them
            // gives the state of a first start, where nothing can be shown until the service
            // answers.
            ASSERT_TRUE(TimelineCache::cacheRecentEntries({}, {}));
        }
        h.entriesStatus = 500;
        // The first sync is under way when this returns and its answer waits in the queue. The
        // checks before run() therefore see the loading state, those after it the failure.
        h.showController();
        // Until the first sync has answered, nothing held is no failure yet.
        EXPECT_EQ(h.window->timelinePlaceholder, c.placeholderWhileSyncing);
        EXPECT_EQ(h.window->timelineErrorBanner, std::nullopt);
        h.run();
        EXPECT_EQ(h.window->timelinePlaceholder, c.placeholder);
        EXPECT_EQ(h.window->timelineErrorBanner, c.banner);
        ASSERT_TRUE(h.window->readerPlaceholder.has_value());
        EXPECT_EQ(h.window->readerPlaceholder->title, "No Post Selected");
        EXPECT_TRUE(h.controller->validateMenuItem("refreshView").enabled);
    }
}

TEST(VLMainControllerTest, WindowCommandsFollowValidationAndReachTheirCommands)
{
    Harness h;
    h.transport->onJSON("POST", kUnreadPath, 200, "{}");
    h.showController();
    h.run();
    ASSERT_NE(h.sidebar->selectedItem(), nullptr);
    auto& window = *h.window;
    EXPECT_TRUE(window.enabled.at("toggleSelectedItemReadState"));
    EXPECT_TRUE(window.checked.at("sortNewestAtTop"));
    EXPECT_FALSE(window.checked.at("sortOldestAtTop"));

    // The header bar's New Post is no menu item: without a text selection, an empty composer.
    ASSERT_TRUE(window.command(VLMainController::kToolbarNewPostAction));
    // The composer waits for the reader to report its text selection. Calling the recorded request
    // with nullopt plays a page that answers with no selection, and only then is a composer made.
    ASSERT_EQ(h.reader->selectionRequests.size(), 1u);
    h.reader->selectionRequests[0](std::nullopt);
    ASSERT_EQ(h.composers.size(), 1u);
    ASSERT_EQ(h.composers[0]->shown.size(), 1u);
    EXPECT_EQ(h.composers[0]->shown[0].markdown, "");

    ASSERT_TRUE(window.command("sortOldestAtTop"));
    EXPECT_EQ(h.sidebar->sortOrder(), VLSidebarSortOrder::OldestAtTop);
    EXPECT_TRUE(window.checked.at("sortOldestAtTop"));
    ASSERT_TRUE(window.command("performFindPanelAction", 1));
    EXPECT_EQ(h.header.selectAllRequests, 1);
    ASSERT_TRUE(window.command("showBookmarks"));
    h.run();
    EXPECT_EQ(h.sidebar->contentMode(), VLSidebarContentMode::Bookmarks);
    // Bookmarks offer no change of read state. The command is marked as disabled, and issuing it
    // through the window is refused as well, so command() answers false where the earlier ones
    // answered true.
    EXPECT_FALSE(window.enabled.at("toggleSelectedItemReadState"));
    EXPECT_FALSE(window.command("toggleSelectedItemReadState"));

    // A change the window was not told of shows once it is active again.
    h.sidebar->toggleReadPostsVisibility();
    EXPECT_EQ(h.header.titles["toggleReadPostsVisibility"], "Hide Read Posts");
    window.activate();
    EXPECT_EQ(h.header.titles["toggleReadPostsVisibility"], "Show Read Posts");
}

TEST(VLMainControllerTest, TheReadersEmptyStateTakesTheReadingColoursAsTheyChange)
{
    Harness h(false);
    h.showController();
    h.run();
    ASSERT_TRUE(h.window->readerPlaceholder.has_value());
    EXPECT_EQ(h.window->readerPlaceholderColors, h.reader->placeholderColors);

    // A dark background chosen in the settings.
    h.controller->showPreferences();
    // The colours change before the callback is called, because the controller asks the reader for
    // its colours at the moment it is told of the change. In the other order it would pick up the
    // old ones.
    h.reader->placeholderColors = {"#f2f3f5", "#b8c0cc"};
    ASSERT_TRUE(h.settings->textSettingsChanged);
    h.settings->textSettingsChanged();
    EXPECT_EQ(h.window->readerPlaceholderColors, h.reader->placeholderColors);
}

TEST(VLMainControllerTest, SettingsAreMadeOnceRefilledEachTimeAndRestyleTheReader)
{
    Harness h;
    h.makeController();
    h.controller->showPreferences();
    h.controller->showPreferences();
    EXPECT_EQ(h.settings->shows, 2);
    EXPECT_EQ(h.settings->reloads, 2);

    ASSERT_TRUE(h.settings->textSettingsChanged);
    h.settings->textSettingsChanged();
    EXPECT_EQ(h.reader->textSettingsApplications, 1);
    // Sign Out closes the settings window before the application signs out.
    ASSERT_TRUE(h.settings->signOut);
    // The harness installs nothing that signs out, so the log shows just the part that belongs to
    // this controller: the settings window closing.
    h.settings->signOut();
    EXPECT_EQ(*h.closeLog, std::vector<std::string>{"settings"});

    // Once the main window is gone the handlers do nothing.
    auto textSettingsChanged = h.settings->textSettingsChanged;
    h.controller.reset();
    textSettingsChanged();
    EXPECT_EQ(h.reader->textSettingsApplications, 1);
}

TEST(VLMainControllerTest, SyncCompletedShowsTheSelectionOnlyInAnEmptyReader)
{
    struct Case
    {
        const char* name;
        // The identifier of the entry the reader says it is displaying; 0 means that it is empty.
        // Entry 7 is not in the timeline, so it cannot be mistaken for the selection.
        int64_t displayed;
        bool showingLookback;
        bool rememberSelection;
        long entriesStatus;
        std::vector<int64_t> expectedShown;
        std::vector<int64_t> expectedFollowed; // by the highlights window
        size_t expectedBackgroundFetches;      // highlights and destinations, each
    };
    // Each reload that keeps the remembered entry at its row reports it (reloadData's own
    // filtering and the sync's): only the sync's record of it, with the feed's title, is news.
    // The finished sync shows the selection once more only in an empty reader.
    const std::vector<Case> cases = {
        {"empty reader gets the selection", 0, false, true, 200, {20, 20}, {20}, 1},
        {"an entry being read stays", 7, false, true, 200, {20}, {20}, 1},
        {"the Lookback page stays", 0, true, true, 200, {}, {20}, 1},
        {"no selection, nothing to show", 0, false, false, 200, {}, {}, 1},
        {"a failed sync changes nothing", 0, false, true, 500, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.rememberSelection);
        h.entriesStatus = c.entriesStatus;
        if (c.showingLookback) {
            // The Lookback page belongs to the Fading window, where the entries are then.
            h.base -= std::chrono::hours(24 * 4);
            ASSERT_TRUE(TimelineCache::cacheRecentEntries({h.entry(10), h.entry(20)}, {}));
            ASSERT_TRUE(TimelineCache::cacheSelectedEntry(h.entry(20)));
        }
        h.makeController();
        if (c.showingLookback) {
            h.controller->selectFadingView();
        }
        h.controller->showHighlights();
        // Set only after the panes exist, because building them has already shown entry 20 and
        // filled both records. Clearing those leaves just what the sync itself causes.
        h.reader->displayed = c.displayed;
        h.reader->showingLookback = c.showingLookback;
        h.reader->shownEntryIDs.clear();
        h.highlights->followedEntryIDs.clear();

        h.sync();

        EXPECT_EQ(h.reader->shownEntryIDs, c.expectedShown);
        EXPECT_EQ(h.highlights->followedEntryIDs, c.expectedFollowed);
        EXPECT_EQ(h.requestsTo(kHighlightsPath), c.expectedBackgroundFetches);
        EXPECT_EQ(h.requestsTo(kMicropubPath), c.expectedBackgroundFetches);
    }
}

// The first sync finds no destinations, fetches them and the client keeps the answer. The second
// finds them kept and leaves the request out, so the count of 1 depends on the first answer having
// been stored.
TEST(VLMainControllerTest, CachedDestinationsAreNotFetchedAgainAfterASync)
{
    Harness h;
    h.makeController();
    h.sync();
    ASSERT_EQ(h.requestsTo(kMicropubPath), 1u);
    ASSERT_TRUE(h.client->cachedMicropubDestinations().has_value());

    h.sidebar->refreshData();
    h.mainQueue->runUntilIdle();

    // The highlights are synced after every sync; the destinations only while none are kept.
    EXPECT_EQ(h.requestsTo(kHighlightsPath), 2u);
    EXPECT_EQ(h.requestsTo(kMicropubPath), 1u);
}

TEST(VLMainControllerTest, HighlightSyncRunsOnceAtATimeAndRedrawsTheSelectedEntry)
{
    Harness h;
    // The entry and the range travel inside _ostrel: 0 to 10 covers the ten characters of "kept
    // words". Entry 20 is also the selected one, which is what makes the merge redraw the reader.
    h.highlightsBody =
        json{
            {"items",
             json::array({json{
                 {"id", "h1"},
                 {"content_text", "kept words"},
                 {"_ostrel", {{"entry_id", 20}, {"selection_start", 0}, {"selection_end", 10}}}}})}}
            .dump();
    h.makeController();
    h.controller->showHighlights();

    // With answers held the first sync stays under way, so the second call meets it in progress.
    // Without the hold the first might finish, and two requests would then be correct.
    h.transport->setHold(true);
    h.controller->syncHighlightsFromServer();
    h.controller->syncHighlightsFromServer();
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(h.requestsTo(kHighlightsPath), 1u);
    EXPECT_TRUE(h.controller->isSyncingHighlights());

    h.transport->setHold(false);
    h.transport->release();
    h.mainQueue->runUntilIdle();

    // The flag has to fall once the answer is merged, or no later highlight sync could start. The
    // single redraw and the single reload belong to the one request that was sent.
    EXPECT_FALSE(h.controller->isSyncingHighlights());
    EXPECT_EQ(h.reader->highlightRedraws, std::vector<int64_t>{20});
    EXPECT_EQ(h.highlights->reloads, 1);
    // The reader's provider now answers from the merged store.
    ASSERT_TRUE(h.reader->highlightsProvider);
    auto stored = h.reader->highlightsProvider(20);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].selectionText, "kept words");
    EXPECT_TRUE(h.reader->highlightsProvider(10).empty());
}

TEST(VLMainControllerTest, RefreshTimerAsksTheTimelineEveryFiveMinutesUntilClosed)
{
    Harness h;
    h.makeController();
    h.sync();
    const size_t syncsBefore = h.syncs();

    h.controller->startAutoRefreshTimerIfNeeded();
    h.controller->startAutoRefreshTimerIfNeeded();
    // The interval is 300 seconds: nothing at 299, one sync at 300, two more at 600 and 900. A
    // second timer from the repeated call would already have made it two at 300.
    h.mainQueue->advance(299);
    EXPECT_EQ(h.syncs(), syncsBefore);
    h.mainQueue->advance(1);
    EXPECT_EQ(h.syncs(), syncsBefore + 1);
    h.mainQueue->advance(600);
    // One timer, however often it was asked for.
    EXPECT_EQ(h.syncs(), syncsBefore + 3);

    h.controller->close();
    // Asking again after close() must not bring the timer back. The 900 seconds that follow would
    // hold three ticks, so the unchanged count covers both the stopped timer and the refused
    // start.
    h.controller->startAutoRefreshTimerIfNeeded();
    h.mainQueue->advance(900);
    EXPECT_EQ(h.syncs(), syncsBefore + 3);
}

TEST(VLMainControllerTest, CloseClosesEveryOwnedWindowInOrderBeforeLettingTheTimelineGo)
{
    Harness h;
    h.makeController();
    h.controller->showPreferences();
    h.controller->showConversation();
    h.controller->showHighlights();
    // Takes one entry from the settings window and one from each of three composers as they close,
    // four in all. A true among them would mean the timeline was let go while a window was still
    // reporting back.
    std::vector<bool> timelineDiscardedAtClose;
    for (int i = 0; i < 3; ++i) {
        auto composer = h.controller->configuredPostWindowController();
        ASSERT_TRUE(composer);
        // A closing composer reports back and leaves the list, as a real one does.
        auto* fake = h.composers.back().get();
        // The capture copies the controller's own handler before the assignment replaces it.
        // Calling that copy at the end is required, or the composer would stay in the controller's
        // list and be asked again below.
        fake->didCloseHandler = [&h, &timelineDiscardedAtClose, close = fake->didCloseHandler] {
            timelineDiscardedAtClose.push_back(h.sidebar->isDiscarded());
            close();
        };
    }
    // The settings window is the first to close, so this runs at the earliest visible point inside
    // close(). Advancing the clock from here shows that the timer was stopped before any window
    // was touched.
    h.settings->onClose = [&] {
        timelineDiscardedAtClose.push_back(h.sidebar->isDiscarded());
        // The timer has stopped already: its time passing asks the timeline for nothing.
        const size_t syncs = h.syncs();
        h.mainQueue->advance(VLMainController::kAutoRefreshInterval);
        EXPECT_EQ(h.syncs(), syncs);
    };
    h.controller->startAutoRefreshTimerIfNeeded();

    h.controller->close();

    EXPECT_EQ(*h.closeLog, (std::vector<std::string>{"settings", "conversation", "highlights",
                                                     "composer 1", "composer 2", "composer 3"}));
    EXPECT_EQ(timelineDiscardedAtClose, std::vector<bool>(4, false));
    EXPECT_TRUE(h.sidebar->isDiscarded());
    // No composer is left to ask.
    h.closeLog->clear();
    // The three composers have left the list, so only the conversation window is asked. It was
    // closed but is still held, which is why its name appears and theirs do not.
    h.controller->closeWritingWindows([](bool) {});
    EXPECT_EQ(*h.closeLog, std::vector<std::string>{"ask conversation"});
    // The panes stay until the delegate drops the controller.
    EXPECT_EQ(h.controller->sidebarController(), h.sidebar);
}

TEST(VLMainControllerTest, QuitAndSignOutAskEachComposerThenTheReplySheetInTurn)
{
    Harness h;
    h.makeController();
    h.controller->showConversation();
    h.controller->configuredPostWindowController();
    h.controller->configuredPostWindowController();
    std::vector<bool> answers;
    // Does not wait: closeWritingWindows returns while a composer's prompt is open, and the result
    // is appended once the last answer needed has been given.
    auto ask = [&] {
        h.controller->closeWritingWindows([&](bool all) { answers.push_back(all); });
    };

    // The first composer's prompt is open: nothing else is asked meanwhile.
    ask();
    EXPECT_EQ(*h.closeLog, std::vector<std::string>{"ask composer 1"});
    // Cancel: the round ends there, the other windows untouched.
    std::exchange(h.composers[0]->pendingAnswer, nullptr)(false);
    EXPECT_EQ(answers, std::vector<bool>{false});

    // Both close, then the conversation's reply sheet is asked and keeps its text.
    h.closeLog->clear();
    // The conversation fake answers on the spot with this value, so no pending answer has to be
    // played. Its false makes the round end in false although both composers have closed, and they
    // stay closed.
    h.conversation->replySheetCloses = false;
    ask();
    std::exchange(h.composers[0]->pendingAnswer, nullptr)(true);
    std::exchange(h.composers[1]->pendingAnswer, nullptr)(true);
    EXPECT_EQ(*h.closeLog,
              (std::vector<std::string>{"ask composer 1", "composer 1", "ask composer 2",
                                        "composer 2", "ask conversation"}));
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));

    // The closed composers are asked no more.
    h.closeLog->clear();
    h.conversation->replySheetCloses = true;
    ask();
    EXPECT_EQ(*h.closeLog, std::vector<std::string>{"ask conversation"});
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
}

TEST(VLMainControllerTest, SignOutAsksFirstWhenTheServiceHasNotGotWhatWasMadeHere)
{
    Harness h;
    h.transport->onJSON("POST", kUnreadPath, 200, "{}");
    h.showController();
    h.sync();
    ASSERT_NE(h.window, nullptr);
    std::vector<bool> answers;
    // The answer arrives at once when nothing is waiting. Otherwise it arrives after the composers
    // have been asked and the window's question has been answered.
    auto confirm = [&] { h.controller->confirmSignOut([&](bool out) { answers.push_back(out); }); };

    // Nothing waits for the service: no question.
    confirm();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(h.window->signOutQuestions.empty());

    // A read state change on its way, and a highlight the service has not acknowledged.
    h.controller->performCommand("toggleSelectedItemReadState");
    confirm();
    ASSERT_EQ(h.window->signOutQuestions.size(), 1u);
    EXPECT_EQ(h.window->signOutQuestions[0],
              "1 change of read state has not reached Ostrel yet. Signing out now loses it.");
    std::exchange(h.window->signOutAnswer, nullptr)(false);
    // Lets the change of read state reach the service, so that the next question is about
    // highlights alone.
    h.mainQueue->runUntilIdle();
    // Stored straight through the client, without the request the controller sends when it makes a
    // highlight itself. Both records therefore remain pending, and the question uses the plural
    // form.
    ASSERT_TRUE(
        h.client->saveLocalHighlightForEntryID(20, "Post", "https://a.test/20", "text", 0, 4));
    ASSERT_TRUE(
        h.client->saveLocalHighlightForEntryID(20, "Post", "https://a.test/20", "more", 5, 9));
    confirm();
    ASSERT_EQ(h.window->signOutQuestions.size(), 2u);
    EXPECT_EQ(h.window->signOutQuestions[1],
              "2 highlights have not reached Ostrel yet. Signing out now loses them.");
    std::exchange(h.window->signOutAnswer, nullptr)(true);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));

    // A composer kept open is asked first, and then nothing more.
    h.controller->configuredPostWindowController();
    confirm();
    // The two highlights are still waiting, but the refusal ends the round before that question is
    // reached. The count of questions stays at 2 and the answer is false.
    std::exchange(h.composers[0]->pendingAnswer, nullptr)(false);
    EXPECT_EQ(h.window->signOutQuestions.size(), 2u);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
}

// The settings, conversation and highlights windows and the composers are made on demand. With
// none made the log stays empty, so closing must not create a window just to close it, yet the
// timeline is still discarded.
TEST(VLMainControllerTest, CloseBeforeAnyWindowWasMadeClosesNothingElse)
{
    Harness h;
    h.makeController();
    h.controller->close();
    EXPECT_TRUE(h.closeLog->empty());
    EXPECT_TRUE(h.sidebar->isDiscarded());
}

TEST(VLMainControllerTest, HandlersDoNothingOnceTheControllerIsGone)
{
    Harness h;
    h.makeController();
    ASSERT_TRUE(h.reader->focusSidebarHandler);

    // While the window lives, the reader's Left arrow reaches the timeline table.
    EXPECT_TRUE(h.reader->focusSidebarHandler());
    EXPECT_TRUE(h.table->hasFocus);
    // focusDetailPane passes on the reader's own answer, so a reader that refuses the focus yields
    // false although the pane exists.
    h.reader->acceptsFocus = false;
    EXPECT_FALSE(h.controller->focusDetailPane());
    h.reader->acceptsFocus = true;
    EXPECT_TRUE(h.controller->focusDetailPane());

    h.controller.reset();
    h.table->hasFocus = false;
    h.reader->shownEntryIDs.clear();
    const int focusRequests = h.reader->focusRequests;

    // The handler lives in the reader, which outlasts the controller. It has to find out that the
    // controller is gone and answer false; the false set on the table above shows that no focus
    // was moved.
    EXPECT_FALSE(h.reader->focusSidebarHandler());
    EXPECT_FALSE(h.table->hasFocus);
    EXPECT_TRUE(h.reader->highlightsProvider(20).empty());
    h.reader->highlightDeletedHandler(VLHighlight{});
    // The sidebar is still alive, since the harness shares it, so selecting a row really reports a
    // selection. That report ends at a controller that no longer exists and must not reach the
    // reader.
    h.table->selectRow(0);
    EXPECT_TRUE(h.reader->shownEntryIDs.empty());
    EXPECT_EQ(h.reader->focusRequests, focusRequests);
}

TEST(VLMainControllerTest, FocusHandOffsAnswerNoWithoutPanes)
{
    test::ScopedXdgHome xdg;
    test::TestServices services;
    auto queue = services.manualQueue;
    // No client, no token and no factories, and showWindow is not called, so neither pane exists.
    // Each call must answer false instead of reaching through an empty pointer.
    VLMainController controller(services, nullptr, "", mainwindow::MainWindowParts{});
    EXPECT_FALSE(controller.focusSidebarPane());
    EXPECT_FALSE(controller.focusDetailPane());
    EXPECT_FALSE(controller.isFilterSelectionDisabled());
}

TEST(VLMainControllerTest, NetworkingFlagFollowsTheClientsSignals)
{
    Harness h;
    h.makeController();
    auto other = h.makeClient();

    // The signal arrives through the main queue, so each check of the spinner comes after a run.
    h.client->beginNetworkingActivity();
    h.mainQueue->runUntilIdle();
    EXPECT_TRUE(h.header.spinning);
    // Another client's activity is not this window's.
    other->beginNetworkingActivity();
    other->endNetworkingActivity();
    h.mainQueue->runUntilIdle();
    EXPECT_TRUE(h.header.spinning);
    h.client->endNetworkingActivity();
    h.mainQueue->runUntilIdle();
    EXPECT_FALSE(h.header.spinning);
}

TEST(VLMainControllerTest, OnlyAPostOfTheUsersOwnBlogCanBeEdited)
{
    struct Case
    {
        const char* name;
        std::string subscriptions;
        std::string selectedURL;
        bool expected;
    };
    // The selected entry has feed_id 1. The post is editable when the subscription of that feed
    // points at a site among the user's destinations. In the last case the site matches but
    // belongs to feed 2, so the entry is not the user's own; in the second the address is blank
    // and there is nothing to open.
    const std::vector<Case> cases = {
        {"a post of the own blog", R"([{"id":1,"feed_id":1,"site_url":"https://one.example"}])",
         "https://one.example/20", true},
        {"a post without an address", R"([{"id":1,"feed_id":1,"site_url":"https://one.example"}])",
         " \n", false},
        {"another site's post", R"([{"id":2,"feed_id":2,"site_url":"https://one.example"}])",
         "https://one.example/20", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        VLClient::cacheMicropubDestinations({json{{"uid", "https://one.example/"}}});
        h.makeController();
        // Written after the controller was built, over the harness's own subscription. The answer
        // must therefore come from the subscriptions as they are when canEditSelectedPost is
        // called.
        VLClient::cacheFeedSubscriptionsData(c.subscriptions);
        ASSERT_NE(h.sidebar->selectedItem(), nullptr);
        h.sidebar->selectedItem()->url = c.selectedURL;
        EXPECT_EQ(h.controller->canEditSelectedPost(), c.expected);
    }
}

// The segments count from 0 for Today through 1 for Recent to 2 for Fading. Menu commands and the
// header control lead to the same date filter, so each step checks both together.
TEST(VLMainControllerTest, SegmentsAndViewCommandsChooseTheDateWindowOnlyWhileTheFilterIsFree)
{
    Harness h;
    h.makeController();
    h.sync();
    struct Step
    {
        const char* name;
        std::function<void(Harness&)> act;
        VLSidebarDateFilter expectedFilter;
        int expectedSegment;
    };
    // The steps run in order on one harness, and each starts from the state the last one left.
    // Index 3 is out of range and leaves Recent in place; the final step starts from Today and
    // must end there.
    const std::vector<Step> steps = {
        {"the Fading segment", [](Harness& w) { w.header.pickSegment(2); },
         VLSidebarDateFilter::Fading, 2},
        {"the Recent menu item",
         [](Harness& w) { w.controller->performCommand("selectRecentView"); },
         VLSidebarDateFilter::Recent, 1},
        {"an index past the segments", [](Harness& w) { w.controller->selectFilterSegment(3); },
         VLSidebarDateFilter::Recent, 1},
        {"the Today menu item", [](Harness& w) { w.controller->performCommand("selectTodayView"); },
         VLSidebarDateFilter::Today, 0},
        {"a menu item during a special list",
         [](Harness& w) {
             w.controller->performCommand("showBookmarks");
             w.controller->performCommand("selectFadingView");
             // Called directly as well, past performCommand. The filter has to be guarded in the
             // method itself, as a disabled menu row would not stop this call.
             w.controller->selectFadingView();
         },
         VLSidebarDateFilter::Today, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(h);
        EXPECT_EQ(h.sidebar->dateFilter(), step.expectedFilter);
        EXPECT_EQ(h.header.segment, step.expectedSegment);
    }
    EXPECT_EQ(h.sidebar->contentMode(), VLSidebarContentMode::Bookmarks);
    EXPECT_FALSE(h.header.filterEnabled);
    EXPECT_FALSE(h.controller->validateMenuItem("selectTodayView").enabled);
}

TEST(VLMainControllerTest, TypingInASpecialListSearchesTheTimelineAndClearingFreesTheSegment)
{
    Harness h;
    h.makeController();
    h.sync();
    // Recent is chosen first so that there is a segment to keep: it has to come through the
    // mentions, the search and the clearing unchanged.
    h.header.pickSegment(1);
    h.controller->performCommand("showMentions");
    h.mainQueue->runUntilIdle();
    ASSERT_EQ(h.sidebar->contentMode(), VLSidebarContentMode::Mentions);
    ASSERT_FALSE(h.header.filterEnabled);

    // Blanks search nothing, so the list stays.
    h.header.type("  ");
    EXPECT_EQ(h.sidebar->contentMode(), VLSidebarContentMode::Mentions);

    // Typed in stages, as a field reports each keystroke. The first letter has to leave the
    // mentions, and the later ones search a timeline that is already showing. "Entry 1" is found
    // in "Entry 10" but not in 20 or 30, hence a single row.
    for (const char* typed : {"E", "En", "Entry 1"}) {
        h.header.type(typed);
    }
    EXPECT_EQ(h.sidebar->contentMode(), VLSidebarContentMode::Timeline);
    EXPECT_EQ(h.sidebar->searchQuery(), "Entry 1");
    ASSERT_EQ(h.sidebar->items().size(), 1u);
    EXPECT_EQ(h.sidebar->items()[0]->entryID, 10);
    EXPECT_FALSE(h.header.filterEnabled);
    EXPECT_EQ(h.header.segment, 1) << "the control keeps its segment while disabled";

    h.header.type("");
    EXPECT_TRUE(h.header.filterEnabled);
    EXPECT_EQ(h.header.segment, 1);
    EXPECT_EQ(h.sidebar->dateFilter(), VLSidebarDateFilter::Recent);
    EXPECT_EQ(h.sidebar->searchQuery(), "");
    EXPECT_TRUE(h.controller->validateMenuItem("selectTodayView").enabled);
}

TEST(VLMainControllerTest, SpecialListCommandsEmptyTheSearchThemselves)
{
    for (const char* command : {"showBookmarks", "showMentions"}) {
        SCOPED_TRACE(command);
        Harness h;
        h.makeController();
        h.sync();
        // A query has to be active beforehand, or the empty strings checked below would prove
        // nothing.
        h.header.type("Entry");
        ASSERT_EQ(h.sidebar->searchQuery(), "Entry");

        // Emptying the field in code tells no one; the timeline must be told directly.
        h.controller->performCommand(command);
        h.mainQueue->runUntilIdle();

        EXPECT_EQ(h.header.text, "");
        EXPECT_EQ(h.sidebar->searchQuery(), "");
        EXPECT_TRUE(h.sidebar->isShowingSpecialMode());
        EXPECT_FALSE(h.header.filterEnabled);
    }
}

TEST(VLMainControllerTest, MenuTitlesAndMarksFollowTheTimeline)
{
    Harness h;
    h.transport->onJSON("POST", kUnreadPath, 200, "{}");
    h.makeController();
    h.sync();
    ASSERT_NE(h.sidebar->selectedItem(), nullptr);
    ASSERT_EQ(h.sidebar->selectedItem()->entryID, 20);
    EXPECT_EQ(h.header.titles["toggleSelectedItemReadState"], "Mark as Unread");
    EXPECT_EQ(h.header.titles["toggleSelectedItemBookmarkedState"], "Bookmark");
    EXPECT_EQ(h.header.titles["toggleReadPostsVisibility"], "Hide Read Posts");
    // The reader's selection turns Highlight's row on, and the command asks for the selection.
    EXPECT_FALSE(h.controller->validateMenuItem("highlightSelectedItem").enabled);
    // The fake keeps its state and its report apart, so both are needed to play a text selection:
    // the flag for anyone who asks, the handler call for the controller that waits to be told.
    h.reader->selection = true;
    h.reader->selectionChangedHandler(true);
    EXPECT_TRUE(h.controller->canHighlightSelectedItem());
    EXPECT_TRUE(h.controller->validateMenuItem("highlightSelectedItem").enabled);
    h.controller->performCommand("highlightSelectedItem");
    EXPECT_EQ(h.reader->selectionRequests.size(), 1u);

    // The title changes once the service has accepted, a turn after its answer.
    h.controller->performCommand("toggleSelectedItemReadState");
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(h.header.titles["toggleSelectedItemReadState"], "Mark as Read");
    h.controller->performCommand("toggleReadPostsVisibility");
    EXPECT_EQ(h.header.titles["toggleReadPostsVisibility"], "Show Read Posts");
    // A change the window was not told of shows in the menu once it opens.
    h.sidebar->toggleReadPostsVisibility();
    ASSERT_TRUE(h.header.events.menuOpened);
    h.header.events.menuOpened();
    EXPECT_EQ(h.header.titles["toggleReadPostsVisibility"], "Hide Read Posts");

    h.controller->performCommand("sortOldestAtTop");
    // state holds a value for commands that carry a check mark. Both are read, since choosing one
    // order must also take the mark off the other.
    EXPECT_EQ(h.controller->validateMenuItem("sortOldestAtTop").state, true);
    EXPECT_EQ(h.controller->validateMenuItem("sortNewestAtTop").state, false);
    EXPECT_EQ(h.sidebar->sortOrder(), VLSidebarSortOrder::OldestAtTop);
}

TEST(VLMainControllerTest, FindReturnAndShareActOnTheSearchFieldAndTheSelection)
{
    Harness h;
    h.makeController();
    h.sync();

    // The tag picks the find action: 1 selects the text of the search field, 2 does nothing here.
    // The count has to stay at 0 after the first call for the 1 after the second to mean anything.
    h.controller->performCommand("performFindPanelAction", 2);
    EXPECT_EQ(h.header.selectAllRequests, 0);
    h.controller->performCommand("performFindPanelAction", 1);
    EXPECT_EQ(h.header.selectAllRequests, 1);

    h.table->hasFocus = false;
    h.header.type("Entry");
    ASSERT_TRUE(h.header.events.searchActivated);
    // Return in the search field goes to the results: the first row is selected and the table
    // takes the focus, which was removed beforehand so that the change can be seen.
    h.header.events.searchActivated();
    EXPECT_EQ(h.table->selectedRow(), 0);
    EXPECT_TRUE(h.table->hasFocus);

    // Escape empties the field and the query and goes back to the list.
    h.header.type("no such words");
    EXPECT_EQ(h.sidebar->numberOfRows(), 0);
    h.table->hasFocus = false;
    ASSERT_TRUE(h.header.events.searchCancelled);
    h.header.events.searchCancelled();
    EXPECT_EQ(h.header.text, "");
    EXPECT_EQ(h.sidebar->searchQuery(), "");
    EXPECT_GT(h.sidebar->numberOfRows(), 0);
    EXPECT_TRUE(h.table->hasFocus);

    struct Case
    {
        const char* name;
        std::string title;
        std::string url;
        std::optional<mainwindow::ShareMenu> expected;
    };
    // Title and address are trimmed first: " Entry \n" is offered as "Entry". A blank title still
    // leaves a link to share, but an address of white space alone counts as none, so no menu opens
    // and Copy Link is off too.
    const std::vector<Case> cases = {
        {"title and web link", " Entry \n", "https://one.example/10 ",
         mainwindow::ShareMenu{"Entry", "https://one.example/10", true}},
        {"a blank title offers the link alone", " ", "https://one.example/10",
         mainwindow::ShareMenu{"", "https://one.example/10", true}},
        {"a link that is no web address is shared as text", "Entry", "one.example/10",
         mainwindow::ShareMenu{"Entry", "one.example/10", false}},
        {"nothing to share without a link", "Entry", " \n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.header.sharedMenus.clear();
        // The cases overwrite the selected entry itself, one after the other. Each sets both the
        // title and the address, so nothing carries over from the case before.
        h.sidebar->selectedItem()->title = c.title;
        h.sidebar->selectedItem()->url = c.url;
        h.controller->performCommand("share");
        if (c.expected) {
            ASSERT_EQ(h.header.sharedMenus.size(), 1u);
            const auto& shown = h.header.sharedMenus[0];
            EXPECT_EQ(shown.title, c.expected->title);
            EXPECT_EQ(shown.url, c.expected->url);
            EXPECT_EQ(shown.isWebURL, c.expected->isWebURL);
        } else {
            EXPECT_TRUE(h.header.sharedMenus.empty());
            EXPECT_FALSE(h.controller->validateMenuItem("copyLink").enabled);
        }
    }
}

TEST(VLMainControllerTest, SharedItemsGoByMailAsEncodedSubjectAndBody)
{
    // Encoding the newline, the = and the & keeps "cc=x@y" inside the subject instead of starting
    // another field of the address. The colon, the slash and the @ stay as they are. An empty
    // title drops the subject field, and the body then follows the question mark directly.
    const std::vector<std::pair<mainwindow::ShareMenu, std::string>> cases = {
        {{"Entry", "https://one.example/10", true},
         "mailto:?subject=Entry&body=https://one.example/10"},
        {{"Cats & dogs?\ncc=x@y", "https://one.example/?a=1&b=2", true},
         "mailto:?subject=Cats%20%26%20dogs%3F%0Acc%3Dx@y&body=https://one.example/"
         "%3Fa%3D1%26b%3D2"},
        {{"", "one.example/10", false}, "mailto:?body=one.example/10"},
    };
    for (const auto& [items, expected] : cases) {
        EXPECT_EQ(VLMainController::mailtoURLForSharedItems(items), expected) << items.title;
    }
}

TEST(VLMainControllerTest, RepliesButtonFollowsTheSelectionAndDropsLateAnswers)
{
    Harness h;
    // Set before makeController, because restoring the selection already looks up the conversation
    // of entry 20. The button's number is the count of items: five there, and the singular "1
    // reply" for entry 10.
    h.conversationBodies[10] = R"({"items":[{"id":1}]})";
    h.conversationBodies[20] = R"({"items":[{"id":1},{"id":2},{"id":3},{"id":4},{"id":5}]})";
    h.makeController();
    h.run();
    // The remembered selection, entry 20, looked its conversation up.
    EXPECT_EQ(h.header.repliesTitle, "5 replies");

    // The entry is handed straight to the controller's callback, without moving the timeline. This
    // allows selections that the timeline does not hold, such as entry 40 below.
    h.controller->sidebarSelectionChanged(h.entry(10));
    h.run();
    EXPECT_EQ(h.header.repliesTitle, "1 reply");

    // Moving on removes the button at once; the earlier post's answer, arriving late, is dropped.
    h.transport->setHold(true);
    h.controller->sidebarSelectionChanged(h.entry(20));
    h.controller->sidebarSelectionChanged(h.entry(30));
    EXPECT_EQ(h.header.repliesTitle, std::nullopt);
    // Both lookups are answered now. Entry 20 has five replies, so "5 replies" would come back if
    // its answer were taken, while entry 30 has none. The empty pending address shows that the
    // current lookup has finished too.
    h.transport->release();
    h.run();
    EXPECT_EQ(h.header.repliesTitle, std::nullopt);
    EXPECT_EQ(h.controller->conversationLookup().replyCount(), 0);
    EXPECT_EQ(h.controller->conversationLookup().pendingURLString(), "");

    // A blank URL asks for nothing; nor does an empty selection.
    const size_t lookups = h.requestsTo("/conversation.js");
    auto blank = h.entry(40);
    blank->url = " \n";
    h.controller->sidebarSelectionChanged(blank);
    h.controller->sidebarSelectionChanged(nullptr);
    h.run();
    EXPECT_EQ(h.requestsTo("/conversation.js"), lookups);
    EXPECT_EQ(h.header.repliesTitle, std::nullopt);
    // The request carries no token.
    for (const auto& request : h.transport->requestsTo("/conversation.js")) {
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

TEST(VLMainControllerTest, ConversationWindowIsEmptiedOnEachSelectionAndFilledByTheAnswer)
{
    Harness h;
    h.conversationBodies[10] = R"({"items":[1]})";
    h.makeController();
    h.run();

    // Show Conversation is offered without replies and opens an empty conversation.
    ASSERT_TRUE(h.controller->validateMenuItem("showConversation").enabled);
    ASSERT_TRUE(h.controller->performCommand("showConversation"));
    // The window receives its entry and payload before it is shown, so it does not appear with
    // nothing set. Entry 20 has no scripted replies, which gives an empty list and not the absence
    // of a payload.
    EXPECT_EQ(h.conversation->calls,
              (std::vector<std::string>{"entry 20", R"(payload {"items":[]})", "show"}));

    h.conversation->calls.clear();
    h.controller->sidebarSelectionChanged(h.entry(10));
    // The old payload is removed before the new entry is named. In the other order the replies to
    // entry 20 would stand for a moment under entry 10; the queue has not run yet, so nothing has
    // filled the window again.
    EXPECT_EQ(h.conversation->calls, (std::vector<std::string>{"payload none", "entry 10"}));
    h.run();
    EXPECT_EQ(h.conversation->calls.back(), R"(payload {"items":[1]})");

    // A failed lookup empties it as well.
    h.conversation->calls.clear();
    h.transport->onJSON("GET", Harness::conversationTarget(40), 500, "{}");
    h.controller->sidebarSelectionChanged(h.entry(40));
    h.run();
    // The first "payload none" comes from the selection, the last from the failed answer. A lookup
    // that failed leaves no payload at all, while a conversation without replies gives an empty
    // list.
    EXPECT_EQ(h.conversation->calls,
              (std::vector<std::string>{"payload none", "entry 40", "payload none"}));
}

TEST(VLMainControllerTest, ReloadsThatKeepTheSelectionLeaveTheReaderAndItsWindowsAsTheyAre)
{
    Harness h;
    // Every entry in the Fading window, where the Lookback page is shown.
    h.base -= std::chrono::hours(24 * 4);
    ASSERT_TRUE(TimelineCache::cacheRecentEntries({h.entry(10), h.entry(20)}, {}));
    ASSERT_TRUE(TimelineCache::cacheSelectedEntry(h.entry(20)));
    h.conversationBodies[20] = R"({"items":[{"id":1},{"id":2}]})";
    h.showController();
    h.controller->selectFadingView();
    h.run();
    ASSERT_EQ(h.sidebar->selectedItem()->entryID, 20);
    ASSERT_TRUE(h.controller->performCommand("showConversation"));
    h.controller->showHighlights();
    h.run();
    ASSERT_EQ(h.header.repliesTitle, "2 replies");
    // The records are cleared once each window is open and each lookup answered. Whatever appears
    // in them from here on comes from the reloads, and the Lookback page is the state those
    // reloads must not replace.
    h.reader->showingLookback = true;
    h.reader->shownEntryIDs.clear();
    h.conversation->calls.clear();
    h.highlights->followedEntryIDs.clear();
    const size_t lookups = h.requestsTo("/conversation.js");

    // The timer's refresh, the Refresh command and search keystrokes that keep the entry
    // listed where it was report it again; sort orders move its row and back.
    h.mainQueue->advance(VLMainController::kAutoRefreshInterval);
    h.run();
    h.controller->refreshView();
    h.run();
    h.controller->searchFieldTextDidChange("Entry");
    h.controller->searchFieldTextDidChange("Entr");
    h.run();
    h.controller->sortOldestAtTop();
    h.controller->sortNewestAtTop();
    h.run();
    ASSERT_EQ(h.sidebar->selectedItem()->entryID, 20);

    EXPECT_EQ(h.reader->shownEntryIDs, std::vector<int64_t>{}) << "the Lookback page stays";
    EXPECT_EQ(h.conversation->calls, std::vector<std::string>{});
    EXPECT_EQ(h.highlights->followedEntryIDs, std::vector<int64_t>{});
    EXPECT_EQ(h.requestsTo("/conversation.js"), lookups);
    EXPECT_EQ(h.header.repliesTitle, "2 replies");

    // Choosing another entry is news to all of them.
    const auto& items = h.sidebar->items();
    const auto other = std::find_if(items.begin(), items.end(),
                                    [](const VLEntryPtr& item) { return item->entryID == 10; });
    ASSERT_NE(other, items.end());
    h.table->click(other - items.begin());
    h.run();
    // The reader is still marked as showing Lookback, yet entry 10 is shown. The page holds
    // against reloads of the same entry, not against a choice by the user.
    EXPECT_EQ(h.reader->shownEntryIDs, std::vector<int64_t>{10});
    EXPECT_EQ(h.highlights->followedEntryIDs, std::vector<int64_t>{10});
    EXPECT_EQ(h.requestsTo("/conversation.js"), lookups + 1);
    EXPECT_EQ(h.header.repliesTitle, std::nullopt);
}

TEST(VLMainControllerTest, TheConversationIsAskedForAgainOnlyForAnotherIdentifierOrAddress)
{
    // Identifier and address are compared, not the whole record. New text updates the reader and
    // names the entry again without a lookup. Entry 20 at the address of entry 10 gets the one
    // item scripted there; entry 10 still at the address of 20 finds no replies and gets an empty
    // list. Each of those costs one request.
    const struct
    {
        const char* name;
        std::function<void(VLEntry&)> change;
        std::vector<std::string> expectedCalls;
        size_t expectedLookups;
        std::vector<int64_t> expectedShown;
    } cases[] = {
        {"the same record", nullptr, {}, 0, {}},
        {"the same entry with new text",
         [](VLEntry& e) { e.title = "Entry 20, edited"; },
         {"entry 20"},
         0,
         {20}},
        {"the same entry at another address",
         [](VLEntry& e) { e.url = "https://one.example/10"; },
         {"payload none", "entry 20", R"(payload {"items":[{"id":1}]})"},
         1,
         {20}},
        {"another entry",
         [](VLEntry& e) { e.entryID = 10; },
         {"payload none", "entry 10", R"(payload {"items":[]})"},
         1,
         {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.conversationBodies[10] = R"({"items":[{"id":1}]})";
        h.makeController();
        ASSERT_TRUE(h.controller->performCommand("showConversation"));
        h.run();
        const VLEntryPtr shown = h.controller->sidebarController()->selectedItem();
        ASSERT_EQ(shown->entryID, 20);
        // Reported once before the records are cleared, so that the controller's last known entry
        // is this very record. The "same record" case then differs from it in nothing.
        h.controller->sidebarSelectionChanged(shown);
        h.run();
        h.conversation->calls.clear();
        h.reader->shownEntryIDs.clear();
        const size_t lookups = h.requestsTo("/conversation.js");

        // A copy, as a change made through the shared pointer would alter the timeline's own entry
        // as well and leave no difference to notice.
        auto reported = std::make_shared<VLEntry>(*shown);
        if (c.change) {
            c.change(*reported);
        }
        h.controller->sidebarSelectionChanged(c.change ? reported : shown);
        h.run();
        EXPECT_EQ(h.conversation->calls, c.expectedCalls);
        EXPECT_EQ(h.requestsTo("/conversation.js") - lookups, c.expectedLookups);
        EXPECT_EQ(h.reader->shownEntryIDs, c.expectedShown);
    }
}

TEST(VLMainControllerTest, ReplyGoesToTheOpenConversationOnlyWhenItCanReply)
{
    struct Case
    {
        const char* name;
        bool opened;
        bool canReply;
        bool expectReply;
    };
    const std::vector<Case> cases = {
        {"never opened", false, true, false},
        {"open, nothing to reply to", true, false, false},
        {"open with a target", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.makeController();
        h.run();
        h.conversation->canReply = c.canReply;
        if (c.opened) {
            h.controller->showConversation();
        }
        EXPECT_EQ(h.controller->validateMenuItem("reply").enabled, c.expectReply);
        // Performed even when validation says no. The command itself must then send nothing, so a
        // shortcut that gets past the menu has no effect either.
        h.controller->performCommand("reply");
        EXPECT_EQ(h.conversation->replies, c.expectReply ? 1 : 0);
    }
    // A closed window takes no reply.
    Harness h;
    h.makeController();
    h.conversation->canReply = true;
    h.controller->showConversation();
    // The fake keeps canReply at true after closing. Validation must also ask whether the window
    // is still open, or a reply would go to a window nobody sees.
    h.conversation->close();
    EXPECT_FALSE(h.controller->validateMenuItem("reply").enabled);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// Sends the test's JSON through fromDictionary, as a page's answer would go. Its handling of white
// space and of offsets given as text is thereby part of what the tests below check.
std::optional<VLSelectionPayload> selection(const json& dictionary)
{
    return VLSelectionPayload::fromDictionary(dictionary);
}

TEST(VLMainControllerHighlightTest, TheHighlightsWindowReloadsOnlyForTheEntryItFollows)
{
    Harness h;
    h.makeController("");
    h.mainQueue->runUntilIdle();
    ASSERT_EQ(h.sidebar->selectedItem()->entryID, 20);
    h.controller->showHighlights();
    ASSERT_EQ(h.highlights->entryID(), 20);
    ASSERT_TRUE(h.highlights->highlightDeleted);

    const json passage{{"selection_text", "a passage"}, {"start_offset", 3}, {"end_offset", 12}};
    // Set back to zero because opening the window may have loaded it already; only the reload
    // caused by the new highlight should count.
    h.highlights->reloads = 0;
    h.controller->highlightSelectedItem();
    h.reader->selectionRequests.back()(selection(passage));
    EXPECT_EQ(h.highlights->reloads, 1);

    // Following another entry, a new highlight of entry 20 leaves the window alone.
    h.highlights->followedEntryIDs.push_back(30);
    h.controller->highlightSelectedItem();
    h.reader->selectionRequests.back()(selection(
        json{{"selection_text", "more words"}, {"start_offset", 20}, {"end_offset", 30}}));
    EXPECT_EQ(h.highlights->reloads, 1);

    // A delete in the window redraws the reader only for the selected entry.
    h.reader->highlightRedraws.clear();
    VLHighlight other;
    other.entryID = 30;
    h.highlights->highlightDeleted(other);
    EXPECT_TRUE(h.reader->highlightRedraws.empty());
    VLHighlight selected;
    selected.entryID = 20;
    h.highlights->highlightDeleted(selected);
    EXPECT_EQ(h.reader->highlightRedraws, std::vector<int64_t>{20});
}

TEST(VLMainControllerHighlightTest, AHighlightsQuoteOpensAComposerOnlyWhileTheWindowLives)
{
    Harness h(false);
    h.makeController();
    h.controller->showHighlights();
    ASSERT_TRUE(h.highlights->postWindow);
    h.highlights->postWindow("[T](https://one.example/20):\n\n> words");
    ASSERT_EQ(h.composers.size(), 1u);
    EXPECT_EQ(h.composers[0]->shown.at(0).markdown, "[T](https://one.example/20):\n\n> words");

    // The copy is called after the controller has gone. It must do nothing, so the number of
    // composers stays at the one opened before.
    auto handler = h.highlights->postWindow;
    h.controller.reset();
    handler("late");
    EXPECT_EQ(h.composers.size(), 1u);
}

TEST(VLMainControllerHighlightTest, SelectionBecomesALocalHighlightAndReachesTheServiceLater)
{
    Harness h;
    h.makeController("");
    h.mainQueue->runUntilIdle();
    ASSERT_NE(h.sidebar->selectedItem(), nullptr);
    ASSERT_EQ(h.sidebar->selectedItem()->entryID, 20);

    // Payloads that make nothing: blank text, an end not beyond the start, none at all.
    for (const json& refused :
         {json{{"selection_text", " \n "}, {"start_offset", 1}, {"end_offset", 5}},
          json{{"selection_text", "words"}, {"start_offset", "4"}, {"end_offset", 4}},
          json{{"selection_text", "words"}, {"start_offset", "x"}, {"end_offset", "y"}}}) {
        h.controller->highlightSelectedItem();
        ASSERT_FALSE(h.reader->selectionRequests.empty());
        h.reader->selectionRequests.back()(selection(refused));
    }
    h.controller->highlightSelectedItem();
    h.reader->selectionRequests.back()(std::nullopt);
    EXPECT_TRUE(h.client->cachedHighlightsForEntryID(20).empty());
    EXPECT_EQ(h.reader->selectionClears, 0);

    // Without a token it is stored and drawn at once, and nothing is sent.
    h.reader->highlightRedraws.clear();
    h.controller->highlightSelectedItem();
    // The text is trimmed to "a passage" and the start "3" is accepted as a number. The empty
    // identifier on the stored record marks a highlight the service has not acknowledged.
    h.reader->selectionRequests.back()(
        selection({{"selection_text", " a passage "}, {"start_offset", "3"}, {"end_offset", 12}}));
    auto stored = h.client->cachedHighlightsForEntryID(20);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].selectionText, "a passage");
    EXPECT_EQ(stored[0].postTitle, "Entry 20");
    EXPECT_TRUE(stored[0].highlightID.empty());
    EXPECT_EQ(h.reader->selectionClears, 1);
    EXPECT_EQ(h.reader->highlightRedraws, std::vector<int64_t>{20});
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(h.requestsTo("/feeds/20/highlights"), 0u);

    // With a token: the service refuses the first create; the next sync sends it again and
    // the answer's identifier is recorded.
    h.controller.reset();
    h.makeController(kToken);
    h.mainQueue->runUntilIdle();
    h.transport->onJSON("POST", "/feeds/20/highlights", 500, R"({"error":"down"})", true);
    h.controller->highlightSelectedItem();
    h.reader->selectionRequests.back()(
        selection({{"selection_text", "second"}, {"start_offset", 20}, {"end_offset", 26}}));
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(h.requestsTo("/feeds/20/highlights"), 1u);
    // One was made without a token, the other was just refused. A refused create must not remove
    // the local record, or the highlight would be lost with the first failure.
    EXPECT_EQ(h.client->pendingHighlights().size(), 2u);

    // Answers scripted with true at the end are used up one request at a time, in order. The two
    // pending highlights therefore receive different identifiers, and the total of requests
    // becomes 3: one refused and two sent again.
    h.transport->onJSON("POST", "/feeds/20/highlights", 201, R"({"id":77})", true);
    h.transport->onJSON("POST", "/feeds/20/highlights", 201, R"({"id":78})", true);
    h.controller->syncHighlightsFromServer();
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(h.requestsTo("/feeds/20/highlights"), 3u);
    EXPECT_TRUE(h.client->pendingHighlights().empty());
    std::vector<std::string> identifiers;
    for (const auto& highlight : h.client->cachedHighlightsForEntryID(20)) {
        identifiers.push_back(highlight.highlightID);
    }
    // Sorted because it does not matter which of the two highlights is sent first, only that each
    // ends up with an identifier of its own.
    std::sort(identifiers.begin(), identifiers.end());
    EXPECT_EQ(identifiers, (std::vector<std::string>{"77", "78"}));

    // A sync while a create is still under way leaves that one to its own request.
    h.transport->setHold(true);
    h.transport->onJSON("POST", "/feeds/20/highlights", 201, R"({"id":79})", true);
    h.controller->highlightSelectedItem();
    h.reader->selectionRequests.back()(
        selection({{"selection_text", "third"}, {"start_offset", 30}, {"end_offset", 35}}));
    h.mainQueue->runUntilIdle();
    h.controller->syncHighlightsFromServer();
    h.mainQueue->runUntilIdle();
    EXPECT_EQ(h.requestsTo("/feeds/20/highlights"), 4u);
    h.transport->release();
    h.mainQueue->runUntilIdle();
    // The sync's own fetch was held too, so its turn to send unsent highlights comes only after
    // the release. The count is checked again here, when a second create for "third" would show.
    EXPECT_EQ(h.requestsTo("/feeds/20/highlights"), 4u);
    EXPECT_TRUE(h.client->pendingHighlights().empty());
}

TEST(VLMainControllerHighlightTest, SyncMergesTheServicesCopyBeforeSendingWhatIsStillUnsent)
{
    Harness h;
    h.makeController(kToken);
    h.mainQueue->runUntilIdle();
    // Both creates reach the service; the first one's answer is lost on the way back, the
    // second is refused.
    h.transport->onError("POST", "/feeds/20/highlights",
                         Error{"g-io-error-quark", 0, "Connection reset by peer"}, true);
    h.transport->onJSON("POST", "/feeds/20/highlights", 500, R"({"error":"down"})", true);
    for (const json& payload :
         {json{{"selection_text", "stored words"}, {"start_offset", 40}, {"end_offset", 52}},
          json{{"selection_text", "refused words"}, {"start_offset", 60}, {"end_offset", 73}}}) {
        h.controller->highlightSelectedItem();
        h.reader->selectionRequests.back()(selection(payload));
        h.mainQueue->runUntilIdle();
    }
    ASSERT_EQ(h.client->pendingHighlights().size(), 2u);

    // The service holds the first; only the second goes out again, after the fetch.
    h.highlightsBody =
        json{{"items", json::array({json{
                           {"id", "h90"},
                           {"content_text", "stored words"},
                           {"_ostrel",
                            {{"entry_id", 20}, {"selection_start", 40}, {"selection_end", 52}}}}})}}
            .dump();
    h.transport->onJSON("POST", "/feeds/20/highlights", 201, R"({"id":"h91"})", true);
    // Marks where the earlier traffic ends, so that the loop below collects only what this sync
    // sends.
    const size_t before = h.transport->requests().size();
    h.controller->syncHighlightsFromServer();
    h.mainQueue->runUntilIdle();

    std::vector<std::string> sent;
    for (size_t i = before; i < h.transport->requests().size(); ++i) {
        const auto& request = h.transport->requests()[i];
        sent.push_back(request.method + " " + test::urlPath(request.url));
    }
    // The order is the point: with the POST first, "stored words" would still look unsent and be
    // created a second time. After the merge only "refused words" is left, hence a single POST.
    EXPECT_EQ(sent,
              (std::vector<std::string>{"GET /feeds/highlights", "POST /feeds/20/highlights"}));
    EXPECT_TRUE(h.client->pendingHighlights().empty());
    std::vector<std::pair<std::string, std::string>> stored;
    for (const auto& highlight : h.client->cachedHighlightsForEntryID(20)) {
        stored.emplace_back(highlight.selectionText, highlight.highlightID);
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{{"refused words", "h91"},
                                                                        {"stored words", "h90"}}))
        << "one record per highlight the service holds";
}

TEST(VLMainControllerTest, NewPostPrefillFollowsTheSenderAndTheReadersSelection)
{
    const std::string link = "[Entry 20](https://one.example/20):\n\n";
    struct Case
    {
        const char* name;
        std::string senderTitle;
        std::optional<json> payload; // what the page answers; none: no dictionary
        std::string expected;
    };
    // Only the exact title "New Post..." adds the link without a selection. For the last case the
    // ends are trimmed, and \r\n as well as a lone \r ends a line: "First line", an empty line,
    // "last" and "line" each get their "> ". With a selection the link comes first, whatever the
    // sender.
    const std::vector<Case> cases = {
        {"the toolbar without a selection", "", json{{"selection_text", ""}}, ""},
        {"the menu item without a selection", "New Post...", json{{"selection_text", ""}}, link},
        {"a menu item of another title", "New Post", json{{"selection_text", ""}}, ""},
        {"a page without an answer counts as no selection", "New Post...", std::nullopt, link},
        {"white space only is no selection", "", json{{"selection_text", " \n\t "}}, ""},
        {"a selection is quoted line by line", "",
         json{{"selection_text", "  First line\r\n\r\nlast\rline  "}},
         link + "> First line\n> \n> last\n> line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.makeController();
        ASSERT_NE(h.sidebar->selectedItem(), nullptr);
        h.controller->openPostWindow(c.senderTitle);
        ASSERT_EQ(h.reader->selectionRequests.size(), 1u);
        EXPECT_TRUE(h.composers.empty()) << "the composer waits for the page's answer";
        // The timeline moving on meanwhile does not change the entry the post starts from.
        h.table->selectRow(0);
        h.reader->selectionRequests[0](c.payload ? VLSelectionPayload::fromDictionary(*c.payload)
                                                 : std::nullopt);
        ASSERT_EQ(h.composers.size(), 1u);
        ASSERT_EQ(h.composers[0]->shown.size(), 1u);
        EXPECT_EQ(h.composers[0]->shown[0].markdown, c.expected);
        EXPECT_EQ(h.composers[0]->shown[0].editingURL, "");
    }
}

TEST(VLMainControllerTest, NewPostWithoutATimelineSelectionOpensAnEmptyComposerAtOnce)
{
    Harness h(false);
    h.makeController();
    ASSERT_EQ(h.sidebar->selectedItem(), nullptr);
    // Even the title that would add a link gives an empty text, as there is no entry to link to.
    // The page is not asked, so the composer opens without a turn of the queue.
    h.controller->openPostWindow("New Post...");
    EXPECT_TRUE(h.reader->selectionRequests.empty());
    ASSERT_EQ(h.composers.size(), 1u);
    EXPECT_EQ(h.composers[0]->shown.at(0).markdown, "");

    // A selection answer after the window is gone opens nothing.
    Harness late;
    late.makeController();
    late.controller->openPostWindow("");
    ASSERT_EQ(late.reader->selectionRequests.size(), 1u);
    // Copied before the controller goes, then called with a real selection. An answer with words
    // would otherwise open a composer, so the empty list shows that it was dropped.
    auto answer = late.reader->selectionRequests[0];
    late.controller.reset();
    answer(VLSelectionPayload::fromDictionary(json{{"selection_text", "words"}}));
    EXPECT_TRUE(late.composers.empty());
}

TEST(VLMainControllerTest, ComposerStartsWithTheChosenDestinationAndRemembersIt)
{
    const json a{{"uid", "https://a.example/"}, {"name", "a.example"}};
    const json b{{"uid", "https://b.example/"}, {"name", "b.example"}, {"ostrel-default", true}};
    const json unnamed{{"uid", ""}, {"name", "Nameless"}};
    struct Case
    {
        const char* name;
        std::optional<std::vector<json>> cached; // none: the composer opens from the cache
        std::string stored;                      // "" leaves the setting unset
        std::string expectedName;
        std::string expectedUID;
        std::string expectedStored;
    };
    // With nothing stored, b is taken because it is marked as the default, and its uid is
    // remembered. A stored uid beats the mark. Where the stored one is not in the list, the only
    // destination is used, but its empty uid does not overwrite the setting. With no destinations
    // at all the setting survives too.
    const std::vector<Case> cases = {
        {"the service's default", std::vector<json>{a, b}, "", "b.example", "https://b.example/",
         "https://b.example/"},
        {"the stored one wins", std::vector<json>{a, b}, "https://a.example/", "a.example",
         "https://a.example/", "https://a.example/"},
        {"a destination without uid stores nothing", std::vector<json>{unnamed},
         "https://gone.example/", "Nameless", "", "https://gone.example/"},
        {"nothing cached", std::nullopt, "https://gone.example/", "", "", "https://gone.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        if (!c.stored.empty()) {
            h.services.settings->setString(VLMainController::kCurrentDestinationKey, c.stored);
        }
        h.makeController();
        // One path is given its destinations by the caller, the other reads them from the client's
        // cache. The second must cope with a cache that holds nothing and still open a composer.
        if (c.cached) {
            h.controller->openNewPostWindowForMarkdownText("Hello", *c.cached);
        } else {
            ASSERT_EQ(h.client->cachedMicropubDestinations(), std::nullopt);
            h.controller->openNewPostForMarkdownText("Hello");
        }

        ASSERT_EQ(h.composers.size(), 1u);
        const auto& shown = h.composers[0]->shown.at(0);
        EXPECT_EQ(shown.markdown, "Hello");
        EXPECT_EQ(shown.destinationName, c.expectedName);
        EXPECT_EQ(shown.destinationUID, c.expectedUID);
        EXPECT_EQ(shown.destinations, c.cached.value_or(std::vector<json>{}));
        EXPECT_EQ(shown.token, kToken);
        EXPECT_EQ(h.services.settings->stringForKey(VLMainController::kCurrentDestinationKey),
                  c.expectedStored);
    }
}

TEST(VLMainControllerTest, ComposerAsksForTheDestinationsCachedWhenItAsks)
{
    Harness h(false);
    h.makeController();
    h.controller->openNewPostForMarkdownText("");
    ASSERT_EQ(h.composers.size(), 1u);
    // Kept for later calls: the provider reads the client's cache each time, so the same copy
    // answers nullopt now and the fetched list afterwards.
    auto provider = h.composers[0]->destinationsProvider;
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider(), std::nullopt);

    // One second later the destinations are fetched; the client keeps them for the provider.
    h.mainQueue->advance(0.9);
    EXPECT_EQ(h.requestsTo(kMicropubPath), 0u);
    h.mainQueue->advance(0.1);
    h.run();
    EXPECT_EQ(h.requestsTo(kMicropubPath), 1u);
    // The service sent no ostrel-default, yet the kept destination has it as false. Readers of the
    // cache can thus count on the key.
    EXPECT_EQ(provider(),
              (std::vector<json>{json{
                  {"uid", "https://me.example/"}, {"name", "Me"}, {"ostrel-default", false}}}));

    // Opening another composer fetches again even with destinations cached.
    h.controller->openNewPostForMarkdownText("");
    h.mainQueue->advance(1);
    h.run();
    EXPECT_EQ(h.requestsTo(kMicropubPath), 2u);

    h.controller.reset();
    // The destinations are still cached, but the provider asks through the controller and answers
    // nullopt once that is gone.
    EXPECT_EQ(provider(), std::nullopt);
}

TEST(VLMainControllerTest, DestinationsRefreshRunsOnceAtATimeAndNeedsAToken)
{
    {
        Harness h(false);
        h.makeController();
        h.transport->setHold(true);
        h.controller->openNewPostForMarkdownText("");
        h.mainQueue->advance(1);
        EXPECT_EQ(h.requestsTo(kMicropubPath), 1u);
        // A sync finishing meanwhile and a second composer start no second request.
        h.controller->refreshMicropubDestinationsInBackgroundIfNeeded();
        h.controller->openNewPostForMarkdownText("");
        h.mainQueue->advance(1);
        EXPECT_EQ(h.requestsTo(kMicropubPath), 1u);
        h.transport->setHold(false);
        h.transport->release();
        h.run();
        // Answered, the next refresh asks again.
        h.controller->refreshMicropubDestinationsInBackground();
        h.run();
        EXPECT_EQ(h.requestsTo(kMicropubPath), 2u);
    }
    {
        Harness h(false);
        // Without a token the composer still opens; only the request a second later is left out.
        h.makeController("");
        h.controller->openNewPostForMarkdownText("");
        h.mainQueue->advance(1);
        h.run();
        EXPECT_EQ(h.requestsTo(kMicropubPath), 0u);
        EXPECT_EQ(h.composers.size(), 1u);
    }
    {
        // Closed before the second is over: nothing is asked.
        Harness h(false);
        h.makeController();
        h.controller->openNewPostForMarkdownText("");
        h.controller->close();
        h.mainQueue->advance(1);
        h.run();
        EXPECT_EQ(h.requestsTo(kMicropubPath), 0u);
    }
}

TEST(VLMainControllerTest, NewPostsGoToTheCompanionOrTheWebPageWhenTheSettingSaysSo)
{
    struct Case
    {
        const char* name;
        bool companionInstalled;
        std::string text;
        std::string expectedURL;
    };
    // With the companion installed its own scheme is used, otherwise the service's page. Space, #,
    // newline, &, =, ? and / are percent-encoded, while -._~ pass through. This is stricter than
    // the mail address, where the slash stays. An empty text still sends the text parameter,
    // without a value.
    const std::vector<Case> cases = {
        {"the companion application", true, "a b#c", "ostrel://post?text=a%20b%23c"},
        {"the service's page", false, "-._~\n&=?/",
         std::string(test::kServiceBase) + "/post?text=-._~%0A%26%3D%3F%2F"},
        {"an empty text still opens", false, "", std::string(test::kServiceBase) + "/post?text="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        if (c.companionInstalled) {
            h.services.workspace->schemeHandlers["ostrel"] = "Ostrel";
        }
        h.services.settings->setBool(VLMainController::kNewPostToOstrelAppKey, true);
        h.makeController();
        h.controller->openNewPostForMarkdownText(c.text);
        EXPECT_EQ(h.services.workspace->openedURLs, std::vector<std::string>{c.expectedURL});
        EXPECT_TRUE(h.composers.empty());
        // Opening a composer asks for the destinations after this second. No composer is made
        // here, so the wait must pass without a request.
        h.mainQueue->advance(1);
        h.run();
        EXPECT_EQ(h.requestsTo(kMicropubPath), 0u) << "a hand-off schedules no refresh";
        EXPECT_TRUE(h.header.alerts.empty());
    }
}

TEST(VLMainControllerTest, ANewPostTheDesktopCannotOpenSaysSo)
{
    for (bool companionInstalled : {false, true}) {
        SCOPED_TRACE(companionInstalled ? "companion" : "web page");
        Harness h(false);
        if (companionInstalled) {
            h.services.workspace->schemeHandlers["ostrel"] = "Ostrel";
        }
        // The desktop refuses the address, but the attempt is still recorded. One recorded address
        // therefore means one try: a companion that cannot be opened does not lead on to the web
        // page.
        h.services.workspace->acceptOpen = false;
        h.services.settings->setBool(VLMainController::kNewPostToOstrelAppKey, true);
        h.makeController();
        h.controller->openNewPostForMarkdownText("text");
        EXPECT_EQ(h.services.workspace->openedURLs.size(), 1u);
        EXPECT_EQ(h.header.alerts, std::vector<std::string>{"Couldn't Start a New Post: Couldn't "
                                                            "open your default browser."});
        EXPECT_TRUE(h.composers.empty());
    }
}

TEST(VLMainControllerTest, EditOpensTheOwnBlogsPostInAComposerAndShowsOnlyThen)
{
    Harness h;
    VLClient::cacheMicropubDestinations(
        {json{{"uid", "https://one.example/"}, {"name", "one.example"}}});
    // Even set, editing never hands off.
    h.services.settings->setBool(VLMainController::kNewPostToOstrelAppKey, true);
    h.makeController();
    ASSERT_NE(h.sidebar->selectedItem(), nullptr);
    // White space around the address has to be removed before it reaches the composer, which is
    // given the trimmed form as the post to edit.
    h.sidebar->selectedItem()->url = "  https://one.example/20 \n";
    EXPECT_TRUE(h.controller->validateMenuItem("editPost").enabled);

    EXPECT_TRUE(h.controller->performCommand("editPost"));
    ASSERT_EQ(h.composers.size(), 1u);
    const auto& shown = h.composers[0]->shown.at(0);
    EXPECT_EQ(shown.editingURL, "https://one.example/20");
    EXPECT_EQ(shown.destinationUID, "https://one.example/");
    EXPECT_EQ(shown.destinationName, "one.example");
    EXPECT_EQ(shown.token, kToken);
    EXPECT_EQ(h.services.settings->stringForKey(VLMainController::kCurrentDestinationKey),
              "https://one.example/");
    EXPECT_TRUE(h.services.workspace->openedURLs.empty());
    // Editing schedules the same refresh as a new post, one second later, even though destinations
    // are cached already.
    h.mainQueue->advance(1);
    h.run();
    EXPECT_EQ(h.requestsTo(kMicropubPath), 1u);

    // Another site's post: Edit is disabled (and so hidden) and does nothing.
    h.sidebar->selectedItem()->feedID = 2;
    EXPECT_FALSE(h.controller->validateMenuItem("editPost").enabled);
    // performCommand answers true because it knows the command, not because something happened.
    // The unchanged number of composers shows that the command checks the post again by itself.
    EXPECT_TRUE(h.controller->performCommand("editPost"));
    EXPECT_EQ(h.composers.size(), 1u);
}

TEST(VLMainControllerTest, ComposerListKeepsEachComposerUntilItsWindowCloses)
{
    Harness h(false);
    h.makeController();
    h.controller->openNewPostForMarkdownText("one");
    h.controller->openNewPostForMarkdownText("two");
    ASSERT_EQ(h.composers.size(), 2u);
    // Quit asks the composers the window keeps, in the order they opened.
    std::vector<bool> answers;
    auto ask = [&] {
        h.closeLog->clear();
        h.controller->closeWritingWindows([&](bool all) { answers.push_back(all); });
    };

    ask();
    EXPECT_EQ(*h.closeLog, std::vector<std::string>{"ask composer 1"});
    // The refusal ends the round, so composer 2 is not asked and the first answer is false. Both
    // composers stay in the list for the next round.
    std::exchange(h.composers[0]->pendingAnswer, nullptr)(false);

    h.composers[0]->close();
    ask();
    EXPECT_EQ(*h.closeLog, std::vector<std::string>{"ask composer 2"});
    std::exchange(h.composers[1]->pendingAnswer, nullptr)(false);

    h.composers[1]->close();
    // With both composers closed and no conversation window made, nobody is asked, and the answer
    // is true at once. That is the third entry in answers, with no pending answer to play.
    ask();
    EXPECT_TRUE(h.closeLog->empty());
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));

    // A composer closing after the window is gone touches nothing (the sanitizer watches).
    h.controller->openNewPostForMarkdownText("three");
    h.controller.reset();
    h.composers[2]->close();
}

TEST(VLMainControllerTest, MyPostsListsTheOwnBlogUnderItsHostAndTitlesTheCommand)
{
    Harness h;
    VLClient::cacheMicropubDestinations({json{{"uid", "https://www.One.example/"}}});
    h.serveEntriesPages("/v2/feeds/1/entries.json", 1, [](int) {
        return Result<HttpResponse>(
            response(200, R"([{"id":901,"feed_id":1,"url":"https://www.one.example/901"}])"));
    });
    // The harness scripts no conversation for post 901, so its lookup gets a route here in case
    // the post is selected once the list has loaded.
    h.transport->onJSON(
        "GET",
        "/conversation.js?url=" + VLClient::urlEncodedString("https://www.one.example/901") +
            "&format=jsonfeed",
        200, R"({"items":[]})");
    h.makeController();
    // The characters around the host are Unicode's first strong isolate and pop directional
    // isolate. They keep a host written in another direction from rearranging the text around it,
    // and the title has to match with them included.
    EXPECT_EQ(
        h.controller->validateMenuItem("showCurrentUserPosts"),
        (mainwindow::CommandValidation{true, "Posts: \u2068one.example\u2069", std::nullopt}));
    // A search is active when the command runs. The list of posts must clear both the field and
    // the query, or the search would go on filtering the new rows.
    h.header.type("entry");

    EXPECT_TRUE(h.controller->performCommand("showCurrentUserPosts"));
    EXPECT_EQ(h.header.text, "");
    EXPECT_EQ(h.sidebar->searchQuery(), "");
    EXPECT_EQ(h.sidebar->contentMode(), VLSidebarContentMode::AllPosts);
    // The blog's posts show under its feed and host as the subscriptions name them.
    h.run();
    ASSERT_EQ(h.sidebar->items().size(), 1u);
    EXPECT_EQ(h.sidebar->items().front()->entryID, 901);
    EXPECT_EQ(h.sidebar->items().front()->feedID, 1);
    EXPECT_EQ(h.sidebar->items().front()->feedHost, "one.example");
    EXPECT_FALSE(h.header.filterEnabled);

    // Without a blog among the subscriptions the command is off and plainly titled.
    VLClient::cacheFeedSubscriptionsData(
        R"([{"id":100,"feed_id":1,"title":"Feed One","site_url":"https://two.example"}])");
    EXPECT_EQ(h.controller->validateMenuItem("showCurrentUserPosts"),
              (mainwindow::CommandValidation{false, "Posts", std::nullopt}));
}

TEST(VLMainControllerTest, NewFeedIsOfferedWithAnAccountAndASheetToShow)
{
    const struct
    {
        bool hasSheet;
        std::string token;
        bool enabled;
    } cases[] = {
        {true, kToken, true},
        {true, "", false},
        {false, kToken, false},
    };
    for (const auto& row : cases) {
        Harness h;
        if (row.hasSheet) {
            // Set before makeController, since the controller is given the factories when it is
            // constructed. Without this one there is no sheet to show, and the command stays off
            // even with a token.
            h.parts.makeNewFeedSheetUi = [] {
                return std::make_unique<test::FakeNewFeedSheetUi>();
            };
        }
        h.makeController(row.token);
        EXPECT_EQ(h.controller->validateMenuItem("newFeed").enabled, row.enabled)
            << "token '" << row.token << "', sheet " << row.hasSheet;
    }
}

} // namespace
} // namespace vl
