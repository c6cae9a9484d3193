/*
 * Turns image bytes into a pixbuf within given limits, and a pixbuf into premultiplied pixels for
 * drawing. decode sends an animated WebP to libwebp for its first frame and other input to a
 * GdkPixbufLoader, whose size-prepared signal applies the format and size limits before the pixels
 * are allocated. Both ways share decodingScale and isWithinPixelLimit, and failure gives an empty
 * Image. An Image keeps its data in a shared block, which withDrawingCopy duplicates rather than
 * changes.
 */
#include "platform/ImageDecoding.h"

#include "platform/Files.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <webp/decode.h>
#include <webp/demux.h>

namespace vl::platform {

namespace {

// The formats images from the service and from sites come in. The other loaders (ICO,
// BMP, TIFF, TGA, PNM...) are old parsers no remote image needs to reach.
constexpr std::array<const char*, 5> kAcceptedFormats = {"png", "jpeg", "gif", "webp", "svg"};

bool isAcceptedFormat(GdkPixbufFormat* format)
{
    if (!format) {
        return false;
    }
    glib::CharPtr name(gdk_pixbuf_format_get_name(format));
    for (const char* accepted : kAcceptedFormats) {
        if (name && g_strcmp0(name.get(), accepted) == 0) {
            return true;
        }
    }
    return false;
}

// Carries the limits into onSizePrepared and its findings back to decode. It is handed over by
// pointer, so it must stay alive until the loader is closed.
struct SizeCheck
{
    std::size_t maxPixels = 0;
    int maxSide = 0;
    std::size_t maxDecodedPixels = 0;
    // Stays false if the signal never came, in which case no limit was applied.
    bool seen = false;
    bool refused = false;
    int width = 0; // as declared
    int height = 0;
};

// The factor that brings the size within the side and the pixel count (0 for none), at most 1.
double decodingScale(int width, int height, int maxSide, std::size_t maxDecodedPixels)
{
    double scale = 1;
    if (maxSide > 0 && (width > maxSide || height > maxSide)) {
        scale = static_cast<double>(maxSide) / std::max(width, height);
    }
    const double pixels = static_cast<double>(width) * height;
    // Tested after the side limit, so this can only shrink further. A 4000 by 3000 picture with
    // side 1000 gets 0.25, or 750000 pixels; with at most 480000 allowed the factor becomes
    // sqrt(480000 / 12000000) = 0.2, giving 800 by 600.
    if (maxDecodedPixels > 0 && pixels * scale * scale > static_cast<double>(maxDecodedPixels)) {
        scale = std::sqrt(static_cast<double>(maxDecodedPixels) / pixels);
    }
    return scale;
}

bool isWithinPixelLimit(int width, int height, std::size_t maxPixels)
{
    // Dividing avoids overflowing the product, and the tests before it keep zero and negative
    // sizes out of the division. With a limit of 100 and height 30 the quotient is 3: width 3
    // passes, 4 does not.
    return width > 0 && height > 0 &&
           static_cast<std::size_t>(width) <= maxPixels / static_cast<std::size_t>(height);
}

// Called from C code inside the loader's write or close, which an exception must not cross, hence
// noexcept.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) noexcept
{
    auto* check = static_cast<SizeCheck*>(data);
    check->seen = true;
    check->width = width;
    check->height = height;
    const bool tooLarge = !isWithinPixelLimit(width, height, check->maxPixels);
    if (tooLarge || !isAcceptedFormat(gdk_pixbuf_loader_get_format(loader))) {
        check->refused = true;
        // A size of zero makes the loader stop before it allocates the pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (const double scale =
                   decodingScale(width, height, check->maxSide, check->maxDecodedPixels);
               scale < 1) {
        // Truncating could bring a thin side to zero, which would stop the loader: 4000 by 2 at
        // 0.25 becomes 1000 by 1.
        gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                                   std::max(1, static_cast<int>(height * scale)));
    }
}

} // namespace

Image::Image(GdkPixbuf* pixbuf)
    : Image(pixbuf, pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0,
            pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0)
{}

// The source size is kept apart from the pixbuf's own, so a picture decoded smaller still knows
// its declared size. With no pixbuf the shared block stays null, and width and height answer 0.
Image::Image(GdkPixbuf* pixbuf, int sourceWidth, int sourceHeight)
{
    if (pixbuf) {
        m_shared = std::make_shared<Shared>(
            Shared{glib::ref(pixbuf), nullptr, sourceWidth, sourceHeight, {}, {}});
    }
}

namespace {

// The pixels premultiplied in the byte order of cairo's ARGB32.
Image::DrawingCopy premultipliedCopy(GdkPixbuf* pixels)
{
    const int width = gdk_pixbuf_get_width(pixels);
    const int height = gdk_pixbuf_get_height(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixels);
    // Source rows may be padded, so they are stepped by their own stride; the copy's rows are
    // packed at four bytes a pixel.
    const auto fromStride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixels));
    const guint8* from = gdk_pixbuf_read_pixels(pixels);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    auto* to = static_cast<guint8*>(g_malloc(stride * static_cast<std::size_t>(height)));
    for (int y = 0; y < height; ++y) {
        const guint8* in = from + static_cast<std::size_t>(y) * fromStride;
        guint8* out = to + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, in += channels, out += 4) {
            const unsigned a = alpha ? in[3] : 255;
            const auto premultiplied = [a](unsigned value) {
                // Adding 127 rounds to the nearest value: 201 at alpha 128 is 100.9 and gives 101,
                // where plain division would give 100.
                return static_cast<guint8>((value * a + 127) / 255);
            };
            // cairo defines ARGB32 as a 32-bit number in native byte order with alpha on top, so
            // the pixel is built as a number and its bytes copied.
            const guint32 pixel = static_cast<guint32>(a) << 24 |
                                  static_cast<guint32>(premultiplied(in[0])) << 16 |
                                  static_cast<guint32>(premultiplied(in[1])) << 8 |
                                  static_cast<guint32>(premultiplied(in[2]));
            std::memcpy(out, &pixel, 4);
        }
    }
    // The GBytes takes over the buffer and frees it when the last shared pointer goes.
    return {width, height, stride,
            std::shared_ptr<GBytes>(g_bytes_new_take(to, stride * static_cast<std::size_t>(height)),
                                    &g_bytes_unref)};
}

} // namespace

Image Image::withDrawingCopy(int maxSide) const
{
    if (!m_shared || maxSide <= 0) {
        return *this;
    }
    GdkPixbuf* source = pixbuf();
    const int sourceWidth = gdk_pixbuf_get_width(source);
    const int sourceHeight = gdk_pixbuf_get_height(source);
    // Zero switches off the pixel count limit, leaving only the side to decide.
    const double scale = decodingScale(sourceWidth, sourceHeight, maxSide, 0);
    glib::ObjectPtr<GdkPixbuf> scaled =
        scale < 1 ? glib::adopt(gdk_pixbuf_scale_simple(
                        source, std::max(1, static_cast<int>(std::lround(sourceWidth * scale))),
                        std::max(1, static_cast<int>(std::lround(sourceHeight * scale))),
                        GDK_INTERP_BILINEAR))
                  : glib::ref(source);
    // Scaling answers null when memory runs out; the image is then returned without a new drawing
    // copy.
    if (!scaled) {
        return *this;
    }
    Image copy = *this;
    // A new block, because other Images may share the old one and must not see it change.
    copy.m_shared = std::make_shared<Shared>(*m_shared);
    copy.m_shared->viewCache = nullptr;
    copy.m_shared->drawingCopy = premultipliedCopy(scaled.get());
    // For 2000 by 1000 and side 500 the drawing copy is 500 by 250, and this one keeps all 2000 by
    // 1000. Without scaling the first copy already has full size.
    if (scale < 1) {
        copy.m_shared->drawingWhole = premultipliedCopy(source);
    }
    return copy;
}

int Image::width() const
{
    return m_shared ? gdk_pixbuf_get_width(pixbuf()) : 0;
}

int Image::height() const
{
    return m_shared ? gdk_pixbuf_get_height(pixbuf()) : 0;
}

namespace {

bool isStopped(const ImageLimits& limits)
{
    // The flag is optional; without one, decoding is never stopped.
    return limits.stop && limits.stop->load();
}

bool isAnimatedWebP(const std::string& bytes)
{
    WebPBitstreamFeatures features;
    // The length test comes first because the comparisons read up to byte 12. The features are
    // read only once WebPGetFeatures has filled them.
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0 &&
           WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           &features) == VP8_STATUS_OK &&
           features.has_animation;
}

// An animated WebP's first frame on its canvas, scaled as a still picture of the canvas's size
// would be. gdk-pixbuf's loader decodes every frame, each as large as the canvas, before it
// answers: a small file of thousands of frames on a large canvas takes gigabytes.
Image decodeFirstWebPFrame(const std::string& bytes, const ImageLimits& limits)
{
    // Only points at the bytes, so the string must stay untouched until the demuxer is gone.
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data),
                                                                   &WebPDemuxDelete);
    if (!demux) {
        return {};
    }
    const int canvasWidth = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int canvasHeight = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    if (!isWithinPixelLimit(canvasWidth, canvasHeight, limits.maxPixels)) {
        return {};
    }
    WebPIterator frame;
    // libwebp counts frames from 1; 0 would ask for the last.
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        return {};
    }
    // Declared after the demuxer, so the iterator is released before the demuxer it came from.
    std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> release(
        &frame, &WebPDemuxReleaseIterator);
    const double scale =
        decodingScale(canvasWidth, canvasHeight, limits.maxSide, limits.maxDecodedPixels);
    const auto scaled = [scale](int length) {
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    const int width = scaled(canvasWidth);
    const int height = scaled(canvasHeight);
    // The frame lies within the canvas (the demuxer checks it); rounding keeps it there.
    const int left = std::min(width - 1, static_cast<int>(frame.x_offset * scale));
    // Rounding can put an offset just past the edge: a canvas 3001 high at 0.25 has 750 rows, and
    // a one-row frame at offset 3000 would land on row 750, so it is held to 749.
    const int top = std::min(height - 1, static_cast<int>(frame.y_offset * scale));
    const int frameWidth = std::min(width - left, scaled(frame.width));
    const int frameHeight = std::min(height - top, scaled(frame.height));

    glib::ObjectPtr<GdkPixbuf> canvas =
        glib::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (!canvas) {
        return {};
    }
    // The first frame is laid over a clear canvas, whatever its blending.
    gdk_pixbuf_fill(canvas.get(), 0);
    const int stride = gdk_pixbuf_get_rowstride(canvas.get());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return {};
    }
    // Scaling is asked for only when rounding and the factor leave a size different from the
    // frame's own.
    config.options.use_scaling = frameWidth != frame.width || frameHeight != frame.height;
    config.options.scaled_width = frameWidth;
    config.options.scaled_height = frameHeight;
    config.output.colorspace = MODE_RGBA;
    // The decoder writes straight into the canvas pixels, so WebPFreeDecBuffer below leaves them
    // alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = gdk_pixbuf_get_pixels(canvas.get()) +
                                static_cast<std::size_t>(top) * stride +
                                static_cast<std::size_t>(left) * 4;
    config.output.u.RGBA.stride = stride;
    // The last row counts only its own pixels, since a frame set in from the left would otherwise
    // claim bytes past the canvas. Two rows of 50 pixels at stride 400 make 400 + 200 = 600.
    config.output.u.RGBA.size = static_cast<std::size_t>(frameHeight - 1) * stride +
                                static_cast<std::size_t>(frameWidth) * 4;
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return {};
    }
    return Image(canvas.get(), canvasWidth, canvasHeight);
}

// Decodes the bytes; when `release` is the bytes' own string, it is emptied once they are read.
Image decode(const std::string& bytes, const ImageLimits& limits, std::string* release)
{
    if (bytes.empty() || bytes.size() > limits.maxBytes || isStopped(limits)) {
        return {};
    }
    if (isAnimatedWebP(bytes)) {
        Image image = decodeFirstWebPFrame(bytes, limits);
        if (release) {
            // Swapping with an empty string gives the memory back, which clear() need not do. It
            // waits until the frame is decoded, because the demuxer reads from these bytes.
            std::string().swap(*release);
        }
        return image;
    }
    // Through gdk-pixbuf's loaders rather than gdk_texture_new_from_bytes, whose own PNG
    // reader leaks its buffers on every damaged file.
    glib::ObjectPtr<GdkPixbufLoader> loader = glib::adopt(gdk_pixbuf_loader_new());
    SizeCheck check{limits.maxPixels, limits.maxSide, limits.maxDecodedPixels};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&onSizePrepared), &check);
    // A piece at a time, so a decoding no one waits for any more ends early.
    constexpr std::size_t kPiece = 256 * 1024;
    bool written = true;
    // 600 KiB go in as pieces of 256, 256 and 88 KiB, with the stop flag read before each.
    for (std::size_t at = 0; written && at < bytes.size() && !isStopped(limits); at += kPiece) {
        written = gdk_pixbuf_loader_write(loader.get(),
                                          reinterpret_cast<const guchar*>(bytes.data()) + at,
                                          std::min(kPiece, bytes.size() - at), nullptr);
    }
    // Here bytes may be the very string being emptied, so nothing below may read it.
    if (release) {
        std::string().swap(*release);
    }
    // Closed even after a stop or a failed write, as gdk-pixbuf requires before a loader is let
    // go. Closing can still finish the decoding, so its result counts too.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    // A loader that never announced a size was never checked.
    if (!written || !closed || !check.seen || check.refused || isStopped(limits)) {
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf) {
        return {};
    }
    // The declared size goes along, since the pixbuf may have been scaled down.
    return Image(pixbuf, check.width, check.height);
}

} // namespace

Image imageFromData(const std::string& bytes, const ImageLimits& limits)
{
    return decode(bytes, limits, nullptr);
}

Image imageFromData(std::string&& bytes, const ImageLimits& limits)
{
    // The caller's string is emptied once it has been read, but left as it was when decode turns
    // it away at the start.
    return decode(bytes, limits, &bytes);
}

std::optional<std::string> readImageFile(const std::filesystem::path& path,
                                         const ImageLimits& limits)
{
    return readFile(path, limits.maxBytes);
}

} // namespace vl::platform
