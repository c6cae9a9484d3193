#pragma once

#include "platform/Appearance.h"
#include "reader/PhotoWindowUi.h"

#include <gtkmm/window.h>

#include <memory>
#include <string>

namespace Gtk {
class Button;
class Label;
class ScrolledWindow;
class Spinner;
} // namespace Gtk

namespace vl {

class VLPhotoCanvasView;
class VLPhotoRelatedInfoBox;

// What a photo window says when its photo could not be loaded.
inline constexpr const char* kPhotoLoadFailureText = "The photo could not be loaded.";

namespace reader {

// The photo window's widgets: Zoom Out and Zoom In in the header bar (Ctrl+minus, Ctrl+plus),
// the canvas in a scrolled window that pans on a drag and zooms on a pinch, the spinner, the
// load-failure text and the post-link footer over it. Main thread only.
class PhotoZoomWindow : public PhotoWindowUi
{
public:
    // Without an appearance the window keeps its own.
    explicit PhotoZoomWindow(std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~PhotoZoomWindow() override;
    PhotoZoomWindow(const PhotoZoomWindow&) = delete;
    PhotoZoomWindow& operator=(const PhotoZoomWindow&) = delete;

    void setEvents(PhotoWindowUiEvents events) override { m_events = std::move(events); }
    void present() override;
    void close() override;
    void setTitle(const std::string& title) override;
    void setZoomEnabled(bool zoomIn, bool zoomOut) override;
    void setRelatedPost(const std::optional<std::string>& url,
                        const std::string& displayString) override;
    void setLoading(bool loading) override;
    void setLoadFailureShown(bool shown) override;
    std::optional<PhotoSize> viewportSize() const override;
    PhotoSize windowSize() const override;
    void setWindowSize(PhotoSize size) override;
    std::optional<PhotoSize> screenSize() const override;
    void setLayout(const PhotoLayout& layout, const platform::Image& image) override;
    PhotoRect visibleRect() const override;
    void scrollToOrigin(PhotoPoint origin) override;
    void hidePhoto() override;
    void fadeInPhoto() override;

    Gtk::Window& window() { return m_window; }
    VLPhotoCanvasView& canvasView() { return *m_canvasView; }
    bool isLoading() const;
    bool isShowingLoadFailure() const;
    bool isRelatedInfoVisible() const;
    std::string relatedLinkText() const;

private:
    void buildHeaderBar();
    void installZoomKeys();
    void buildContent();
    void stopFade();

    std::shared_ptr<platform::Appearance> m_appearance;
    PhotoWindowUiEvents m_events;
    Gtk::Window m_window;
    Gtk::ScrolledWindow* m_scrollView = nullptr;
    VLPhotoCanvasView* m_canvasView = nullptr;
    Gtk::Spinner* m_progressIndicator = nullptr;
    Gtk::Label* m_loadFailureLabel = nullptr;
    VLPhotoRelatedInfoBox* m_relatedInfoBox = nullptr;
    Gtk::Button* m_zoomOutButton = nullptr;
    Gtk::Button* m_zoomInButton = nullptr;
    unsigned int m_fadeTick = 0;
};

} // namespace reader
} // namespace vl
