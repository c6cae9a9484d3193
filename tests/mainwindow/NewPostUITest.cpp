#include "mainwindow/MainWindow.h"
#include "mainwindow/VLMainController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/MessageAlert.h"
#include "reader/DetailPane.h"
#include "reader/PageBridge.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "support/WebViewScript.h"
#include "timeline/SidebarPaneView.h"
#include "writing/ComposerWindow.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostController.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "support/XInput.h"

namespace vl {
namespace {

using test::MainLoopRunner;

// Every composer the main window opened whose window shows, found through its window as the
// application finds the key window's.
std::vector<std::shared_ptr<VLNewPostController>> shownComposers(const VLMainController& main)
{
    std::vector<std::shared_ptr<VLNewPostController>> shown;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (auto composer = main.composerForWindow(window); composer && window->get_visible()) {
            shown.push_back(composer);
        }
    }
    return shown;
}

// The composer the main window opened whose window shows.
std::shared_ptr<VLNewPostController> openComposer(const VLMainController& main)
{
    auto shown = shownComposers(main);
    return shown.empty() ? nullptr : shown.front();
}

writing::ComposerWindow& composerWindow(VLNewPostController& composer)
{
    return *dynamic_cast<writing::ComposerWindow*>(composer.ui());
}

// Types into the composer's editor as a user would: the text changes and the page hears of it.
bool typeInto(VLNewPostController& composer, const std::string& text)
{
    test::evaluateScript(composerWindow(composer).editorWebView().webView(),
                         "(() => { const e = document.getElementById('editor'); e.value = " +
                             nlohmann::json(text).dump() +
                             "; e.dispatchEvent(new Event('input')); })()",
                         writing::kEditorScriptWorldName);
    return MainLoopRunner::runUntil(
        [&] { return composer.currentMarkdownText() == text && composer.isDocumentEdited(); }, 20);
}

// The composer's save prompt, once it shows.
Gtk::Window* waitForSavePrompt(VLNewPostController& composer)
{
    Gtk::Window* prompt = nullptr;
    MainLoopRunner::runUntil(
        [&] { return (prompt = composerWindow(composer).saveChangesAlert()) != nullptr; }, 20);
    return prompt;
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
        return dynamic_cast<mainwindow::MainWindow&>(*controller->ui()).splitView();
    }
    Gtk::Widget* timelinePane() const
    {
        return dynamic_cast<mainwindow::MainWindow&>(*controller->ui()).timelinePane();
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

    // A new post's composer, as New Post opens one; answers it once its editor shows.
    std::shared_ptr<VLNewPostController> newComposer()
    {
        const auto before = shownComposers(*controller);
        controller->openNewPostForMarkdownText("");
        std::shared_ptr<VLNewPostController> opened;
        const bool shown = MainLoopRunner::runUntil(
            [&] {
                for (const auto& composer : shownComposers(*controller)) {
                    if (std::find(before.begin(), before.end(), composer) == before.end()) {
                        opened = composer;
                    }
                }
                return opened && opened->isEditorVisible() &&
                       !opened->isApplyingInitialMarkdownText();
            },
            30);
        return shown ? opened : nullptr;
    }

    // The round Quit and Sign Out run; its answers, in order.
    void closeWritingWindows()
    {
        controller->closeWritingWindows([this](bool closed) { roundAnswers.push_back(closed); });
    }

    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    VLClientPtr client;
    std::unique_ptr<VLMainController> controller;
    std::vector<bool> roundAnswers;
};

TEST_F(NewPostUITest, NewPostWithASelectionOpensAComposerHoldingTheQuote)
{
    auto sidebar = controller->sidebarController();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return !sidebar->isFetching() && sidebar->numberOfRows() > 0; }, 20));
    auto* pane = dynamic_cast<timeline::SidebarPaneView*>(timelinePane());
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
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return openComposer(*controller) != nullptr; }));
    composer = openComposer(*controller);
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

// The round Quit and Sign Out run, started while the user's own close asks about a composer's
// text, waits for that answer: Cancel keeps the composer and ends the round, Don't Save and a
// stored draft close it and the round goes on.
TEST_F(NewPostUITest, QuitWaitsForTheSaveQuestionAlreadyShowing)
{
    struct Case
    {
        const char* name;
        const char* answer;
        bool closed;
        size_t drafts;
    };
    const Case cases[] = {
        {"Cancel", "cancel", false, 0},
        {"Don't Save", "discard", true, 0},
        {"Save", "save", true, 1},
    };
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return client->cachedMicropubDestinations().has_value(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roundAnswers.clear();
        standIn.clearRequests();
        auto composer = newComposer();
        ASSERT_TRUE(composer);
        ASSERT_TRUE(typeInto(*composer, std::string("Unsent words for ") + c.name));
        // The window manager's close asks first; the quit comes while the question shows.
        composer->window()->close();
        Gtk::Window* prompt = waitForSavePrompt(*composer);
        ASSERT_NE(prompt, nullptr);
        closeWritingWindows();
        EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return roundAnswers.empty(); }, 0.3));
        platform::answerMessageAlert(*prompt, c.answer);
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return roundAnswers.size() == 1; }, 20));
        EXPECT_EQ(roundAnswers, std::vector<bool>{c.closed});
        EXPECT_EQ(standIn.requests("POST", "/micropub").size(), c.drafts);
        EXPECT_EQ(composer->window()->get_visible(), !c.closed) << "the text stays";
        composer->close();
    }
}

// Quit and Sign Out ask every composer that is open when their round is about to end: one
// opened while another's question showed is asked too, not closed with its text.
TEST_F(NewPostUITest, QuitAsksAComposerOpenedWhileItWaited)
{
    auto first = newComposer();
    ASSERT_TRUE(first);
    ASSERT_TRUE(typeInto(*first, "The first post"));
    closeWritingWindows();
    Gtk::Window* firstPrompt = waitForSavePrompt(*first);
    ASSERT_NE(firstPrompt, nullptr);

    auto second = newComposer();
    ASSERT_TRUE(second);
    ASSERT_TRUE(typeInto(*second, "Written while the first was asked about"));
    platform::answerMessageAlert(*firstPrompt, "discard");
    Gtk::Window* secondPrompt = waitForSavePrompt(*second);
    ASSERT_NE(secondPrompt, nullptr) << "the second composer was never asked";
    EXPECT_TRUE(roundAnswers.empty());
    EXPECT_EQ(second->currentMarkdownText(), "Written while the first was asked about");

    platform::answerMessageAlert(*secondPrompt, "discard");
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return roundAnswers.size() == 1; }, 20));
    EXPECT_EQ(roundAnswers, std::vector<bool>{true});
    EXPECT_TRUE(shownComposers(*controller).empty());
}

// Show Title Field chosen from the composer's own menu while the title field has the keys:
// the field goes, and what is typed next reaches the editor.
TEST_F(NewPostUITest, HidingTheTitleFieldFromTheComposersMenuGivesTheKeysToTheEditor)
{
    auto composer = newComposer();
    ASSERT_TRUE(composer);
    Gtk::Window& window = *composer->window();
    // The application's action, as the program gives it to the key composer.
    auto appActions = Gio::SimpleActionGroup::create();
    appActions->add_action("toggleTitleField", [&] { composer->toggleTitleField(); });
    window.insert_action_group("app", appActions);
    test::XInput input(window);
    ASSERT_TRUE(input.available());
    ASSERT_TRUE(input.activate());
    composer->toggleTitleField();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return composer->isTitleFieldFocused(); }, 10));

    auto* menuButton = dynamic_cast<Gtk::MenuButton*>(test::findWidget(
        window, [](Gtk::Widget& w) { return dynamic_cast<Gtk::MenuButton*>(&w) != nullptr; }));
    ASSERT_NE(menuButton, nullptr);
    ASSERT_TRUE(input.click(*menuButton));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return menuButton->get_popover() && menuButton->get_popover()->get_mapped(); }, 10));
    // Its Show Title Field item, clicked as the popover's own button takes a click.
    Gtk::Widget* item = test::findWidget(*menuButton->get_popover(), [](Gtk::Widget& widget) {
        auto* label = dynamic_cast<Gtk::Label*>(&widget);
        return label && label->get_text() == "Show Title Field";
    });
    while (item && std::string(G_OBJECT_TYPE_NAME(item->gobj())) != "GtkModelButton") {
        item = item->get_parent();
    }
    ASSERT_NE(item, nullptr);
    g_signal_emit_by_name(item->gobj(), "clicked");
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return !services.settings->boolForKey("ShowTitleField") &&
                   !menuButton->get_popover()->get_mapped();
        },
        10));
    // Once the field has slid away the editor has the keys, not the menu's button.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return composer->isEditorFocused(); }, 10));
    for (KeySym key : {XK_o, XK_k}) {
        ASSERT_TRUE(input.press(key));
    }
    EXPECT_TRUE(
        MainLoopRunner::runUntil([&] { return composer->currentMarkdownText() == "ok"; }, 10))
        << "typed: \"" << composer->currentMarkdownText() << "\", title: \""
        << composer->titleText() << "\"";
    composer->close();
}

} // namespace
} // namespace vl
