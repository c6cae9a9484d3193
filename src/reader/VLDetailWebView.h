#pragma once

#include "platform/PrintSetup.h"
#include "platform/WebContentFilters.h"
#include "platform/WebScript.h"
#include "platform/Workspace.h"
#include "platform/glib/CancellableScope.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "platform/glib/Timers.h"
#include "reader/NavigationPolicy.h"
#include "reader/PageUi.h"

#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vl {

// The reader's web view: WebKitGTK's, with the page scripts in the reader's own script world
// (main frame, in their fixed order), one message handler per page message in that world, the
// navigation policy of the reader and printing. The page's own scripts share the DOM but cannot
// call the runtime or post its messages, open dialogs or print, or replace the page: only the
// reader's own loads change the main frame. A page that stops answering has its web process
// ended; a page whose process went is not shown again, unless an earlier page took the process
// down before it could show. Main thread only.
class VLDetailWebView
{
public:
    using LoadFinishedHandler = std::function<void()>;
    using ProcessEndedHandler = std::function<void()>;
    using PageEndedHandler = std::function<void(reader::PageEnd reason)>;
    using PageRespondsAgainHandler = std::function<void()>;
    using ScriptMessageHandler =
        std::function<void(const std::string& name, const nlohmann::json& body)>;
    using MenuItemOfferedHandler = std::function<bool()>;
    using DeleteHoveredHighlightHandler = std::function<void()>;

    // The labels of the reader's own context-menu items, above the web view's.
    static constexpr const char* kDeleteHighlightMenuLabel = "Delete Highlight";
    static constexpr const char* kHighlightMenuLabel = "Highlight";
    // The window's command that the Highlight item runs, looked up the widget tree from the
    // web view as the header bar's Highlight button finds it.
    static constexpr const char* kHighlightCommand = "win.highlightSelectedItem";

    // Links that leave the reader go to the workspace's browser; a print starts from what the
    // last print dialog of the print setup left; the main-frame guard comes from the content
    // filters (without either, the web view keeps its own).
    explicit VLDetailWebView(std::shared_ptr<platform::Workspace> workspace,
                             std::shared_ptr<platform::PrintSetup> printSetup = nullptr,
                             std::shared_ptr<platform::WebContentFilters> contentFilters = nullptr);
    ~VLDetailWebView();
    VLDetailWebView(const VLDetailWebView&) = delete;
    VLDetailWebView& operator=(const VLDetailWebView&) = delete;

    // The web view as a widget; it lives as long as this object at least.
    Gtk::Widget& widget();
    WebKitWebView* webView() const { return m_webView.get(); }

    // Called after a page of the reader's own finished loading; loads that failed or that the
    // page started never count.
    void setLoadFinishedHandler(LoadFinishedHandler handler)
    {
        m_loadFinished = std::move(handler);
    }
    // Called when the web process went before the reader's latest page showed, before that
    // page is loaded again in a fresh one.
    void setProcessEndedHandler(ProcessEndedHandler handler)
    {
        m_processEnded = std::move(handler);
    }
    // Called when the reader's latest page stopped answering (at once, while it has a few
    // seconds left to answer again) and when its process went, with the reason; the page is
    // not loaded again.
    void setPageEndedHandler(PageEndedHandler handler) { m_pageEnded = std::move(handler); }
    // Called when the page that stopped answering answers again in time.
    void setPageRespondsAgainHandler(PageRespondsAgainHandler handler)
    {
        m_pageRespondsAgain = std::move(handler);
    }
    // Called for every page message, with its name and body.
    void setScriptMessageHandler(ScriptMessageHandler handler)
    {
        m_scriptMessage = std::move(handler);
    }

    // Asked at each opening of the context menu whether to offer Highlight and Delete
    // Highlight; unset counts as no.
    void setShouldShowHighlightMenuItemHandler(MenuItemOfferedHandler handler)
    {
        m_shouldShowHighlightMenuItem = std::move(handler);
    }
    void setShouldShowDeleteHighlightMenuItemHandler(MenuItemOfferedHandler handler)
    {
        m_shouldShowDeleteHighlightMenuItem = std::move(handler);
    }
    // Called when Delete Highlight is chosen.
    void setDeleteHoveredHighlightHandler(DeleteHoveredHighlightHandler handler)
    {
        m_deleteHoveredHighlight = std::move(handler);
    }
    // The Delete Highlight item's action.
    void deleteHoveredHighlight();

    // Loads the page text with the base URL as the reader's own load. A load asked for before
    // the main-frame guard is in place waits for it.
    void loadHTML(const std::string& html, const std::string& baseURL);
    // The same, in a web process of its own: the one there is now is ended first.
    void loadHTMLInFreshProcess(const std::string& html, const std::string& baseURL);
    // Runs the script in the reader's world; see PageUi::evaluateScript.
    void evaluateScript(const std::string& script, reader::EvaluationCompletion completion);
    // The view's own background, shown before the page draws and past its edges.
    void setUnderPageColor(double red, double green, double blue);
    // Focuses the web view; false when it is in no window or did not take the focus.
    bool grabFocus();
    // Shows the print dialog, modal for the window, with the settings the last print left, and
    // returns; the page prints once the dialog is answered with Print. A dialog already shown
    // is brought forward.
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
    void installMainFrameGuard(WebKitUserContentFilter* filter);
    bool takeOwnLoad(const std::string& html, const std::string& baseURL);
    void startOwnLoad();
    void startAnswerProbes();
    void stopAnswerProbes();
    void probeAnswer();
    void stoppedAnswering();
    void answersAgain();
    void endUnresponsiveProcess();
    void reportPageEnded(reader::PageEnd reason);

    void printWithDialogChoices(GtkPrintUnixDialog* dialog);
    void destroyPrintDialog();
    static void onPrintDialogResponse(GtkDialog* dialog, int response, gpointer data) noexcept;

    void makeMenuActions();
    void prepareContextMenu(WebKitContextMenu* menu);

    void decideNavigation(WebKitNavigationPolicyDecision* decision);
    bool followsFragmentOfBase(const platform::NavigationRequest& request,
                               const std::string& documentURL);
    void decideLinkClick(WebKitNavigationPolicyDecision* decision, const std::string& url);
    void decideNewWindow(WebKitNavigationPolicyDecision* decision);
    void decideResponse(WebKitResponsePolicyDecision* decision);
    void refusedPageRequest();

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action,
                               gpointer data) noexcept;
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                  WebKitHitTestResult* hit, gpointer data) noexcept;
    static void onDeleteHighlightActivated(GSimpleAction* action, GVariant* parameter,
                                           gpointer data) noexcept;
    static void onHighlightActivated(GSimpleAction* action, GVariant* parameter,
                                     gpointer data) noexcept;
    static void onScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                gpointer data) noexcept;
    static void onResponsivenessChanged(WebKitWebView* view, GParamSpec* spec,
                                        gpointer data) noexcept;
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept;
    static void onWebProcessTerminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason,
                                       gpointer data) noexcept;

    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::PrintSetup> m_printSetup;
    std::shared_ptr<platform::WebContentFilters> m_contentFilters;
    glib::ObjectPtr<WebKitUserContentManager> m_contentManager;
    glib::ObjectPtr<WebKitWebView> m_webView;
    Gtk::Widget* m_widget = nullptr;
    std::unique_ptr<platform::OwnLoadTracker> m_loads;
    // The reader's latest own page, kept to show it again after its web process went.
    std::string m_ownLoadHTML;
    std::string m_ownLoadURL;     // the document's address, the same for every page
    std::string m_ownLoadBaseURL; // the page's base, its site
    bool m_hasOwnLoad = false;
    bool m_guardInstalled = false;
    bool m_ownLoadPending = false; // asked for, but the guard is not in place yet
    int m_restartsOfOwnLoad = 0;
    platform::TimerHandle m_unresponsiveGrace;
    platform::TimerHandle m_answerProbes;
    bool m_probeOutstanding = false;
    int m_unansweredProbes = 0;
    unsigned m_probeGeneration = 0;
    bool m_processStarted = false;       // the web process runs and has been heard from since
    bool m_awaitingProcessEnd = false;   // a fresh process was asked for
    bool m_hung = false;                 // the page stopped answering, and has not since
    bool m_reportedUnresponsive = false; // the latest page was said to hang
    std::optional<reader::PageEnd> m_endingFor; // the reader ends the process, and why
    int m_refusedRequests = 0;                  // dialogs and windows the page asked for
    platform::TimerHandle m_endingFloodingPage;
    bool m_tornDown = false;
    LoadFinishedHandler m_loadFinished;
    ScriptMessageHandler m_scriptMessage;
    ProcessEndedHandler m_processEnded;
    PageEndedHandler m_pageEnded;
    PageRespondsAgainHandler m_pageRespondsAgain;
    MenuItemOfferedHandler m_shouldShowHighlightMenuItem;
    MenuItemOfferedHandler m_shouldShowDeleteHighlightMenuItem;
    DeleteHoveredHighlightHandler m_deleteHoveredHighlight;
    // The actions behind the reader's menu items; the items are made afresh at each opening.
    glib::ObjectPtr<GSimpleAction> m_deleteHighlightAction;
    glib::ObjectPtr<GSimpleAction> m_highlightAction;
    glib::SignalConnection m_deleteHighlightActivated;
    glib::SignalConnection m_highlightActivated;
    glib::SignalConnection m_contextMenuConnection;
    std::array<MessageRoute, 5> m_routes;
    std::array<glib::SignalConnection, 5> m_messageConnections;
    glib::SignalConnection m_policyConnection;
    glib::SignalConnection m_createConnection;
    glib::SignalConnection m_responsivenessConnection;
    glib::SignalConnection m_processStartConnection;
    glib::SignalConnection m_terminatedConnection;
    glib::ObjectPtr<GtkWindow> m_printDialog;
    glib::SignalConnection m_printDialogResponse;
    platform::TimerHandle m_printDialogDisposal;
    glib::CancellableScope m_evaluations;
    // Evaluation callbacks check it, so a finished evaluation of a gone view does nothing.
    std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};

} // namespace vl
