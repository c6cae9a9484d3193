/*
 * Holds the arithmetic and link rules of a photo window as free functions that keep no state. The
 * link half unwraps proxy addresses, then picks titles and the footer's text, with isWebURL
 * deciding which addresses count. The geometry half turns image, window and viewport sizes into a
 * window size, a zoom within its limits, and a layout of canvas and photo. To hold the view steady
 * over a zoom, imageRelativeCenter is read from the old frame and scrollOriginKeeping turns the
 * result into an origin for the new one. Unusable sizes are answered with fallbacks, so callers
 * need no checks of their own.
 */
#include "reader/PhotoModel.h"

#include "platform/AppInfo.h"
#include "platform/RowText.h"
#include "platform/Text.h"
#include "platform/Url.h"

#include <algorithm>
#include <cmath>

namespace vl::reader {

namespace {

bool isPositive(PhotoSize size)
{
    return size.width > 0 && size.height > 0;
}

bool isFinitePositive(double value)
{
    // NaN has to be caught here, because std::clamp would pass it through unchanged.
    return std::isfinite(value) && value > 0;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The inner max keeps the upper bound from falling below 0, which std::clamp does not allow: a
// canvas of 400 in a visible 500 gives the range 0 to 0, so the origin is 0.
double clampedAxis(double value, double canvas, double visible)
{
    return std::clamp(value, 0.0, std::max(0.0, canvas - visible));
}

} // namespace

bool isWebURL(const std::string& url)
{
    auto parsed = platform::Url::parse(url);
    return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") &&
           !parsed->host().empty();
}

std::vector<std::string> photoProxyPrefixes()
{
    // The service's own base URL rather than a fixed "https://" before its host, so a
    // loopback stand-in's proxy unwraps too; the built-in base URL is https.
    return {platform::serviceBaseURL() + "/photos/",
            "https://" + platform::imageCDNHost() + "/photos/"};
}

std::optional<std::string> unwrappedPhotoProxyURL(const std::string& url,
                                                  const std::vector<std::string>& prefixes)
{
    if (url.empty()) {
        return std::nullopt;
    }
    // An empty prefix is skipped, since every text begins with it and ordinary addresses would be
    // cut up as proxy links.
    auto prefix = std::find_if(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
        return !p.empty() && startsWith(url, p);
    });
    if (prefix == prefixes.end()) {
        return url;
    }
    std::string rest = url.substr(prefix->size());
    auto slash = rest.find('/');
    if (slash == std::string::npos) {
        return url;
    }
    // Decoding comes after the split, so an encoded slash in the first segment does not end it.
    // Only the first slash splits: of "a/b/c" the part "b/c" is decoded.
    std::string wrapped = platform::Url::decode(rest.substr(slash + 1));
    // A proxy link that wraps anything but a web address is loaded as the proxy link itself.
    if (!isWebURL(wrapped)) {
        return url;
    }
    return wrapped;
}

std::string titleForImageURL(const std::string& imageURL)
{
    if (auto parsed = platform::Url::parse(imageURL)) {
        std::string host = platform::trimWhitespaceAndNewlines(parsed->host());
        if (!host.empty()) {
            return host;
        }
    }
    std::string text = platform::trimWhitespaceAndNewlines(imageURL);
    return text.empty() ? "Photo" : text;
}

std::string photoWindowTitle(const std::string& postTitle, const std::string& imageURL)
{
    // The emptiness test runs on the isolated text, so a post title with nothing left to show
    // falls back to the image's title too.
    std::string title = platform::isolatedDisplayText(postTitle, platform::kTitleCharacterLimit);
    if (title.empty()) {
        title = platform::isolatedDisplayText(titleForImageURL(imageURL),
                                              platform::kTitleCharacterLimit);
    }
    return title.empty() ? "Photo" : title;
}

std::optional<std::string> normalizedRelatedPostURL(const std::string& relatedURL,
                                                    const std::string& imageURL)
{
    std::string related = platform::trimWhitespaceAndNewlines(relatedURL);
    std::string image = platform::trimWhitespaceAndNewlines(imageURL);
    if (related.empty() || (!image.empty() && related == image) || !isWebURL(related)) {
        return std::nullopt;
    }
    return relatedURL;
}

std::string displayStringForRelatedPostURL(const std::string& url)
{
    std::string text = platform::trimWhitespaceAndNewlines(url);
    for (const std::string prefix : {"https://", "http://"}) {
        if (startsWith(text, prefix)) {
            return text.substr(prefix.size());
        }
    }
    return text;
}

// For a 500x500 window and a 1600x900 image the ratio is 1.78, so the width grows to 889. That is
// over the cap, and the factor 800/889 brings the size to 800x450.
PhotoSize fittedWindowSize(PhotoSize window, PhotoSize image, PhotoSize minimum,
                           std::optional<PhotoSize> screen)
{
    if (!isPositive(window) || !isPositive(image)) {
        return window;
    }
    // Two positive sides can still divide to infinity or to zero when they are extremely far
    // apart.
    const double ratio = image.width / image.height;
    if (!isFinitePositive(ratio)) {
        return window;
    }
    PhotoSize size = window;
    if (ratio >= window.width / window.height) {
        size.width = std::round(ratio * window.height);
    } else {
        size.height = std::round(window.width / ratio);
    }
    if (size.width > kPhotoWindowSizeCap || size.height > kPhotoWindowSizeCap) {
        const double factor =
            std::min(kPhotoWindowSizeCap / size.width, kPhotoWindowSizeCap / size.height);
        size.width = std::round(size.width * factor);
        size.height = std::round(size.height * factor);
    }
    // Each side is raised by itself, so a very long image loses its aspect here: 800x80 becomes
    // 800x240 with a minimum of 280x240.
    size.width = std::max(size.width, minimum.width);
    size.height = std::max(size.height, minimum.height);
    // The screen limit comes last: a window never grows past the screen for its minimum.
    if (screen && isPositive(*screen)) {
        size.width = std::min(size.width, screen->width);
        size.height = std::min(size.height, screen->height);
    }
    return size;
}

double defaultZoomScale(PhotoSize image, PhotoSize viewport)
{
    if (!isPositive(image) || !isPositive(viewport)) {
        return 1.0;
    }
    // The tighter axis decides: 1000x500 in a 500x500 viewport gives min(0.5, 1) = 0.5. A 100x100
    // image would give 5 and is held at 1, so a small photo is not enlarged.
    const double scale = std::min(viewport.width / image.width, viewport.height / image.height);
    return isFinitePositive(scale) ? std::clamp(scale, kPhotoZoomFloor, 1.0) : 1.0;
}

double minimumZoomScale(PhotoSize image, PhotoSize viewport)
{
    if (!isPositive(image) || !isPositive(viewport)) {
        return kPhotoZoomFloor;
    }
    // The margin comes off the whole axis, not off both ends. The floor of 1 keeps the side
    // positive in a viewport of 200 or less. For 1000x500 in 500x500 the result is min(300/1000,
    // 300/500) = 0.3.
    const double width = std::max(viewport.width - kPhotoMinimumZoomMargin, 1.0);
    const double height = std::max(viewport.height - kPhotoMinimumZoomMargin, 1.0);
    const double scale = std::min(width / image.width, height / image.height);
    return isFinitePositive(scale) ? std::clamp(scale, kPhotoZoomFloor, 1.0) : kPhotoZoomFloor;
}

double zoomedIn(double zoom)
{
    return std::min(zoom * kPhotoZoomStep, kPhotoMaximumZoom);
}

double zoomedOut(double zoom, double minimum)
{
    return std::max(zoom / kPhotoZoomStep, minimum);
}

double pinchedZoom(double startZoom, double magnification, double minimum)
{
    // Scaling from the zoom at the pinch's start keeps successive steps from compounding: from 2,
    // a magnification of 0.5 gives 3 and -0.5 gives 1. The maximum is applied last and wins over a
    // larger minimum.
    return std::min(std::max(startZoom * (1 + magnification), minimum), kPhotoMaximumZoom);
}

bool canZoomIn(bool hasImage, double zoom)
{
    // The margin absorbs rounding, so a zoom of 7.9995 already counts as the maximum.
    return hasImage && zoom < kPhotoMaximumZoom - kPhotoValidationMargin;
}

bool canZoomOut(bool hasImage, double zoom, double minimum)
{
    return hasImage && zoom > minimum + kPhotoValidationMargin;
}

PhotoLayout photoLayout(bool hasImage, PhotoSize image, double zoom, PhotoSize viewport)
{
    PhotoLayout layout;
    if (!hasImage || !isPositive(image)) {
        layout.canvas = {std::max(1.0, viewport.width), std::max(1.0, viewport.height)};
        return layout;
    }
    const PhotoSize shown{std::max(1.0, std::round(image.width * zoom)),
                          std::max(1.0, std::round(image.height * zoom))};
    layout.canvas = {std::max(viewport.width, shown.width),
                     std::max(viewport.height, shown.height)};
    // Rounding down keeps the frame on whole points when the viewport's sides are whole. 1000x500
    // at zoom 0.5 in a 500x500 viewport is shown as 500x250 at (0, 125).
    layout.image = {std::floor((layout.canvas.width - shown.width) / 2),
                    std::floor((layout.canvas.height - shown.height) / 2), shown.width,
                    shown.height};
    return layout;
}

PhotoPoint clampedScrollOrigin(PhotoPoint origin, PhotoSize canvas, PhotoSize visible)
{
    return {clampedAxis(origin.x, canvas.width, visible.width),
            clampedAxis(origin.y, canvas.height, visible.height)};
}

PhotoPoint imageRelativeCenter(PhotoRect visible, PhotoRect imageFrame)
{
    if (imageFrame.width <= 0 || imageFrame.height <= 0) {
        return {0.5, 0.5};
    }
    // The clamp matters when the middle of the view lies over the empty canvas beside the photo.
    return {
        std::clamp((visible.x + visible.width / 2 - imageFrame.x) / imageFrame.width, 0.0, 1.0),
        std::clamp((visible.y + visible.height / 2 - imageFrame.y) / imageFrame.height, 0.0, 1.0)};
}

PhotoPoint scrollOriginKeeping(PhotoPoint relative, PhotoRect imageFrame, PhotoSize visible,
                               PhotoSize canvas)
{
    // With the relative x 0.5, a frame 2000 wide at 0 and 500 visible, the origin is 1000 - 250 =
    // 750. Near an edge the clamp wins and the point ends up off the middle.
    const PhotoPoint origin{imageFrame.x + imageFrame.width * relative.x - visible.width / 2,
                            imageFrame.y + imageFrame.height * relative.y - visible.height / 2};
    return clampedScrollOrigin(origin, canvas, visible);
}

bool canvasOverflows(PhotoSize canvas, PhotoSize visible)
{
    return canvas.width - visible.width > kPhotoOverflowTolerance ||
           canvas.height - visible.height > kPhotoOverflowTolerance;
}

} // namespace vl::reader
