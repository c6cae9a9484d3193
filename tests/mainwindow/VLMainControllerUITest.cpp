#include "mainwindow/MainHeaderBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/NewFeedSheetWindow.h"
#include "mainwindow/VLMainController.h"
#include "mainwindow/VLNewFeedChoiceCellView.h"
#include "platform/Assets.h"
#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/MessageAlert.h"
#include "platform/NamedColors.h"
#include "platform/RowText.h"
#include "platform/UserSettings.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "podcast/VLPodcastController.h"
#include "reader/DetailPane.h"
#include "reader/PhotoZoomWindow.h"
#include "reader/VLPhotoZoomController.h"
#include "service/VLClient.h"
#include "storage/TimelineCache.h"
#include "support/FileWriteCounter.h"
#include "support/ImageFixtures.h"
#include "support/MainLoopRunner.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "support/WarningRecorder.h"
#include "support/WebViewScript.h"
#include "timeline/SidebarColors.h"
#include "timeline/SidebarPaneView.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/application.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/paned.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "support/XInput.h"

// GLib leaves its first quark table behind on purpose once a process has more than 2048 quarks
// (GTK, gtkmm and WebKit together in this window do), so lock-free readers never see it freed.
// The table is made while the library loads; only the full unwinder sees that far.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}

namespace vl {
namespace {

// The main window's header bar, none before the window is first shown.
mainwindow::MainHeaderBar* headerBarOf(const VLMainController& controller)
{
    Gtk::Window* window = controller.window();
    return window ? dynamic_cast<mainwindow::MainHeaderBar*>(window->get_titlebar()) : nullptr;
}

// The photo window's own widget, none before it is first shown.
Gtk::Window* photoWindowOf(const VLPhotoZoomController& photo)
{
    auto* view = dynamic_cast<reader::PhotoZoomWindow*>(photo.ui());
    return view ? &view->window() : nullptr;
}

using platform::HttpRequest;
using platform::HttpResponse;
using storage::TimelineCache;
using test::MainLoopRunner;
using test::XInput;

VLEntryPtr cachedEntry(int64_t id)
{
    auto item = std::make_shared<VLEntry>();
    item->entryID = id;
    item->feedID = 1;
    item->title = "Entry " + std::to_string(id);
    item->subscriptionTitle = "Feed One";
    item->url = "https://one.example/" + std::to_string(id);
    item->text = "<p>Body of entry " + std::to_string(id) + "</p>";
    // Seconds apart, so that every entry is today's also shortly after midnight.
    item->date = platform::now() - std::chrono::seconds(id);
    return item;
}

// The real main window on the GLib main loop, its client on a scripted service that is out of
// reach (every sync fails, as offline), with cached entries 10, 20, ... of which one was
// selected last.
struct WindowHarness
{
    explicit WindowHarness(std::vector<VLEntryPtr> cached = {cachedEntry(10), cachedEntry(20)},
                           int64_t remembered = 20)
    {
        Gtk::init_gtkmm_internals();
        const Error offline{"g-io-error-quark", 0, "Network is unreachable"};
        transport->onError("GET", "/feeds/v2/unread_entries.json", offline);
        for (const char* method : {"DELETE", "POST"}) {
            transport->onError(method, "/feeds/v2/unread_entries.json", offline);
        }
        transport->onError("GET", "/posts/bookmarks", offline);
        transport->onError("GET", "/feeds/v2/icons.json", offline);
        transport->onError("GET", "/feeds/v2/subscriptions.json", offline);
        for (const auto& item : cached) {
            const std::string target =
                "/conversation.js?url=" + VLClient::urlEncodedString(item->url) +
                "&format=jsonfeed";
            transport->on("GET", target, [this, offline](const HttpRequest&) {
                if (conversationBody.empty()) {
                    return Result<HttpResponse>(offline);
                }
                HttpResponse answer;
                answer.status = 200;
                answer.body = conversationBody;
                return Result<HttpResponse>(answer);
            });
        }
        EXPECT_TRUE(TimelineCache::cacheRecentEntries(cached, {}));
        for (const auto& item : cached) {
            if (item->entryID == remembered) {
                EXPECT_TRUE(TimelineCache::cacheSelectedEntry(item));
            }
        }
        services.settings->setInteger(VLSidebarController::kSelectedEntryIDKey, remembered);
    }

    ~WindowHarness()
    {
        if (controller) {
            controller->close();
            controller.reset();
        }
        MainLoopRunner::runUntilSettled();
    }

    void show()
    {
        controller = std::make_unique<VLMainController>(services, client, "ui-token");
        controller->showWindow();
        ASSERT_TRUE(test::waitUntilMapped(*controller->window()));
    }

    // The window's own widgets, once shown.
    mainwindow::MainWindow& widgets() const
    {
        return *dynamic_cast<mainwindow::MainWindow*>(controller->ui());
    }
    timeline::SidebarPaneView* pane() const
    {
        return dynamic_cast<timeline::SidebarPaneView*>(widgets().timelinePane());
    }
    Gtk::Widget* readerView() const { return widgets().splitView().get_end_child(); }

    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    std::shared_ptr<test::ScriptedTransport> transport = services.transport;
    VLClientPtr client = std::make_shared<VLClient>(transport, "https://service.test",
                                                    services.mainQueue, services.mainQueue);
    std::unique_ptr<VLMainController> controller;
    // Every cached entry's conversation; empty: the lookup fails as offline.
    std::string conversationBody;
};

bool hasFocusWithin(const Gtk::Widget* widget)
{
    return widget && (widget->get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) ==
                         Gtk::StateFlags::FOCUS_WITHIN;
}

TEST(VLMainControllerUITest, WindowHoldsTheTimelineAndTheReaderInItsSplit)
{
    WindowHarness h;
    h.show();
    auto& c = *h.controller;

    auto* split = &h.widgets().splitView();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->get_parent(), c.window()->get_child());
    auto* pane = dynamic_cast<timeline::SidebarPaneView*>(h.widgets().timelinePane());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->is_ancestor(*split->get_start_child()));
    EXPECT_NE(split->get_end_child(), nullptr);
    // The timeline's empty state floats over its column only: coming and going, it has
    // nothing but the column redrawn.
    EXPECT_TRUE(h.widgets().timelinePlaceholder().is_ancestor(*split->get_start_child()));
    EXPECT_EQ(c.window()->get_title(), "Vesket");
    EXPECT_EQ(split->get_position(), VLMainController::kSidebarMinimumWidth);
    EXPECT_FALSE(split->get_shrink_start_child());
    EXPECT_FALSE(split->get_shrink_end_child());

    // The cached timeline fills the table and its remembered entry is in the reader.
    EXPECT_EQ(pane->tableView()->numberOfRows(), 2);
    EXPECT_FALSE(h.widgets().readerPlaceholder()->get_visible());
    ASSERT_NE(c.sidebarController()->selectedItem(), nullptr);
    EXPECT_EQ(c.sidebarController()->selectedItem()->entryID, 20);

    // The divider stops where the timeline is widest.
    split->set_position(900);
    EXPECT_EQ(split->get_position(), VLMainController::kSidebarMaximumWidth);

    // Showing again builds nothing anew.
    c.showWindow();
    EXPECT_EQ(&h.widgets().splitView(), split);
    EXPECT_EQ(h.widgets().timelinePane(), pane);
}

TEST(VLMainControllerUITest, WindowCommandsAndTheBannerReachTheTimeline)
{
    WindowHarness h;
    h.show();
    auto& c = *h.controller;
    auto* window = h.widgets().window();
    const auto& sidebar = *c.sidebarController();
    const auto enabled = [window](const char* name) {
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window->lookup_action(name));
        return action && action->get_enabled();
    };

    // The remembered unread entry was opened, so it was marked read; the service being out of
    // reach, it shows unread again.
    const VLEntryPtr selected = sidebar.selectedItem();
    ASSERT_NE(selected, nullptr);
    const auto marks = [&h] {
        size_t count = 0;
        for (const auto& request : h.transport->requestsTo("/feeds/v2/unread_entries.json")) {
            count += request.method == "DELETE" ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return marks() == 1; }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !sidebar.entryShowsReadState(selected); }));

    for (const char* name :
         {"toggleSelectedItemReadState", "toggleSelectedItemBookmarkedState", "markAllItemsAsRead",
          "showBookmarks", "showMentions", "showAllPosts"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_TRUE(window->activate_action("win.toggleSelectedItemReadState"));
    EXPECT_TRUE(sidebar.entryShowsReadState(selected)) << "shown read while the request runs";

    EXPECT_TRUE(window->activate_action("win.showBookmarks"));
    EXPECT_EQ(sidebar.contentMode(), VLSidebarContentMode::Bookmarks);
    EXPECT_EQ(sidebar.selectedItem(), nullptr);
    EXPECT_FALSE(enabled("toggleSelectedItemReadState"));
    EXPECT_TRUE(h.pane()->bookmarksClearButton().get_visible());

    // The banner's Clear brings the timeline back with its entry selected.
    Gtk::Button& clear = h.pane()->bookmarksClearButton();
    ASSERT_TRUE(test::waitUntilMapped(clear));
    EXPECT_TRUE(clear.activate());
    // The button shows itself pressed a moment before it reports the click.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return sidebar.contentMode() == VLSidebarContentMode::Timeline; }));
    ASSERT_NE(sidebar.selectedItem(), nullptr);
    EXPECT_EQ(sidebar.selectedItem()->entryID, 20);
    EXPECT_TRUE(enabled("toggleSelectedItemReadState"));
}

TEST(VLMainControllerUITest, SpinnerFollowsTheClientsNetworkingSignals)
{
    WindowHarness h;
    h.show();
    auto* bar = headerBarOf(*h.controller);
    ASSERT_NE(bar, nullptr);
    auto* spinner = &bar->progressIndicator();
    // The first sync fails; once nothing runs the spinner is gone.
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] { return h.client->activeRequestCount() == 0 && !spinner->get_visible(); }));

    h.client->beginNetworkingActivity();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return spinner->get_visible(); }));
    EXPECT_TRUE(spinner->get_spinning());

    h.client->endNetworkingActivity();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !spinner->get_visible(); }));
    EXPECT_FALSE(spinner->get_spinning());
}

TEST(VLMainControllerUITest, RememberedEntryComesIntoViewOnceTheListIsLaidOut)
{
    const struct
    {
        const char* name;
        int64_t remembered;
        bool scrolled;
    } cases[] = {
        {"further down the list", 350, true},
        {"on the first screen", 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VLEntryPtr> cached;
        for (int64_t id = 10; id <= 400; id += 10) {
            cached.push_back(cachedEntry(id));
        }
        // Offline: the failing sync reloads nothing that could scroll later.
        WindowHarness h(cached, c.remembered);
        h.show();
        auto table = h.pane()->tableView();
        const int64_t row = c.remembered / 10 - 1;
        ASSERT_EQ(table->selectedRow(), row);
        auto adjustment = table->get_vadjustment();
        ASSERT_TRUE(adjustment);
        if (c.scrolled) {
            EXPECT_TRUE(MainLoopRunner::runUntil(
                [&] { return adjustment->get_value() > 0 && table->rowViewForRow(row); }, 10));
        } else {
            ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->rowViewForRow(row); }, 10));
            EXPECT_TRUE(
                MainLoopRunner::holdsFor([&] { return adjustment->get_value() == 0; }, 0.3));
        }
    }
}

// Counts the key presses the window receives, before any of its widgets sees them: once the
// count is up, the window has dispatched the press.
struct KeyPressCounter
{
    explicit KeyPressCounter(Gtk::Window& window)
    {
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint, guint, Gdk::ModifierType) {
                ++presses;
                return false;
            },
            false);
        window.add_controller(keys);
    }
    int presses = 0;
};

TEST(VLMainControllerUITest, ArrowKeysMoveBetweenTablesAndReaderAsTheUserLeftThem)
{
    WindowHarness h;
    h.show();
    XInput input(*h.controller->window());
    ASSERT_TRUE(input.available());
    ASSERT_TRUE(input.activate());
    KeyPressCounter keys(*h.controller->window());
    // The focus shows only in the active window.
    auto focusedWithin = [&](const Gtk::Widget* widget) {
        return input.activate() && hasFocusWithin(widget);
    };
    auto* pane = h.pane();
    auto table = pane->tableView();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->rowViewForRow(1); }, 10));
    auto* reader = dynamic_cast<reader::DetailPane*>(h.readerView());
    ASSERT_TRUE(reader);
    WebKitWebView* page = reader->webView().webView();

    // A click on a button of the pane leaves the focus there: Right is not the table's key.
    // The timeline redraws its box when its first sync ends, so the banner goes up after that
    // and is laid out before the click.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return h.client->activeRequestCount() == 0 &&
                   !h.controller->sidebarController()->isFetching();
        },
        10));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    timeline::RecapBoxState banner;
    banner.visible = true;
    banner.height = timeline::SidebarPaneView::kBannerHeight;
    banner.bannerVisible = true;
    banner.bannerTitle = "Showing recent bookmarks";
    pane->setRecapBoxState(banner);
    Gtk::Button& clear = pane->bookmarksClearButton();
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return clear.get_mapped() && clear.get_width() > 0; }, 10));
    ASSERT_TRUE(input.click(clear));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return focusedWithin(&clear); }, 10));
    ASSERT_TRUE(input.press(XK_Right));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return keys.presses == 1; }, 10));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    EXPECT_TRUE(focusedWithin(&clear));
    EXPECT_FALSE(focusedWithin(h.readerView()));

    // A click on a row: the selection shows focused, and Right takes the focus to the reader,
    // where the row shows the selection unfocused.
    const platform::assets::ThemeColors theme = platform::assets::themeColors(*table);
    VLSidebarRowView* row = table->rowViewForRow(0);
    ASSERT_TRUE(row);
    ASSERT_TRUE(input.click(*row));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() == 0; }, 10));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return focusedWithin(table.get()); }, 10));
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] {
            row = table->rowViewForRow(0);
            return input.activate() && row &&
                   row->customSelectionBackgroundColor() ==
                       timeline::resolveColor(timeline::ColorRole::SelectedContentBackground,
                                              theme);
        },
        10));
    ASSERT_TRUE(input.press(XK_Right));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return focusedWithin(h.readerView()); }, 10));
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] {
            row = table->rowViewForRow(0);
            return input.activate() && row &&
                   row->customSelectionBackgroundColor() ==
                       timeline::resolveColor(
                           timeline::ColorRole::UnemphasizedSelectedContentBackground, theme);
        },
        10));

    // Back in the timeline, then a click into the page: Left still returns to the table.
    ASSERT_TRUE(input.press(XK_Left));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return focusedWithin(table.get()); }, 10));
    // The clicked row's page stands, and counts the clicks it sees.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return !webkit_web_view_is_loading(page) &&
                   test::evaluateScript(page, "String(document.readyState)") == "complete" &&
                   test::evaluateScript(
                       page, "String(document.body.textContent.includes('Body of entry 10'))") ==
                       "true";
        },
        30));
    test::evaluateScript(page, "window.clicks = 0; "
                               "addEventListener('mouseup', () => { window.clicks += 1; }, true);");
    ASSERT_TRUE(input.click(*h.readerView()));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return focusedWithin(h.readerView()); }, 10));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return test::evaluateScript(page, "String(window.clicks)") == "1"; }, 10))
        << "the page did not see the click";
    ASSERT_TRUE(input.press(XK_Left));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return focusedWithin(table.get()); }, 10));
}

TEST(VLMainControllerUITest, AWalkDownTheTimelineWritesOnlyWhereItStops)
{
    // Twenty read entries, every fifth an episode the pane shows but never plays (no web
    // address, so no player is made).
    std::vector<VLEntryPtr> cached;
    for (int64_t id = 10; id <= 200; id += 10) {
        auto item = cachedEntry(id);
        item->isRead = true;
        if (id % 50 == 0) {
            item->enclosureURL = "ftp://cdn.invalid/" + std::to_string(id) + ".mp3";
            item->enclosureType = "audio/mpeg";
        }
        cached.push_back(item);
    }
    WindowHarness h(cached, 10);
    h.show();
    auto table = h.pane()->tableView();
    ASSERT_EQ(table->selectedRow(), 0);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->rowViewForRow(0); }, 10));
    XInput input(*h.controller->window());
    ASSERT_TRUE(input.available());
    ASSERT_TRUE(input.activate());
    ASSERT_TRUE(input.click(*table->rowViewForRow(0)));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return hasFocusWithin(table.get()); }, 10));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    const auto settingsFile = h.services.settings->file();
    const auto selectedFile = TimelineCache::selectedEntryCacheURL();
    const auto recordsFile = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(true);
    ASSERT_TRUE(selectedFile && recordsFile);
    test::FileWriteCounter settings(settingsFile.parent_path());
    test::FileWriteCounter caches(selectedFile->parent_path());
    test::FileWriteCounter data(recordsFile->parent_path());
    ASSERT_TRUE(settings.watching() && caches.watching() && data.watching());
    const std::string selectedName = selectedFile->filename().string();

    // Down the list, row after row, to the last, each selection made in the window's own
    // table as its keys make it; the timeline, the reader and the podcast pane follow.
    int pauses = 0;
    for (int64_t row = 1; row < 20; ++row) {
        const auto started = std::chrono::steady_clock::now();
        table->selectRow(row);
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                return h.controller->sidebarController()->selectedItem() &&
                       h.controller->sidebarController()->selectedItem()->entryID == 10 * (row + 1);
            },
            10))
            << row;
        // A row that took the busy machine longer than the writer's wait to reach may be
        // written on the way; each such pause is counted.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        pauses += took.count() >= VLSidebarController::kRememberSelectionDelay ? 1 : 0;
    }
    const auto settingsWrites = [&] { return settings.writesOf(settingsFile.filename().string()); };
    EXPECT_LE(settingsWrites(), pauses);
    EXPECT_LE(caches.writesOf(selectedName), pauses);
    EXPECT_EQ(data.writesOf(recordsFile->filename().string()), 0);

    // Where the walk stopped is written once; the episodes only shown leave no record.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return caches.writesOf(selectedName) >= 1 && settingsWrites() >= 1; }, 10));
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] {
            return caches.writesOf(selectedName) <= 1 + pauses && settingsWrites() <= 1 + pauses &&
                   data.writesOf(recordsFile->filename().string()) == 0;
        },
        2 * VLSidebarController::kRememberSelectionDelay));
    RecordProperty("pausesLongerThanTheWait", pauses);
    EXPECT_EQ(h.services.settings->integerForKey(VLSidebarController::kSelectedEntryIDKey), 200);
    const auto remembered = TimelineCache::cachedSelectedEntry(200);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->title, "Entry 200");
    EXPECT_FALSE(std::filesystem::exists(*recordsFile));
}

TEST(VLMainControllerUITest, SavedSizeRestoresExactlyAtEveryLaunch)
{
    WindowHarness h;
    h.services.settings->setObject(VLMainController::kFrameName,
                                   {{"width", 1234}, {"height", 777}});
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        h.show();
        ASSERT_TRUE(
            MainLoopRunner::runUntil([&] { return h.controller->window()->get_width() > 0; }, 10));
        ASSERT_TRUE(MainLoopRunner::runUntilSettled());
        h.controller->close();
        h.controller.reset();
        const auto frame = h.services.settings->objectForKey(VLMainController::kFrameName);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ((*frame)["width"], 1234);
        EXPECT_EQ((*frame)["height"], 777);
    }
}

TEST(VLMainControllerUITest, StartsFromACacheOfHostileTexts)
{
    // What a hostile service left in the caches: the window must still come up and draw.
    std::vector<VLEntryPtr> cached;
    for (int64_t id = 10; id <= 50; id += 10) {
        cached.push_back(cachedEntry(id));
    }
    cached[0]->title = std::string(10000, 'W');
    std::string marks = "T";
    for (int i = 0; i < 10000; ++i) {
        marks += "\u0301";
    }
    cached[1]->title = marks;
    cached[2]->summary = std::string(1000000, 's');
    std::string words;
    for (int i = 0; i < 200000; ++i) {
        words += "word ";
    }
    cached[3]->title = words;
    cached[4]->subscriptionTitle = "Bank \u202Egpj.exe";
    WindowHarness h(cached, 30);
    h.show();
    auto table = h.pane()->tableView();
    // Every row bound and laid out.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            for (int64_t row = 0; row < 5; ++row) {
                VLSidebarRowView* view = table->rowViewForRow(row);
                if (!view || view->get_height() == 0) {
                    return false;
                }
            }
            return true;
        },
        10));

    EXPECT_LE(h.controller->window()->get_width(), 2 * VLMainController::kDefaultWidth);
    EXPECT_LE(h.controller->window()->get_height(), 2 * VLMainController::kDefaultHeight);
    for (int64_t row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        VLSidebarRowView* view = table->rowViewForRow(row);
        ASSERT_TRUE(view && view->entryCell());
        VLSidebarCell& cell = *view->entryCell();
        EXPECT_LE(cell.titleTextField().get_text().size(), 4 * platform::kTitleCharacterLimit);
        EXPECT_LE(cell.subtitleTextField().get_text().size(), platform::kSummaryCharacterLimit);
        // Two lines of title and two of summary, not the whole text.
        EXPECT_LT(view->get_height(), 200);
        EXPECT_LE(view->get_width(), VLMainController::kSidebarMaximumWidth);
    }
    // Entry 50 sits in the last row; its feed name cannot turn round.
    EXPECT_EQ(table->rowViewForRow(4)->entryCell()->subscriptionTextField().get_text(),
              "Bank gpj.exe");
}

TEST(VLMainControllerUITest, HeaderBarDrivesTheTimelineThroughTheProgramsWiring)
{
    WindowHarness h;
    h.show();
    auto& c = *h.controller;
    mainwindow::MainHeaderBar* bar = headerBarOf(c);
    ASSERT_NE(bar, nullptr);
    const VLSidebarController& sidebar = *c.sidebarController();
    EXPECT_FALSE(h.widgets().window()->get_show_menubar()) << "one menu: the header bar's";
    // The menu is made when it first opens.
    EXPECT_FALSE(bar->menuButton().get_menu_model());
    bar->menuButton().popup();
    EXPECT_EQ(bar->menuButton().get_menu_model(), bar->mainMenu());
    ASSERT_NE(bar->menuButton().get_popover(), nullptr);
    EXPECT_TRUE(bar->menuButton().get_popover()->get_visible());
    bar->menuButton().popdown();
    EXPECT_TRUE(bar->filterSegment(0).get_active());

    bar->filterSegment(2).set_active(true);
    EXPECT_EQ(sidebar.dateFilter(), VLSidebarDateFilter::Fading);
    EXPECT_TRUE(c.window()->activate_action("win.selectRecentView"));
    EXPECT_TRUE(bar->filterSegment(1).get_active());
    EXPECT_EQ(sidebar.dateFilter(), VLSidebarDateFilter::Recent);
    EXPECT_TRUE(c.window()->activate_action("win.selectTodayView"));

    // Every keystroke searches; the filter greys out keeping its segment.
    bar->searchField().set_text("Entry 1");
    EXPECT_EQ(sidebar.searchQuery(), "Entry 1");
    EXPECT_EQ(sidebar.numberOfRows(), 1);
    EXPECT_FALSE(bar->filterControl().get_sensitive());
    EXPECT_TRUE(bar->filterSegment(0).get_active());
    // Return selects the first entry and moves to the table.
    g_signal_emit_by_name(bar->searchField().gobj(), "activate");
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return sidebar.selectedItem() && sidebar.selectedItem()->entryID == 10; }, 10));

    // A list from the menu empties the field without a search of its own.
    EXPECT_TRUE(c.window()->activate_action("win.showBookmarks"));
    EXPECT_EQ(bar->searchField().get_text(), "");
    EXPECT_EQ(sidebar.searchQuery(), "");
    EXPECT_EQ(sidebar.contentMode(), VLSidebarContentMode::Bookmarks);
    EXPECT_FALSE(bar->filterControl().get_sensitive());

    // Offline, the bookmarks never come: the timeline says so once the request has ended.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return h.widgets().timelinePlaceholder().get_visible() &&
                   h.widgets().timelinePlaceholder().title() == "No Bookmarks";
        },
        10));
    EXPECT_TRUE(c.window()->activate_action("win.showBookmarks"));
    EXPECT_TRUE(c.window()->activate_action("win.performFindPanelAction",
                                            Glib::Variant<gint32>::create(1)));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return hasFocusWithin(&bar->searchField()); }, 10));
}

TEST(VLMainControllerUITest, AFailedSyncKeepsTheCachedRowsAndSaysSoOverThem)
{
    WindowHarness h;
    h.show();
    auto& c = *h.controller;
    auto* banner = &h.widgets().timelineErrorBanner();
    ASSERT_NE(banner, nullptr);
    const auto failedOverRows = [&] {
        return !c.sidebarController()->isFetching() && banner->get_visible() &&
               h.client->activeRequestCount() == 0;
    };
    // The first sync fails, and so does a refresh the user asks for after it.
    for (int sync = 0; sync < 2; ++sync) {
        SCOPED_TRACE(sync);
        if (sync > 0) {
            c.refreshView();
        }
        ASSERT_TRUE(MainLoopRunner::runUntil(failedOverRows, 10));
        EXPECT_EQ(h.pane()->tableView()->numberOfRows(), 2);
        EXPECT_FALSE(h.widgets().timelinePlaceholder().get_visible());
        EXPECT_EQ(banner->title(), "Couldn't Load Posts");
        EXPECT_EQ(banner->detail(), "Ostrel could not be reached. Refresh tries again.");
        // Over the timeline's column, not the reader.
        graphene_point_t origin{0, 0};
        graphene_point_t inTable{0, 0};
        ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(banner->gobj()),
                                             GTK_WIDGET(h.pane()->gobj()), &origin, &inTable));
        EXPECT_GE(inTable.x, 0);
        EXPECT_LE(inTable.x + static_cast<float>(banner->get_width()),
                  static_cast<float>(h.pane()->get_width()));
    }
}

TEST(VLMainControllerUITest, AWindowLeftWithTheFocusInTheTimelineGoesWithoutWarnings)
{
    WindowHarness h;
    h.show();
    ASSERT_TRUE(h.pane()->tableView()->grab_focus());
    ASSERT_TRUE(hasFocusWithin(h.pane()));
    test::WarningRecorder warnings;
    h.controller->close();
    h.controller.reset();
    MainLoopRunner::runUntilSettled();
    // Neither the split view nor the header bar's share menu, whose popover leaves the bar as
    // the window disposes it, has anything to say.
    EXPECT_EQ(warnings.warnings(), std::vector<std::string>{});
}

TEST(VLMainControllerUITest, RepliesButtonStandsBeforeTheSearchFieldWhileThePostHasReplies)
{
    WindowHarness h;
    h.conversationBody = R"({"items":[{"id":1},{"id":2}]})";
    h.show();
    mainwindow::MainHeaderBar* bar = headerBarOf(*h.controller);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return bar->repliesSlot().get_visible(); }, 10));
    Gtk::Button* button = bar->repliesButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->get_tooltip_text(), "2 replies");
    EXPECT_EQ(button->get_action_name(), "win.showConversation");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return button->get_width() > 0; }, 10));
    EXPECT_GE(button->get_width(), mainwindow::MainHeaderBar::kRepliesButtonMinimumWidth);
    EXPECT_GE(button->get_height(), mainwindow::MainHeaderBar::kRepliesButtonMinimumHeight);
    graphene_point_t origin{0, 0};
    graphene_point_t inSearch{0, 0};
    ASSERT_TRUE(gtk_widget_compute_point(
        GTK_WIDGET(button->gobj()), GTK_WIDGET(bar->searchField().gobj()), &origin, &inSearch));
    EXPECT_LT(inSearch.x, 0) << "left of the search field";

    // A selection without replies takes the button away.
    h.conversationBody.clear();
    h.controller->sidebarSelectionChanged(cachedEntry(10));
    EXPECT_FALSE(bar->repliesSlot().get_visible());
}

TEST(VLMainControllerUITest, ShowConversationOpensThePanelWithTheLookedUpReplies)
{
    WindowHarness h;
    h.conversationBody = R"({"home_page_url":"https://service.test/alice/5","items":[
        {"id":6,"content_html":"<p>First</p>","author":{"name":"Bob","_ostrel":{"username":"bob"}}}]})";
    h.show();
    mainwindow::MainHeaderBar* bar = headerBarOf(*h.controller);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return bar->repliesSlot().get_visible(); }, 10));
    EXPECT_TRUE(h.controller->window()->activate_action("win.showConversation"));
    Gtk::Window* panel = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
                if (window->get_title() == "Conversation" && window->get_visible()) {
                    panel = window;
                }
            }
            return panel != nullptr;
        },
        10));
    // The panel stays above the main window and can reply to the post.
    EXPECT_EQ(panel->get_transient_for(), h.controller->window());
    EXPECT_TRUE(h.controller->validateMenuItem("reply").enabled);

    // The main window's close takes the panel with it.
    h.controller->close();
    EXPECT_FALSE(panel->get_visible());
    h.controller.reset();
}

// A reply the service took: the sheet says so as it ends, and the conversation is fetched
// again, so its window lists the reply and the header bar counts it.
TEST(VLMainControllerUITest, APostedReplyShowsInTheConversationWindowAndItsCount)
{
    WindowHarness h;
    const std::string first = R"({"id":6,"url":"https://service.test/bob/6",
        "content_html":"<p>First</p>","content_text":"First",
        "author":{"name":"Bob","_ostrel":{"username":"bob"}}})";
    const std::string reply = R"({"id":7,"url":"https://service.test/me/7",
        "content_html":"<p>@bob Thanks for the pointer</p>",
        "content_text":"@bob Thanks for the pointer",
        "author":{"name":"Me","_ostrel":{"username":"me"}}})";
    const std::string root = R"("home_page_url":"https://service.test/alice/5")";
    h.conversationBody = "{" + root + R"(,"items":[)" + first + "]}";
    int replies = 0;
    h.transport->on("POST", "/posts/reply", [&](const HttpRequest&) {
        // The service keeps the reply in its conversation.
        ++replies;
        h.conversationBody = "{" + root + R"(,"items":[)" + first + "," + reply + "]}";
        HttpResponse answer;
        answer.status = 201;
        answer.body = R"({"id":"7"})";
        return Result<HttpResponse>(answer);
    });
    h.show();
    mainwindow::MainHeaderBar* bar = headerBarOf(*h.controller);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return bar->repliesSlot().get_visible(); }, 10));
    ASSERT_EQ(bar->repliesButton()->get_tooltip_text(), "1 reply");
    ASSERT_TRUE(h.controller->window()->activate_action("win.showConversation"));
    const auto shownWindow = [](const char* title) -> Gtk::Window* {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (window->get_title() == title && window->get_visible()) {
                return window;
            }
        }
        return nullptr;
    };
    Gtk::Window* panel = nullptr;
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return (panel = shownWindow("Conversation")); }, 10));
    const auto panelShows = [&](const std::string& words) {
        return test::findWidget(*panel, [&](Gtk::Widget& widget) {
                   auto* label = dynamic_cast<Gtk::Label*>(&widget);
                   return label && label->get_mapped() &&
                          label->get_text().raw().find(words) != std::string::npos;
               }) != nullptr;
    };
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return panelShows("First"); }, 10));

    ASSERT_TRUE(h.controller->window()->activate_action("win.reply"));
    Gtk::Window* sheet = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return (sheet = shownWindow("Reply")); }, 10));
    auto* text = dynamic_cast<Gtk::TextView*>(test::findWidget(
        *sheet, [](Gtk::Widget& widget) { return dynamic_cast<Gtk::TextView*>(&widget); }));
    auto* post = dynamic_cast<Gtk::Button*>(test::findWidget(*sheet, [](Gtk::Widget& widget) {
        auto* button = dynamic_cast<Gtk::Button*>(&widget);
        return button && button->get_label() == "Post";
    }));
    ASSERT_TRUE(text && post);
    text->get_buffer()->set_text("@bob Thanks for the pointer");
    ASSERT_TRUE(post->get_sensitive());
    g_signal_emit_by_name(post->gobj(), "clicked");

    // The sheet says the reply went before it goes.
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return test::findWidget(*sheet, [](Gtk::Widget& widget) {
                       auto* label = dynamic_cast<Gtk::Label*>(&widget);
                       return label && label->get_mapped() && label->get_text() == "Reply posted.";
                   }) != nullptr;
        },
        10));
    EXPECT_FALSE(post->get_sensitive()) << "a second click would post it twice";
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return !sheet->get_visible(); }, 10));
    EXPECT_EQ(replies, 1);
    // The conversation, window and count, shows it without waiting for a sync.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return panelShows("Thanks for the pointer"); }, 10));
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] { return bar->repliesButton()->get_tooltip_text() == "2 replies"; }, 10));
    EXPECT_TRUE(panelShows("First"));
}

// The reader's context menu as a right click opens it: what it offers, in order (separators
// as "-"), and the actions behind its items. The menu never pops up; the test chooses for the
// user.
struct ContextMenuProbe
{
    explicit ContextMenuProbe(WebKitWebView* view)
        : connection(glib::SignalConnection::connect(view, "context-menu",
                                                     G_CALLBACK(&ContextMenuProbe::onMenu), this))
    {}

    static gboolean onMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                           gpointer data) noexcept
    {
        auto* self = static_cast<ContextMenuProbe*>(data);
        self->items.clear();
        self->actions.clear();
        for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
            GAction* action = webkit_context_menu_item_get_gaction(item);
            if (webkit_context_menu_item_is_separator(item) || !action) {
                self->items.emplace_back("-");
                continue;
            }
            self->items.emplace_back(g_action_get_name(action));
            self->actions.push_back(glib::ref(action));
        }
        ++self->openings;
        return TRUE;
    }

    // Chooses the item whose action has this name; false when the menu had none.
    bool choose(const std::string& name)
    {
        for (const auto& action : actions) {
            if (name == g_action_get_name(action.get())) {
                g_action_activate(action.get(), nullptr);
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> items;
    std::vector<glib::ObjectPtr<GAction>> actions;
    int openings = 0;
    glib::SignalConnection connection;
};

Gtk::Window* shownMessageDialog()
{
    const auto alerts = test::shownMessageAlerts();
    return alerts.empty() ? nullptr : alerts.front();
}

TEST(VLMainControllerUITest, ContextMenuHighlightIsDrawnAgainAfterAReloadAndDeletesOnConfirm)
{
    WindowHarness h;
    std::vector<std::string> createForms;
    int deletes = 0;
    h.transport->on("POST", "/feeds/20/highlights", [&](const HttpRequest& request) {
        createForms.push_back(request.body);
        HttpResponse answer;
        answer.status = 201;
        answer.body = R"({"id":501})";
        return Result<HttpResponse>(answer);
    });
    h.transport->on("DELETE", "/feeds/20/highlights/501", [&](const HttpRequest&) {
        ++deletes;
        HttpResponse answer;
        answer.status = 204;
        return Result<HttpResponse>(answer);
    });
    h.show();
    XInput input(*h.controller->window());
    if (!input.available()) {
        GTEST_SKIP() << "the display has no XTEST";
    }
    auto* pane = dynamic_cast<reader::DetailPane*>(h.readerView());
    ASSERT_TRUE(pane);
    Gtk::Widget& pageWidget = pane->webView().widget();
    WebKitWebView* page = pane->webView().webView();
    ContextMenuProbe menu(page);
    auto table = h.pane()->tableView();
    auto evaluate = [&](const std::string& script) { return test::evaluateScript(page, script); };
    auto showsEntry = [&](int64_t entryID) {
        const std::string body = "Body of entry " + std::to_string(entryID);
        return MainLoopRunner::runUntil(
            [&] {
                return !webkit_web_view_is_loading(page) &&
                       evaluate("String(document.body.textContent.includes('" + body + "'))") ==
                           "true";
            },
            90); // the first page starts the web process
    };
    auto drawnMarks = [&] {
        return evaluate("Array.from(document.querySelectorAll('mark.vesket-highlight'))"
                        ".map(m => m.textContent + '#' + m.dataset.vesketHighlightId).join('|')");
    };
    // Where an element or range of the page stands on the web view, as "x y" of its middle.
    auto rightClickAt = [&](const std::string& rectScript) {
        auto middle = evaluate("(() => { const b = " + rectScript +
                               "; return (b.left + b.width / 2) + ' ' + (b.top + b.height / 2); "
                               "})()");
        double x = 0;
        double y = 0;
        if (!middle || sscanf(middle->c_str(), "%lf %lf", &x, &y) != 2) {
            return false;
        }
        const int before = menu.openings;
        return input.moveTo(pageWidget, x, y) && MainLoopRunner::runUntilSettled() &&
               input.clickAt(pageWidget, x, y, 3) &&
               MainLoopRunner::runUntil([&] { return menu.openings > before; }, 10);
    };
    ASSERT_TRUE(showsEntry(20));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    // "entry" of "Body of entry 20", selected as the user would.
    const std::string word = "(() => { const p = Array.from(document.querySelectorAll('p'))"
                             ".find(e => e.textContent === 'Body of entry 20'); "
                             "const r = document.createRange(); r.setStart(p.firstChild, 8); "
                             "r.setEnd(p.firstChild, 13); return r; })()";
    // The user's gesture: what comes first, then a right click; the menu then offers the item.
    auto openMenuOffering = [&](const std::string& first, const std::string& rectScript,
                                const std::function<bool()>& prepare) {
        return prepare() && rightClickAt(rectScript) && !menu.items.empty() &&
               menu.items[0] == first;
    };
    ASSERT_TRUE(openMenuOffering(
        "reader-highlight", word + ".getBoundingClientRect()",
        [&] {
            input.activate();
            evaluate("(() => { const s = getSelection(); s.removeAllRanges(); s.addRange(" + word +
                     "); })()");
            return MainLoopRunner::runUntil(
                [&] { return h.controller->validateMenuItem("highlightSelectedItem").enabled; },
                10);
        }))
        << "menu: " << testing::PrintToString(menu.items);
    ASSERT_GE(menu.items.size(), 3U) << "the page's own items follow the reader's";
    EXPECT_EQ(menu.items[0], "reader-highlight");
    EXPECT_EQ(menu.items[1], "-");
    EXPECT_EQ(std::count(menu.items.begin(), menu.items.end(), "reader-delete-highlight"), 0);

    // Highlight runs the window's command: saved and drawn at once, sent, and acknowledged.
    ASSERT_TRUE(menu.choose("reader-highlight"));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return drawnMarks() == "entry#501"; }, 10))
        << drawnMarks().value_or("no answer");
    ASSERT_EQ(createForms.size(), 1U);
    EXPECT_EQ(createForms[0], "text=entry&start=8&end=13");
    auto stored = h.client->cachedHighlightsForEntryID(20);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].highlightID, "501");
    EXPECT_EQ(stored[0].selectionText, "entry");
    EXPECT_EQ(evaluate("String(getSelection().isCollapsed)"), "true");

    // Another entry and back: the page is built afresh and the highlight drawn again.
    table->selectRow(0);
    ASSERT_TRUE(showsEntry(10));
    EXPECT_EQ(drawnMarks(), "");
    table->selectRow(1);
    ASSERT_TRUE(showsEntry(20));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return drawnMarks() == "entry#501"; }, 10));

    // Over the highlight, the menu offers Delete Highlight; confirmed, it goes everywhere.
    ASSERT_TRUE(openMenuOffering(
        "reader-delete-highlight",
        "document.querySelector('mark.vesket-highlight').getBoundingClientRect()",
        // Off the highlight first, so the pointer enters it afresh.
        [&] { return input.moveTo(pageWidget, 2, pageWidget.get_height() - 2.0); }))
        << "menu: " << testing::PrintToString(menu.items);
    ASSERT_GE(menu.items.size(), 2U);
    EXPECT_EQ(menu.items[0], "reader-delete-highlight");
    EXPECT_EQ(menu.items[1], "-");
    EXPECT_EQ(std::count(menu.items.begin(), menu.items.end(), "reader-highlight"), 0);
    ASSERT_TRUE(menu.choose("reader-delete-highlight"));
    Gtk::Window* prompt = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return (prompt = shownMessageDialog()); }, 10));
    const auto content = platform::messageAlertContent(*prompt);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->title, "Delete Highlight?");
    EXPECT_EQ(content->defaultAnswer, "confirm");
    EXPECT_EQ(deletes, 0) << "nothing goes before the answer";
    platform::answerMessageAlert(*prompt, "confirm");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return deletes == 1 && drawnMarks() == ""; }, 10));
    EXPECT_TRUE(h.client->cachedHighlightsForEntryID(20).empty());
}

// The program's application as main() makes it, registered, with the menu's Close Window key.
Glib::RefPtr<Gtk::Application> registeredApplication()
{
    auto app =
        Gtk::Application::create("org.vesket.MainWindowTests", Gio::Application::Flags::NON_UNIQUE);
    EXPECT_TRUE(app->register_application());
    app->set_accels_for_action("window.close", {"<Control>w"});
    return app;
}

// Every window the main window opens, by title, and the photo window the reader would open.
struct OpenWindows
{
    explicit OpenWindows(WindowHarness& h)
    {
        h.controller->showPreferences();
        h.controller->showHighlights();
        h.controller->showConversation();
        photo = std::make_shared<VLPhotoZoomController>(
            PhotoWindowServices{h.transport, h.services.workspace, h.services.mainQueue,
                                h.services.settings, nullptr, nullptr});
        photo->showWindowForImageURL(kPhotoURL, std::nullopt);
    }

    Gtk::Window* titled(const Glib::RefPtr<Gtk::Application>& app, const std::string& title) const
    {
        for (Gtk::Window* window : app->get_windows()) {
            if (window->get_title().raw() == title) {
                return window;
            }
        }
        return nullptr;
    }

    static constexpr const char* kPhotoURL = "https://photos.example/harbour.png";
    std::shared_ptr<VLPhotoZoomController> photo;
};

void answerPhotoAndPanelRequests(WindowHarness& h)
{
    const Error offline{"g-io-error-quark", 0, "Network is unreachable"};
    h.transport->on("GET", OpenWindows::kPhotoURL, [](const HttpRequest&) {
        HttpResponse answer;
        answer.status = 200;
        answer.headers = {{"Content-Type", "image/png"}};
        answer.body = test::smallImage("png", 64);
        return Result<HttpResponse>(answer);
    });
    h.transport->onError("GET", "/posts/highlights", offline);
    h.transport->onError("GET", "/account/info", offline);
    h.transport->onError("GET", "/feeds/recap/email", offline);
}

TEST(VLMainControllerUITest, ClosingTheMainWindowKeepsTheProgramAndItsWindowsUntilQuit)
{
    auto app = registeredApplication();
    WindowHarness h;
    answerPhotoAndPanelRequests(h);
    std::unique_ptr<OpenWindows> open;
    Gtk::Window* mainWindow = nullptr;
    bool cameBack = false;

    app->signal_activate().connect([&] {
        h.show();
        mainWindow = h.controller->window();
        open = std::make_unique<OpenWindows>(h);
        for (const char* title : {"Vesket", "Settings", "Highlights", "Conversation"}) {
            Gtk::Window* window = open->titled(app, title);
            ASSERT_NE(window, nullptr) << title;
            EXPECT_EQ(window->get_application(), app) << title;
        }
        EXPECT_EQ(photoWindowOf(*open->photo)->get_application(), app);
        // As the close button, Ctrl+W and Alt+F4 ask; the window only hides.
        mainWindow->close();
        EXPECT_FALSE(mainWindow->get_visible());
        // A program that ended with its window never gets here.
        Glib::signal_idle().connect_once([&] {
            EXPECT_TRUE(open->titled(app, "Settings")->get_visible());
            EXPECT_TRUE(photoWindowOf(*open->photo)->get_visible());
            for (Gtk::Window* window : app->get_windows()) {
                window->close();
            }
            open->photo->close();
            Glib::signal_idle().connect_once([&] {
                h.controller->showWindow();
                cameBack = h.controller->window() == mainWindow && mainWindow->get_visible() &&
                           mainWindow->get_application() == app;
                app->quit();
            });
        });
    });
    EXPECT_EQ(app->run(0, nullptr), 0);
    EXPECT_TRUE(cameBack) << "the program ended with its windows, or another window came back";
    open.reset();
}

TEST(VLMainControllerUITest, CloseWindowClosesEachWindowAndEscapeOnlyTheNewFeedSheet)
{
    auto app = registeredApplication();
    WindowHarness h;
    answerPhotoAndPanelRequests(h);
    h.show();
    OpenWindows open(h);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return open.photo->hasImage(); }, 30));
    const auto window = [&](const std::string& title) -> Gtk::Window* {
        if (title == "Photo") {
            return photoWindowOf(*open.photo);
        }
        if (title == "New Feed") {
            auto* sheet = h.controller->newFeedSheet()
                              ? dynamic_cast<mainwindow::NewFeedSheetWindow*>(
                                    h.controller->newFeedSheet()->ui())
                              : nullptr;
            return sheet ? &sheet->window() : nullptr;
        }
        return open.titled(app, title);
    };
    const auto reopen = [&](const std::string& title) {
        if (title == "Settings") {
            h.controller->showPreferences();
        } else if (title == "Highlights") {
            h.controller->showHighlights();
        } else if (title == "Conversation") {
            h.controller->showConversation();
        } else if (title == "Photo") {
            open.photo->showWindow();
        } else if (title == "New Feed") {
            h.controller->newFeed();
        } else {
            h.controller->showWindow();
        }
    };

    struct Case
    {
        std::string window;
        KeySym key;
        bool withControl;
        bool closes;
    };
    // The main window last: its sheet and the other windows are shown from it.
    const std::vector<Case> cases = {
        {"Settings", XK_Escape, false, false},     {"Settings", XK_w, true, true},
        {"Highlights", XK_Escape, false, false},   {"Highlights", XK_w, true, true},
        {"Conversation", XK_Escape, false, false}, {"Conversation", XK_w, true, true},
        {"Photo", XK_Escape, false, false},        {"Photo", XK_w, true, true},
        {"New Feed", XK_Escape, false, true},      {"New Feed", XK_w, true, true},
        {"Vesket", XK_Escape, false, false},       {"Vesket", XK_w, true, true},
    };
    for (const Case& c : cases) {
        const std::string name = c.window + (c.withControl ? " Ctrl+W" : " Escape");
        reopen(c.window);
        Gtk::Window* shown = window(c.window);
        ASSERT_NE(shown, nullptr) << name;
        ASSERT_TRUE(test::waitUntilMapped(*shown, 10)) << name;
        XInput input(*shown);
        if (!input.available()) {
            GTEST_SKIP() << "the display has no XTEST";
        }
        ASSERT_TRUE(input.press(c.key, c.withControl ? std::initializer_list<KeySym>{XK_Control_L}
                                                     : std::initializer_list<KeySym>{}))
            << name;
        if (c.closes) {
            EXPECT_TRUE(MainLoopRunner::runUntil([&] { return !shown->get_visible(); }, 10))
                << name;
        } else {
            // A key the window leaves alone travels no further; Ctrl+W after it still closes.
            EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return shown->get_visible(); }, 0.3))
                << name;
        }
    }

    // The photo window's zoom items answer their keys, Zoom Out only once it can.
    open.photo->showWindow();
    ASSERT_TRUE(test::waitUntilMapped(*photoWindowOf(*open.photo), 10));
    XInput photoKeys(*photoWindowOf(*open.photo));
    const double fitted = open.photo->zoomScale();
    ASSERT_FALSE(open.photo->canZoomOut()) << "a small photo starts at its least zoom";
    ASSERT_TRUE(photoKeys.press(XK_equal, {XK_Control_L}));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return open.photo->zoomScale() > fitted; }, 10));
    ASSERT_TRUE(photoKeys.press(XK_minus, {XK_Control_L}));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return open.photo->zoomScale() == fitted; }, 10));
}

TEST(VLMainControllerUITest, NewFeedSheetIsModalOnTheMainWindowAndGrowsForChoices)
{
    WindowHarness h;
    h.transport->onError("POST", "/feeds/v2/subscriptions.json",
                         Error{"g-io-error-quark", 0, "Network is unreachable"});
    h.show();
    EXPECT_TRUE(h.controller->window()->activate_action("win.newFeed"));
    ASSERT_NE(h.controller->newFeedSheet(), nullptr);
    auto* sheet = dynamic_cast<mainwindow::NewFeedSheetWindow*>(h.controller->newFeedSheet()->ui());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::waitUntilMapped(sheet->window(), 10));
    EXPECT_EQ(sheet->window().get_transient_for(), h.controller->window());
    EXPECT_TRUE(sheet->window().get_modal());
    auto* focus = sheet->window().get_focus();
    EXPECT_TRUE(focus && focus->is_ancestor(sheet->urlField()));
    int width = 0;
    int height = 0;
    sheet->content().get_size_request(width, height);
    EXPECT_EQ(height, mainwindow::NewFeedSheetUi::kHeightWithoutChoices);
    EXPECT_FALSE(sheet->subscribeButton().get_sensitive());

    sheet->urlField().set_text("https://cinderpath.example/");
    EXPECT_TRUE(sheet->subscribeButton().get_sensitive());
    h.controller->newFeedSheet()->updateNewFeedChoicesWithDictionaries(nlohmann::json::parse(R"([
        {"feed_url":"https://cinderpath.example/feed.xml","title":"Cinder Path"},
        {"feed_url":"https://cinderpath.example/feed.json","title":"","is_json_feed":true}])"));
    EXPECT_TRUE(sheet->choicesScrollView().get_visible());
    sheet->content().get_size_request(width, height);
    EXPECT_EQ(height, mainwindow::NewFeedSheetUi::kHeightWithChoices);
    std::vector<std::pair<std::string, std::string>> rows;
    ASSERT_TRUE(test::MainLoopRunner::runUntil(
        [&] { return sheet->choicesTableView().shownRow(1) != nullptr; }, 10));
    for (int64_t index = 0; auto* row = sheet->choicesTableView().shownRow(index); ++index) {
        auto* cell = dynamic_cast<VLNewFeedChoiceCellView*>(row);
        ASSERT_NE(cell, nullptr);
        rows.emplace_back(cell->titleTextField().get_text(), cell->iconName());
    }
    const std::vector<std::pair<std::string, std::string>> expectedRows = {
        {"Cinder Path", "icon_rss"}, {"https://cinderpath.example/feed.json", "icon_jsonfeed"}};
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(sheet->selectedChoiceRow(), 0);
    // A click that leaves no row chosen puts the first one back.
    sheet->choicesTableView().select(std::nullopt);
    EXPECT_EQ(sheet->selectedChoiceRow(), 0);

    // Typing drops the choices; a failed request shows the alert on the sheet.
    sheet->urlField().set_text("https://typed.example/feed.xml");
    EXPECT_FALSE(sheet->choicesScrollView().get_visible());
    // The busy sheet disables the field it was typed in without GTK complaining: a field
    // made insensitive while it has the focus hears no focus-out, and its blinking cursor
    // warns of it.
    XInput input(sheet->window());
    ASSERT_TRUE(input.activate());
    ASSERT_TRUE(sheet->urlField().grab_focus());
    test::WarningRecorder warnings;
    sheet->subscribeButton().activate();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return sheet->alert() != nullptr; }, 10));
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return warnings.warnings().empty(); }, 2));
    EXPECT_EQ(warnings.warnings(), std::vector<std::string>{});
    EXPECT_EQ(sheet->alert()->get_transient_for(), &sheet->window());
    EXPECT_TRUE(sheet->window().get_visible());

    // A button's activation ends a moment later, as a click does.
    sheet->cancelButton().activate();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !sheet->window().get_visible(); }, 10));
    EXPECT_EQ(sheet->alert(), nullptr);
    EXPECT_EQ(sheet->window().get_transient_for(), nullptr);
}

} // namespace
} // namespace vl
