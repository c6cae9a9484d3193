/*
 * Drives the sidebar pane and its controller together, from a button click to the resulting
 * request or mode change. Canned replies stand in for the service, and connectPaneToController has
 * to run before the clicks, since it joins the two halves.
 */
#include "storage/TimelineCache.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLSidebarController.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

TEST(SidebarPaneViewUITest, LookbackAndClearButtonsReachTheTimeline)
{
    Gtk::init_gtkmm_internals();
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    services.transport->onJSON("POST", "/feeds/recap", 200, "<p>Week</p>");
    services.transport->onJSON("GET", "/posts/bookmarks", 200, R"({"items":[]})");
    ASSERT_TRUE(storage::TimelineCache::cacheFadingEntryIDs({5001}));
    auto controller = std::make_shared<VLSidebarController>(services);
    controller->setClient(std::make_shared<VLClient>(services));
    controller->setToken("token");
    std::vector<std::string> pages;
    // The handler keeps a reference to pages, so the vector must outlive any call to it.
    controller->setLookbackHandler([&](const std::string& html) { pages.push_back(html); });
    auto pane = std::make_shared<timeline::SidebarPaneView>();
    auto window = test::presentInWindow(*pane);
    timeline::connectPaneToController(pane, controller);

    controller->setDateFilter(VLSidebarDateFilter::Fading);
    ASSERT_TRUE(pane->recapButton().get_visible());
    // Emitting the signal runs the connected handlers at once, without pointer input.
    g_signal_emit_by_name(pane->recapButton().gobj(), "clicked");
    // The reply comes through the main loop, so the loop has to run until the page arrives.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !pages.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::string>{"<p>Week</p>"}));

    controller->showBookmarks();
    ASSERT_TRUE(pane->bookmarksClearButton().get_visible());
    g_signal_emit_by_name(pane->bookmarksClearButton().gobj(), "clicked");
    // No loop runs in between: the mode must already have changed when the click returns.
    EXPECT_EQ(controller->contentMode(), VLSidebarContentMode::Timeline);

    controller->discard();
    test::closeWindow(window);
    MainLoopRunner::runUntilSettled(2);
}

} // namespace
} // namespace vl
