#include "reader/VLDetailWebView.h"

#include "platform/AppInfo.h"
#include "platform/ApplicationWindows.h"
#include "platform/Guarded.h"
#include "platform/WebContentFilters.h"
#include "platform/WebContext.h"
#include "platform/WebPolicy.h"
#include "platform/WebScript.h"
#include "platform/Workspace.h"
#include "platform/glib/UniquePtr.h"
#include "reader/DetailPage.h"
#include "reader/NavigationPolicy.h"
#include "reader/PageBridge.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace vl {

namespace {

// How long the page the user chose gets to answer again once it stopped answering, before its
// process is ended: a busy machine holds honest pages up for seconds.
constexpr guint kUnresponsiveGraceMilliseconds = 10000;
// While the reader's page loads it is asked every second whether it still answers: WebKit
// only notices a page that hangs when it has input for it. Ten seconds without an answer, and
// the page stopped responding. Only time after the page's process started counts: one still
// starting on a busy machine has not been asked anything yet.
constexpr guint kAnswerProbeMilliseconds = 1000;
constexpr int kUnansweredProbesOfHungPage = 10;
// A page may ask for a dialog, a print or a window of its own this often; it is refused each
// time, and ended when it asks again.
constexpr int kMostRefusedRequestsOfAPage = 10;
// How long the reader waits for its page to say which link a click activated.
constexpr guint kLinkClickAnswerMilliseconds = 1000;
// A page whose web process went before it could show is loaded again in a fresh one, twice
// at most: a process that cannot start at all ends the page as a crash would.
constexpr int kMaximumRestartsOfOwnLoad = 2;
// Marks the reader's own context-menu items (the separator under them too).
constexpr const char* kReaderMenuItemKey = "vesket-reader-menu-item";

// Blocks every document request of the main frame before it is made. The reader's own pages
// are text handed to the web view and make none; embedded frames load as before. Compiled once
// for the run and shared by every reader web view.
constexpr const char* kMainFrameGuardName = "reader-main-frame";
constexpr const char* kMainFrameGuardRules =
    R"([{"trigger":{"url-filter":".*","resource-type":["document"],)"
    R"("load-context":["top-frame"]},"action":{"type":"block"}}])";

// Above every page while the reader runs without its guard.
constexpr const char* kGuardMissingNoticeStyle =
    "body::before { content: 'Scripts in entries are off: Vesket could not set up the protection "
    "that keeps a page from taking the reader elsewhere (its cache folder may be read-only).'; "
    "display: block; margin-bottom: 1em; padding: 0.5em 0.75em; border-radius: 6px; "
    "font-size: 0.85em; background: rgba(128, 128, 128, 0.15); }";

std::string withoutFragment(const std::string& url)
{
    return url.substr(0, url.find('#'));
}

} // namespace

VLDetailWebView::VLDetailWebView(std::shared_ptr<platform::Workspace> workspace,
                                 std::shared_ptr<platform::PrintSetup> printSetup,
                                 std::shared_ptr<platform::WebContentFilters> contentFilters)
    : m_workspace(std::move(workspace)),
      m_printSetup(printSetup ? std::move(printSetup) : std::make_shared<platform::PrintSetup>()),
      m_contentFilters(contentFilters ? std::move(contentFilters)
                                      : std::make_shared<platform::WebContentFilters>())
{
    m_contentManager = glib::adopt(webkit_user_content_manager_new());
    registerMessageHandlers();
    addPageScripts();

    WebKitSettings* settings = webkit_settings_new();
    // Audio and video in an entry may start by themselves, as they do in a browser tab.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    m_webView = glib::refSink(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", platform::sharedWebContext(), "user-content-manager",
        m_contentManager.get(), "settings", settings, nullptr)));
    g_object_unref(settings);

    m_policyConnection = glib::SignalConnection::connect(
        m_webView.get(), "decide-policy", G_CALLBACK(&VLDetailWebView::onDecidePolicy), this);
    m_createConnection = glib::SignalConnection::connect(
        m_webView.get(), "create", G_CALLBACK(&VLDetailWebView::onCreate), this);
    m_loads = std::make_unique<platform::OwnLoadTracker>(
        m_webView.get(), [this](const char* uri) { return platform::isSameURL(uri, m_ownLoadURL); },
        [this] {
            stopAnswerProbes();
            if (m_loadFinished) {
                auto handler = m_loadFinished;
                handler();
            }
        });
    // Entries do not talk to the reader's user; printing goes through the reader's Print command.
    platform::answerPageDialogsUnseen(
        m_webView.get(), platform::guarded(m_lifetime, [this] { refusedPageRequest(); }));
    m_responsivenessConnection = glib::SignalConnection::connect(
        m_webView.get(), "notify::is-web-process-responsive",
        G_CALLBACK(&VLDetailWebView::onResponsivenessChanged), this);
    m_processStartConnection = glib::SignalConnection::connect(
        m_webView.get(), "load-changed", G_CALLBACK(&VLDetailWebView::onLoadChanged), this);
    m_terminatedConnection =
        glib::SignalConnection::connect(m_webView.get(), "web-process-terminated",
                                        G_CALLBACK(&VLDetailWebView::onWebProcessTerminated), this);

    m_contextMenuConnection = glib::SignalConnection::connect(
        m_webView.get(), "context-menu", G_CALLBACK(&VLDetailWebView::onContextMenu), this);
    makeMenuActions();

    m_widget = Glib::wrap(GTK_WIDGET(m_webView.get()));

    m_contentFilters->whenReady(
        kMainFrameGuardName, kMainFrameGuardRules,
        platform::guarded(m_lifetime, [this](WebKitUserContentFilter* filter) {
            installMainFrameGuard(filter);
        }));
}

VLDetailWebView::~VLDetailWebView()
{
    tearDown();
    destroyPrintDialog();
}

Gtk::Widget& VLDetailWebView::widget()
{
    return *m_widget;
}

void VLDetailWebView::registerMessageHandlers()
{
    for (size_t index = 0; index < reader::kScriptMessageNames.size(); ++index) {
        const char* name = reader::kScriptMessageNames[index];
        m_routes[index] = {this, name};
        webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), name,
                                                                    reader::kScriptWorldName);
        std::string signal = std::string("script-message-received::") + name;
        m_messageConnections[index] = glib::SignalConnection::connect(
            m_contentManager.get(), signal.c_str(), G_CALLBACK(&VLDetailWebView::onScriptMessage),
            &m_routes[index]);
    }
}

void VLDetailWebView::addPageScripts()
{
    for (const reader::PageScript& pageScript : reader::kPageScripts) {
        std::string source = reader::pageScriptNamed(pageScript.name);
        if (source.empty()) {
            continue; // a missing script only takes its own behaviour away
        }
        WebKitUserScriptInjectionTime time =
            pageScript.injectionTime == reader::ScriptInjectionTime::DocumentStart
                ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
        WebKitUserScript* script =
            webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             time, reader::kScriptWorldName, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_contentManager.get(), script);
        webkit_user_script_unref(script);
    }
}

void VLDetailWebView::installMainFrameGuard(WebKitUserContentFilter* filter)
{
    if (filter) {
        webkit_user_content_manager_add_filter(m_contentManager.get(), filter);
    } else {
        // Without the guard a page's script could take the reader to another site: pages show
        // without their own scripts instead (the reader's run in their own world all the
        // same), and say why.
        webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(m_webView.get()),
                                                     FALSE);
        WebKitUserStyleSheet* notice = webkit_user_style_sheet_new(
            kGuardMissingNoticeStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(m_contentManager.get(), notice);
        webkit_user_style_sheet_unref(notice);
        g_warning("The reader shows entries without their scripts: its guard against pages that "
                  "leave could not be made.");
    }
    m_guardInstalled = true;
    if (std::exchange(m_ownLoadPending, false)) {
        startOwnLoad();
    }
}

void VLDetailWebView::loadHTML(const std::string& html, const std::string& baseURL)
{
    if (!takeOwnLoad(html, baseURL)) {
        return;
    }
    if (m_hung || !webkit_web_view_get_is_web_process_responsive(m_webView.get())) {
        // The page before this one holds the process: the new page goes to a fresh one at
        // once, without waiting for the grace to end.
        m_loads->expectOwnLoad();
        endUnresponsiveProcess();
        return;
    }
    startOwnLoad();
}

void VLDetailWebView::loadHTMLInFreshProcess(const std::string& html, const std::string& baseURL)
{
    if (!takeOwnLoad(html, baseURL)) {
        return;
    }
    // The page comes once the process is gone; without a process to end it comes at once.
    m_loads->expectOwnLoad();
    m_unresponsiveGrace.cancel();
    m_endingFor.reset();
    m_awaitingProcessEnd = true;
    webkit_web_view_terminate_web_process(m_webView.get());
    if (std::exchange(m_awaitingProcessEnd, false)) {
        startOwnLoad();
    }
}

bool VLDetailWebView::takeOwnLoad(const std::string& html, const std::string& baseURL)
{
    if (m_tornDown) {
        return false;
    }
    // Every page is shown from one constant address, with its site only as the document's base:
    // a load for a new site would otherwise move the view into a fresh web process each time.
    m_ownLoadHTML = reader::withBaseElement(html, baseURL);
    m_ownLoadURL = reader::documentURLForBase(baseURL);
    m_ownLoadBaseURL = baseURL;
    m_hasOwnLoad = true;
    m_restartsOfOwnLoad = 0;
    m_refusedRequests = 0;
    if (!m_guardInstalled) {
        m_ownLoadPending = true;
        return false;
    }
    return true;
}

void VLDetailWebView::startAnswerProbes()
{
    stopAnswerProbes();
    m_answerProbes = glib::timeout(kAnswerProbeMilliseconds, [this] {
        probeAnswer();
        return true;
    });
}

void VLDetailWebView::stopAnswerProbes()
{
    m_answerProbes.cancel();
    m_probeOutstanding = false;
    m_unansweredProbes = 0;
    ++m_probeGeneration; // an answer still on its way counts no more
}

void VLDetailWebView::probeAnswer()
{
    if (!m_processStarted) {
        return; // nothing is asked of a process before it runs
    }
    if (m_probeOutstanding) {
        if (++m_unansweredProbes == kUnansweredProbesOfHungPage) {
            stoppedAnswering();
        }
        return;
    }
    m_probeOutstanding = true;
    const unsigned generation = m_probeGeneration;
    evaluateScript("0", [this, generation](const std::optional<nlohmann::json>&) {
        if (generation != m_probeGeneration) {
            return;
        }
        m_probeOutstanding = false;
        m_processStarted = true;
        if (std::exchange(m_unansweredProbes, 0) >= kUnansweredProbesOfHungPage) {
            answersAgain();
        }
    });
}

void VLDetailWebView::stoppedAnswering()
{
    if (m_tornDown || m_hung || !m_processStarted) {
        return;
    }
    m_hung = true;
    // A page before the chosen one that hangs only keeps it waiting: its process goes at once,
    // and the chosen page comes in a fresh one.
    if (!m_loads->showsOwnPage()) {
        g_warning("The reader's web process stopped answering before its page showed; it is "
                  "ended");
        endUnresponsiveProcess();
        return;
    }
    // The user learns at once that the page they chose hangs.
    m_reportedUnresponsive = true;
    reportPageEnded(reader::PageEnd::StoppedResponding);
    m_unresponsiveGrace = glib::timeout(kUnresponsiveGraceMilliseconds, [this] {
        if (m_hung) {
            g_warning("The reader's web process stopped answering; it is ended");
            endUnresponsiveProcess();
        }
        return false;
    });
}

void VLDetailWebView::answersAgain()
{
    if (!m_hung || webkit_web_view_get_is_web_process_responsive(m_webView.get()) == FALSE ||
        m_probeOutstanding) {
        return;
    }
    m_hung = false;
    m_unresponsiveGrace.cancel();
    if (std::exchange(m_reportedUnresponsive, false) && !m_tornDown && m_pageRespondsAgain) {
        auto handler = m_pageRespondsAgain;
        handler();
    }
}

void VLDetailWebView::endUnresponsiveProcess()
{
    m_unresponsiveGrace.cancel();
    m_endingFor = reader::PageEnd::StoppedResponding;
    // The load asked for meanwhile starts again once the process is gone.
    webkit_web_view_terminate_web_process(m_webView.get());
}

void VLDetailWebView::reportPageEnded(reader::PageEnd reason)
{
    if (!m_tornDown && m_pageEnded) {
        auto handler = m_pageEnded;
        handler(reason);
    }
}

void VLDetailWebView::startOwnLoad()
{
    m_loads->expectOwnLoad();
    webkit_web_view_load_html(m_webView.get(), m_ownLoadHTML.c_str(), m_ownLoadURL.c_str());
    startAnswerProbes();
}

void VLDetailWebView::evaluateScript(const std::string& script,
                                     reader::EvaluationCompletion completion)
{
    if (m_tornDown) {
        return;
    }
    platform::evaluateScript(m_webView.get(), script, reader::kScriptWorldName, m_evaluations.get(),
                             m_lifetime, std::move(completion));
}

void VLDetailWebView::setUnderPageColor(double red, double green, double blue)
{
    if (m_tornDown) {
        return;
    }
    GdkRGBA color{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                  1.0F};
    webkit_web_view_set_background_color(m_webView.get(), &color);
}

bool VLDetailWebView::grabFocus()
{
    GtkWidget* view = GTK_WIDGET(m_webView.get());
    if (m_tornDown || !gtk_widget_get_root(view)) {
        return false;
    }
    return gtk_widget_grab_focus(view);
}

void VLDetailWebView::print(Gtk::Window& window)
{
    if (m_tornDown) {
        return;
    }
    if (m_printDialog && gtk_widget_get_visible(GTK_WIDGET(m_printDialog.get()))) {
        gtk_window_present(m_printDialog.get());
        return;
    }
    destroyPrintDialog();
    // The reader's own dialog rather than WebKit's: WebKit's runs a loop of its own and
    // destroys the dialog once more after Escape or its close button already did.
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, window.gobj());
    auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
    // What WebKit lays out itself when it draws the pages.
    gtk_print_unix_dialog_set_manual_capabilities(
        printDialog, static_cast<GtkPrintCapabilities>(
                         GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                         GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                         GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                         GTK_PRINT_CAPABILITY_SCALE));
    auto settings = m_printSetup->settingsCopy();
    gtk_print_unix_dialog_set_settings(printDialog, settings.get());
    if (GtkPageSetup* pageSetup = m_printSetup->pageSetup()) {
        gtk_print_unix_dialog_set_page_setup(printDialog, pageSetup);
    }
    gtk_print_unix_dialog_set_embed_page_setup(printDialog, TRUE);
    // Modal for the main window alone: the program's other windows go on taking input.
    platform::attachModal(platform::wrapWindow(GTK_WINDOW(dialog)), window);
    // Closing only hides it: the reader destroys it, once.
    gtk_window_set_hide_on_close(GTK_WINDOW(dialog), TRUE);
    m_printDialog = glib::ref(GTK_WINDOW(dialog));
    m_printDialogResponse = glib::SignalConnection::connect(
        dialog, "response", G_CALLBACK(&VLDetailWebView::onPrintDialogResponse), this);
    gtk_window_present(GTK_WINDOW(dialog));
}

void VLDetailWebView::printWithDialogChoices(GtkPrintUnixDialog* dialog)
{
    auto settings = glib::adopt(gtk_print_unix_dialog_get_settings(dialog));
    GtkPageSetup* pageSetup = gtk_print_unix_dialog_get_page_setup(dialog);
    m_printSetup->remember(settings.get(), pageSetup);
    auto operation = glib::adopt(webkit_print_operation_new(m_webView.get()));
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    if (pageSetup) {
        webkit_print_operation_set_page_setup(operation.get(), pageSetup);
    }
    // The operation keeps itself until it has finished printing.
    g_signal_connect(operation.get(), "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer) noexcept {
                         g_object_unref(finished);
                     }),
                     nullptr);
    webkit_print_operation_print(operation.release());
}

void VLDetailWebView::onPrintDialogResponse(GtkDialog* dialog, int response, gpointer data) noexcept
{
    auto* self = static_cast<VLDetailWebView*>(data);
    if (response == GTK_RESPONSE_OK) {
        self->printWithDialogChoices(GTK_PRINT_UNIX_DIALOG(dialog));
    }
    gtk_widget_set_visible(GTK_WIDGET(dialog), FALSE);
    // The dialog may be inside its own close request: it goes once that has returned.
    self->m_printDialogDisposal = glib::idle([self] {
        self->destroyPrintDialog();
        return false;
    });
}

void VLDetailWebView::destroyPrintDialog()
{
    m_printDialogDisposal.cancel();
    m_printDialogResponse.disconnect();
    if (auto dialog = std::move(m_printDialog)) {
        gtk_window_destroy(dialog.get());
    }
}

void VLDetailWebView::tearDown()
{
    if (m_tornDown) {
        return;
    }
    m_tornDown = true;
    m_lifetime.reset();
    m_evaluations.cancel();
    m_loadFinished = nullptr;
    m_scriptMessage = nullptr;
    for (auto& connection : m_messageConnections) {
        connection.disconnect();
    }
    for (const char* name : reader::kScriptMessageNames) {
        webkit_user_content_manager_unregister_script_message_handler(m_contentManager.get(), name,
                                                                      reader::kScriptWorldName);
    }
    m_loads->stop();
    m_responsivenessConnection.disconnect();
    m_processStartConnection.disconnect();
    m_terminatedConnection.disconnect();
    m_unresponsiveGrace.cancel();
    m_answerProbes.cancel();
    m_endingFloodingPage.cancel();
    m_shouldShowHighlightMenuItem = nullptr;
    m_shouldShowDeleteHighlightMenuItem = nullptr;
    m_deleteHoveredHighlight = nullptr;
    m_pageEnded = nullptr;
    m_pageRespondsAgain = nullptr;
    m_processEnded = nullptr;
    // The policy, dialog and print handlers stay until the view goes: a view left in a window
    // must still keep pages from navigating away or putting up dialogs.
}

void VLDetailWebView::makeMenuActions()
{
    m_deleteHighlightAction = glib::adopt(g_simple_action_new("reader-delete-highlight", nullptr));
    m_highlightAction = glib::adopt(g_simple_action_new("reader-highlight", nullptr));
    m_deleteHighlightActivated = glib::SignalConnection::connect(
        m_deleteHighlightAction.get(), "activate",
        G_CALLBACK(&VLDetailWebView::onDeleteHighlightActivated), this);
    m_highlightActivated =
        glib::SignalConnection::connect(m_highlightAction.get(), "activate",
                                        G_CALLBACK(&VLDetailWebView::onHighlightActivated), this);
}

void VLDetailWebView::deleteHoveredHighlight()
{
    if (!m_tornDown && m_deleteHoveredHighlight) {
        auto handler = m_deleteHoveredHighlight;
        handler();
    }
}

void VLDetailWebView::prepareContextMenu(WebKitContextMenu* menu)
{
    // Items of an earlier opening never stay behind, should WebKit hand a menu back.
    std::vector<WebKitContextMenuItem*> stale;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (g_object_get_data(G_OBJECT(item), kReaderMenuItemKey)) {
            stale.push_back(item);
        }
    }
    for (WebKitContextMenuItem* item : stale) {
        webkit_context_menu_remove(menu, item);
    }
    if (m_tornDown) {
        return;
    }
    const bool offersDelete =
        m_shouldShowDeleteHighlightMenuItem && m_shouldShowDeleteHighlightMenuItem();
    const bool offersHighlight = m_shouldShowHighlightMenuItem && m_shouldShowHighlightMenuItem();
    if (!offersDelete && !offersHighlight) {
        return;
    }
    std::vector<WebKitContextMenuItem*> items;
    if (offersDelete) {
        items.push_back(webkit_context_menu_item_new_from_gaction(
            G_ACTION(m_deleteHighlightAction.get()), kDeleteHighlightMenuLabel, nullptr));
    }
    if (offersHighlight) {
        items.push_back(webkit_context_menu_item_new_from_gaction(G_ACTION(m_highlightAction.get()),
                                                                  kHighlightMenuLabel, nullptr));
    }
    items.push_back(webkit_context_menu_item_new_separator());
    for (size_t index = 0; index < items.size(); ++index) {
        g_object_set_data(G_OBJECT(items[index]), kReaderMenuItemKey, GINT_TO_POINTER(1));
        webkit_context_menu_insert(menu, items[index], static_cast<gint>(index));
    }
}

gboolean VLDetailWebView::onContextMenu(WebKitWebView*, WebKitContextMenu* menu,
                                        WebKitHitTestResult*, gpointer data) noexcept
{
    static_cast<VLDetailWebView*>(data)->prepareContextMenu(menu);
    return FALSE;
}

void VLDetailWebView::onDeleteHighlightActivated(GSimpleAction*, GVariant*, gpointer data) noexcept
{
    static_cast<VLDetailWebView*>(data)->deleteHoveredHighlight();
}

void VLDetailWebView::onHighlightActivated(GSimpleAction*, GVariant*, gpointer data) noexcept
{
    auto* self = static_cast<VLDetailWebView*>(data);
    if (!self->m_tornDown) {
        gtk_widget_activate_action(GTK_WIDGET(self->m_webView.get()), kHighlightCommand, nullptr);
    }
}

void VLDetailWebView::decideNavigation(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    platform::NavigationRequest request = platform::navigationRequestOf(action);
    const char* documentURL = webkit_web_view_get_uri(m_webView.get());
    if (followsFragmentOfBase(request, documentURL ? documentURL : "")) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    reader::MainFrameState frame{documentURL ? documentURL : "", m_ownLoadURL};
    switch (reader::decideNavigation(request, frame)) {
    case reader::NavigationDecision::Allow:
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        break;
    case reader::NavigationDecision::OpenInBrowser:
        platform::openInBrowserInstead(WEBKIT_POLICY_DECISION(decision), *m_workspace, request.url);
        break;
    case reader::NavigationDecision::OpenInBrowserIfMainFrameLink:
        decideLinkClick(decision, request.url);
        break;
    case reader::NavigationDecision::Cancel:
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        break;
    }
}

bool VLDetailWebView::followsFragmentOfBase(const platform::NavigationRequest& request,
                                            const std::string& documentURL)
{
    // A footnote link resolves against the base, the entry's site, while the document itself
    // lives at the reader's constant address: the fragment is followed within the page.
    size_t hash = request.url.find('#');
    if (hash == std::string::npos || m_ownLoadBaseURL.empty() ||
        (request.kind != platform::NavigationKind::LinkClicked &&
         request.kind != platform::NavigationKind::Other) ||
        !platform::isSameURL(withoutFragment(documentURL), m_ownLoadURL) ||
        platform::isSameURL(withoutFragment(m_ownLoadBaseURL), m_ownLoadURL) ||
        !platform::isSameURL(request.url.substr(0, hash), withoutFragment(m_ownLoadBaseURL))) {
        return false;
    }
    std::string fragment = request.url.substr(hash + 1);
    evaluateScript("location.hash = " + nlohmann::json(fragment).dump() + ";", nullptr);
    return true;
}

void VLDetailWebView::decideLinkClick(WebKitNavigationPolicyDecision* decision,
                                      const std::string& url)
{
    // Only the main document hears of its clicks (the runtime lives in the main frame): a
    // click it did not see was made in an embedded frame, whose navigation is its own. The
    // decision waits for the page's answer, or opens the browser when none comes in time.
    struct Pending
    {
        glib::ObjectPtr<WebKitPolicyDecision> decision;
        std::shared_ptr<platform::Workspace> workspace;
        std::string url;
        platform::TimerHandle timeout;
        bool decided = false;

        void decide(bool isMainFrameLink)
        {
            if (std::exchange(decided, true)) {
                return;
            }
            timeout.cancel();
            if (isMainFrameLink) {
                platform::openInBrowserInstead(decision.get(), *workspace, url);
            } else {
                webkit_policy_decision_use(decision.get());
            }
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->decision = glib::ref(WEBKIT_POLICY_DECISION(decision));
    pending->workspace = m_workspace;
    pending->url = url;
    pending->timeout = glib::timeout(kLinkClickAnswerMilliseconds, [pending] {
        pending->decide(true);
        return false;
    });
    evaluateScript(reader::javaScriptForRuntimeFunction("takeActivatedLink", std::nullopt),
                   [pending](std::optional<nlohmann::json> clicked) {
                       // No answer at all is taken as the main frame's, the safe side.
                       pending->decide(!clicked || (clicked->is_string() &&
                                                    platform::isSameURL(clicked->get<std::string>(),
                                                                        pending->url)));
                   });
}

void VLDetailWebView::decideNewWindow(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    platform::NavigationRequest request = platform::navigationRequestOf(action);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    if (reader::opensNewWindowRequestInBrowser(request.url, request.isUserGesture)) {
        m_workspace->openURL(request.url);
    } else {
        refusedPageRequest();
    }
}

void VLDetailWebView::refusedPageRequest()
{
    // Each refusal is a round trip through the main loop while the page waits for it: a page
    // that keeps asking is ended before it can hold the program up.
    if (m_tornDown || ++m_refusedRequests != kMostRefusedRequestsOfAPage) {
        return;
    }
    g_warning("The reader's page kept asking for dialogs or windows; it is ended");
    // Not inside the page's own call: the process goes once that has been answered, at the
    // priority of the page's calls, which would starve an idle.
    m_endingFloodingPage = glib::timeout(0, [this] {
        m_unresponsiveGrace.cancel();
        m_endingFor = reader::PageEnd::KeptAskingForDialogs;
        webkit_web_view_terminate_web_process(m_webView.get());
        return false;
    });
}

void VLDetailWebView::decideResponse(WebKitResponsePolicyDecision* decision)
{
    // The reader's own pages are text it hands over, never an answer from the network: an
    // answer for the main frame is some page trying to take the reader's place.
    platform::decideOwnDocumentResponse(decision, false);
}

gboolean VLDetailWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) noexcept
{
    auto* self = static_cast<VLDetailWebView*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        self->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        self->decideNewWindow(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return TRUE;
    default:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

GtkWidget* VLDetailWebView::onCreate(WebKitWebView*, WebKitNavigationAction* action,
                                     gpointer data) noexcept
{
    // window.open and friends: the reader never makes a window of its own.
    auto* self = static_cast<VLDetailWebView*>(data);
    platform::NavigationRequest request = platform::navigationRequestOf(action);
    if (reader::opensNewWindowRequestInBrowser(request.url, request.isUserGesture)) {
        self->m_workspace->openURL(request.url);
    } else {
        self->refusedPageRequest();
    }
    return nullptr;
}

void VLDetailWebView::onResponsivenessChanged(WebKitWebView* view, GParamSpec*,
                                              gpointer data) noexcept
{
    auto* self = static_cast<VLDetailWebView*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        self->answersAgain();
    } else {
        self->stoppedAnswering();
    }
}

void VLDetailWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer data) noexcept
{
    // Every load event comes from the page's process: it runs, and from now on it answers or
    // not in its own time.
    static_cast<VLDetailWebView*>(data)->m_processStarted = true;
}

void VLDetailWebView::onWebProcessTerminated(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data) noexcept
{
    auto* self = static_cast<VLDetailWebView*>(data);
    const std::optional<reader::PageEnd> endedFor = std::exchange(self->m_endingFor, std::nullopt);
    self->m_awaitingProcessEnd = false;
    self->m_processStarted = false;
    self->m_endingFloodingPage.cancel();
    self->m_reportedUnresponsive = false;
    self->m_hung = false;
    self->m_unresponsiveGrace.cancel();
    self->stopAnswerProbes();
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        g_warning("The reader's web process ended (%s)",
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "over its memory limit");
    }
    const bool showedOwnPage = self->m_loads->processEnded();
    if (self->m_tornDown || !self->m_hasOwnLoad) {
        return;
    }
    // The page the user chose took its process down: it is not run again, the reader says so.
    if (showedOwnPage) {
        self->m_hasOwnLoad = false;
        reader::PageEnd end = reader::PageEnd::Crashed;
        if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
            end = reader::PageEnd::ExceededMemoryLimit;
        } else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && endedFor) {
            end = *endedFor;
        }
        self->reportPageEnded(end);
        return;
    }
    // An earlier page took it down, or the process went on its own: the chosen page comes in
    // a fresh process.
    if (self->m_processEnded) {
        auto handler = self->m_processEnded;
        handler();
    }
    if (self->m_restartsOfOwnLoad >= kMaximumRestartsOfOwnLoad) {
        self->m_hasOwnLoad = false;
        self->reportPageEnded(reader::PageEnd::Crashed);
        return;
    }
    ++self->m_restartsOfOwnLoad;
    if (self->m_guardInstalled) {
        self->startOwnLoad();
    }
}

void VLDetailWebView::onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                      gpointer data) noexcept
{
    auto* route = static_cast<MessageRoute*>(data);
    VLDetailWebView* self = route->owner;
    if (self->m_tornDown || !self->m_scriptMessage) {
        return;
    }
    auto handler = self->m_scriptMessage;
    handler(route->name, platform::jsonFromScriptValue(value));
}

} // namespace vl
