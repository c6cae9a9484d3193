#include "platform/AppInfo.h"
#include "platform/Files.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/PrintSetup.h"
#include "platform/UserSettings.h"
#include "platform/Workspace.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/ScopedConnection.h"
#include "platform/glib/SignalConnection.h"
#include "platform/glib/Timers.h"
#include "platform/glib/UniquePtr.h"
#include "reader/DetailPage.h"
#include "reader/DetailPane.h"
#include "reader/PageBridge.h"
#include "reader/PhotoZoomWindow.h"
#include "reader/VLDetailController.h"
#include "reader/VLPhotoZoomController.h"
#include "standin/StandIn.h"
#include "support/FakeWorkspace.h"
#include "support/LoadGenerator.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestWindow.h"
#include "support/WebViewScript.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// GLib leaves its first quark table behind on purpose once a process passes 2048 quarks (the
// print dialog's libraries take it there), so lock-free readers never see it freed. The table
// is made while GLib loads; only the full unwinder sees that far.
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

// The photo window's own widget, none before it is first shown.
Gtk::Window* photoWindowOf(const VLPhotoZoomController& photo)
{
    auto* view = dynamic_cast<reader::PhotoZoomWindow*>(photo.ui());
    return view ? &view->window() : nullptr;
}

using test::MainLoopRunner;

// A reader in a shown window, with the desktop replaced by a recorder.
class VLDetailControllerUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        Gtk::init_gtkmm_internals();
        controller = std::make_shared<VLDetailController>(workspace, platform::makeGLibMainQueue(),
                                                          printSetup);
        controller->setSelectionChangedHandler(
            [this](bool hasSelection) { selectionChanges.push_back(hasSelection); });
        controller->setHighlightsProvider([this](int64_t entryID) {
            std::vector<VLHighlight> answer;
            for (const auto& highlight : storedHighlights) {
                if (highlight.entryID == entryID) {
                    answer.push_back(highlight);
                }
            }
            return answer;
        });
        window = test::presentInWindow(controller->view(), 700, 500);
        pane = dynamic_cast<reader::DetailPane*>(&controller->view());
        ASSERT_NE(pane, nullptr);
        webView = pane->webView().webView();
    }

    void TearDown() override
    {
        controller.reset();
        window.reset();
        MainLoopRunner::runUntilSettled();
    }

    // Evaluates in the page's own world (none) or a named one; the value as text.
    std::optional<std::string> evaluate(const std::string& script, const char* world = nullptr)
    {
        return test::evaluateScript(webView, script, world);
    }

    // Shows the entry and waits until its page stands and the reader has handled what the
    // page reported while it loaded.
    void showAndWait(const VLEntryPtr& entry)
    {
        controller->showSidebarItem(entry);
        waitForPage();
    }

    void waitForPage()
    {
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                return evaluate("String(document.readyState === 'complete' && "
                                "!!document.getElementById('marker'))") == "true";
            },
            // A first load starts the web process, which takes a busy machine a while.
            90));
        ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    }

    // Counts the ends of the web view's process while the connection lives.
    glib::SignalConnection countProcessEnds(int& count)
    {
        return glib::SignalConnection::connect(
            webView, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                ++*static_cast<int*>(data);
            }),
            &count);
    }

    std::optional<VLSelectionPayload> requestPayload()
    {
        bool done = false;
        std::optional<VLSelectionPayload> received;
        controller->requestSelectionHighlightPayloadWithCompletion(
            [&](std::optional<VLSelectionPayload> payload) {
                received = std::move(payload);
                done = true;
            });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }, 20));
        return received;
    }

    // Selects as a user would, in the page's own world.
    void select(const std::string& rangeScript)
    {
        evaluate("(() => { const r = document.createRange(); " + rangeScript +
                 " const s = getSelection(); s.removeAllRanges(); s.addRange(r); })()");
    }

    // Selects and asks for the payload while the selection stands.
    std::optional<VLSelectionPayload> selectAndRequestPayload(const std::string& rangeScript)
    {
        auto stands = [&] { return evaluate("String(!getSelection().isCollapsed)") == "true"; };
        select(rangeScript);
        if (!stands()) {
            ADD_FAILURE() << "the selection did not stand: " << rangeScript;
            return std::nullopt;
        }
        auto payload = requestPayload();
        EXPECT_TRUE(stands()) << "asking for the payload collapsed the selection: " << rangeScript;
        return payload;
    }

    // Selects and waits for the reader to report the selection.
    bool selectUntilReported(const std::string& rangeScript)
    {
        select(rangeScript);
        return MainLoopRunner::runUntil([&] { return controller->hasSelection(); }, 10);
    }

    static VLEntryPtr entry(int64_t entryID, std::string html)
    {
        auto item = std::make_shared<VLEntry>();
        item->entryID = entryID;
        item->title = "A <b>title</b>";
        item->author = "Ana";
        item->subscriptionTitle = "Site";
        item->feedHost = "reader-test.invalid";
        item->text = std::move(html);
        return item;
    }

    test::ScopedXdgHome xdg;
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<platform::PrintSetup> printSetup = std::make_shared<platform::PrintSetup>();
    std::shared_ptr<VLDetailController> controller;
    std::unique_ptr<Gtk::Window> window;
    reader::DetailPane* pane = nullptr;
    WebKitWebView* webView = nullptr;
    std::vector<bool> selectionChanges;
    std::vector<VLHighlight> storedHighlights;
};

constexpr const char* kArticle = "<p id=\"first\">Hello <b id=\"bold\">brave</b> new world</p>"
                                 "<script>var uncounted = 'script text is left out';</script>"
                                 "<p id=\"second\">Second line</p><span id=\"marker\"></span>";

TEST_F(VLDetailControllerUITest, HandsBackTheSelectionInThePagesOwnCounting)
{
    VLHighlight stored;
    stored.entryID = 11;
    stored.localID = "hl-1";
    stored.selectionStart = 6;
    stored.selectionEnd = 15;
    storedHighlights = {stored};
    showAndWait(entry(11, kArticle));
    EXPECT_EQ(evaluate("document.querySelector('.post-title').textContent"), "A <b>title</b>");
    EXPECT_EQ(evaluate("document.baseURI"), "https://reader-test.invalid/");

    // The stored highlight is drawn over exactly "brave new", split at the element edge.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        return evaluate("Array.from(document.querySelectorAll('mark.vesket-highlight'))"
                        ".map(m => m.textContent).join('|')") == "brave| new";
    }));

    // Selected over the marks' own text nodes, which splitting made.
    auto payload = selectAndRequestPayload(
        "const marks = document.querySelectorAll('mark.vesket-highlight'); "
        "r.setStart(marks[0].firstChild, 0); r.setEnd(marks[1].firstChild, 4);");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->hasSelection(); }));
    ASSERT_FALSE(selectionChanges.empty());
    EXPECT_TRUE(selectionChanges.front());
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->selectionText(), "brave new");
    EXPECT_EQ(payload->startOffset(), 6) << "the same place the stored highlight was drawn";
    EXPECT_EQ(payload->endOffset(), 15);

    struct Case
    {
        const char* range;
        const char* text;
        int64_t start;
        int64_t end;
    };
    const std::vector<Case> cases = {
        // Element boundaries count what lies before them; the marks split nothing.
        {"r.selectNodeContents(document.getElementById('first'));", "Hello brave new world", 0, 21},
        // The script's text is not counted: the second paragraph starts at 21.
        {"const t = document.getElementById('second').firstChild; r.setStart(t, 0); "
         "r.setEnd(t, 5);",
         "Secon", 21, 26},
        // Outside the content (the title): the text, but nothing to highlight.
        {"r.selectNodeContents(document.querySelector('.post-title'));", "A <b>title</b>", 0, 0},
    };
    for (const auto& c : cases) {
        auto answer = selectAndRequestPayload(c.range);
        ASSERT_TRUE(answer.has_value()) << c.range;
        EXPECT_EQ(answer->selectionText(), c.text) << c.range;
        EXPECT_EQ(answer->startOffset(), c.start) << c.range;
        EXPECT_EQ(answer->endOffset(), c.end) << c.range;
    }

    controller->clearSelection();
    EXPECT_FALSE(controller->hasSelection());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return evaluate("String(getSelection().isCollapsed)") == "true"; }));
    EXPECT_FALSE(requestPayload().has_value());
}

// What the context menu holds after the reader's preparation: the reader's items by their
// actions' names, the page's own as "page", separators as "-".
std::vector<std::string> contextMenuAfterOpening(WebKitWebView* view, WebKitContextMenu* menu)
{
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "context-menu", menu, nullptr, &handled);
    EXPECT_FALSE(handled) << "the menu still pops up";
    std::vector<std::string> names;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        GAction* action = webkit_context_menu_item_get_gaction(item);
        if (webkit_context_menu_item_is_separator(item)) {
            names.emplace_back("-");
        } else if (webkit_context_menu_item_get_stock_action(item) !=
                       WEBKIT_CONTEXT_MENU_ACTION_CUSTOM ||
                   !action) {
            names.emplace_back("page");
        } else {
            names.emplace_back(g_action_get_name(action));
        }
    }
    return names;
}

glib::ObjectPtr<WebKitContextMenu> pageMenu()
{
    auto menu = glib::adopt(webkit_context_menu_new());
    webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_from_stock_action(
                                               WEBKIT_CONTEXT_MENU_ACTION_COPY));
    return menu;
}

TEST_F(VLDetailControllerUITest, ContextMenuOffersHighlightOnceAboveThePagesItems)
{
    // The window's command, as the main window installs it.
    int highlightCommands = 0;
    auto commands = Gio::SimpleActionGroup::create();
    commands->add_action("highlightSelectedItem", [&] { ++highlightCommands; });
    window->insert_action_group("win", commands);
    const std::string word = "const t = document.getElementById('second').firstChild; "
                             "r.setStart(t, 0); r.setEnd(t, 6);";

    auto post = entry(13, kArticle);
    auto bookmark = entry(14, kArticle);
    bookmark->isBookmarkEntry = true;
    const struct
    {
        const char* name;
        VLEntryPtr item;
        bool selected;
        std::vector<std::string> menu;
    } cases[] = {
        {"no selection", post, false, {"page"}},
        {"a selection on a post", post, true, {"reader-highlight", "-", "page"}},
        {"a selection on a bookmark", bookmark, true, {"page"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showAndWait(c.item);
        if (c.selected) {
            ASSERT_TRUE(selectUntilReported(word));
        }
        auto menu = pageMenu();
        EXPECT_EQ(contextMenuAfterOpening(webView, menu.get()), c.menu);
        // A menu handed back for a second opening gets the reader's items once.
        EXPECT_EQ(contextMenuAfterOpening(webView, menu.get()), c.menu);
    }

    // Highlight runs the window's command, found up the widget tree.
    auto menu = pageMenu();
    showAndWait(post);
    ASSERT_TRUE(selectUntilReported(word));
    contextMenuAfterOpening(webView, menu.get());
    GAction* highlight = webkit_context_menu_item_get_gaction(
        WEBKIT_CONTEXT_MENU_ITEM(webkit_context_menu_get_items(menu.get())->data));
    ASSERT_NE(highlight, nullptr);
    g_action_activate(highlight, nullptr);
    EXPECT_EQ(highlightCommands, 1);
}

TEST_F(VLDetailControllerUITest, ScriptsOfTheEntryCannotReachTheBridge)
{
    showAndWait(entry(12, R"HTML(
        <p id="p">Plain text</p>
        <script>
          window.results = [];
          for (const name of ["selectionChanged", "scrollChanged", "imageClicked"]) {
            try {
              window.webkit.messageHandlers[name].postMessage(true);
              window.results.push("posted " + name);
            } catch (error) {
              window.results.push("no " + name);
            }
          }
          window.results.push(typeof window.vesketDetail);
          window.vesketDetail = {
            getSelectionPayload() {
              return { selection_text: "forged", start_offset: 1, end_offset: 2 };
            }
          };
          document.dispatchEvent(new Event("selectionchange"));
          window.dispatchEvent(new Event("scroll"));
        </script>
        <span id="marker"></span>)HTML"));

    EXPECT_EQ(evaluate("window.results.join(',')"),
              "no selectionChanged,no scrollChanged,no imageClicked,undefined");
    EXPECT_TRUE(selectionChanges.empty());
    EXPECT_FALSE(controller->hasSelection());
    EXPECT_FALSE(pane->isTopBarTargetVisible());
    // The reader calls its own runtime, not the page's look-alike.
    EXPECT_FALSE(requestPayload().has_value());
    EXPECT_EQ(evaluate("typeof window.vesketDetail.getSelectionPayload", reader::kScriptWorldName),
              "function");

    auto payload = selectAndRequestPayload("r.selectNodeContents(document.getElementById('p'));");
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->selectionText(), "Plain text");
}

TEST_F(VLDetailControllerUITest, ThePageCannotNavigateTheReaderAwayOrOpenWindows)
{
    showAndWait(entry(13, R"HTML(
        <p id="fn">Footnote</p><span id="marker"></span>
        <script>
          location.hash = "fn";
          setTimeout(() => { location.href = "https://elsewhere.invalid/page"; }, 50);
          setTimeout(() => { window.open("https://popup.invalid/"); }, 60);
          setTimeout(() => { document.querySelector("#go").click(); }, 70);
          setTimeout(() => { window.done = true; }, 200);
        </script>
        <a id="go" href="https://clicked-by-script.invalid/">go</a>)HTML"));
    EXPECT_TRUE(
        MainLoopRunner::runUntil([&] { return evaluate("String(window.done)") == "true"; }, 10));
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return workspace->openedURLs.empty(); }, 0.3));

    EXPECT_EQ(evaluate("location.hash"), "#fn")
        << "a fragment scrolls the page; nothing else replaces it";
    EXPECT_EQ(evaluate("location.href"), std::string(reader::kPlaceholderBaseURL) + "#fn");
    EXPECT_EQ(evaluate("String(!!document.getElementById('marker'))"), "true");
    EXPECT_TRUE(workspace->openedURLs.empty()) << "no user asked for any of these";
    EXPECT_EQ(controller->displayedEntryID(), 13);
}

TEST_F(VLDetailControllerUITest, TopBarFadesInOnceThePageIsScrolledAndCoversNoText)
{
    showAndWait(entry(14, "<div style=\"height: 4000px\">Tall</div><span id=\"marker\"></span>"));
    EXPECT_FALSE(pane->isTopBarTargetVisible());

    evaluate("window.scrollTo(0, 600)");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return pane->isTopBarTargetVisible(); }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return pane->isTopBarShown(); }, 5));

    // The header bar above is the window's title area: the bar lies above the page, not on it.
    graphene_rect_t bar;
    graphene_rect_t page;
    ASSERT_TRUE(gtk_widget_compute_bounds(pane->topBar().gobj(), GTK_WIDGET(pane->gobj()), &bar));
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(webView), GTK_WIDGET(pane->gobj()), &page));
    EXPECT_GT(bar.size.height, 0);
    EXPECT_GE(page.origin.y, bar.origin.y + bar.size.height) << "the bar covers the text";

    // Back at the top and down again quickly: the last word wins.
    evaluate("window.scrollTo(0, 0)");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !pane->isTopBarTargetVisible(); }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !pane->isTopBarShown(); }, 5));
    graphene_rect_t pageAfter;
    ASSERT_TRUE(
        gtk_widget_compute_bounds(GTK_WIDGET(webView), GTK_WIDGET(pane->gobj()), &pageAfter));
    EXPECT_EQ(pageAfter.origin.y, page.origin.y) << "showing the bar must not move the page";
}

// The reader's print dialog while one is shown; none otherwise.
GtkWindow* shownPrintDialog()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto shown = glib::adopt(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
        if (GTK_IS_PRINT_UNIX_DIALOG(shown.get())) {
            return shown.get();
        }
    }
    return nullptr;
}

TEST_F(VLDetailControllerUITest, PrintShowsTheDialogModalForTheWindowUntilItIsDismissed)
{
    showAndWait(entry(15, "<p>Print me</p><span id=\"marker\"></span>"));

    // Each way a user dismisses the dialog; the test program makes criticals fatal, so a
    // dialog destroyed twice ends it.
    const std::vector<std::pair<const char*, std::function<void(GtkWindow*)>>> dismissals = {
        {"Cancel",
         [](GtkWindow* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }},
        {"Escape", [](GtkWindow* dialog) { g_signal_emit_by_name(dialog, "close"); }},
        {"close button", [](GtkWindow* dialog) { gtk_window_close(dialog); }},
    };
    for (const auto& [name, dismiss] : dismissals) {
        SCOPED_TRACE(name);
        bool sawDialog = false;
        bool transientForWindow = false;
        bool modal = false;
        platform::TimerHandle answer = glib::timeout(100, [&] {
            GtkWindow* dialog = shownPrintDialog();
            if (!dialog) {
                return true;
            }
            sawDialog = true;
            transientForWindow = gtk_window_get_transient_for(dialog) == window->gobj();
            modal = gtk_window_get_modal(dialog);
            dismiss(dialog);
            return false;
        });
        controller->printCurrentContentForWindow(window.get());
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return sawDialog && !shownPrintDialog(); }));
        EXPECT_TRUE(transientForWindow);
        EXPECT_TRUE(modal);
        ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    }
    EXPECT_EQ(controller->displayedEntryID(), 15);
}

TEST_F(VLDetailControllerUITest, PrintAnsweredWithPrintPrintsThePage)
{
    showAndWait(entry(14, "<p>Print me</p><span id=\"marker\"></span>"));
    const std::string output = (xdg.root() / "printed.pdf").string();
    glib::CharPtr outputURI(g_filename_to_uri(output.c_str(), nullptr, nullptr));

    // The file printer, the one every desktop has, chosen as a user would.
    bool answered = false;
    platform::TimerHandle answer = glib::timeout(100, [&] {
        GtkWindow* dialog = shownPrintDialog();
        if (!dialog) {
            return true;
        }
        auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(printDialog);
        if (!printer || !gtk_printer_is_virtual(printer)) {
            auto settings = glib::adopt(gtk_print_settings_new());
            gtk_print_settings_set_printer(settings.get(), "Print to File");
            gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, outputURI.get());
            gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            gtk_print_unix_dialog_set_settings(printDialog, settings.get());
            return true;
        }
        answered = true;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return false;
    });
    controller->printCurrentContentForWindow(window.get());
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return answered && !shownPrintDialog(); }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        glib::CharPtr text;
        gsize length = 0;
        if (!g_file_get_contents(output.c_str(), glib::out(text), &length, nullptr)) {
            return false;
        }
        return std::string_view(text.get(), length).find("%%EOF") != std::string_view::npos;
    }));
    EXPECT_EQ(controller->displayedEntryID(), 14);
    // The next print of the run, in any window, starts from the choices of this one.
    auto remembered = printSetup->settingsCopy();
    EXPECT_STREQ(gtk_print_settings_get(remembered.get(), GTK_PRINT_SETTINGS_OUTPUT_URI),
                 outputURI.get());
}

TEST_F(VLDetailControllerUITest, PageScriptsCannotOpenDialogsOrPrint)
{
    // The marker comes after the dialogs: a dialog shown would hold the page there.
    showAndWait(entry(16, R"HTML(
        <script>
          window.results = [];
          window.results.push(String(alert("alert")));
          window.results.push(String(confirm("confirm")));
          window.results.push(String(prompt("prompt", "preset")));
          window.print();
          window.results.push("printed");
          window.onbeforeunload = (event) => { event.preventDefault(); return "stay"; };
        </script>
        <span id="marker"></span>)HTML"));

    EXPECT_EQ(evaluate("window.results.join(',')"), "undefined,false,null,printed");
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto shown = glib::adopt(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
        EXPECT_EQ(shown.get(), window->gobj()) << "a window the page opened";
    }

    // The page's wish to stay does not hold the reader's next page back.
    showAndWait(entry(17, "<p>Next</p><span id=\"marker\"></span>"));
    EXPECT_EQ(controller->displayedEntryID(), 17);
}

// A page on the loopback stand-in, so the test sees which of its requests leave.
class VLDetailControllerNavigationUITest : public VLDetailControllerUITest
{
protected:
    void SetUp() override
    {
        VLDetailControllerUITest::SetUp();
        // The frames come from the stand-in, another origin than the reader's pages; the
        // test reaches into them as a user's clicks would.
        webkit_settings_set_disable_web_security(webkit_web_view_get_settings(webView), TRUE);
        ASSERT_TRUE(standIn.start().ok());
        standin::Override page;
        page.status = 200;
        page.contentType = "text/html";
        page.body = "<p>frame</p><a id=\"inner\" href=\"/frame-next\">next</a>";
        standIn.setOverride("GET", "/frame", page);
        page.body = "<p id=\"moved\">moved on</p>";
        standIn.setOverride("GET", "/frame-next", page);
    }

    bool arrived(const std::string& method, const std::string& path) const
    {
        return !standIn.requests(method, path).empty();
    }

    // Loads the page as the reader's own load, with the stand-in as its site.
    void loadAndWait(const std::string& html)
    {
        pane->loadHTML(html + "<span id=\"marker\"></span>", standIn.url("/"));
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                return evaluate("String(document.readyState === 'complete' && "
                                "!!document.getElementById('marker'))") == "true";
            },
            // A first load starts the web process, which takes a busy machine a while.
            90));
    }

    standin::StandIn standIn;
};

// A reader whose guard against pages that leave cannot be made: where its store should be,
// the caches hold a file (as a read-only or full cache folder would refuse it).
class VLDetailControllerUnguardedUITest : public VLDetailControllerNavigationUITest
{
protected:
    void SetUp() override
    {
        const std::filesystem::path cache =
            std::filesystem::path(g_get_user_cache_dir()) / platform::appID();
        std::filesystem::create_directories(cache);
        blocker = cache / "ReaderContentFilters";
        std::filesystem::remove_all(blocker);
        ASSERT_TRUE(platform::writeFileAtomically(blocker, "not a folder"));
        VLDetailControllerNavigationUITest::SetUp();
    }
    void TearDown() override
    {
        VLDetailControllerNavigationUITest::TearDown();
        std::filesystem::remove(blocker);
    }

    std::filesystem::path blocker;
};

TEST_F(VLDetailControllerUnguardedUITest, ShowsPagesWithoutTheirScriptsAndSaysWhy)
{
    loadAndWait(R"HTML(
        <p>Text</p>
        <script>window.ran = true; location.replace("/script");</script>
        <img src="/missing.png" onerror="location.replace('/attribute')">)HTML");
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] { return !arrived("GET", "/script") && !arrived("GET", "/attribute"); }, 1.0))
        << "the page's script took the reader elsewhere";
    EXPECT_EQ(evaluate("String(window.ran)"), "undefined");
    EXPECT_EQ(evaluate("location.href"), reader::documentURLForBase(standIn.url("/")));
    const std::optional<std::string> notice =
        evaluate("getComputedStyle(document.body, '::before').content");
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("Scripts in entries are off"), std::string::npos) << *notice;
}

TEST_F(VLDetailControllerNavigationUITest, ImageClickOpensAPhotoWindowWithTheStandInsPhoto)
{
    auto mainQueue = platform::makeGLibMainQueue();
    // The windows the reader made, watched without keeping them.
    auto made = std::make_shared<std::vector<std::weak_ptr<reader::PhotoZoomUi>>>();
    controller->setPhotoWindowFactory([made, makeWindow = makePhotoWindowFactory(
                                                 {platform::makeSoupTransport(mainQueue), workspace,
                                                  mainQueue, nullptr, nullptr, nullptr})] {
        auto photoWindow = makeWindow();
        made->push_back(photoWindow);
        return photoWindow;
    });
    loadAndWait("<a href=\"https://blog.example/2026/post\"><img id=\"photo\" "
                "src=\"/images/photos/2.png\"></a>");

    // The page's click observer reports a user's click like this, from the reader's world.
    const std::string click =
        "(() => { const image = document.getElementById('photo'); "
        "window.webkit.messageHandlers.imageClicked.postMessage({image_url: image.src, "
        "image_src: image.getAttribute('src'), anchor_href: image.closest('a').href}); })()";
    evaluate(click, reader::kScriptWorldName);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return made->size() == 1; }));
    auto photo = std::dynamic_pointer_cast<VLPhotoZoomController>(made->front().lock());
    ASSERT_NE(photo, nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return photo->hasImage(); }));
    EXPECT_EQ(photo->imageURL(), standIn.url("/images/photos/2.png"));
    EXPECT_EQ(photo->relatedLinkText(), "blog.example/2026/post");
    EXPECT_TRUE(photoWindowOf(*photo)->get_visible());

    // The same image again: the same window, no second download (the page loaded it once too).
    const size_t downloads = standIn.requests("GET", "/images/photos/2.png").size();
    evaluate(click, reader::kScriptWorldName);
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    EXPECT_EQ(made->size(), 1u);
    EXPECT_EQ(standIn.requests("GET", "/images/photos/2.png").size(), downloads);

    // Closing the window lets it go: the reader held the last of it.
    std::weak_ptr<VLPhotoZoomController> closed = photo;
    photo->close();
    photo.reset();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closed.expired(); }));
}

TEST_F(VLDetailControllerUITest, HoveredLinkShowsInABubbleThatTakesNoClicks)
{
    showAndWait(entry(50, "<p><a id=\"link\" href=\"https://blog.example/a/very/long/path\">"
                          "link</a></p><span id=\"marker\"></span>"));
    auto& bubble = pane->linkBubble();
    EXPECT_FALSE(bubble.get_visible());
    evaluate("window.webkit.messageHandlers.linkHover.postMessage("
             "document.getElementById('link').href)",
             reader::kScriptWorldName);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return bubble.get_visible(); }));
    EXPECT_EQ(bubble.linkText(), "https://blog.example/a/very/long/path");
    EXPECT_FALSE(bubble.get_can_target());
    EXPECT_EQ(bubble.label().get_ellipsize(), Pango::EllipsizeMode::MIDDLE);

    evaluate("window.webkit.messageHandlers.linkHover.postMessage('')", reader::kScriptWorldName);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !bubble.get_visible(); }));
}

TEST_F(VLDetailControllerNavigationUITest, OnlyTheReadersOwnLoadsChangeThePage)
{
    // Once the user scrolls, the page's script tries every way out of the reader.
    loadAndWait(R"HTML(
        <div style="height: 4000px">Tall</div>
        <iframe src="/frame"></iframe>
        <form id="form" method="post" action="/form"><input name="a" value="1"></form>
        <script>
          addEventListener("scroll", () => {
            if (window.tried) return;
            window.tried = true;
            document.getElementById("form").submit();
            setTimeout(() => { location.href = "/script"; }, 400);
            setTimeout(() => { location.href = "about:blank"; }, 800);
            setTimeout(() => { window.done = true; }, 1200);
          });
        </script>)HTML");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return arrived("GET", "/frame"); }))
        << "embedded frames load";

    evaluate("window.scrollTo(0, 600)");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return pane->isTopBarTargetVisible(); }));
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return evaluate("String(window.done)") == "true"; }));
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] { return !arrived("POST", "/form") && !arrived("GET", "/script"); }, 0.3))
        << "the form's or the script's request left";
    EXPECT_EQ(evaluate("location.href"), reader::documentURLForBase(standIn.url("/")));
    EXPECT_EQ(evaluate("document.baseURI"), standIn.url("/"));
    EXPECT_EQ(evaluate("String(!!document.getElementById('marker'))"), "true");
    EXPECT_TRUE(pane->isTopBarTargetVisible())
        << "a refused navigation is no finished page of the reader's";
    EXPECT_TRUE(workspace->openedURLs.empty());
}

TEST_F(VLDetailControllerNavigationUITest, LinkClicksInEmbeddedFramesStayInTheirFrame)
{
    loadAndWait(R"HTML(<a id="outer" href="/outer">outer</a><iframe src="/frame"></iframe>)HTML");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        return evaluate("String(!!document.querySelector('iframe').contentDocument"
                        ".getElementById('inner'))") == "true";
    }));

    // Run from the API, these clicks count as the user's.
    evaluate("document.querySelector('iframe').contentDocument.getElementById('inner').click()");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return arrived("GET", "/frame-next"); }))
        << "the frame's link did not load in the frame; opened: "
        << (workspace->openedURLs.empty() ? "" : workspace->openedURLs.front());
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        return evaluate("String(!!document.querySelector('iframe').contentDocument"
                        ".getElementById('moved'))") == "true";
    }));
    EXPECT_TRUE(workspace->openedURLs.empty());

    evaluate("document.getElementById('outer').click()");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !workspace->openedURLs.empty(); }));
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{standIn.url("/outer")});
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return !arrived("GET", "/outer"); }, 0.3));
    EXPECT_EQ(evaluate("location.href"), reader::documentURLForBase(standIn.url("/")));
}

TEST_F(VLDetailControllerUITest, AFrozenPageMakesWayForTheSelectedEntry)
{
    auto frozen = entry(18, "<p id=\"frozen\">Frozen</p><script>for (;;) {}</script>");
    // Once the load is committed the page is being parsed, and its script spins.
    bool committed = false;
    glib::SignalConnection loads = glib::SignalConnection::connect(
        webView, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_COMMITTED) {
                *static_cast<bool*>(data) = true;
            }
        }),
        &committed);
    controller->showSidebarItem(frozen);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return committed; }));
    loads.disconnect();

    // The next entry of the same site: the web view would keep the frozen process for it.
    showAndWait(entry(19, "<p>Next</p><script>window.ranScripts = true;</script>"
                          "<span id=\"marker\"></span>"));
    EXPECT_EQ(controller->displayedEntryID(), 19);
    EXPECT_EQ(evaluate("String(window.ranScripts)"), "true") << "a fresh page keeps its scripts";
}

TEST_F(VLDetailControllerUITest, APageThatTakesAllMemoryIsEndedAtTheLimit)
{
    // 64 MB a turn, as far as half again the limit; it stops there, so that a reader without
    // a limit does not take the machine down with it.
    auto greedy = entry(22, R"HTML(
        <script>
          const held = [];
          (function grow() {
            if (held.length * 64 >= 1536) { return; }
            held.push(new Uint8Array(64 * 1024 * 1024).fill(1));
            setTimeout(grow, 0);
          })();
        </script>
        <span id="marker"></span>)HTML");
    std::optional<WebKitWebProcessTerminationReason> ended;
    glib::SignalConnection terminated = glib::SignalConnection::connect(
        webView, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
            auto* seen = static_cast<std::optional<WebKitWebProcessTerminationReason>*>(data);
            if (!*seen) {
                *seen = reason;
            }
        }),
        &ended);
    showAndWait(greedy);
    // Filling a gigabyte and a half, and the limit's polls, take a busy machine a minute.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return ended.has_value(); }, 120));
    EXPECT_EQ(*ended, WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT);
    EXPECT_TRUE(pane->endedNotice().get_mapped());
    EXPECT_EQ(pane->endedMessage().get_text(), "This page used too much memory and was stopped.");
}

TEST_F(VLDetailControllerUITest, ALoopingPageSaysSoAtOnceAndTheNextEntryShowsAsUsual)
{
    showAndWait(entry(23, "<p>Before</p><span id=\"marker\"></span>"));
    auto looping = entry(24, "<p>Looping</p><script>for (;;) {}</script>");
    looping->url = "https://reader-test.invalid/posts/24";
    controller->showSidebarItem(looping);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return pane->endedNotice().get_mapped(); }));
    EXPECT_EQ(pane->endedMessage().get_text(), "This page stopped responding.");
    ASSERT_TRUE(pane->endedOpenInBrowser().get_mapped());
    g_signal_emit_by_name(pane->endedOpenInBrowser().gobj(), "clicked");
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{looping->url});

    // The next entry shows as usual, with its scripts, in a fresh process.
    showAndWait(entry(25, "<p>After</p><script>window.ranScripts = true;</script>"
                          "<span id=\"marker\"></span>"));
    EXPECT_FALSE(pane->endedNotice().get_visible());
    EXPECT_EQ(evaluate("String(window.ranScripts)"), "true");

    // Selected again, the looping entry says so at once, and may be tried again.
    controller->showSidebarItem(looping);
    EXPECT_TRUE(pane->endedNotice().get_visible());
    EXPECT_EQ(pane->endedMessage().get_text(), "This page stopped responding.");
    EXPECT_TRUE(pane->endedTryAgain().get_visible());
}

TEST_F(VLDetailControllerUITest, APageThatKeepsAskingForDialogsIsEnded)
{
    // Each way a page asks, one after the other: yielding between them, and without a break.
    const std::vector<std::pair<const char*, const char*>> floods = {
        {"yielding", "(function ask() { asks[turn++ % asks.length](); setTimeout(ask, 0); })();"},
        {"without a break", "for (;;) { asks[turn++ % asks.length](); }"},
    };
    int64_t entryID = 60;
    for (const auto& [name, loop] : floods) {
        SCOPED_TRACE(name);
        auto asking = entry(++entryID, std::string(R"HTML(<span id="marker"></span><script>
              const asks = [() => alert("a"), () => confirm("c"), () => prompt("p"),
                            () => print(), () => open("https://reader-test.invalid/popup")];
              let turn = 0;
              )HTML") + loop + "</script>");
        controller->showSidebarItem(asking);
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return pane->endedNotice().get_mapped(); }));
        EXPECT_EQ(pane->endedMessage().get_text(),
                  "This page kept trying to open dialogs and was stopped.");
        EXPECT_TRUE(workspace->openedURLs.empty());

        showAndWait(entry(++entryID, "<p>Next</p><span id=\"marker\"></span>"));
        EXPECT_FALSE(pane->endedNotice().get_visible());
    }
}

TEST_F(VLDetailControllerUITest, APageWhoseProcessWentSaysSoAndHasNoSelection)
{
    showAndWait(entry(21, "<p id=\"p\">Text</p><span id=\"marker\"></span>"));
    ASSERT_TRUE(selectAndRequestPayload("r.selectNodeContents(document.getElementById('p'));"));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->hasSelection(); }, 20));

    webkit_web_view_terminate_web_process(webView);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return !controller->hasSelection(); }, 20));
    EXPECT_FALSE(selectionChanges.back());
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return pane->endedNotice().get_mapped(); }));
    EXPECT_EQ(pane->endedMessage().get_text(), "This page quit unexpectedly.");
    EXPECT_EQ(controller->displayedEntryID(), 21);

    // The next entry shows in a fresh process.
    showAndWait(entry(26, "<p id=\"p\">Next</p><span id=\"marker\"></span>"));
    EXPECT_FALSE(pane->endedNotice().get_visible());
}

// Try Again on the notice shows the ended page again: at once, where its process is gone, and
// after the user came back to it, in a fresh process instead of the one that showed the others.
TEST_F(VLDetailControllerUITest, TryAgainShowsTheEndedPageInAFreshProcess)
{
    auto ended = entry(27, "<p id=\"p\">Again</p><span id=\"marker\"></span>");
    int terminations = 0;
    const glib::SignalConnection terminated = countProcessEnds(terminations);
    for (bool comesBack : {false, true}) {
        SCOPED_TRACE(comesBack ? "came back to it" : "at once");
        showAndWait(ended);
        webkit_web_view_terminate_web_process(webView);
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return pane->endedNotice().get_mapped(); }));
        if (comesBack) {
            showAndWait(entry(28, "<p>Other</p><span id=\"marker\"></span>"));
            controller->showSidebarItem(ended);
            ASSERT_TRUE(pane->endedNotice().get_visible());
        }
        const int before = terminations;
        ASSERT_TRUE(pane->endedTryAgain().get_mapped());
        g_signal_emit_by_name(pane->endedTryAgain().gobj(), "clicked");
        EXPECT_FALSE(pane->endedNotice().get_visible());
        waitForPage();
        EXPECT_EQ(evaluate("document.getElementById('p').textContent"), "Again");
        EXPECT_EQ(terminations, before + (comesBack ? 1 : 0))
            << "the process that showed the other entry went";
        EXPECT_FALSE(pane->endedNotice().get_visible());
    }
}

// With every core kept busy, honest pages take their time and are not ended, the first one
// included, whose web process starts on the busy machine: a machine of two cores, each busy.
TEST_F(VLDetailControllerUITest, ADozenPagesShowWhileEveryCoreIsBusy)
{
    int terminations = 0;
    const glib::SignalConnection terminated = countProcessEnds(terminations);
    bool noticeShown = false;
    const glib::ScopedConnection notices =
        pane->endedNotice().property_visible().signal_changed().connect(
            [&] { noticeShown = noticeShown || pane->endedNotice().get_visible(); });
    const test::LoadGenerator load(240, 2);
    ASSERT_GT(load.size(), 0U);
    for (int index = 0; index < 12; ++index) {
        SCOPED_TRACE(index);
        auto next = entry(80 + index, "<h2>Entry " + std::to_string(index) +
                                          "</h2><p>Plain text.</p><span id=\"marker\"></span>");
        next->feedHost = "site" + std::to_string(index % 3) + ".invalid";
        showAndWait(next);
        EXPECT_EQ(controller->displayedEntryID(), 80 + index);
    }
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(noticeShown);
}

// The web content processes this test's program runs now, started directly or through a
// sandbox launcher.
std::set<int> webProcesses()
{
    std::map<int, int> parents;
    std::set<int> web;
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    while (const char* name = proc ? g_dir_read_name(proc) : nullptr) {
        glib::CharPtr text;
        if (!g_file_get_contents((std::string("/proc/") + name + "/status").c_str(),
                                 glib::out(text), nullptr, nullptr)) {
            continue;
        }
        std::string status = text.get();
        size_t ppid = status.find("\nPPid:\t");
        if (ppid == std::string::npos) {
            continue;
        }
        int pid = std::atoi(name);
        parents[pid] = std::atoi(status.c_str() + ppid + 7);
        if (status.rfind("Name:\tWebKitWebProces", 0) == 0) {
            web.insert(pid);
        }
    }
    if (proc) {
        g_dir_close(proc);
    }
    std::set<int> ours;
    for (int pid : web) {
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == getpid()) {
                ours.insert(pid);
                break;
            }
        }
    }
    return ours;
}

// A pane comes up without its web view, in the colour the view shows under its page, so the
// window shows sooner; it makes the view in the idle turns after its window's first frame, so
// the first page does not wait for it. One asked for a page before then makes it at once.
TEST_F(VLDetailControllerUITest, APaneMakesItsWebViewAfterItsFirstFrameInTheColourUnderIt)
{
    auto fresh =
        std::make_shared<VLDetailController>(workspace, platform::makeGLibMainQueue(), printSetup);
    auto shown = test::presentInWindow(fresh->view(), 700, 500);
    auto* freshPane = dynamic_cast<reader::DetailPane*>(&fresh->view());
    ASSERT_NE(freshPane, nullptr);
    EXPECT_FALSE(freshPane->hasWebView());
    bool painted = false;
    const glib::SignalConnection paint = glib::SignalConnection::connect(
        gtk_widget_get_frame_clock(GTK_WIDGET(shown->gobj())), "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer data) { *static_cast<bool*>(data) = true; }),
        &painted);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return painted; }, 30));
    EXPECT_FALSE(freshPane->hasWebView()) << "made before the window's first frame showed";
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return freshPane->hasWebView(); }, 30));
    WebKitWebView* made = freshPane->webView().webView();
    EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(made), GTK_WIDGET(freshPane->gobj())));
    // The colour it was given before it existed, as the pane made at once has it.
    GdkRGBA under{};
    GdkRGBA expected{};
    webkit_web_view_get_background_color(made, &under);
    webkit_web_view_get_background_color(webView, &expected);
    EXPECT_TRUE(gdk_rgba_equal(&under, &expected));

    // The first page starts the web process: not in the turn that chose it, but in one of its
    // own after the frame that shows the choice.
    painted = false;
    fresh->showSidebarItem(entry(7, kArticle));
    EXPECT_EQ(freshPane->webView().webView(), made);
    EXPECT_EQ(webkit_web_view_get_uri(made), nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return painted; }, 30));
    EXPECT_EQ(webkit_web_view_get_uri(made), nullptr) << "started before the frame";
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return webkit_web_view_get_uri(made); }, 30));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return test::evaluateScript(made, "String(!!document.getElementById('marker'))") ==
                   "true";
        },
        30));

    // Not shown yet, a pane makes its view for its first page.
    auto unshown =
        std::make_shared<VLDetailController>(workspace, platform::makeGLibMainQueue(), printSetup);
    auto* unshownPane = dynamic_cast<reader::DetailPane*>(&unshown->view());
    ASSERT_NE(unshownPane, nullptr);
    EXPECT_FALSE(unshownPane->hasWebView());
    unshown->showSidebarItem(entry(8, kArticle));
    EXPECT_TRUE(unshownPane->hasWebView());
    unshown.reset();
    fresh.reset();
    shown.reset();
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
}

TEST_F(VLDetailControllerUITest, EntriesOfManyFeedsShareOneWebProcess)
{
    std::set<int> first;
    for (int feed = 0; feed < 6; ++feed) {
        std::string id = "feed" + std::to_string(feed);
        auto next = entry(30 + feed,
                          "<a id=\"link\" href=\"posts/1\">one</a><span id=\"" + id + "\"></span>");
        next->feedHost = id + ".invalid";
        controller->showSidebarItem(next);
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return evaluate("String(!!document.getElementById('" + id + "'))") == "true"; }));
        if (feed == 0) {
            first = webProcesses();
            ASSERT_FALSE(first.empty());
        }
        // Relative addresses still resolve against the entry's site.
        std::string site = "https://" + id + ".invalid/";
        EXPECT_EQ(evaluate("document.baseURI"), site);
        EXPECT_EQ(evaluate("document.getElementById('link').href"), site + "posts/1");
    }
    EXPECT_EQ(webProcesses(), first) << "a feed's entry moved into a web process of its own";

    evaluate("document.getElementById('link').click()");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !workspace->openedURLs.empty(); }));
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{"https://feed5.invalid/posts/1"});
}

TEST_F(VLDetailControllerUITest, FootnoteLinksScrollWithinThePage)
{
    showAndWait(entry(40, "<a id=\"ref\" href=\"#note\">1</a><div style=\"height: 4000px\">"
                          "</div><p id=\"note\">Note</p><span id=\"marker\"></span>"));
    evaluate("document.getElementById('ref').click()");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return evaluate("location.hash") == "#note"; }));
    EXPECT_NE(evaluate("String(window.scrollY)"), "0");
    EXPECT_EQ(evaluate("String(!!document.getElementById('marker'))"), "true");
    EXPECT_TRUE(workspace->openedURLs.empty());
}

TEST_F(VLDetailControllerUITest, ReaderKeepsRunningLongAfterAPageLoaded)
{
    // The JavaScript engine tidies up some seconds after a page; the sanitizer build must
    // live through it.
    showAndWait(entry(20, "<p id=\"p\">Text</p><span id=\"marker\"></span>"));
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(selectAndRequestPayload("r.selectNodeContents(document.getElementById('p'));"));
        EXPECT_TRUE(
            MainLoopRunner::holdsFor([&] { return controller->displayedEntryID() == 20; }, 2.0));
    }
    EXPECT_EQ(controller->displayedEntryID(), 20);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// The Lookback page as the service writes it: a title, a count, each site's name over its
// posts, and a section box with colours of its own. Its own style is made for a white page.
constexpr const char* kLookbackPage =
    "<style>h1, h2 { color: #3c3c43; } .lookback-count { color: #6e6e73; }</style>"
    "<h1 id=\"title\">Lookback</h1>"
    "<p id=\"count\" class=\"lookback-count\">3 posts from the past weeks you may have missed.</p>"
    "<section data-feed-id=\"1\"><h2 id=\"site\">A site</h2><ul><li>"
    "<a id=\"link\" href=\"https://example.invalid/1\">A post</a></li></ul></section>"
    "<div class=\"lookback\" data-color-light=\"#f4e1c1\" data-color-dark=\"#3a2f1f\">"
    "<h2 id=\"box-site\" style=\"color: #48484a\">Another site</h2><p id=\"box-text\">A "
    "summary.</p>"
    "<blockquote id=\"box-quote\">A quote.</blockquote>"
    "<a id=\"box-link\" href=\"https://example.invalid/2\">Another post</a></div>"
    "<span id=\"marker\"></span>";

// Each element's text colour and the background it stands on, both composited down to
// opaque RGB, as JSON: {"id": [r, g, b, R, G, B], ...}.
constexpr const char* kColoursScript = R"((() => {
    const parse = text => {
        const v = text.match(/[\d.]+/g).map(Number);
        return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
    };
    const over = (top, under) =>
        [0, 1, 2].map(i => top[i] * top[3] + under[i] * (1 - top[3])).concat([1]);
    const out = {};
    for (const id of ["title", "count", "site", "link", "box-site", "box-text", "box-quote",
                      "box-link"]) {
        const element = document.getElementById(id);
        const chain = [];
        for (let e = element; e; e = e.parentElement) chain.unshift(e);
        let background = [255, 255, 255, 1];
        for (const e of chain) background = over(parse(getComputedStyle(e).backgroundColor), background);
        const text = over(parse(getComputedStyle(element).color), background);
        out[id] = text.slice(0, 3).concat(background.slice(0, 3));
    }
    return JSON.stringify(out);
})())";

double relativeLuminance(double r, double g, double b)
{
    auto linear = [](double channel) {
        channel /= 255.0;
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

TEST_F(VLDetailControllerUITest, LookbackTextIsLegibleOnEveryBackground)
{
    test::TempDir dir;
    auto settings = std::make_shared<platform::UserSettings>(dir.path() / "settings.json");
    bool systemDark = false;
    controller->setSettings(settings);
    controller->setDarkAppearanceProvider([&] { return systemDark; });
    GtkSettings* gtkSettings = gtk_settings_get_default();

    for (bool dark : {false, true}) {
        systemDark = dark;
        g_object_set(gtkSettings, "gtk-application-prefer-dark-theme", dark, nullptr);
        for (const char* background : {"", "#ffffff", "#f1f2f4", "#e5dcc8", "#1c2435", "#000000"}) {
            if (*background)
                settings->setString("TextBackgroundColor", background);
            else
                settings->removeObjectForKey("TextBackgroundColor");
            // The page measured last is marked, so the wait below sees the new one.
            evaluate("window.measured = true");
            controller->showLookbackHTML(kLookbackPage);
            // Measured once the page's runtime has applied the theme as well.
            ASSERT_TRUE(MainLoopRunner::runUntil(
                [&] {
                    return evaluate(
                               "String(!window.measured && document.readyState === 'complete' && "
                               "!!document.getElementById('marker') && "
                               "!!document.getElementById('vesket-live-theme'))") == "true";
                },
                30));
            ASSERT_TRUE(MainLoopRunner::runUntilSettled());
            auto colours = nlohmann::json::parse(evaluate(kColoursScript).value_or("{}"));
            ASSERT_EQ(colours.size(), 8u);
            for (const auto& [id, c] : colours.items()) {
                double text = relativeLuminance(c[0], c[1], c[2]);
                double under = relativeLuminance(c[3], c[4], c[5]);
                double ratio = (std::max(text, under) + 0.05) / (std::min(text, under) + 0.05);
                EXPECT_GE(ratio, 4.5) << (dark ? "dark style, " : "light style, ")
                                      << (*background ? background : "no background") << ", " << id
                                      << ": " << c.dump();
            }
        }
    }
    g_object_set(gtkSettings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

} // namespace
} // namespace vl
