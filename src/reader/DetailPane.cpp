#include "reader/DetailPane.h"

#include "platform/Style.h"

namespace vl::reader {

DetailPane::DetailPane(std::shared_ptr<platform::Workspace> workspace)
    : m_webView(std::move(workspace))
{
    platform::style::install();
    set_hexpand(true);
    set_vexpand(true);

    // A cross-fade keeps the line's height while hidden, so showing it never moves the page.
    m_topBar.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    m_topBar.set_transition_duration(kTopBarFadeMilliseconds);
    m_topBar.set_reveal_child(false);
    m_topBar.set_can_target(false);
    m_topBar.set_child(m_topBarLine);
    m_column.append(m_topBar);

    Gtk::Widget& page = m_webView.widget();
    page.set_hexpand(true);
    page.set_vexpand(true);
    m_column.append(page);
    set_child(m_column);
    add_overlay(m_linkBubble);

    m_webView.setLoadFinishedHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageDidFinishLoading();
        }
    });
    m_webView.setProcessEndedHandler([this] {
        if (auto client = m_client.lock()) {
            client->pageContentWasLost();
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
    // The revealer overtakes a running fade and ends on the latest state.
    m_topBar.set_reveal_child(visible);
}

void DetailPane::setHoveredLink(const std::string& text)
{
    m_linkBubble.setLinkText(text);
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
