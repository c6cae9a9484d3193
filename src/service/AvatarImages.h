#pragma once

#include "platform/glib/ScopedConnection.h"
#include "service/VLAvatarLoader.h"

#include <functional>
#include <memory>
#include <string>

namespace vl::service {

// One listener's side of the avatar loader: an image at once when the loader has it, a load
// started when it has not, and the listener told of every image that arrives while it holds
// this object. Without a loader there are no images and nothing to tell. Main thread.
class AvatarImages
{
public:
    // Runs on the main thread with the loaded image's trimmed URL.
    using ImageLoaded = std::function<void(const std::string& urlString)>;

    AvatarImages(std::shared_ptr<VLAvatarLoader> loader, const ImageLoaded& imageLoaded);

    // The image for the URL, or none while it loads: an empty URL asks nothing.
    VLImage imageOrLoad(const std::string& urlString);

private:
    std::shared_ptr<VLAvatarLoader> m_loader;
    glib::ScopedConnection m_imageLoadedConnection;
};

} // namespace vl::service
