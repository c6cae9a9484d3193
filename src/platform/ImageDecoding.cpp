#include "platform/ImageDecoding.h"

#include "platform/Files.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>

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

struct SizeCheck
{
    std::size_t maxPixels = 0;
    int maxSide = 0;
    std::size_t maxDecodedPixels = 0;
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
    if (maxDecodedPixels > 0 && pixels * scale * scale > static_cast<double>(maxDecodedPixels)) {
        scale = std::sqrt(static_cast<double>(maxDecodedPixels) / pixels);
    }
    return scale;
}

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) noexcept
{
    auto* check = static_cast<SizeCheck*>(data);
    check->seen = true;
    check->width = width;
    check->height = height;
    const bool tooLarge =
        width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) > check->maxPixels / static_cast<std::size_t>(height);
    if (tooLarge || !isAcceptedFormat(gdk_pixbuf_loader_get_format(loader))) {
        check->refused = true;
        // A size of zero makes the loader stop before it allocates the pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (const double scale =
                   decodingScale(width, height, check->maxSide, check->maxDecodedPixels);
               scale < 1) {
        gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                                   std::max(1, static_cast<int>(height * scale)));
    }
}

} // namespace

Image::Image(GdkPixbuf* pixbuf)
    : Image(pixbuf, pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0,
            pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0)
{}

Image::Image(GdkPixbuf* pixbuf, int sourceWidth, int sourceHeight)
{
    if (pixbuf) {
        m_shared =
            std::make_shared<Shared>(Shared{glib::ref(pixbuf), nullptr, sourceWidth, sourceHeight});
    }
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

// Decodes the bytes; when `release` is the bytes' own string, it is emptied once they are read.
Image decode(const std::string& bytes, const ImageLimits& limits, std::string* release)
{
    if (bytes.empty() || bytes.size() > limits.maxBytes) {
        return {};
    }
    // Through gdk-pixbuf's loaders rather than gdk_texture_new_from_bytes, whose own PNG
    // reader leaks its buffers on every damaged file.
    glib::ObjectPtr<GdkPixbufLoader> loader = glib::adopt(gdk_pixbuf_loader_new());
    SizeCheck check{limits.maxPixels, limits.maxSide, limits.maxDecodedPixels};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&onSizePrepared), &check);
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    if (release) {
        std::string().swap(*release);
    }
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    // A loader that never announced a size was never checked.
    if (!written || !closed || !check.seen || check.refused) {
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf) {
        return {};
    }
    return Image(pixbuf, check.width, check.height);
}

} // namespace

Image imageFromData(const std::string& bytes, const ImageLimits& limits)
{
    return decode(bytes, limits, nullptr);
}

Image imageFromData(std::string&& bytes, const ImageLimits& limits)
{
    return decode(bytes, limits, &bytes);
}

std::optional<std::string> readImageFile(const std::filesystem::path& path,
                                         const ImageLimits& limits)
{
    return readFile(path, limits.maxBytes);
}

} // namespace vl::platform
