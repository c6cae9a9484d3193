/*
 * Builds the reader's pane as a column of top bar and page with two overlays, and puts off costly
 * web view work until a frame has painted where it can. Mapping starts a chain of one frame, then
 * idle turns, ending in webView(), which alone creates and wires the view; a caller needing it
 * sooner cuts the chain short there. The first page waits for a frame likewise, but a script or a
 * print starts it at once. View events go to a client held weakly, and tearDown() ends both
 * chains.
 */
#include "reader/DetailPane.h"

#include "platform/Appearance.h"
#include "platform/MessageAlert.h"
#include "platform/WarningAlert.h"
#include "platform/WebContext.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/window.h>

namespace vl::reader {

DetailPane::DetailPane(std::shared_ptr<platform::Workspace> workspace,
                       std::shared_ptr<platform::PrintSetup> printSetup,
                       std::shared_ptr<platform::Appearance> appearance,
                       std::shared_ptr<platform::WebContentFilters> contentFilters)
    : m_appearance(platform::appearanceOrOwn(std::move(appearance))),
      m_workspace(std::move(workspace)), m_printSetup(std::move(printSetup)),
      m_contentFilters(std::move(contentFilters))
{
    m_appearance->installStylesheet();
    set_hexpand(true);
    set_vexpand(true);

    // A cross-fade keeps the line's height while hidden, so showing it never moves the page.
    m_topBar.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    m_topBar.set_transition_duration(kTopBarFadeMilliseconds);
    m_topBar.set_reveal_child(false);
    // The line is decoration in a column of its own, so pointer events never pick it, shown or
    // faded out.
    m_topBar.set_can_target(false);
    m_topBar.set_child(m_topBarLine);
    m_column.append(m_topBar);

    m_placeholder.set_hexpand(true);
    m_placeholder.set_vexpand(true);
    // The draw function reads m_underPageColor at each paint, so a colour that arrives later only
    // needs a redraw.
    m_placeholder.set_draw_func(sigc::mem_fun(*this, &DetailPane::paintPlaceholder));
    m_column.append(m_placeholder);
    set_child(m_column);
    makeEndedNotice();
    // Later overlays are drawn above earlier ones: the notice covers the column, and the link
    // bubble would show above the notice.
    add_overlay(m_endedNotice);
    add_overlay(m_linkBubble);
}

void DetailPane::on_map()
{
    Gtk::Overlay::on_map();
    prepareWebViewAfterFrame();
}

void DetailPane::prepareWebViewAfterFrame()
{
    // The pane can be mapped more than once. These tests keep one chain at a time: nothing starts
    // when the view exists, the pane is torn down, a frame is awaited or the idle steps are
    // running.
    if (m_webView || m_tornDown || m_afterFrame.connected() || m_preparation.isActive()) {
        return;
    }
    auto clock = get_frame_clock();
    if (!clock) {
        return;
    }
    // After the frame has painted, so the window's first frame does not wait for it; each
    // step in a turn of its own, below the frames and every other piece of work.
    m_afterFrame = clock->signal_paint().connect(
        [this] {
            // One painted frame is enough; left connected, this would set up the idle steps again
            // on every later frame.
            m_afterFrame.disconnect();
            m_preparation = glib::idle([this] { return prepareWebViewStep(); });
        },
        /*after=*/true);
}

// Returning true asks for another idle turn, false ends the source. From a fresh pane,
// m_preparedSteps goes 0, 1, 2: the context in the first turn, the view class in the second, the
// view itself in the third.
bool DetailPane::prepareWebViewStep()
{
    if (m_webView || m_tornDown) {
        return false;
    }
    // WebKit's set-up for the run (its context, then the first view's class) is most of what
    // the first view costs; each takes a turn of its own.
    switch (m_preparedSteps++) {
    case 0:
        platform::sharedWebContext();
        return true;
    case 1:
        g_type_class_ref(WEBKIT_TYPE_WEB_VIEW); // kept for the run, as the first view keeps it
        return true;
    default:
        webView();
        return false;
    }
}

// Creates the view on first use and returns the same one afterwards. Everything the view needs is
// set here, before any caller can load a page in it, so a new handler belongs here as well.
VLDetailWebView& DetailPane::webView()
{
    if (m_webView) {
        return *m_webView;
    }
    // The caller may have come before the chain finished; with the view about to exist, neither
    // the frame nor the remaining steps are wanted.
    m_afterFrame.disconnect();
    m_preparation.cancel();
    m_webView = std::make_unique<VLDetailWebView>(m_workspace, m_printSetup, m_contentFilters);
    VLDetailWebView& view = *m_webView;
    // setUnderPageColor() may have run while there was only the placeholder. The stored colour is
    // handed over now, so the swap does not change the shade.
    if (m_underPageColor) {
        const auto [red, green, blue] = *m_underPageColor;
        view.setUnderPageColor(red, green, blue);
    }
    Gtk::Widget& page = view.widget();
    page.set_hexpand(true);
    page.set_vexpand(true);
    // The placeholder is a member, so removing it from the column does not destroy it. The page is
    // appended after the top bar and takes the space the placeholder had.
    m_column.remove(m_placeholder);
    m_column.append(page);

    // These handlers look the client up at each event rather than keeping it: setClient() can
    // change it later, the view does not prolong its life, and the locked pointer holds it for the
    // length of the call. With no client the event is dropped.
    view.setLoadFinishedHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageDidFinishLoading();
        }
    });
    view.setProcessEndedHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageContentWasLost();
        }
    });
    view.setPageEndedHandler([this](PageEnd reason) {
        if (auto client = m_client.lock()) {
            client->pageWasEnded(reason);
        }
    });
    view.setPageRespondsAgainHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageRespondsAgain();
        }
    });
    // In the capture phase the reader sees the keys before the page scrolls with them; the
    // controller only receives keys while the focus is inside the web view.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            // Caps Lock is not among these, so a plain letter typed with it on still counts as
            // unmodified, while Control with a letter counts as modified.
            const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                   Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                                   Gdk::ModifierType::META_MASK;
            auto client = m_client.lock();
            // True stops the key here and the page never gets it; false, also the answer without a
            // client, lets it travel on to the page.
            return client &&
                   client->pageKeyPressed(keyval, (state & modifiers) != Gdk::ModifierType{});
        },
        false);
    page.add_controller(keys);

    // The menu questions need an answer even when the client is gone; it is then no, for both
    // items.
    view.setShouldShowHighlightMenuItemHandler([this] {
        auto client = m_client.lock();
        return client && client->pageOffersHighlightMenuItem();
    });
    view.setShouldShowDeleteHighlightMenuItemHandler([this] {
        auto client = m_client.lock();
        return client && client->pageOffersDeleteHighlightMenuItem();
    });
    view.setDeleteHoveredHighlightHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageChoseDeleteHighlight();
        }
    });

    view.setScriptMessageHandler([this](const std::string& name, const nlohmann::json& body) {
        if (auto client = m_client.lock()) {
            client->didReceiveScriptMessage(name, body);
        }
    });
    return view;
}

void DetailPane::paintPlaceholder(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height)
{
    // Without a colour yet, WebKit's view would show white under its page too.
    const auto [red, green, blue] = m_underPageColor.value_or(std::array<double, 3>{1, 1, 1});
    cairo->set_source_rgb(red, green, blue);
    cairo->rectangle(0, 0, width, height);
    cairo->fill();
}

DetailPane::~DetailPane()
{
    // Both handlers capture this, and the frame clock belongs to the window's surface, which can
    // outlive the pane. Left connected, a later frame would call into a destroyed object.
    m_afterFrame.disconnect();
    m_waitingPageFrame.disconnect();
    if (m_webView) {
        // After an earlier tearDown() this is a second call on the same view, so the view's own
        // tearDown() has to accept being repeated.
        m_webView->tearDown();
    }
}

void DetailPane::setClient(std::weak_ptr<PageUiClient> client)
{
    m_client = std::move(client);
}

void DetailPane::loadHTML(const std::string& html, const std::string& baseURL)
{
    // Only the pane's first page may wait. Once one has started, later pages go straight to the
    // view, and so does the first when no frame can be waited for.
    if (!m_hasStartedPage && startPageAfterFrame(html, baseURL)) {
        return;
    }
    m_hasStartedPage = true;
    webView().loadHTML(html, baseURL);
}

bool DetailPane::startPageAfterFrame(const std::string& html, const std::string& baseURL)
{
    // Tested before the clock, since a wait already under way needs no second connection. If page
    // A waits and B arrives, B takes its place and A is never loaded.
    if (m_waitingPage) {
        m_waitingPage.emplace(html, baseURL); // the latest page is the one to show
        return true;
    }
    auto clock = get_frame_clock();
    // An unmapped pane gets no paint, so waiting could hold the page back indefinitely; false
    // makes loadHTML() load it directly.
    if (!clock || !get_mapped() || m_tornDown) {
        return false;
    }
    m_waitingPage.emplace(html, baseURL);
    m_waitingPageFrame = clock->signal_paint().connect(
        [this] {
            m_waitingPageFrame.disconnect();
            m_waitingPageStart = glib::idle([this] {
                startWaitingPage();
                return false;
            });
        },
        /*after=*/true);
    // The clock paints only when something asks it to. Without this request a window with nothing
    // to redraw would leave the page waiting.
    clock->request_phase(Gdk::FrameClock::Phase::PAINT);
    return true;
}

// Reached from the idle turn, or earlier from a call that needs the page now. Both waits are ended
// first, so the page cannot start twice.
void DetailPane::startWaitingPage()
{
    m_waitingPageFrame.disconnect();
    m_waitingPageStart.cancel();
    if (!m_waitingPage) {
        return;
    }
    // The page is taken out and the slot emptied before the load, so anything that comes back here
    // during it finds nothing waiting.
    const auto page = std::move(*m_waitingPage);
    m_waitingPage.reset();
    m_hasStartedPage = true;
    webView().loadHTML(page.first, page.second);
}

void DetailPane::loadHTMLInFreshProcess(const std::string& html, const std::string& baseURL)
{
    // This page replaces the one waiting.
    m_waitingPage.reset();
    // With the slot already empty, this only ends the pending frame and idle waits.
    startWaitingPage();
    m_hasStartedPage = true;
    webView().loadHTMLInFreshProcess(html, baseURL);
}

void DetailPane::evaluateScript(const std::string& script, EvaluationCompletion completion)
{
    // A script asked for after a page runs on that page.
    startWaitingPage();
    webView().evaluateScript(script, std::move(completion));
}

void DetailPane::setTopBarVisible(bool visible)
{
    // The revealer overtakes a running fade and ends on the latest state.
    m_topBar.set_reveal_child(visible);
}

void DetailPane::setHoveredLink(const std::string& text)
{
    m_linkBubble.setLinkText(text);
}

void DetailPane::setUnderPageColor(double red, double green, double blue)
{
    // Kept even when the view exists, as the placeholder and a view made later both read it from
    // here.
    m_underPageColor = {red, green, blue};
    if (m_webView) {
        m_webView->setUnderPageColor(red, green, blue);
    } else {
        m_placeholder.queue_draw();
    }
}

bool DetailPane::presentConfirmation(const std::string& message, const std::string& detail,
                                     const std::string& confirmLabel,
                                     std::function<void(bool confirmed)> answer)
{
    // The alert needs a parent window. Outside one the result is false and the answer function is
    // never called, so the caller must handle that case itself.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) {
        return false;
    }
    // What the pane confirms takes something away (a highlight): its answer looks so.
    const platform::AlertContent content{
        message,
        detail,
        {{"cancel", "Cancel"}, {"confirm", confirmLabel, platform::AlertAnswer::Look::Destructive}},
        "confirm",
        "cancel"};
    platform::presentMessageAlert(window, content,
                                  [answer = std::move(answer)](const std::string& chosen) {
                                      if (answer) {
                                          // The text compared here must match the identifier in
                                          // the content above. Only "confirm" gives true; "cancel"
                                          // or any other value gives false.
                                          answer(chosen == "confirm");
                                      }
                                  });
    return true;
}

bool DetailPane::presentWarning(const std::string& message, const std::string& detail)
{
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) {
        return false;
    }
    platform::presentWarningAlert(window, message, detail);
    return true;
}

// Called once, by the constructor. The managed boxes belong to their parents, while the label and
// buttons are members so that showEndedNotice() can change them.
void DetailPane::makeEndedNotice()
{
    // Opaque over the whole pane, so neither the ended page nor the one before it shows.
    m_endedNotice.add_css_class("view");
    m_endedNotice.set_visible(false);
    m_endedNotice.set_hexpand(true);
    m_endedNotice.set_vexpand(true);
    m_endedNotice.set_valign(Gtk::Align::FILL);
    m_endedNotice.set_halign(Gtk::Align::FILL);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    column->set_valign(Gtk::Align::CENTER);
    column->set_halign(Gtk::Align::CENTER);
    column->set_margin(24);
    m_endedMessage.set_wrap(true);
    m_endedMessage.set_justify(Gtk::Justification::CENTER);
    m_endedMessage.set_max_width_chars(40);
    m_endedMessage.add_css_class("title-3");
    column->append(m_endedMessage);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    buttons->set_halign(Gtk::Align::CENTER);
    m_endedTryAgain.set_label("Try Again");
    m_endedTryAgain.signal_clicked().connect([this] {
        if (auto client = m_client.lock()) {
            client->pageChoseTryAgain();
        }
    });
    buttons->append(m_endedTryAgain);
    m_endedOpenInBrowser.signal_clicked().connect([this] {
        if (auto client = m_client.lock()) {
            client->pageChoseOpenInBrowser();
        }
    });
    buttons->append(m_endedOpenInBrowser);
    column->append(*buttons);
    m_endedNotice.append(*column);
}

void DetailPane::showEndedNotice(const std::string& message, const std::string& browserButtonLabel)
{
    m_endedMessage.set_text(message);
    m_endedOpenInBrowser.set_label(browserButtonLabel);
    // An empty label means there is nothing to open in the browser: the button is hidden and Try
    // Again stands alone.
    m_endedOpenInBrowser.set_visible(!browserButtonLabel.empty());
    m_endedNotice.set_visible(true);
}

void DetailPane::hideEndedNotice()
{
    m_endedNotice.set_visible(false);
}

bool DetailPane::focusPage()
{
    // Asking for focus counts as needing the view, so it is made here if the idle steps have not
    // got that far.
    return webView().grabFocus();
}

void DetailPane::printPage(Gtk::Window& window)
{
    // Hands a page still waiting for its frame to the view first; otherwise the print would be
    // asked of a view that was never given it.
    startWaitingPage();
    webView().print(window);
}

void DetailPane::tearDown()
{
    // Dropped first, so whatever the view reports while it is being torn down reaches no client.
    m_client.reset();
    // Keeps a later map from starting the preparation again, and a later first page from waiting
    // for a frame.
    m_tornDown = true;
    m_afterFrame.disconnect();
    m_preparation.cancel();
    m_waitingPage.reset();
    m_waitingPageFrame.disconnect();
    m_waitingPageStart.cancel();
    if (m_webView) {
        m_webView->tearDown();
    }
}

} // namespace vl::reader
