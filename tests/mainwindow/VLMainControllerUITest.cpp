#include "mainwindow/VLMainController.h"
#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/UserSettings.h"
#include "service/VLClient.h"
#include "support/MainLoopRunner.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/TimelineCache.h"

#include <gtkmm/init.h>
#include <gtkmm/paned.h>
#include <gtkmm/spinner.h>

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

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

using platform::HttpRequest;
using platform::HttpResponse;
using test::MainLoopRunner;
using timeline::TimelineCache;

// The real main window on the GLib main loop, its client on a scripted service that knows
// nothing (every sync fails), with two cached entries of which 20 was selected last.
struct WindowHarness
{
    WindowHarness()
    {
        Gtk::init_gtkmm_internals();
        std::vector<VLEntryPtr> cached;
        for (int64_t id : {10, 20}) {
            auto item = std::make_shared<VLEntry>();
            item->entryID = id;
            item->feedID = 1;
            item->title = "Entry " + std::to_string(id);
            item->url = "https://one.example/" + std::to_string(id);
            item->text = "<p>Body of entry " + std::to_string(id) + "</p>";
            item->date = platform::now() - std::chrono::minutes(id);
            cached.push_back(item);
        }
        EXPECT_TRUE(TimelineCache::cacheRecentEntries(cached, {}));
        EXPECT_TRUE(TimelineCache::cacheSelectedEntry(cached[1]));
        platform::UserSettings::standard().setInteger(VLSidebarController::kSelectedEntryIDKey, 20);
    }

    ~WindowHarness()
    {
        if (controller) {
            controller->close();
            controller.reset();
        }
        MainLoopRunner::runFor(0.1);
    }

    void show()
    {
        controller = std::make_unique<VLMainController>(nullptr, client, "ui-token");
        controller->showWindow();
        ASSERT_TRUE(
            MainLoopRunner::runUntil([this] { return controller->window()->get_mapped(); }));
    }

    test::ScopedXdgHome xdg;
    std::shared_ptr<test::ScriptedTransport> transport =
        std::make_shared<test::ScriptedTransport>();
    VLClientPtr client = std::make_shared<VLClient>(transport, "https://service.test",
                                                    platform::MainQueue::sharedPtr());
    std::unique_ptr<VLMainController> controller;
};

TEST(VLMainControllerUITest, WindowHoldsTheTimelineAndTheReaderInItsSplit)
{
    WindowHarness h;
    h.show();
    auto& c = *h.controller;

    auto* split = c.mainSplitView();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(c.window()->get_child(), split);
    auto* pane = dynamic_cast<timeline::SidebarPaneView*>(split->get_start_child());
    ASSERT_NE(pane, nullptr);
    EXPECT_NE(split->get_end_child(), nullptr);
    EXPECT_EQ(c.window()->get_title(), "Vesket");
    EXPECT_EQ(split->get_position(), VLMainController::kSidebarMinimumWidth);
    EXPECT_FALSE(split->get_shrink_start_child());
    EXPECT_FALSE(split->get_shrink_end_child());

    // The cached timeline fills the table and its remembered entry is in the reader.
    EXPECT_EQ(pane->tableView()->numberOfRows(), 2);
    EXPECT_EQ(c.detailController()->displayedEntryID(), 20);
    ASSERT_NE(c.sidebarController()->selectedItem(), nullptr);
    EXPECT_EQ(c.sidebarController()->selectedItem()->entryID, 20);

    // The divider stops where the timeline is widest.
    split->set_position(900);
    EXPECT_EQ(split->get_position(), VLMainController::kSidebarMaximumWidth);

    // Showing again builds nothing anew.
    c.showWindow();
    EXPECT_EQ(c.mainSplitView(), split);
    EXPECT_EQ(split->get_start_child(), pane);
    EXPECT_TRUE(c.hasAutoRefreshTimer());
}

TEST(VLMainControllerUITest, SpinnerFollowsTheClientsNetworkingNotifications)
{
    WindowHarness h;
    h.show();
    auto* spinner = h.controller->toolbarProgressIndicator();
    ASSERT_NE(spinner, nullptr);
    // The first sync has failed by now; nothing runs.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.client->activeRequestCount() == 0; }));
    MainLoopRunner::runFor(0.05);
    EXPECT_FALSE(spinner->get_visible());

    h.client->beginNetworkingActivity();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return spinner->get_visible(); }));
    EXPECT_TRUE(spinner->get_spinning());

    h.client->endNetworkingActivity();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !spinner->get_visible(); }));
    EXPECT_FALSE(spinner->get_spinning());
}

TEST(VLMainControllerUITest, SavedSizeAndDividerComeBackInTheNextWindow)
{
    WindowHarness h;
    platform::UserSettings::standard().setObject(VLMainController::kFrameName,
                                                 {{"width", 1234}, {"height", 777}});
    platform::UserSettings::standard().setObject(VLMainController::kSplitName, {{"position", 400}});
    h.show();
    int width = 0;
    int height = 0;
    h.controller->window()->get_default_size(width, height);
    EXPECT_EQ(width, 1234);
    EXPECT_EQ(height, 777);
    EXPECT_EQ(h.controller->mainSplitView()->get_position(), 400);

    h.controller->mainSplitView()->set_position(450);
    h.controller->close();
    EXPECT_FALSE(h.controller->window()->get_visible());
    EXPECT_FALSE(h.controller->hasAutoRefreshTimer());
    const auto split =
        platform::UserSettings::standard().objectForKey(VLMainController::kSplitName);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ((*split)["position"], 450);
}

} // namespace
} // namespace vl
