#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vl::reader {

// The geometry and link rules of a photo window, as values: no widgets, no display.
struct PhotoSize
{
    double width = 0;
    double height = 0;
    bool operator==(const PhotoSize&) const = default;
};

struct PhotoPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const PhotoPoint&) const = default;
};

struct PhotoRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PhotoRect&) const = default;
};

inline constexpr double kPhotoZoomStep = 1.25;
inline constexpr double kPhotoMaximumZoom = 8.0;
inline constexpr double kPhotoZoomFloor = 0.1;
inline constexpr double kPhotoMinimumZoomMargin = 200;
inline constexpr double kPhotoPinchThreshold = 0.0001;
inline constexpr double kPhotoValidationMargin = 0.001;
inline constexpr double kPhotoOverflowTolerance = 0.5;
inline constexpr double kPhotoWindowSizeCap = 800;
inline constexpr PhotoSize kPhotoWindowMinimumSize{280, 240};
inline constexpr PhotoSize kPhotoWindowStartSize{500, 500};
// What a photo download may bring in, and how many pixels its file may declare: most formats
// are decoded whole before they are scaled down, and at four bytes a pixel 40 megapixels stay
// well within the program's memory.
inline constexpr std::size_t kPhotoDownloadLimit = 50 * 1024 * 1024;
inline constexpr std::size_t kPhotoPixelLimit = 40'000'000;
// A larger photo is scaled down to this many pixels while it is decoded and shown at its own
// size from them, so the pixels kept and the copy drawn from them stay small.
inline constexpr std::size_t kPhotoDecodedPixelLimit = 12'000'000;
// The longer side of the copy a photo is drawn from while the window shows it no larger: the
// window's largest size on a display of scale 2. Zoomed in further, it is drawn from the whole.
inline constexpr int kPhotoDrawingSide = 2 * static_cast<int>(kPhotoWindowSizeCap);

// Whether the text is an absolute http or https URL with a host: the only photos and post
// links a photo window loads or opens.
bool isWebURL(const std::string& url);

// The two photo-proxy prefixes, tried in order: the service's base URL and then
// "https://<image CDN host>", each followed by "/photos/".
std::vector<std::string> photoProxyPrefixes();

// The address of the image a proxy link wraps: the text after the first prefix it begins with
// (case-sensitive), less its first segment and "/", percent-decoded, when that is an http or
// https URL. Anything else, the URL as given. None for the empty text.
std::optional<std::string> unwrappedPhotoProxyURL(const std::string& url,
                                                  const std::vector<std::string>& prefixes);

// The window title: the image's host, else its trimmed text, else "Photo".
std::string titleForImageURL(const std::string& imageURL);
// The window title with the post's title, when it has one, in place of the image's: isolated,
// without direction controls, so that it cannot read backwards or reorder what the desktop
// shows after it.
std::string photoWindowTitle(const std::string& postTitle, const std::string& imageURL);

// The post a photo links to: none when it is blank, the same text as the image (both
// trimmed), or no http or https URL.
std::optional<std::string> normalizedRelatedPostURL(const std::string& relatedURL,
                                                    const std::string& imageURL);

// The link text of the footer: the trimmed URL less a leading "https://" or else "http://".
std::string displayStringForRelatedPostURL(const std::string& url);

// The window size that fits the image's aspect from the current one: the short side grows,
// both sides are capped at 800, raised to the minimum and then lowered to the screen (when
// one is known). The size as given when the image or the window has no usable size.
PhotoSize fittedWindowSize(PhotoSize window, PhotoSize image, PhotoSize minimum,
                           std::optional<PhotoSize> screen);

// The zoom that fits the image into the viewport, 0.1 to 1.0; 1.0 without usable sizes.
double defaultZoomScale(PhotoSize image, PhotoSize viewport);
// The least zoom: fits the viewport less 200 points a side, 0.1 to 1.0; 0.1 without sizes.
double minimumZoomScale(PhotoSize image, PhotoSize viewport);
double zoomedIn(double zoom);
double zoomedOut(double zoom, double minimum);
// A pinch from the zoom it began at, by its magnification since then (0 = unchanged).
double pinchedZoom(double startZoom, double magnification, double minimum);
bool canZoomIn(bool hasImage, double zoom);
bool canZoomOut(bool hasImage, double zoom, double minimum);

// Where the canvas and the photo go for a zoom: the photo at its zoomed size (whole points, at
// least 1) in the middle of a canvas at least as large as the viewport. Without a photo the
// canvas fills the viewport and the photo has the zero frame.
struct PhotoLayout
{
    PhotoSize canvas;
    PhotoRect image;
    bool operator==(const PhotoLayout&) const = default;
};
PhotoLayout photoLayout(bool hasImage, PhotoSize image, double zoom, PhotoSize viewport);

// A scroll origin kept inside the canvas: 0 to max(0, canvas - visible) on each axis.
PhotoPoint clampedScrollOrigin(PhotoPoint origin, PhotoSize canvas, PhotoSize visible);
// The point of the photo in the middle of the visible rectangle, 0 to 1 on each axis; the
// middle of the photo when the photo has no size.
PhotoPoint imageRelativeCenter(PhotoRect visible, PhotoRect imageFrame);
// The scroll origin that puts the photo's relative point in the middle, kept in the canvas.
PhotoPoint scrollOriginKeeping(PhotoPoint relative, PhotoRect imageFrame, PhotoSize visible,
                               PhotoSize canvas);
// Whether the canvas overflows the visible area by more than half a point on an axis: then the
// photo can be dragged, and a resize shows its top-left corner.
bool canvasOverflows(PhotoSize canvas, PhotoSize visible);

} // namespace vl::reader
