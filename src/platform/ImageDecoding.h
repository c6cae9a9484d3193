#pragma once

#include "platform/HttpTransport.h"
#include "platform/glib/ObjectPtr.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GBytes GBytes;

namespace vl::platform {

// A decoded image: immutable and shared, so copies are cheap and may cross threads. Empty
// when nothing was decoded. The UI part turns it into a texture (platform/ImageTexture.h).
class Image
{
public:
    Image() = default;
    // Takes a reference to the pixels; the source size is theirs.
    explicit Image(GdkPixbuf* pixbuf);
    // The same for pixels scaled down from a picture of the source size.
    Image(GdkPixbuf* pixbuf, int sourceWidth, int sourceHeight);

    explicit operator bool() const { return static_cast<bool>(m_shared); }
    bool operator==(const Image& other) const { return m_shared == other.m_shared; }
    // The pixels held.
    int width() const;
    int height() const;
    // The size of the picture as its file declares it, before it was scaled down to decode.
    int sourceWidth() const { return m_shared ? m_shared->sourceWidth : 0; }
    int sourceHeight() const { return m_shared ? m_shared->sourceHeight : 0; }
    GdkPixbuf* pixbuf() const { return m_shared ? m_shared->pixbuf.get() : nullptr; }
    // Where the UI part keeps what it made of the image, kept as long as any copy lives.
    // Main thread.
    std::shared_ptr<void>& viewCache() const { return m_shared->viewCache; }

    // A smaller copy for drawing, premultiplied in the byte order of cairo's ARGB32 (blue,
    // green, red, alpha on this machine), so a renderer that draws through cairo copies it
    // rather than converting every pixel of the whole picture at every frame.
    struct DrawingCopy
    {
        int width = 0;
        int height = 0;
        std::size_t stride = 0;
        std::shared_ptr<GBytes> pixels;
    };
    const DrawingCopy* drawingCopy() const
    {
        return m_shared && m_shared->drawingCopy.pixels ? &m_shared->drawingCopy : nullptr;
    }
    // The whole picture in the same form, when the drawing copy is smaller: drawn larger, it is
    // drawn in tiles, only those in view.
    const DrawingCopy* drawingWhole() const
    {
        return m_shared && m_shared->drawingWhole.pixels ? &m_shared->drawingWhole : nullptr;
    }
    // The same image with a drawing copy at most maxSide pixels on its longer side (its own
    // size when smaller), and the whole in that form when it is larger. Any thread: the photo
    // windows make them where they decode.
    Image withDrawingCopy(int maxSide) const;

private:
    struct Shared
    {
        glib::ObjectPtr<GdkPixbuf> pixbuf;
        std::shared_ptr<void> viewCache;
        int sourceWidth = 0;
        int sourceHeight = 0;
        DrawingCopy drawingCopy;
        DrawingCopy drawingWhole;
    };
    std::shared_ptr<Shared> m_shared;
};

// What an image may be before it is decoded.
struct ImageLimits
{
    std::size_t maxBytes = kImageBodyLimit;
    // Width times height as the file declares it, checked before any pixel is allocated.
    std::size_t maxPixels = 50'000'000;
    // When above zero, an image wider or taller than this is scaled down to fit while it is
    // decoded, keeping its shape, so only the small copy is kept.
    int maxSide = 0;
    // When above zero, an image of more pixels is scaled down the same way to hold at most
    // this many.
    std::size_t maxDecodedPixels = 0;
    // When given and set (from any thread), the decoding stops and gives nothing.
    const std::atomic<bool>* stop = nullptr;
};

// For images shown small and kept in memory by the many: avatars, site icons, artwork. Decoded
// at twice the largest side a view draws one at (the podcast artwork's 40 points), for a
// display of scale 2: the cairo renderer converts every pixel of a texture at each frame that
// draws it, and the timeline's rows scale theirs down as they draw.
inline constexpr int kThumbnailSide = 80;
inline constexpr ImageLimits kThumbnailImageLimits{kImageBodyLimit, 16'000'000, kThumbnailSide, 0};

// Decodes the bytes of a PNG, JPEG, GIF, WebP or SVG file; empty when they are no such image
// or exceed the limits. Needs no display; any thread.
Image imageFromData(const std::string& bytes, const ImageLimits& limits = {});
// The same, letting go of the bytes once the decoder has read them, before it scales the
// picture down: the file, the whole picture and its small copy are never held at once.
Image imageFromData(std::string&& bytes, const ImageLimits& limits = {});

// Reads an image file from disk; none when it is missing, no regular file, unreadable or
// larger than limits.maxBytes (then no more than that is read).
std::optional<std::string> readImageFile(const std::filesystem::path& path,
                                         const ImageLimits& limits = {});

} // namespace vl::platform
