#pragma once

#include "platform/ImageDecoding.h"
#include "reader/PhotoModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::reader {

// The steps of a pinch.
enum class PinchState
{
    Began,
    Changed,
    Ended,
};

// What a photo window's widgets report to its controller. Each is optional.
struct PhotoWindowUiEvents
{
    // The zoom buttons, and their keys while the button is enabled.
    std::function<void()> zoomIn;
    std::function<void()> zoomOut;
    // A pinch step with its magnification since it began (0 = unchanged); the end of a pinch
    // carries none.
    std::function<void(PinchState state, double magnification)> pinch;
    // The photo's area was given a size, perhaps the size it had; called after the allocation.
    std::function<void()> viewportAllocated;
    // The window is about to close.
    std::function<void()> willClose;
    // A click on the footer's post link.
    std::function<void(const std::string& url)> openRelatedPost;
};

// A photo window's widgets as its controller (VLPhotoZoomController) drives them: a window
// with the zoom buttons in its header bar over a scrolled canvas that holds the photo, a
// spinner, a load-failure text and a footer with the post link. The real one is
// PhotoZoomWindow; tests put in a fake. Main thread only.
class PhotoWindowUi
{
public:
    virtual ~PhotoWindowUi() = default;

    virtual void setEvents(PhotoWindowUiEvents events) = 0;
    // Shows the window in front.
    virtual void present() = 0;
    // Closes the window when it is shown; it is kept for the next showing.
    virtual void close() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setZoomEnabled(bool zoomIn, bool zoomOut) = 0;
    // The footer's link: shown with its text when there is an address and a text.
    virtual void setRelatedPost(const std::optional<std::string>& url,
                                const std::string& displayString) = 0;
    virtual void setLoading(bool loading) = 0;
    virtual void setLoadFailureShown(bool shown) = 0;

    // The photo's area under the header bar; none before it has a size.
    virtual std::optional<PhotoSize> viewportSize() const = 0;
    // The size the window asks for, header bar included, and a new one (set at once).
    virtual PhotoSize windowSize() const = 0;
    virtual void setWindowSize(PhotoSize size) = 0;
    // The monitor the window is on, else the first; none without one.
    virtual std::optional<PhotoSize> screenSize() const = 0;

    // The canvas: its size and the photo's frame in it, with the photo (none draws nothing).
    virtual void setLayout(const PhotoLayout& layout, const platform::Image& image) = 0;
    // The visible part of the canvas, in canvas coordinates.
    virtual PhotoRect visibleRect() const = 0;
    // Scrolls the canvas to the origin, kept inside the canvas.
    virtual void scrollToOrigin(PhotoPoint origin) = 0;
    // The photo goes at once, or fades in (at once when the window is not on screen).
    virtual void hidePhoto() = 0;
    virtual void fadeInPhoto() = 0;
};

using PhotoWindowUiFactory = std::function<std::unique_ptr<PhotoWindowUi>()>;

} // namespace vl::reader
