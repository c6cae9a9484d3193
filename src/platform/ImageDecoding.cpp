#include "platform/ImageDecoding.h"

#include "platform/Files.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>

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
    bool seen = false;
    bool refused = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) noexcept
{
    auto* check = static_cast<SizeCheck*>(data);
    check->seen = true;
    const bool tooLarge =
        width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) > check->maxPixels / static_cast<std::size_t>(height);
    if (tooLarge || !isAcceptedFormat(gdk_pixbuf_loader_get_format(loader))) {
        check->refused = true;
        // A size of zero makes the loader stop before it allocates the pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (check->maxSide > 0 && (width > check->maxSide || height > check->maxSide)) {
        const double scale = static_cast<double>(check->maxSide) / std::max(width, height);
        gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                                   std::max(1, static_cast<int>(height * scale)));
    }
}

} // namespace

Image::Image(GdkPixbuf* pixbuf)
{
    if (pixbuf) {
        m_shared = std::make_shared<Shared>(Shared{glib::ref(pixbuf), nullptr});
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

Image imageFromData(const std::string& bytes, const ImageLimits& limits)
{
    if (bytes.empty() || bytes.size() > limits.maxBytes) {
        return {};
    }
    // Through gdk-pixbuf's loaders rather than gdk_texture_new_from_bytes, whose own PNG
    // reader leaks its buffers on every damaged file.
    glib::ObjectPtr<GdkPixbufLoader> loader = glib::adopt(gdk_pixbuf_loader_new());
    SizeCheck check{limits.maxPixels, limits.maxSide};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&onSizePrepared), &check);
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    // A loader that never announced a size was never checked.
    if (!written || !closed || !check.seen || check.refused) {
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf) {
        return {};
    }
    return Image(pixbuf);
}

std::optional<std::string> readImageFile(const std::filesystem::path& path,
                                         const ImageLimits& limits)
{
    return readFile(path, limits.maxBytes);
}

} // namespace vl::platform
