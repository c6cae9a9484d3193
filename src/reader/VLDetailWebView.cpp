#include "reader/VLDetailWebView.h"

#include "platform/Workspace.h"
#include "platform/glib/UniquePtr.h"
#include "reader/NavigationPolicy.h"
#include "reader/PageBridge.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace vl {

namespace {

reader::NavigationKind kindOf(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return reader::NavigationKind::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return reader::NavigationKind::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return reader::NavigationKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return reader::NavigationKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return reader::NavigationKind::FormResubmitted;
    default:
        return reader::NavigationKind::Other;
    }
}

reader::NavigationRequest requestOf(WebKitNavigationAction* action)
{
    reader::NavigationRequest request;
    request.kind = kindOf(webkit_navigation_action_get_navigation_type(action));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
    request.url = uri ? uri : "";
    request.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    return request;
}

// A JavaScript value as JSON; undefined, functions and values JSON cannot hold are null.
nlohmann::json jsonFromValue(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        return nullptr;
    }
    glib::CharPtr text(jsc_value_to_json(value, 0));
    if (JSCContext* context = jsc_value_get_context(value)) {
        jsc_context_clear_exception(context);
    }
    if (!text) {
        return nullptr;
    }
    auto parsed = nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

struct PendingEvaluation
{
    std::weak_ptr<bool> lifetime;
    reader::EvaluationCompletion completion;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
    glib::ErrorPtr error;
    auto value = glib::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                        result, glib::out(error)));
    if (pending->lifetime.expired() || !pending->completion) {
        return;
    }
    if (!value) {
        pending->completion(std::nullopt);
        return;
    }
    pending->completion(jsonFromValue(value.get()));
}

// Print settings are shared by every print of the run, as the last dialog left them.
glib::ObjectPtr<GtkPrintSettings>& sharedPrintSettings()
{
    static glib::ObjectPtr<GtkPrintSettings> settings;
    return settings;
}

} // namespace

VLDetailWebView::VLDetailWebView()
{
    m_contentManager = glib::adopt(webkit_user_content_manager_new());
    registerMessageHandlers();
    addPageScripts();

    WebKitSettings* settings = webkit_settings_new();
    // Audio and video in an entry may start by themselves, as they do in a browser tab.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    m_webView = glib::refSink(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                     m_contentManager.get(), "settings", settings, nullptr)));
    g_object_unref(settings);

    m_policyConnection = glib::SignalConnection::connect(
        m_webView.get(), "decide-policy", G_CALLBACK(&VLDetailWebView::onDecidePolicy), this);
    m_createConnection = glib::SignalConnection::connect(
        m_webView.get(), "create", G_CALLBACK(&VLDetailWebView::onCreate), this);
    m_loadChangedConnection = glib::SignalConnection::connect(
        m_webView.get(), "load-changed", G_CALLBACK(&VLDetailWebView::onLoadChanged), this);
    m_loadFailedConnection = glib::SignalConnection::connect(
        m_webView.get(), "load-failed", G_CALLBACK(&VLDetailWebView::onLoadFailed), this);

    m_widget = Glib::wrap(GTK_WIDGET(m_webView.get()));
}

VLDetailWebView::~VLDetailWebView()
{
    tearDown();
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

void VLDetailWebView::loadHTML(const std::string& html, const std::string& baseURL)
{
    if (m_tornDown) {
        return;
    }
    m_ownLoadURL = baseURL;
    webkit_web_view_load_html(m_webView.get(), html.c_str(), baseURL.c_str());
}

void VLDetailWebView::evaluateScript(const std::string& script,
                                     reader::EvaluationCompletion completion)
{
    if (m_tornDown) {
        return;
    }
    auto* pending = new PendingEvaluation{m_lifetime, std::move(completion)};
    webkit_web_view_evaluate_javascript(
        m_webView.get(), script.c_str(), static_cast<gssize>(script.size()),
        reader::kScriptWorldName, nullptr, m_evaluations.get(), &onEvaluated, pending);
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
    auto operation = glib::adopt(webkit_print_operation_new(m_webView.get()));
    if (auto& shared = sharedPrintSettings()) {
        auto copy = glib::adopt(gtk_print_settings_copy(shared.get()));
        webkit_print_operation_set_print_settings(operation.get(), copy.get());
    }
    // Returns once the dialog is closed; printing itself goes on after that.
    WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation.get(), window.gobj());
    if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        return;
    }
    if (GtkPrintSettings* used = webkit_print_operation_get_print_settings(operation.get())) {
        sharedPrintSettings() = glib::adopt(gtk_print_settings_copy(used));
    }
    // The operation keeps itself until it has finished printing.
    g_signal_connect(operation.release(), "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer) noexcept {
                         g_object_unref(finished);
                     }),
                     nullptr);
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
    m_loadChangedConnection.disconnect();
    m_loadFailedConnection.disconnect();
    // The policy handlers stay until the view goes: a view left in a window must still keep
    // pages from navigating away.
}

void VLDetailWebView::decideNavigation(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    reader::NavigationRequest request = requestOf(action);
    const char* documentURL = webkit_web_view_get_uri(m_webView.get());
    reader::MainFrameState frame{documentURL ? documentURL : "", m_ownLoadURL};
    switch (reader::decideNavigation(request, frame)) {
    case reader::NavigationDecision::Allow:
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        break;
    case reader::NavigationDecision::OpenInBrowser:
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        platform::Workspace::shared().openURL(request.url);
        break;
    case reader::NavigationDecision::Cancel:
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        break;
    }
}

void VLDetailWebView::decideNewWindow(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    reader::NavigationRequest request = requestOf(action);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    if (reader::opensNewWindowRequestInBrowser(request.url, request.isUserGesture)) {
        platform::Workspace::shared().openURL(request.url);
    }
}

void VLDetailWebView::decideResponse(WebKitResponsePolicyDecision* decision)
{
    // The reader's own pages are text it hands over, never an answer from the network: an
    // answer for the main frame is some page trying to take the reader's place.
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
        !webkit_response_policy_decision_is_mime_type_supported(decision)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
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
                                     gpointer) noexcept
{
    // window.open and friends: the reader never makes a window of its own.
    reader::NavigationRequest request = requestOf(action);
    if (reader::opensNewWindowRequestInBrowser(request.url, request.isUserGesture)) {
        platform::Workspace::shared().openURL(request.url);
    }
    return nullptr;
}

void VLDetailWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept
{
    auto* self = static_cast<VLDetailWebView*>(data);
    if (event == WEBKIT_LOAD_FINISHED && self->m_loadFinished) {
        auto handler = self->m_loadFinished;
        handler();
    }
}

gboolean VLDetailWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*,
                                       gpointer) noexcept
{
    // A navigation that failed (or that the policy stopped) leaves the page as it was; the
    // web view's own error page would take the entry's place.
    return TRUE;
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
    handler(route->name, jsonFromValue(value));
}

} // namespace vl
