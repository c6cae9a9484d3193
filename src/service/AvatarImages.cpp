/*
 * Answers from the loader's cache and starts a load on a miss; the caller gets that picture by
 * asking again after imageLoaded has run.
 */
#include "service/AvatarImages.h"

#include <utility>

namespace vl::service {

AvatarImages::AvatarImages(std::shared_ptr<VLAvatarLoader> loader, const ImageLoaded& imageLoaded)
    : m_loader(std::move(loader))
{
    // An empty handler is left unconnected, since calling an empty std::function throws.
    if (m_loader && imageLoaded) {
        m_imageLoadedConnection = m_loader->signalImageLoaded().connect(imageLoaded);
    }
}

VLImage AvatarImages::imageOrLoad(const std::string& urlString)
{
    if (urlString.empty() || !m_loader) {
        return {};
    }
    if (auto image = m_loader->cachedImageForURLString(urlString)) {
        return image;
    }
    m_loader->loadImageForURLString(urlString);
    return {};
}

} // namespace vl::service
