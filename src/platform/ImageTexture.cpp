/*
 * Turns a decoded image into what GTK can draw and appends it to a snapshot, as GDK textures or as
 * cairo drawing. Both forms are made on first use and stored in the image's view cache, so copies
 * of one decoded image share them and later frames reuse them. appendImage chooses the source by
 * the size drawn: the drawing copy, the whole drawing picture (cut into tiles for textures) or a
 * texture of the pixbuf. The cache is filled without a lock, so drawing stays on the main thread.
 * The placeholder square uses no cache and is drawn anew at each call.
 */
#include "platform/ImageTexture.h"

#include <gdkmm/memorytexture.h>
#include <gtkmm/init.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace vl::platform {

namespace {

// The textures hold the pixels, so they are kept with the image rather than on the pixbuf,
// where the two would keep each other alive.
struct Textures
{
    Glib::RefPtr<Gdk::Texture> whole;
    Glib::RefPtr<Gdk::Texture> drawing;
    // The whole drawing picture's, by column and row, made as they come into view.
    std::map<std::pair<int, int>, Glib::RefPtr<Gdk::Texture>> tiles;
    // The same pixels for the cairo renderer, read in place.
    Cairo::RefPtr<Cairo::ImageSurface> drawingSurface;
    Cairo::RefPtr<Cairo::ImageSurface> wholeSurface;
};

// The image must not be empty, since viewCache() reads the shared state unchecked; both callers
// test the image first.
Textures& texturesOf(const Image& image)
{
    // The wrapper table makes the result a Gdk::Texture even before a Gtk::Application exists.
    static std::once_flag once;
    std::call_once(once, [] { Gtk::init_gtkmm_internals(); });
    // A reference to the shared slot, so what is stored here is seen by every copy of the image.
    std::shared_ptr<void>& cache = image.viewCache();
    if (!cache) {
        cache = std::make_shared<Textures>();
    }
    // The cast from void is unchecked: nothing but a Textures may be put in this cache. The
    // returned reference outlives the temporary pointer because the image's cache still owns the
    // object.
    return *std::static_pointer_cast<Textures>(cache);
}

} // namespace

Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image)
{
    if (!image) {
        return {};
    }
    Glib::RefPtr<Gdk::Texture>& texture = texturesOf(image).whole;
    if (!texture) {
        // The new texture comes with one reference, which the RefPtr takes over; taking a copy
        // would leak it.
        texture = Glib::wrap(gdk_texture_new_for_pixbuf(image.pixbuf()), /*take_copy=*/false);
    }
    return texture;
}

namespace {

// A texture over a part of the drawing pixels, sharing them.
Glib::RefPtr<Gdk::Texture> textureOver(const Image::DrawingCopy& pixels, int x, int y, int width,
                                       int height)
{
    // Four bytes a pixel. In a picture of 1000 by 600 with a stride of 4000, the tile at 512, 512
    // starts at 512 * 4000 + 512 * 4 = 2,050,048.
    const std::size_t offset =
        static_cast<std::size_t>(y) * pixels.stride + static_cast<std::size_t>(x) * 4;
    // The last row counts only its own pixels, as a full stride from x would run past the buffer.
    // That tile is 488 by 88, so 87 * 4000 + 488 * 4 = 349,952 bytes, ending exactly at 2,400,000.
    const std::size_t length =
        static_cast<std::size_t>(height - 1) * pixels.stride + static_cast<std::size_t>(width) * 4;
    GBytes* part = g_bytes_new_from_bytes(pixels.pixels.get(), offset, length);
    GdkTexture* texture =
        gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, part, pixels.stride);
    // The texture holds its own reference to the part, and the part keeps the whole buffer alive.
    g_bytes_unref(part);
    return Glib::wrap(texture, /*take_copy=*/false);
}

// A cairo surface over the drawing pixels, which it reads in place and keeps.
Cairo::RefPtr<Cairo::ImageSurface> surfaceOver(const Image::DrawingCopy& pixels)
{
    // Only its address is used.
    static const cairo_user_data_key_t heldPixels{};
    gsize size = 0;
    // Only ever a source: nothing draws into it.
    auto* data = static_cast<unsigned char*>(
        const_cast<void*>(g_bytes_get_data(pixels.pixels.get(), &size)));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_ARGB32, pixels.width, pixels.height, static_cast<int>(pixels.stride));
    // Cairo does not own the data it is given, so the surface carries a reference to the bytes and
    // drops it when it is destroyed.
    cairo_surface_set_user_data(surface, &heldPixels, g_bytes_ref(pixels.pixels.get()),
                                [](void* held) { g_bytes_unref(static_cast<GBytes*>(held)); });
    return Cairo::make_refptr_for_instance(
        new Cairo::ImageSurface(surface, /*has_reference=*/true));
}

// Draws the pixels scaled over `bounds` as cairo drawing of the part in view alone.
void appendThroughCairo(Gtk::Snapshot& snapshot, const Cairo::RefPtr<Cairo::ImageSurface>& surface,
                        const graphene_rect_t& bounds, const graphene_rect_t& visible)
{
    graphene_rect_t shown;
    if (!graphene_rect_intersection(&bounds, &visible, &shown)) {
        return;
    }
    // The cairo node covers only the part in view, which also clips the paint below.
    auto cr = snapshot.append_cairo(&shown);
    cr->translate(bounds.origin.x, bounds.origin.y);
    // Scaling comes after the move to the origin, so the origin stays in snapshot units. A surface
    // 400 pixels wide over bounds of 200 gets a factor of 0.5.
    cr->scale(bounds.size.width / surface->get_width(), bounds.size.height / surface->get_height());
    cr->set_source(surface, 0, 0);
    // The edges stay opaque where the scaled picture meets them.
    cr->get_source()->set_extend(Cairo::Pattern::Extend::PAD);
    cr->paint();
}

} // namespace

// A widget outside a window, or in one without a renderer yet, gives Textures, so the answer
// counts only once the window is realized.
Drawing drawingOf(Gtk::Widget& widget)
{
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    return renderer && GSK_IS_CAIRO_RENDERER(renderer) ? Drawing::Cairo : Drawing::Textures;
}

void appendImage(Gtk::Snapshot& snapshot, const Image& image, const graphene_rect_t& bounds,
                 const graphene_rect_t& visible, double scale, Drawing drawing)
{
    if (!image || bounds.size.width <= 0 || bounds.size.height <= 0) {
        return;
    }
    const Image::DrawingCopy* copy = image.drawingCopy();
    const Image::DrawingCopy* whole = image.drawingWhole();
    // Both sides must fit. The half pixel absorbs rounding: at scale 2 a copy 800 wide serves up
    // to 400.25 points.
    const bool copyIsEnough = copy && bounds.size.width * scale <= copy->width + 0.5 &&
                              bounds.size.height * scale <= copy->height + 0.5;
    // Without a drawing copy, Cairo mode goes on to the texture paths below.
    if (drawing == Drawing::Cairo && copy) {
        Textures& textures = texturesOf(image);
        const bool fromCopy = copyIsEnough || !whole;
        Cairo::RefPtr<Cairo::ImageSurface>& surface =
            fromCopy ? textures.drawingSurface : textures.wholeSurface;
        if (!surface) {
            surface = surfaceOver(fromCopy ? *copy : *whole);
        }
        appendThroughCairo(snapshot, surface, bounds, visible);
        return;
    }
    // A copy of the image's own size is the whole.
    if (copy && (copyIsEnough || !whole)) {
        Glib::RefPtr<Gdk::Texture>& texture = texturesOf(image).drawing;
        if (!texture) {
            texture = textureOver(*copy, 0, 0, copy->width, copy->height);
        }
        snapshot.append_texture(texture, &bounds);
        return;
    }
    // Reached without a whole only when there is no drawing copy either.
    if (!whole) {
        snapshot.append_texture(textureForImage(image), &bounds);
        return;
    }
    graphene_rect_t shown;
    if (!graphene_rect_intersection(&bounds, &visible, &shown)) {
        return;
    }
    constexpr int kTile = 512;
    // Points per picture pixel, the inverse of the display's density.
    const double xScale = bounds.size.width / whole->width;
    const double yScale = bounds.size.height / whole->height;
    // A picture 2000 pixels wide over 1000 points has 0.5 points a pixel: a view from 300 to 700
    // points covers pixels 600 to 1400, so columns 1 to 2.
    const auto first = [](double from, double origin, double perPixel) {
        return std::max(0, static_cast<int>((from - origin) / perPixel) / kTile);
    };
    // The clamp matters at the far edge: at 1024 pixels, 1024 / 512 gives column 2, but the last
    // one is 1023 / 512 = 1.
    const auto last = [](double to, double origin, double perPixel, int pixels) {
        return std::min((pixels - 1) / kTile, static_cast<int>((to - origin) / perPixel) / kTile);
    };
    const int firstColumn = first(shown.origin.x, bounds.origin.x, xScale);
    const int lastColumn =
        last(shown.origin.x + shown.size.width, bounds.origin.x, xScale, whole->width);
    const int firstRow = first(shown.origin.y, bounds.origin.y, yScale);
    const int lastRow =
        last(shown.origin.y + shown.size.height, bounds.origin.y, yScale, whole->height);
    Textures& textures = texturesOf(image);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int x = column * kTile;
            const int y = row * kTile;
            // Tiles at the right and bottom edges are smaller: of 2000 pixels, column 3 holds 464.
            const int width = std::min(kTile, whole->width - x);
            const int height = std::min(kTile, whole->height - y);
            // Looking up a missing key inserts an empty slot, which is filled at once. Tiles
            // scrolled out of view stay in the map.
            Glib::RefPtr<Gdk::Texture>& tile = textures.tiles[{column, row}];
            if (!tile) {
                tile = textureOver(*whole, x, y, width, height);
            }
            const graphene_rect_t at = GRAPHENE_RECT_INIT(
                static_cast<float>(bounds.origin.x + x * xScale),
                static_cast<float>(bounds.origin.y + y * yScale),
                static_cast<float>(width * xScale), static_cast<float>(height * yScale));
            snapshot.append_texture(tile, &at);
        }
    }
}

Glib::RefPtr<Gdk::Texture> filledRoundedSquareTexture(int side, double radius, double white)
{
    constexpr int kDrawingScale = 2;
    const int pixels = side * kDrawingScale;
    // A radius beyond half the side is cut to it: side 40 and radius 50 give r = 40 in 80 pixels,
    // a circle. The side must not be negative, or the clamp's bounds would be reversed.
    const double r = std::clamp(radius, 0.0, side / 2.0) * kDrawingScale;
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, pixels, pixels);
    auto context = Cairo::Context::create(surface);
    context->set_operator(Cairo::Context::Operator::CLEAR);
    context->paint();
    // Under CLEAR the fill would erase instead of paint.
    context->set_operator(Cairo::Context::Operator::OVER);
    context->set_source_rgba(white, white, white, 1.0);
    // Four quarter arcs, clockwise from the top right; cairo joins each to the next with a
    // straight edge.
    context->begin_new_sub_path();
    context->arc(pixels - r, r, r, -M_PI / 2, 0);
    context->arc(pixels - r, pixels - r, r, 0, M_PI / 2);
    context->arc(r, pixels - r, r, M_PI / 2, M_PI);
    context->arc(r, r, r, M_PI, 3 * M_PI / 2);
    context->close_path();
    context->fill();
    surface->flush();
    const auto stride = static_cast<gsize>(surface->get_stride());
    // The bytes are a copy, so the texture does not depend on the surface, which goes at the end
    // of this function.
    auto bytes = Glib::Bytes::create(surface->get_data(), stride * static_cast<gsize>(pixels));
    // Cairo's ARGB32 is premultiplied, in the machine's byte order.
    return Gdk::MemoryTexture::create(pixels, pixels,
                                      G_BYTE_ORDER == G_LITTLE_ENDIAN
                                          ? Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED
                                          : Gdk::MemoryTexture::Format::A8R8G8B8_PREMULTIPLIED,
                                      bytes, stride);
}

} // namespace vl::platform
