#pragma once

#include "reader/PageView.h"
#include "reader/VLDetailWebView.h"

#include <gtkmm/overlay.h>
#include <gtkmm/windowhandle.h>

#include <cstdint>
#include <memory>

namespace vl::reader {

// The reader's pane: the web view filling it and, over the page's top, a translucent bar that
// fades in once the page is scrolled. The bar is a window handle, so dragging it moves the
// window (the main window's own title area is the header bar above the panes); while hidden
// it takes no pointer input, so the page under it stays clickable.
class DetailPane : public Gtk::Overlay, public PageView
{
public:
    static constexpr int kTopBarHeight = 52;
    static constexpr double kTopBarFadeSeconds = 0.3;

    DetailPane();
    ~DetailPane() override;

    VLDetailWebView& webView() { return m_webView; }
    // The bar's current opacity, and whether it is on its way to shown.
    double topBarOpacity() const { return m_topBar.get_opacity(); }
    bool isTopBarTargetVisible() const { return m_topBarTarget; }

    void setClient(std::weak_ptr<PageViewClient> client) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void evaluateScript(const std::string& script, EvaluationCompletion completion) override;
    void setTopBarVisible(bool visible) override;
    bool focusPage() override;
    void printPage(Gtk::Window& window) override;
    Gtk::Widget* widget() override { return this; }
    void tearDown() override;

private:
    bool stepTopBarFade(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void stopTopBarFade();

    VLDetailWebView m_webView;
    Gtk::WindowHandle m_topBar;
    std::weak_ptr<PageViewClient> m_client;
    bool m_topBarTarget = false;
    double m_fadeFrom = 0;
    int64_t m_fadeStart = -1; // frame time in microseconds, -1 until the first frame
    guint m_fadeTick = 0;
};

} // namespace vl::reader
