#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::reader {

// A photo window as the reader drives it: VLPhotoZoomController in the program, a recorder in
// tests. Main thread only.
class PhotoZoomUi
{
public:
    virtual ~PhotoZoomUi() = default;

    // The address of the image the window shows (proxy links unwrapped); empty before a load.
    virtual const std::string& imageURL() const = 0;
    // Runs when the window is about to close, with the window; none clears it.
    virtual void setWindowWillCloseHandler(std::function<void(PhotoZoomUi&)> handler) = 0;
    // Shows the window and starts loading the image.
    virtual void showWindowForImageURL(const std::string& imageURL,
                                       const std::optional<std::string>& relatedPostURL) = 0;
    // Replaces the footer's post link (none removes it).
    virtual void updateRelatedPostURL(const std::optional<std::string>& relatedPostURL) = 0;
    // The window's title: the post the image belongs to, named by its title or author; empty
    // names it by the image's host.
    virtual void setPostTitle(const std::string& title) = 0;
    // Brings the window to the front.
    virtual void showWindow() = 0;
    virtual void close() = 0;
};

// Makes a photo window for the reader.
using PhotoZoomUiFactory = std::function<std::shared_ptr<PhotoZoomUi>()>;

} // namespace vl::reader
