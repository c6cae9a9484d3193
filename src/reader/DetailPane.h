#pragma once

#include "platform/Appearance.h"
#include "platform/glib/Timers.h"
#include "reader/PageUi.h"
#include "reader/VLDetailWebView.h"
#include "reader/VLLinkHoverBubble.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/separator.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vl::reader {

// The reader's pane: the web view, and above it the top bar, a hairline under the main
// window's header bar that fades in once the page is scrolled, so the text scrolls out from
// under a visible edge. The bar sits above the page, never over it: nothing covers the text.
// The header bar is the window's drag area, so the bar is none.
class DetailPane : public Gtk::Overlay, public PageUi
{
public:
    static constexpr unsigned kTopBarFadeMilliseconds = 300;

    explicit DetailPane(std::shared_ptr<platform::Workspace> workspace,
                        std::shared_ptr<platform::PrintSetup> printSetup = nullptr,
                        std::shared_ptr<platform::Appearance> appearance = nullptr,
                        std::shared_ptr<platform::WebContentFilters> contentFilters = nullptr);
    ~DetailPane() override;

    // The web view. A start shows the pane without one, since making WebKit's first view is
    // the costliest step of showing the main window: the pane makes it in idle turns after its
    // window's first frame, so the first page does not wait for it, or at once when it is
    // needed before.
    VLDetailWebView& webView();
    bool hasWebView() const { return m_webView != nullptr; }
    Gtk::Widget& topBar() { return m_topBar; }
    // Whether the bar is on its way to shown, and whether it has got there.
    bool isTopBarTargetVisible() const { return m_topBar.get_reveal_child(); }
    bool isTopBarShown() const { return m_topBar.get_child_revealed(); }
    VLLinkHoverBubble& linkBubble() { return m_linkBubble; }
    // The notice over an ended page, its text and its Try Again and Open in Browser buttons.
    Gtk::Widget& endedNotice() { return m_endedNotice; }
    Gtk::Label& endedMessage() { return m_endedMessage; }
    Gtk::Button& endedTryAgain() { return m_endedTryAgain; }
    Gtk::Button& endedOpenInBrowser() { return m_endedOpenInBrowser; }

    void setClient(std::weak_ptr<PageUiClient> client) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void loadHTMLInFreshProcess(const std::string& html, const std::string& baseURL) override;
    void evaluateScript(const std::string& script, EvaluationCompletion completion) override;
    void setTopBarVisible(bool visible) override;
    void setHoveredLink(const std::string& text) override;
    void setUnderPageColor(double red, double green, double blue) override;
    bool presentConfirmation(const std::string& message, const std::string& detail,
                             const std::string& confirmLabel,
                             std::function<void(bool confirmed)> answer) override;
    bool presentWarning(const std::string& message, const std::string& detail) override;
    void showEndedNotice(const std::string& message,
                         const std::string& browserButtonLabel) override;
    void hideEndedNotice() override;
    bool focusPage() override;
    void printPage(Gtk::Window& window) override;
    Gtk::Widget* widget() override { return this; }
    void tearDown() override;

protected:
    void on_map() override;

private:
    void prepareWebViewAfterFrame();
    bool prepareWebViewStep();
    // Keeps the pane's first page for a turn of its own after the next frame; false when the
    // pane draws no frames.
    bool startPageAfterFrame(const std::string& html, const std::string& baseURL);
    // Starts the page kept for after the frame, if any, now.
    void startWaitingPage();
    void makeEndedNotice();
    void paintPlaceholder(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height);

    // Without one given, the pane's own, which keeps the stylesheet while the pane lives.
    std::shared_ptr<platform::Appearance> m_appearance;
    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::PrintSetup> m_printSetup;
    std::shared_ptr<platform::WebContentFilters> m_contentFilters;
    std::unique_ptr<VLDetailWebView> m_webView;
    // Making the web view ahead: waiting for the frame, then one step per idle turn.
    sigc::connection m_afterFrame;
    platform::TimerHandle m_preparation;
    int m_preparedSteps = 0;
    // The first page starts WebKit's web process, tens of milliseconds of the main thread: it
    // waits for the frame that shows what asked for it, and starts in a turn of its own.
    bool m_hasStartedPage = false;
    std::optional<std::pair<std::string, std::string>> m_waitingPage; // its text and base
    sigc::connection m_waitingPageFrame;
    platform::TimerHandle m_waitingPageStart;
    bool m_tornDown = false;
    // Where the web view goes until it is made, in the colour the view shows under its page.
    Gtk::DrawingArea m_placeholder;
    std::optional<std::array<double, 3>> m_underPageColor;
    Gtk::Box m_column{Gtk::Orientation::VERTICAL};
    Gtk::Revealer m_topBar;
    Gtk::Separator m_topBarLine{Gtk::Orientation::HORIZONTAL};
    Gtk::Box m_endedNotice{Gtk::Orientation::VERTICAL};
    Gtk::Label m_endedMessage;
    Gtk::Button m_endedTryAgain;
    Gtk::Button m_endedOpenInBrowser;
    VLLinkHoverBubble m_linkBubble;
    std::weak_ptr<PageUiClient> m_client;
};

} // namespace vl::reader
