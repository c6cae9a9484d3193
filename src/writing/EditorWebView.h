#pragma once

#include "platform/Navigation.h"
#include "platform/WebScript.h"
#include "platform/Workspace.h"
#include "platform/glib/CancellableScope.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "platform/glib/Timers.h"

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace vl::writing {

// The script world of the composer's editor script, its message handler and evaluations.
inline constexpr const char* kEditorScriptWorldName = "vesket-composer";
inline constexpr const char* kContentChangedMessageName = "newPostContentChanged";

// Where the composer's editor page and its script are in the bundle ("NewPost/" first, then
// the top level); none when the page is missing.
struct EditorResource
{
    std::string pageURI;    // resource:///.../new_post_editor.html, the document's address
    std::string pageText;   // the page itself
    std::string scriptText; // new_post_editor.js beside it, empty when missing
};
std::optional<EditorResource> findEditorResource();

enum class EditorNavigationDecision
{
    Allow,
    Cancel,
    OpenInBrowser, // cancelled here, handed to the default browser
};

// The editor stays on its own page: only the composer's own load of the editor document and
// the preview frame's empty and srcdoc documents are allowed; a user's click on an http or
// https link goes to the browser; reloads, history steps, redirects, other pages and schemes
// are cancelled.
EditorNavigationDecision decideEditorNavigation(platform::NavigationKind kind,
                                                const std::string& url, bool isUserGesture,
                                                bool isExpectingOwnLoad,
                                                const std::string& editorURL);

// The evaluated value as JSON (null for undefined), none when the evaluation failed.
using EditorEvaluationCompletion = std::function<void(std::optional<nlohmann::json> value)>;

// The composer's web view: the editor page from the bundle, its script in the composer's own
// world, the page's one message, and a navigation policy that keeps it on the editor. Messages
// are passed on and scripts evaluated only while the view shows the editor page. When the web
// process ends, the editor page is loaded again and the load handler hears of it as of any
// load. Main thread only.
class EditorWebView
{
public:
    using LoadFinishedHandler = std::function<void()>;
    using MessageHandler = std::function<void(const nlohmann::json& body)>;
    using ProcessEndedHandler = std::function<void()>;

    explicit EditorWebView(std::shared_ptr<platform::Workspace> workspace);
    ~EditorWebView();
    EditorWebView(const EditorWebView&) = delete;
    EditorWebView& operator=(const EditorWebView&) = delete;

    Gtk::Widget& widget();
    WebKitWebView* webView() const { return m_webView.get(); }

    // Called once the editor page finished loading (also after a reload for a lost process).
    void setLoadFinishedHandler(LoadFinishedHandler handler)
    {
        m_loadFinished = std::move(handler);
    }
    // Called with the body of every "newPostContentChanged" the editor page posts.
    void setMessageHandler(MessageHandler handler) { m_message = std::move(handler); }
    // Called when the web process ended, before the editor page loads again.
    void setProcessEndedHandler(ProcessEndedHandler handler)
    {
        m_processEnded = std::move(handler);
    }

    // Loads the editor page; false when the bundle has none.
    bool loadEditor();
    // Whether the view shows the editor page now.
    bool isShowingEditor() const;
    // Runs the script in the composer's world; the completion runs later on the main loop,
    // with none when the view does not show the editor page or the evaluation failed, and not
    // at all once the view went.
    void evaluateScript(const std::string& script, EditorEvaluationCompletion completion);
    // The colour under and behind the page.
    void setBackgroundColor(const GdkRGBA& color);
    bool grabFocus();

    // Unregisters the message handler and stops every callback. Idempotent.
    void tearDown();

private:
    void startEditorLoad();
    void decideNavigation(WebKitNavigationPolicyDecision* decision);
    void decideResponse(WebKitResponsePolicyDecision* decision);

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action,
                               gpointer data) noexcept;
    static void onScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                gpointer data) noexcept;
    static void onWebProcessTerminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason,
                                       gpointer data) noexcept;

    std::shared_ptr<platform::Workspace> m_workspace;
    std::optional<EditorResource> m_resource;
    glib::ObjectPtr<WebKitUserContentManager> m_contentManager;
    glib::ObjectPtr<WebKitWebView> m_webView;
    Gtk::Widget* m_widget = nullptr;
    std::unique_ptr<platform::OwnLoadTracker> m_loads;
    int m_reloadsForLostProcess = 0;
    bool m_tornDown = false;
    LoadFinishedHandler m_loadFinished;
    MessageHandler m_message;
    ProcessEndedHandler m_processEnded;
    glib::SignalConnection m_messageConnection;
    glib::SignalConnection m_policyConnection;
    glib::SignalConnection m_createConnection;
    glib::SignalConnection m_terminatedConnection;
    glib::CancellableScope m_evaluations;
    std::vector<EditorEvaluationCompletion> m_refusedEvaluations;
    platform::TimerHandle m_refusalTimer;
    std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};

} // namespace vl::writing
