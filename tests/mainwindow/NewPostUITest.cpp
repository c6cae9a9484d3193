#include "mainwindow/MainWindow.h"
#include "mainwindow/VLMainController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "reader/DetailPane.h"
#include "reader/PageBridge.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "support/WebViewScript.h"
#include "timeline/SidebarPaneView.h"
#include "writing/VLNewPostController.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vl {
namespace {

using test::MainLoopRunner;

// The composer the main window opened, found through its window as the application finds it.
std::shared_ptr<VLNewPostController> openComposer()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->get_visible()) {
            if (auto composer = VLNewPostController::controllerForWindow(window)) {
                return composer;
            }
        }
    }
    return nullptr;
}

// The program's main window with its own panes and composer, on a client of the stand-in.
class NewPostUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Gtk::init_gtkmm_internals();
        ASSERT_TRUE(standIn.start().ok());
        client =
            std::make_shared<VLClient>(platform::makeSoupTransport(services.mainQueue),
                                       standIn.baseURL(), services.mainQueue, services.mainQueue);
        controller = std::make_unique<VLMainController>(services, client, standIn.demoToken());
        controller->showWindow();
        ASSERT_TRUE(test::waitUntilMapped(*controller->window()));
    }

    void TearDown() override
    {
        if (controller) {
            controller->close();
            controller.reset();
        }
        MainLoopRunner::runUntilSettled(2);
    }

    Gtk::Paned& splitView() const
    {
        return dynamic_cast<mainwindow::MainWindow&>(*controller->view()).splitView();
    }

    WebKitWebView* readerPage() const
    {
        auto* pane = dynamic_cast<reader::DetailPane*>(splitView().get_end_child());
        return pane ? pane->webView().webView() : nullptr;
    }

    std::optional<std::string> evaluate(WebKitWebView* page, const std::string& script)
    {
        return test::evaluateScript(page, script);
    }

    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    VLClientPtr client;
    std::unique_ptr<VLMainController> controller;
};

TEST_F(NewPostUITest, NewPostWithASelectionOpensAComposerHoldingTheQuote)
{
    auto sidebar = controller->sidebarController();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return !sidebar->isFetching() && sidebar->numberOfRows() > 0; }, 20));
    auto* pane = dynamic_cast<timeline::SidebarPaneView*>(splitView().get_start_child());
    ASSERT_TRUE(pane);
    pane->tableView()->selectRow(0);
    const VLEntryPtr entry = sidebar->selectedItem();
    ASSERT_TRUE(entry);
    ASSERT_FALSE(entry->title.empty());
    WebKitWebView* page = readerPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return evaluate(page, "String(document.readyState === 'complete' && "
                                  "!!document.querySelector('.post-title'))") == "true" &&
                   test::evaluateScript(page, "String(!!window.vesketDetail)",
                                        reader::kScriptWorldName) == "true";
        },
        // The reader's first page starts its web process, which takes a busy machine a while.
        90));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    // The destinations the first sync fetched are in; from here every request is the composer's.
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return client->cachedMicropubDestinations().has_value(); }));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    standIn.clearRequests();

    const std::string expected = "[" + entry->title + "](" + entry->url + "):\n\n> " + entry->title;
    std::shared_ptr<VLNewPostController> composer;
    evaluate(page, "(() => { const r = document.createRange();"
                   " r.selectNodeContents(document.querySelector('.post-title'));"
                   " const s = getSelection(); s.removeAllRanges(); s.addRange(r); })()");
    // The header bar's New Post, as its button sends it.
    controller->window()->activate_action("win.newPostFromToolbar");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return openComposer() != nullptr; }));
    composer = openComposer();
    EXPECT_EQ(composer->markdownText(), expected);
    EXPECT_FALSE(composer->isEditingExistingPost());
    EXPECT_EQ(composer->token(), standIn.demoToken());
    // The editor page shows the quote once loaded, and reports it back.
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return composer->isEditorVisible() && !composer->isApplyingInitialMarkdownText() &&
                   composer->currentMarkdownText() == expected;
        },
        30));

    // One second after it opened, the destinations are asked for again.
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] { return !standIn.requests("GET", "/micropub").empty(); }, 10));

    // Closing the composer takes it off the main window's list, which held the last of it.
    std::weak_ptr<VLNewPostController> closed = composer;
    composer->close();
    composer.reset();
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return closed.expired(); }));
}

} // namespace
} // namespace vl
