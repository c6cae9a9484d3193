/*
 * Hosts the composer's editor page in a WebKitGTK view and carries scripts, reports and load
 * events between the page and its owner. The constructor looks up the page and its script, sets up
 * the script world and connects the signals; loadEditor then starts the load. A load is first
 * announced to the own-load tracker, which the policy handlers consult, and scripts and reports
 * pass only while isShowingEditor holds. tearDown ends this traffic for good, and the m_tornDown
 * flag it sets is checked by the other entry points.
 */
#include "writing/EditorWebView.h"

#include "platform/AppInfo.h"
#include "platform/Assets.h"
#include "platform/WebContext.h"
#include "platform/WebPolicy.h"
#include "platform/WebScript.h"
#include "platform/glib/UniquePtr.h"

#include <gtkmm/widget.h>

namespace vl::writing {

namespace {

// A lost process gets the editor back a few times; a page that keeps ending it stays blank.
constexpr int kMaximumReloadsForLostProcess = 5;

} // namespace

// The first folder that holds the page wins, and the script is then taken from that same folder,
// so the two are not mixed. A missing script becomes an empty text, for which the constructor
// injects nothing; a missing page gives no resource, and loadEditor then answers false.
std::optional<EditorResource> findEditorResource()
{
    const std::string prefix = platform::resourcePrefix();
    for (const char* folder : {"/NewPost/", "/"}) {
        // Asset names carry no leading slash while the address needs one after the prefix:
        // "/NewPost/" gives "NewPost/new_post_editor.html" here, and "/" gives just
        // "new_post_editor.html".
        std::string page = std::string(folder).substr(1) + "new_post_editor.html";
        auto text = platform::Assets::text(page);
        if (!text) {
            continue;
        }
        std::string script = std::string(folder).substr(1) + "new_post_editor.js";
        return EditorResource{"resource://" + prefix + folder + "new_post_editor.html", *text,
                              platform::Assets::text(script).value_or("")};
    }
    return std::nullopt;
}

// The order of the tests matters. Link clicks are settled first, so a clicked link can leave for
// the browser or be cancelled but is never allowed in the view, not even one to about:blank.
EditorNavigationDecision decideEditorNavigation(platform::NavigationKind kind,
                                                const std::string& url, bool isUserGesture,
                                                bool isExpectingOwnLoad,
                                                const std::string& editorURL)
{
    using platform::NavigationKind;
    if (kind == NavigationKind::LinkClicked) {
        return isUserGesture && platform::isBrowserURL(url)
                   ? EditorNavigationDecision::OpenInBrowser
                   : EditorNavigationDecision::Cancel;
    }
    // Scripts the composer evaluates count as user gestures, so only a link click's counts.
    if (kind != NavigationKind::Other && kind != NavigationKind::FormSubmitted) {
        return EditorNavigationDecision::Cancel;
    }
    // The right address is not enough: the load must also have been announced by startEditorLoad.
    // The check for an empty address keeps an empty url from matching when there is no resource.
    if (isExpectingOwnLoad && !editorURL.empty() && url == editorURL) {
        return EditorNavigationDecision::Allow;
    }
    // The preview frame starts empty and shows the service's HTML as its srcdoc.
    if (url == "about:blank" || url == "about:srcdoc") {
        return EditorNavigationDecision::Allow;
    }
    return EditorNavigationDecision::Cancel;
}

EditorWebView::EditorWebView(std::shared_ptr<platform::Workspace> workspace)
    : m_workspace(std::move(workspace)), m_resource(findEditorResource())
{
    m_contentManager = glib::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler(
        m_contentManager.get(), kContentChangedMessageName, kEditorScriptWorldName);
    // The part after "::" is the signal's detail, so onScriptMessage is called for this one
    // message name only.
    m_messageConnection = glib::SignalConnection::connect(
        m_contentManager.get(),
        (std::string("script-message-received::") + kContentChangedMessageName).c_str(),
        G_CALLBACK(&EditorWebView::onScriptMessage), this);
    if (m_resource && !m_resource->scriptText.empty()) {
        {
            // Top frame only, so the preview frame does not get the editor's script, and at
            // document end, when the page's elements exist. The two null lists set no limits by
            // address.
            WebKitUserScript* userScript = webkit_user_script_new_for_world(
                m_resource->scriptText.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kEditorScriptWorldName, nullptr,
                nullptr);
            webkit_user_content_manager_add_script(m_contentManager.get(), userScript);
            // The content manager holds its own reference to the script, so the one from creation
            // is given up here.
            webkit_user_script_unref(userScript);
        }
    }

    WebKitSettings* settings = webkit_settings_new();
    // The page and the preview run no script of their own; the editor's runs in its world.
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The content manager can only be given while the view is being constructed, which is why it
    // is prepared beforehand. The new widget's floating reference is sunk into m_webView.
    m_webView = glib::refSink(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", platform::sharedWebContext(), "user-content-manager",
        m_contentManager.get(), "settings", settings, nullptr)));
    g_object_unref(settings);

    m_policyConnection = glib::SignalConnection::connect(
        m_webView.get(), "decide-policy", G_CALLBACK(&EditorWebView::onDecidePolicy), this);
    m_createConnection = glib::SignalConnection::connect(
        m_webView.get(), "create", G_CALLBACK(&EditorWebView::onCreate), this);
    m_loads = std::make_unique<platform::OwnLoadTracker>(
        m_webView.get(),
        [this](const char* uri) { return m_resource && m_resource->pageURI == uri; },
        [this] {
            if (isShowingEditor() && m_loadFinished) {
                // The handler is called through a copy, because it may tear the view down, which
                // clears the member while the call is still running.
                auto handler = m_loadFinished;
                handler();
            }
        });
    platform::answerPageDialogsUnseen(m_webView.get());
    m_terminatedConnection =
        glib::SignalConnection::connect(m_webView.get(), "web-process-terminated",
                                        G_CALLBACK(&EditorWebView::onWebProcessTerminated), this);
    m_widget = Glib::wrap(GTK_WIDGET(m_webView.get()));
}

EditorWebView::~EditorWebView()
{
    tearDown();
}

Gtk::Widget& EditorWebView::widget()
{
    return *m_widget;
}

// True means only that the load has started; its end is reported through m_loadFinished. Each call
// also restores the full allowance of reloads after a lost process.
bool EditorWebView::loadEditor()
{
    if (m_tornDown || !m_resource) {
        return false;
    }
    m_reloadsForLostProcess = 0;
    startEditorLoad();
    return true;
}

void EditorWebView::startEditorLoad()
{
    // Must come before the load: decideEditorNavigation lets the editor's address through only
    // while an own load is expected.
    m_loads->expectOwnLoad();
    // The page is handed over as text under its bundle address: the web process cannot read
    // the program's own resources.
    webkit_web_view_load_html(m_webView.get(), m_resource->pageText.c_str(),
                              m_resource->pageURI.c_str());
}

bool EditorWebView::isShowingEditor() const
{
    if (m_tornDown || !m_loads->showsOwnPage() || !m_resource) {
        return false;
    }
    const char* uri = webkit_web_view_get_uri(m_webView.get());
    return uri && m_resource->pageURI == uri;
}

// Has three outcomes: after tearDown the completion is dropped without an answer, while the editor
// is not showing it is answered later with no value, and otherwise the script runs in the editor's
// world.
void EditorWebView::evaluateScript(const std::string& script, EditorEvaluationCompletion completion)
{
    if (m_tornDown) {
        return;
    }
    if (!isShowingEditor()) {
        if (completion) {
            // Answered later, in order; the timer goes with the view, and the answers with it.
            m_refusedEvaluations.push_back(std::move(completion));
            // Only the first refusal starts the timer; later ones join its batch. Three refused
            // calls before the idle turn make one timer and three answers.
            if (m_refusedEvaluations.size() == 1) {
                m_refusalTimer = glib::idle([this] {
                    // The batch is moved out first, so an answer that calls evaluateScript again
                    // adds to an empty list and starts a new batch instead of changing the one
                    // being walked.
                    auto refused = std::move(m_refusedEvaluations);
                    m_refusedEvaluations.clear();
                    for (auto& answer : refused) {
                        answer(std::nullopt);
                    }
                    return false;
                });
            }
        }
        return;
    }
    platform::evaluateScript(m_webView.get(), script, kEditorScriptWorldName, m_evaluations.get(),
                             m_lifetime, std::move(completion));
}

void EditorWebView::setBackgroundColor(const GdkRGBA& color)
{
    webkit_web_view_set_background_color(m_webView.get(), &color);
}

// A widget outside a window has no root and cannot take the focus, so the answer is false then.
bool EditorWebView::grabFocus()
{
    GtkWidget* view = GTK_WIDGET(m_webView.get());
    return !m_tornDown && gtk_widget_get_root(view) && gtk_widget_grab_focus(view);
}

// May be called early by the owner and again by the destructor; the second call does nothing. The
// flag is set before the other steps, so code that runs during them already finds the view closed.
// Completions still waiting for a refusal are discarded unanswered.
void EditorWebView::tearDown()
{
    if (m_tornDown) {
        return;
    }
    m_tornDown = true;
    m_lifetime.reset();
    m_evaluations.cancel();
    m_refusalTimer.cancel();
    m_refusedEvaluations.clear();
    m_loadFinished = nullptr;
    m_message = nullptr;
    m_processEnded = nullptr;
    m_messageConnection.disconnect();
    webkit_user_content_manager_unregister_script_message_handler(
        m_contentManager.get(), kContentChangedMessageName, kEditorScriptWorldName);
    m_loads->stop();
    m_terminatedConnection.disconnect();
    // The policy handlers stay while the view lives: it must not leave the editor even now.
}

// After tearDown no load counts as expected, so the editor page itself is refused too, while the
// empty addresses of the preview frame still pass.
void EditorWebView::decideNavigation(WebKitNavigationPolicyDecision* decision)
{
    platform::NavigationRequest request = platform::navigationRequestOf(
        webkit_navigation_policy_decision_get_navigation_action(decision));
    switch (decideEditorNavigation(request.kind, request.url, request.isUserGesture,
                                   m_loads->isExpectingOwnLoad() && !m_tornDown,
                                   m_resource ? m_resource->pageURI : "")) {
    case EditorNavigationDecision::Allow:
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        break;
    case EditorNavigationDecision::OpenInBrowser:
        platform::openInBrowserInstead(WEBKIT_POLICY_DECISION(decision), *m_workspace, request.url);
        break;
    case EditorNavigationDecision::Cancel:
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        break;
    }
}

void EditorWebView::decideResponse(WebKitResponsePolicyDecision* decision)
{
    // The main frame shows the editor document and nothing else.
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    // A response without an address counts as foreign.
    platform::decideOwnDocumentResponse(decision, m_resource && uri && m_resource->pageURI == uri);
}

gboolean EditorWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) noexcept
{
    auto* self = static_cast<EditorWebView*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        self->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        break;
    default:
        // New windows, whatever asks for them.
        webkit_policy_decision_ignore(decision);
        break;
    }
    // TRUE keeps WebKit's default handling from running, so each branch above has to settle the
    // decision itself.
    return TRUE;
}

// Returning no widget refuses the new view that the page asked for.
GtkWidget* EditorWebView::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept
{
    return nullptr;
}

void EditorWebView::onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                    gpointer data) noexcept
{
    auto* self = static_cast<EditorWebView*>(data);
    // A report counts only while the editor document is the one on show.
    if (self->m_tornDown || !self->m_message || !self->isShowingEditor()) {
        return;
    }
    auto handler = self->m_message;
    // The report comes with each key press and holds the whole text: only the fields the
    // composer reads, the text read once.
    handler(platform::jsonFromScriptObjectFields(value, {"markdown", "count", "is_blockquote"}));
}

void EditorWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                           gpointer data) noexcept
{
    auto* self = static_cast<EditorWebView*>(data);
    // The tracker hears of the lost process even after tearDown, and before the handler or a new
    // load can rely on its state.
    self->m_loads->processEnded();
    if (self->m_tornDown) {
        return;
    }
    if (self->m_processEnded) {
        auto handler = self->m_processEnded;
        handler();
    }
    // The count is not reset by a load that succeeds, only by loadEditor. With a limit of 5, the
    // fifth loss since then still brings the page back and the sixth does not.
    if (self->m_resource && self->m_reloadsForLostProcess < kMaximumReloadsForLostProcess) {
        ++self->m_reloadsForLostProcess;
        self->startEditorLoad();
    }
}

} // namespace vl::writing
