#pragma once

#include "platform/glib/CancellableScope.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "reader/PageView.h"

#include <webkit/webkit.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vl {

// The reader's web view: WebKitGTK's, with the page scripts in the reader's own script world
// (main frame, in their fixed order), one message handler per page message in that world, the
// navigation policy of the reader and printing. The page's own scripts share the DOM but cannot
// call the runtime or post its messages. Main thread only.
class VLDetailWebView
{
public:
    using LoadFinishedHandler = std::function<void()>;
    using ScriptMessageHandler =
        std::function<void(const std::string& name, const nlohmann::json& body)>;

    VLDetailWebView();
    ~VLDetailWebView();
    VLDetailWebView(const VLDetailWebView&) = delete;
    VLDetailWebView& operator=(const VLDetailWebView&) = delete;

    // The web view as a widget; it lives as long as this object at least.
    Gtk::Widget& widget();
    WebKitWebView* webView() const { return m_webView.get(); }

    // Called after a page of the reader's own finished loading.
    void setLoadFinishedHandler(LoadFinishedHandler handler)
    {
        m_loadFinished = std::move(handler);
    }
    // Called for every page message, with its name and body.
    void setScriptMessageHandler(ScriptMessageHandler handler)
    {
        m_scriptMessage = std::move(handler);
    }

    // Loads the page text with the base URL as the reader's own load.
    void loadHTML(const std::string& html, const std::string& baseURL);
    // Runs the script in the reader's world; see PageView::evaluateScript.
    void evaluateScript(const std::string& script, reader::EvaluationCompletion completion);
    // Focuses the web view; false when it is in no window or did not take the focus.
    bool grabFocus();
    // The print dialog, modal for the window, with the settings the last print left.
    void print(Gtk::Window& window);

    // Unregisters the message handlers, stops evaluations and every callback. Idempotent.
    void tearDown();

private:
    struct MessageRoute
    {
        VLDetailWebView* owner = nullptr;
        const char* name = nullptr;
    };

    void addPageScripts();
    void registerMessageHandlers();

    void decideNavigation(WebKitNavigationPolicyDecision* decision);
    void decideNewWindow(WebKitNavigationPolicyDecision* decision);
    void decideResponse(WebKitResponsePolicyDecision* decision);

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action,
                               gpointer data) noexcept;
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept;
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, char* uri,
                                 GError* error, gpointer data) noexcept;
    static void onScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                gpointer data) noexcept;

    glib::ObjectPtr<WebKitUserContentManager> m_contentManager;
    glib::ObjectPtr<WebKitWebView> m_webView;
    Gtk::Widget* m_widget = nullptr;
    std::string m_ownLoadURL;
    bool m_tornDown = false;
    LoadFinishedHandler m_loadFinished;
    ScriptMessageHandler m_scriptMessage;
    std::array<MessageRoute, 5> m_routes;
    std::array<glib::SignalConnection, 5> m_messageConnections;
    glib::SignalConnection m_policyConnection;
    glib::SignalConnection m_createConnection;
    glib::SignalConnection m_loadChangedConnection;
    glib::SignalConnection m_loadFailedConnection;
    glib::CancellableScope m_evaluations;
    // Evaluation callbacks check it, so a finished evaluation of a gone view does nothing.
    std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};

} // namespace vl
