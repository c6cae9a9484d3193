#include "reader/DetailPane.h"

#include "platform/Style.h"

#include <gdkmm/frameclock.h>

#include <algorithm>

namespace vl::reader {

DetailPane::DetailPane()
{
    platform::style::install();
    set_hexpand(true);
    set_vexpand(true);

    Gtk::Widget& page = m_webView.widget();
    page.set_hexpand(true);
    page.set_vexpand(true);
    set_child(page);

    m_topBar.add_css_class("vesket-reader-topbar");
    m_topBar.set_valign(Gtk::Align::START);
    m_topBar.set_hexpand(true);
    m_topBar.set_size_request(-1, kTopBarHeight);
    m_topBar.set_opacity(0);
    m_topBar.set_can_target(false);
    add_overlay(m_topBar);

    m_webView.setLoadFinishedHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageDidFinishLoading();
        }
    });
    m_webView.setScriptMessageHandler([this](const std::string& name, const nlohmann::json& body) {
        if (auto client = m_client.lock()) {
            client->didReceiveScriptMessage(name, body);
        }
    });
}

DetailPane::~DetailPane()
{
    stopTopBarFade();
    m_webView.tearDown();
}

void DetailPane::setClient(std::weak_ptr<PageViewClient> client)
{
    m_client = std::move(client);
}

void DetailPane::loadHTML(const std::string& html, const std::string& baseURL)
{
    m_webView.loadHTML(html, baseURL);
}

void DetailPane::evaluateScript(const std::string& script, EvaluationCompletion completion)
{
    m_webView.evaluateScript(script, std::move(completion));
}

void DetailPane::setTopBarVisible(bool visible)
{
    m_topBarTarget = visible;
    // A hidden bar lets clicks through to the page; a shown one is a handle for the window.
    m_topBar.set_can_target(visible);
    stopTopBarFade();
    if (!m_topBar.get_mapped()) {
        m_topBar.set_opacity(visible ? 1.0 : 0.0);
        return;
    }
    m_fadeFrom = m_topBar.get_opacity();
    m_fadeStart = -1;
    m_fadeTick = m_topBar.add_tick_callback(sigc::mem_fun(*this, &DetailPane::stepTopBarFade));
}

bool DetailPane::stepTopBarFade(const Glib::RefPtr<Gdk::FrameClock>& clock)
{
    int64_t now = clock->get_frame_time();
    if (m_fadeStart < 0) {
        m_fadeStart = now;
    }
    double progress = std::clamp((now - m_fadeStart) / (kTopBarFadeSeconds * 1e6), 0.0, 1.0);
    double target = m_topBarTarget ? 1.0 : 0.0;
    if (progress >= 1.0) {
        // The fade ends on the state the bar should be in now, whatever came between.
        m_topBar.set_opacity(target);
        m_fadeTick = 0;
        return false;
    }
    m_topBar.set_opacity(m_fadeFrom + (target - m_fadeFrom) * progress);
    return true;
}

void DetailPane::stopTopBarFade()
{
    if (m_fadeTick != 0) {
        m_topBar.remove_tick_callback(m_fadeTick);
        m_fadeTick = 0;
    }
}

bool DetailPane::focusPage()
{
    return m_webView.grabFocus();
}

void DetailPane::printPage(Gtk::Window& window)
{
    m_webView.print(window);
}

void DetailPane::tearDown()
{
    m_client.reset();
    m_webView.tearDown();
}

} // namespace vl::reader
