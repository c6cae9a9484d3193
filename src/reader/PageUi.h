#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vl::reader {

// Why the reader's page went before the user left it.
enum class PageEnd
{
    StoppedResponding,    // its script kept the web process from answering
    ExceededMemoryLimit,  // its web process went past the memory limit
    Crashed,              // its web process quit, or could not be started
    KeptAskingForDialogs, // it kept asking for dialogs, prints or windows after refusals
};

// What the page tells the reader; called on the main thread.
class PageUiClient
{
public:
    virtual ~PageUiClient() = default;
    // A page load of the reader's own finished.
    virtual void pageDidFinishLoading() = 0;
    // A message from the page scripts: one of kScriptMessageNames and its body as JSON
    // (null for a body JSON cannot hold).
    virtual void didReceiveScriptMessage(const std::string& name, const nlohmann::json& body) = 0;
    // The page's process ended: what the page had told (a selection, its scroll) is gone with it.
    // The view shows the latest page again in a fresh process.
    virtual void pageContentWasLost() = 0;
    // The page the reader loaded last went, or stopped answering and is ended unless it
    // answers again soon; the view does not show it again. May come more than once for a page,
    // with a truer reason (one that stopped answering is then ended past the memory limit).
    virtual void pageWasEnded(PageEnd reason) = 0;
    // The page that stopped answering answers again, before it was ended.
    virtual void pageRespondsAgain() = 0;
    // Open in Browser was chosen on the notice of an ended page.
    virtual void pageChoseOpenInBrowser() = 0;
    // Try Again was chosen on the notice of an ended page.
    virtual void pageChoseTryAgain() = 0;
    // A key pressed while the page holds the keyboard focus, before the page sees it (the
    // modifier flag: Shift, Control, Alt or Super held). True takes the key from the page.
    virtual bool pageKeyPressed(unsigned keyval, bool modifierHeld) = 0;
    // Asked as the page's context menu opens: whether to offer Highlight (which runs the
    // window's highlight command) and Delete Highlight.
    virtual bool pageOffersHighlightMenuItem() = 0;
    virtual bool pageOffersDeleteHighlightMenuItem() = 0;
    // Delete Highlight was chosen from the context menu.
    virtual void pageChoseDeleteHighlight() = 0;
};

// The value a script evaluated to as JSON (null for undefined or a function), none when the
// evaluation failed.
using EvaluationCompletion = std::function<void(std::optional<nlohmann::json> result)>;

// What the reader drives of its pane: the web view and the bar over it. The reader's is
// DetailPane; tests put in their own.
class PageUi
{
public:
    virtual ~PageUi() = default;

    // Held weakly: a client that went is simply not told any more.
    virtual void setClient(std::weak_ptr<PageUiClient> client) = 0;
    // Loads the page text with the base URL, as the reader's own load.
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    // The same in a fresh web process: whatever held the one before goes with it.
    virtual void loadHTMLInFreshProcess(const std::string& html, const std::string& baseURL) = 0;
    // Runs the script in the reader's script world. The completion, when given, runs later on
    // the main thread once the evaluation ended, unless the view went first.
    virtual void evaluateScript(const std::string& script, EvaluationCompletion completion) = 0;
    // Fades the bar at the top of the page in or out; a newer call overtakes a running fade.
    virtual void setTopBarVisible(bool visible) = 0;
    // Shows the address of the link under the pointer in the pane's bubble; the empty text
    // hides it.
    virtual void setHoveredLink(const std::string& text) = 0;
    // The colour shown where the page is pulled past its edges and before it draws.
    virtual void setUnderPageColor(double red, double green, double blue) = 0;
    // A warning alert over the pane's window with a confirming button and Cancel; the
    // callback runs later with the answer. False (nothing shown) without a window.
    virtual bool presentConfirmation(const std::string& message, const std::string& detail,
                                     const std::string& confirmLabel,
                                     std::function<void(bool confirmed)> answer) = 0;
    // A warning alert with one button; false without a window.
    virtual bool presentWarning(const std::string& message, const std::string& detail) = 0;
    // Covers the page with a notice that it was ended, with Try Again and a button of that
    // label that opens the entry in the browser (none for the empty label), until
    // hideEndedNotice.
    virtual void showEndedNotice(const std::string& message,
                                 const std::string& browserButtonLabel) = 0;
    virtual void hideEndedNotice() = 0;
    // Gives the web view the keyboard focus; false when it is in no window or did not take it.
    virtual bool focusPage() = 0;
    // Shows the print dialog for the page, modal for the window.
    virtual void printPage(Gtk::Window& window) = 0;
    // The pane's widget, for the main window's split view; none for views without one.
    virtual Gtk::Widget* widget() = 0;
    // Removes the message handlers and stops every callback into the client.
    virtual void tearDown() = 0;
};

} // namespace vl::reader
