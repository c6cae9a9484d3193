#include "app/DesktopServices.h"
#include "app/VLAppDelegate.h"
#include "platform/AppInfo.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/MessageAlert.h"
#include "platform/Text.h"
#include "service/Services.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "support/WebViewScript.h"
#include "timeline/SidebarColors.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLSidebarTableView.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "app/RunningProgram.h"
#include "support/XInput.h"

namespace vl {
namespace {

using test::findWidget;
using test::MainLoopRunner;
using Program = test::RunningProgram;

// Text selected in the reader with the mouse, the menu's Shift+Ctrl+H makes a highlight of it,
// as the header bar's button does.
TEST(DesktopServicesUITest, TheHighlightShortcutHighlightsWhatTheMouseSelected)
{
    Program program;
    ASSERT_TRUE(program.waitForWindow());
    Gtk::Window* window = program.window;
    VLSidebarTableView* table = program.table;
    test::XInput input(*window);
    ASSERT_TRUE(input.available());
    // The first sync has filled the list and the window has drawn it.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return program.standIn.requests("GET", "/feeds/v2/unread_entries.json").size() > 0 &&
                   table->rowViewForRow(0) && MainLoopRunner::runUntilSettled();
        },
        30));
    // The window came up without the reader's web view: it is made for the first page.
    EXPECT_EQ(program.pageWidget(), nullptr);
    ASSERT_TRUE(input.click(*table->rowViewForRow(0)));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() == 0; }, 10));
    Gtk::Widget* pageWidget = program.pageWidget();
    ASSERT_NE(pageWidget, nullptr);
    auto* page = WEBKIT_WEB_VIEW(pageWidget->gobj());

    // The first words of the post's own text (not its title), where they stand on the web view.
    const std::string words =
        "(() => { const w = document.createTreeWalker(document.getElementById('vesket-content'),"
        " NodeFilter.SHOW_TEXT);"
        " let t = null; while ((t = w.nextNode()) && t.textContent.trim().length < 20) {}"
        " if (!t) return ''; const r = document.createRange();"
        " const start = t.textContent.indexOf(t.textContent.trim());"
        " r.setStart(t, start); r.setEnd(t, start + 12); const b = r.getBoundingClientRect();"
        " return b.left + ' ' + b.right + ' ' + (b.top + b.height / 2); })()";
    double left = 0;
    double right = 0;
    double middle = 0;
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            auto place =
                webkit_web_view_is_loading(page) ? std::nullopt : test::evaluateScript(page, words);
            return place && sscanf(place->c_str(), "%lf %lf %lf", &left, &right, &middle) == 3;
        },
        30));
    ASSERT_TRUE(input.drag(*pageWidget, left + 1, middle, right - 1, middle));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return test::evaluateScript(page, "String(getSelection().toString().length > 0)") ==
                   "true";
        },
        10))
        << "the drag selected nothing";
    // What the header bar's button follows says the selection can be highlighted.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            auto* actions = dynamic_cast<Gtk::ApplicationWindow*>(window);
            auto action = actions ? actions->lookup_action("highlightSelectedItem") : nullptr;
            return action && action->get_enabled();
        },
        10));

    const auto creates = [&] {
        const auto& log = program.standIn.requests();
        return std::count_if(log.begin(), log.end(), [](const auto& request) {
            return request.method == "POST" && request.route == "/feeds/{entryID}/highlights";
        });
    };
    ASSERT_EQ(creates(), 0);
    ASSERT_TRUE(input.press(XK_h, {XK_Shift_L, XK_Control_L}));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return creates() == 1; }, 10))
        << "the shortcut made no highlight";
}

// A row opened with the mouse keeps the keyboard focus in the timeline once its page has
// loaded, and is drawn with the focused selection, whatever kind of entry it shows; one
// opened while the previous page still loads, after the reader had the focus, or while the
// Lookback is prepared, too.
TEST(DesktopServicesUITest, AClickedRowKeepsTheFocusedSelectionOnceItsPageHasLoaded)
{
    Program program;
    ASSERT_TRUE(program.waitForWindow());
    Gtk::Window* window = program.window;
    VLSidebarTableView* table = program.table;
    test::XInput input(*window);
    ASSERT_TRUE(input.available());
    auto* holder = dynamic_cast<app::MainControllerWindow*>(program.delegate->mainController());
    ASSERT_NE(holder, nullptr);
    VLMainController& main = holder->controller();
    const VLSidebarControllerPtr timeline = main.sidebarController();
    // The first sync has ended, so no reload moves the rows under the clicks.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return program.standIn.requests("GET", "/feeds/v2/unread_entries.json").size() > 0 &&
                   !timeline->isFetching() && main.client()->activeRequestCount() == 0 &&
                   table->rowViewForRow(0) && MainLoopRunner::runUntilSettled();
        },
        60));

    // The first row of each kind in the sample account's list.
    const auto& items = timeline->items();
    auto firstRow = [&](const std::function<bool(const VLEntry&)>& kind) {
        for (size_t row = 0; row < items.size(); ++row) {
            if (items[row] && kind(*items[row])) {
                return static_cast<int64_t>(row);
            }
        }
        return int64_t{-1};
    };
    const auto isPhoto = [](const VLEntry& e) { return e.subscriptionTitle == "Tidewater Photos"; };
    const std::vector<std::pair<const char*, int64_t>> kinds = {
        {"post", firstRow([&](const VLEntry& e) {
             return !e.title.empty() && !e.hasAudioEnclosure() && !isPhoto(e);
         })},
        {"photo post", firstRow(isPhoto)},
        {"post without a title",
         firstRow([&](const VLEntry& e) { return e.title.empty() && !isPhoto(e); })},
    };

    const platform::assets::ThemeColors theme = platform::assets::themeColors(*table);
    auto selectionColor = [&]() -> std::optional<Gdk::RGBA> {
        VLSidebarRowView* view = table->rowViewForRow(table->selectedRow());
        return view ? view->customSelectionBackgroundColor() : std::nullopt;
    };
    const auto focusedColor =
        timeline::resolveColor(timeline::ColorRole::SelectedContentBackground, theme);
    const auto unfocusedColor =
        timeline::resolveColor(timeline::ColorRole::UnemphasizedSelectedContentBackground, theme);
    ASSERT_NE(focusedColor, unfocusedColor);
    auto focusIsInTimeline = [&] {
        GtkWidget* focus = gtk_window_get_focus(window->gobj());
        return window->is_active() && focus &&
               (focus == GTK_WIDGET(table->gobj()) ||
                gtk_widget_is_ancestor(focus, GTK_WIDGET(table->gobj())));
    };
    // Clicks a row where it shows, scrolled into view first.
    auto clickRow = [&](int64_t row) {
        table->scrollRowToVisible(row);
        double top = 0;
        double left = 0;
        VLSidebarRowView* view = nullptr;
        const bool shown = MainLoopRunner::runUntil(
            [&] {
                view = table->rowViewForRow(row);
                return view && view->get_mapped() && view->get_height() > 0 &&
                       view->translate_coordinates(*table, 0, 0, left, top) && top >= 0 &&
                       top + view->get_height() <= table->get_height();
            },
            10);
        return shown && input.click(*view);
    };
    // The page of the clicked row has loaded and whatever it started has run.
    // The reader shows the row's own entry: its title, or for an entry without one the start of
    // its text, whitespace folded as the page shows it.
    auto showsEntry = [&](const VLEntry& entry) {
        const std::string title = platform::trimWhitespaceAndNewlines(entry.title);
        // The text's start, cut where a character begins.
        size_t cut = std::min<size_t>(entry.summary.size(), 24);
        while (cut > 0 && cut < entry.summary.size() &&
               (static_cast<unsigned char>(entry.summary[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        const std::string script =
            title.empty() ? "(() => { const c = document.querySelector('.post-content');"
                            " return String(!!c && c.textContent.replace(/\\s+/g, ' ').includes(" +
                                nlohmann::json(entry.summary.substr(0, cut)).dump() + ")); })()"
                          : "(() => { const t = document.querySelector('.post-title');"
                            " return String(!!t && t.textContent.trim() === " +
                                nlohmann::json(title).dump() + "); })()";
        return program.page() && test::evaluateScript(program.page(), script) == "true";
    };
    auto waitForPage = [&](int64_t row) {
        const VLEntry& entry = *items[static_cast<size_t>(row)];
        return MainLoopRunner::runUntil(
                   [&] {
                       return table->selectedRow() == row && program.page() &&
                              !webkit_web_view_is_loading(program.page()) &&
                              main.client()->activeRequestCount() == 0 && showsEntry(entry);
                   },
                   30) &&
               MainLoopRunner::runUntilSettled();
    };
    auto expectFocusedSelection = [&](const std::string& what) {
        EXPECT_TRUE(focusIsInTimeline()) << what << ": the focus left the timeline";
        EXPECT_TRUE(table->isEmphasized()) << what;
        EXPECT_TRUE(selectionColor() == focusedColor) << what << ": the row looks unfocused";
    };

    for (const auto& [kind, row] : kinds) {
        ASSERT_GE(row, 0) << "the sample account has no " << kind;
        ASSERT_TRUE(clickRow(row)) << kind;
        ASSERT_TRUE(waitForPage(row)) << kind;
        expectFocusedSelection(kind);
    }

    // A click while the reader still loads the page of the row clicked before.
    const int64_t first = kinds[0].second;
    const int64_t second = kinds[1].second;
    ASSERT_TRUE(clickRow(first));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() == first; }, 10));
    ASSERT_TRUE(clickRow(second));
    ASSERT_TRUE(waitForPage(second));
    expectFocusedSelection("a click during a load");

    // Right hands the focus to the reader on purpose, and the row goes unfocused; a click on
    // a row brings both back.
    ASSERT_TRUE(input.press(XK_Right));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return gtk_widget_has_focus(program.pageWidget()->gobj()) &&
                   selectionColor() == unfocusedColor;
        },
        10));
    ASSERT_TRUE(clickRow(first));
    ASSERT_TRUE(waitForPage(first));
    expectFocusedSelection("a click after the reader had the focus");

    // A click while the Lookback is prepared: the clicked entry stays, and the focus with it.
    holder->performCommand("selectFadingView", std::nullopt);
    auto* pane = dynamic_cast<timeline::SidebarPaneView*>(findWidget(*window, [](Gtk::Widget& w) {
        return dynamic_cast<timeline::SidebarPaneView*>(&w) != nullptr;
    }));
    ASSERT_NE(pane, nullptr);
    Gtk::Button& lookback = pane->recapButton();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return lookback.get_mapped() && lookback.get_sensitive() && lookback.get_width() > 0 &&
                   table->rowViewForRow(1) && MainLoopRunner::runUntilSettled();
        },
        10));
    ASSERT_TRUE(input.click(lookback));
    // The button stays off while the Lookback is prepared.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !lookback.get_sensitive(); }, 10));
    const int64_t fading = table->selectedRow() == 0 ? 1 : 0;
    ASSERT_TRUE(clickRow(fading));
    ASSERT_TRUE(waitForPage(fading)) << "the Lookback's page replaced the clicked entry's";
    EXPECT_EQ(
        test::evaluateScript(program.page(), "String(document.querySelector('.recap') === null)"),
        "true");
    expectFocusedSelection("a click while the Lookback is prepared");
    holder->performCommand("selectTodayView", std::nullopt);
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    // Last, so the player it starts goes only with the window.
    const int64_t episode = firstRow([](const VLEntry& e) { return e.hasAudioEnclosure(); });
    ASSERT_GE(episode, 0) << "the sample account has no podcast episode";
    ASSERT_TRUE(clickRow(episode));
    ASSERT_TRUE(waitForPage(episode));
    expectFocusedSelection("podcast episode");
}

// A composer opened with New Post in the running program, typed into and closed without saving
// takes its editor's web view with it, while the program runs on.
TEST(DesktopServicesUITest, AClosedComposerTakesItsEditorWithIt)
{
    Program program;
    ASSERT_TRUE(program.waitForWindow());
    ASSERT_TRUE(test::XInput(*program.window).available());
    const size_t webViewsBefore = Program::webViewsAlive();
    auto composer = program.openComposerByKey();
    ASSERT_TRUE(composer);
    ASSERT_TRUE(Program::typeInto(*composer, "hi", "hi"));
    EXPECT_GT(Program::webViewsAlive(), webViewsBefore);

    // Close Window asks; Don't Save closes.
    Gtk::Window* window = composer->window();
    ASSERT_TRUE(test::XInput(*window).press(XK_w, {XK_Control_L}));
    Gtk::Window* question = Program::waitForSaveQuestion(*composer);
    ASSERT_NE(question, nullptr);
    platform::answerMessageAlert(*question, "discard");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !window->get_visible(); }, 10));
    composer.reset();
    EXPECT_TRUE(
        MainLoopRunner::runUntil([&] { return Program::webViewsAlive() == webViewsBefore; }, 10))
        << "the composer's web view outlived its window";
    EXPECT_EQ(program.quits, 0);
}

// The launch's check of the saved token is refused while a composer opened from the timeline
// holds text: the composer asks, as Sign Out does, and Cancel keeps it, its text and the
// account.
TEST(DesktopServicesUITest, ATokenRefusedAtStartAsksAComposerThatHoldsText)
{
    Program program;
    standin::Override refused;
    refused.status = 401;
    refused.body = R"({"error":"invalid_token","error_description":"The token was revoked."})";
    refused.held = true;
    program.standIn.setOverride("POST", "/account/verify", refused);
    ASSERT_TRUE(program.waitForWindow());
    ASSERT_TRUE(test::XInput(*program.window).available());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return !program.standIn.requests("POST", "/account/verify").empty() &&
                   program.table->rowViewForRow(0);
        },
        30));
    auto composer = program.openComposerByKey();
    ASSERT_TRUE(composer);
    ASSERT_TRUE(Program::typeInto(*composer, "keep", "keep"));

    ASSERT_EQ(program.standIn.releaseHeldAnswers(), 1);
    Gtk::Window* question = Program::waitForSaveQuestion(*composer);
    ASSERT_NE(question, nullptr) << "the composer was not asked";
    EXPECT_TRUE(composer->window()->get_visible());
    EXPECT_EQ(composer->currentMarkdownText(), "keep");
    platform::answerMessageAlert(*question, "cancel");
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] {
            return composer->window()->get_visible() && composer->currentMarkdownText() == "keep";
        },
        2))
        << "Cancel did not keep the composer and its text";
    // The account stays until the user signs out.
    EXPECT_TRUE(program.fakes.tokenStore->token().has_value());

    composer->close();
}

// Show Title Field chosen with the pointer from the composer's own header-bar menu while the
// title field has the keys: the field goes, and the keys typed next reach the editor.
TEST(DesktopServicesUITest, HidingTheTitleFieldFromTheComposersMenuGivesTheKeysToTheEditor)
{
    Program program;
    ASSERT_TRUE(program.waitForWindow());
    ASSERT_TRUE(test::XInput(*program.window).available());
    auto composer = program.openComposerByKey();
    ASSERT_TRUE(composer);
    Gtk::Window& window = *composer->window();
    test::XInput input(window);
    // The application's shortcut shows the field, which takes the keyboard.
    ASSERT_TRUE(input.press(XK_t, {XK_Shift_L, XK_Control_L}));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return composer->isTitleFieldFocused(); }, 10));

    auto* menuButton = dynamic_cast<Gtk::MenuButton*>(test::findWidget(
        window, [](Gtk::Widget& w) { return dynamic_cast<Gtk::MenuButton*>(&w) != nullptr; }));
    ASSERT_NE(menuButton, nullptr);
    ASSERT_TRUE(input.click(*menuButton));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return menuButton->get_popover(); }, 10));
    Gtk::Widget* item = Program::waitForMenuItem(*menuButton->get_popover(), "Show Title Field");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(input.click(*item));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return !program.fakes.settings->boolForKey("ShowTitleField") &&
                   !menuButton->get_popover()->get_mapped();
        },
        10))
        << "the menu's item did not turn the field off";
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return composer->isEditorFocused(); }, 10));
    ASSERT_TRUE(Program::typeInto(*composer, "ok", "ok"))
        << "typed: \"" << composer->currentMarkdownText() << "\", title: \""
        << composer->titleText() << "\"";
    composer->close();
}

// The title field shown with its shortcut and keys typed straight after it, before the program
// has read any of them: the letters and Backspace reach the field. Hidden while it has the keys,
// what is typed next reaches the editor; shown again, Tab takes the keys after it back to the
// editor. Nothing is lost or lands in the other.
TEST(DesktopServicesUITest, KeysTypedAtOnceAfterTheTitleFieldShortcutReachTheFieldItFocuses)
{
    Program program;
    ASSERT_TRUE(program.waitForWindow());
    ASSERT_TRUE(test::XInput(*program.window).available());
    auto composer = program.openComposerByKey();
    ASSERT_TRUE(composer);
    test::XInput input(*composer->window());
    ASSERT_TRUE(Program::typeInto(*composer, "ab", "ab"));

    struct Step
    {
        const char* what;
        const char* typed;
        const char* title;
        const char* text;
    };
    const Step steps[] = {
        {"the field shown", "cdx\bef", "cdef", "ab"},
        {"the field hidden", "gh", "cdef", "abgh"},
        {"the field shown again", "\tij", "cdef", "abghij"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(input.press(XK_t, {XK_Shift_L, XK_Control_L}));
        ASSERT_TRUE(input.type(step.typed));
        EXPECT_TRUE(MainLoopRunner::runUntil(
            [&] {
                return composer->titleText() == step.title &&
                       composer->currentMarkdownText() == step.text;
            },
            10))
            << step.what << ": title \"" << composer->titleText() << "\", editor \""
            << composer->currentMarkdownText() << "\"";
    }
    composer->close();
}

} // namespace
} // namespace vl
