#include "platform/ImageTexture.h"

#include <gdkmm/memorytexture.h>
#include <gtkmm/init.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <cmath>
#include <mutex>

namespace vl::platform {

Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image)
{
    // The wrapper table makes the result a Gdk::Texture even before a Gtk::Application exists.
    static std::once_flag once;
    std::call_once(once, [] { Gtk::init_gtkmm_internals(); });
    if (!image) {
        return {};
    }
    // The texture holds the pixels, so it is kept with the image rather than on the pixbuf,
    // where the two would keep each other alive.
    std::shared_ptr<void>& cache = image.viewCache();
    if (!cache) {
        auto texture = Glib::wrap(gdk_texture_new_for_pixbuf(image.pixbuf()), /*take_copy=*/false);
        cache = std::make_shared<Glib::RefPtr<Gdk::Texture>>(std::move(texture));
    }
    return *std::static_pointer_cast<Glib::RefPtr<Gdk::Texture>>(cache);
}

Glib::RefPtr<Gdk::Texture> filledRoundedSquareTexture(int side, double radius, double white)
{
    constexpr int kDrawingScale = 2;
    const int pixels = side * kDrawingScale;
    const double r = std::clamp(radius, 0.0, side / 2.0) * kDrawingScale;
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, pixels, pixels);
    auto context = Cairo::Context::create(surface);
    context->set_operator(Cairo::Context::Operator::CLEAR);
    context->paint();
    context->set_operator(Cairo::Context::Operator::OVER);
    context->set_source_rgba(white, white, white, 1.0);
    context->begin_new_sub_path();
    context->arc(pixels - r, r, r, -M_PI / 2, 0);
    context->arc(pixels - r, pixels - r, r, 0, M_PI / 2);
    context->arc(r, pixels - r, r, M_PI / 2, M_PI);
    context->arc(r, r, r, M_PI, 3 * M_PI / 2);
    context->close_path();
    context->fill();
    surface->flush();
    const auto stride = static_cast<gsize>(surface->get_stride());
    auto bytes = Glib::Bytes::create(surface->get_data(), stride * static_cast<gsize>(pixels));
    // Cairo's ARGB32 is premultiplied, in the machine's byte order.
    return Gdk::MemoryTexture::create(pixels, pixels,
                                      G_BYTE_ORDER == G_LITTLE_ENDIAN
                                          ? Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED
                                          : Gdk::MemoryTexture::Format::A8R8G8B8_PREMULTIPLIED,
                                      bytes, stride);
}

} // namespace vl::platform
