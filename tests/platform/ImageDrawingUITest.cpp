#include "platform/ImageTexture.h"

#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>
#include <utility>
#include <vector>

namespace vl::platform {
namespace {

// The textures a snapshot of the image drawn over the bounds, with the part in view, holds:
// their pixel widths and where they are drawn.
struct Drawn
{
    int width;
    float x;
    float y;
};
std::vector<Drawn> drawnTextures(const Image& image, graphene_rect_t bounds,
                                 graphene_rect_t visible)
{
    auto snapshot = Gtk::Snapshot::create();
    appendImage(*snapshot, image, bounds, visible, 1);
    GskRenderNode* node = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
    std::vector<Drawn> drawn;
    std::function<void(GskRenderNode*)> visit = [&](GskRenderNode* at) {
        if (!at) {
            return;
        }
        if (gsk_render_node_get_node_type(at) == GSK_TEXTURE_NODE) {
            graphene_rect_t where;
            gsk_render_node_get_bounds(at, &where);
            drawn.push_back({gdk_texture_get_width(gsk_texture_node_get_texture(at)),
                             where.origin.x, where.origin.y});
        } else if (gsk_render_node_get_node_type(at) == GSK_CONTAINER_NODE) {
            for (guint i = 0; i < gsk_container_node_get_n_children(at); ++i) {
                visit(gsk_container_node_get_child(at, i));
            }
        }
    };
    visit(node);
    if (node) {
        gsk_render_node_unref(node);
    }
    return drawn;
}

// A picture of 1500 x 1100, red at half opacity.
Image halfRedPicture()
{
    glib::ObjectPtr<GdkPixbuf> pixels =
        glib::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1500, 1100));
    gdk_pixbuf_fill(pixels.get(), 0xff000080);
    return Image(pixels.get());
}

// A large photo is drawn from a smaller copy in the cairo renderer's own pixel format while it
// is shown no larger than the copy, and beyond it from the tiles of the whole in view only.
TEST(ImageDrawingUITest, ALargeImageIsDrawnFromItsCopyElseFromTheTilesInView)
{
    Gtk::init_gtkmm_internals();
    const Image whole = halfRedPicture();
    EXPECT_FALSE(whole.drawingCopy());
    const Image image = whole.withDrawingCopy(750);
    const Image::DrawingCopy* copy = image.drawingCopy();
    ASSERT_TRUE(copy && image.drawingWhole());
    EXPECT_EQ(copy->width, 750);
    EXPECT_EQ(copy->height, 550);
    gsize size = 0;
    const auto* bytes = static_cast<const guint8*>(g_bytes_get_data(copy->pixels.get(), &size));
    ASSERT_EQ(size, copy->stride * 550);
    guint32 pixel = 0;
    std::memcpy(&pixel, bytes, 4);
    // Cairo's ARGB32, a word of the machine: alpha, then red premultiplied by it.
    EXPECT_EQ(pixel, 0x80800000u);
    EXPECT_EQ(image.width(), 1500) << "the whole picture stays";

    const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, 100'000, 100'000);
    struct Case
    {
        const char* name;
        graphene_rect_t bounds;
        graphene_rect_t visible;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {"fitted", GRAPHENE_RECT_INIT(0, 0, 375, 275), all, {750}},
        {"at the copy's size", GRAPHENE_RECT_INIT(0, 0, 750, 550), all, {750}},
        // Tiles of 512: three columns (the last 476 wide) and three rows.
        {"at its own size, all in view",
         GRAPHENE_RECT_INIT(0, 0, 1500, 1100),
         all,
         {512, 512, 476, 512, 512, 476, 512, 512, 476}},
        {"at its own size, its top left in view",
         GRAPHENE_RECT_INIT(0, 0, 1500, 1100),
         GRAPHENE_RECT_INIT(0, 0, 400, 300),
         {512}},
        {"twice its size, the middle in view",
         GRAPHENE_RECT_INIT(0, 0, 3000, 2200),
         GRAPHENE_RECT_INIT(1100, 1100, 100, 100),
         {512}},
        {"out of view",
         GRAPHENE_RECT_INIT(0, 0, 1500, 1100),
         GRAPHENE_RECT_INIT(2000, 0, 100, 100),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> widths;
        for (const auto& drawn : drawnTextures(image, c.bounds, c.visible)) {
            widths.push_back(drawn.width);
        }
        EXPECT_EQ(widths, c.widths);
    }
    const auto middle = drawnTextures(image, GRAPHENE_RECT_INIT(0, 0, 3000, 2200),
                                      GRAPHENE_RECT_INIT(1100, 1100, 100, 100));
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].x, 1024);
    EXPECT_EQ(middle[0].y, 1024);

    // An image without a copy draws its texture; a small one draws its copy at any size.
    const auto plain = drawnTextures(whole, GRAPHENE_RECT_INIT(0, 0, 75, 55), all);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].width, 1500);
    const Image small = whole.withDrawingCopy(2000);
    EXPECT_FALSE(small.drawingWhole());
    const auto zoomed = drawnTextures(small, GRAPHENE_RECT_INIT(0, 0, 3000, 2200), all);
    ASSERT_EQ(zoomed.size(), 1u);
    EXPECT_EQ(zoomed[0].width, 1500);
}

// For the cairo renderer a photo is cairo drawing over its copy or its whole in the renderer's
// own format, bounded to the part in view, and never a texture, which it would convert whole at
// every frame.
TEST(ImageDrawingUITest, ThroughCairoAPhotoIsDrawnFromItsPixelsInPlaceOverThePartInView)
{
    Gtk::init_gtkmm_internals();
    const Image image = halfRedPicture().withDrawingCopy(750);
    const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, 100'000, 100'000);
    struct Case
    {
        const char* name;
        graphene_rect_t bounds;
        graphene_rect_t visible;
        graphene_rect_t drawn;
    };
    const std::vector<Case> cases = {
        {"fitted, from the copy", GRAPHENE_RECT_INIT(10, 20, 375, 275), all,
         GRAPHENE_RECT_INIT(10, 20, 375, 275)},
        {"zoomed, from the whole, its middle in view", GRAPHENE_RECT_INIT(0, 0, 3000, 2200),
         GRAPHENE_RECT_INIT(1100, 1100, 100, 100), GRAPHENE_RECT_INIT(1100, 1100, 100, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = Gtk::Snapshot::create();
        appendImage(*snapshot, image, c.bounds, c.visible, 1, Drawing::Cairo);
        GskRenderNode* node =
            gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
        ASSERT_TRUE(node);
        EXPECT_EQ(gsk_render_node_get_node_type(node), GSK_CAIRO_NODE);
        graphene_rect_t bounds;
        gsk_render_node_get_bounds(node, &bounds);
        EXPECT_TRUE(graphene_rect_equal(&bounds, &c.drawn));
        // Drawn, the part in view is the picture's colour to its edges.
        const int width = static_cast<int>(c.drawn.size.width);
        const int height = static_cast<int>(c.drawn.size.height);
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(target);
        cairo_translate(cr, -c.drawn.origin.x, -c.drawn.origin.y);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        const unsigned char* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {0, 0}, {width / 2, height / 2}, {width - 1, height - 1}}) {
            guint32 pixel = 0;
            std::memcpy(&pixel, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            EXPECT_EQ(pixel, 0x80800000u) << x << "," << y;
        }
        cairo_surface_destroy(target);
        gsk_render_node_unref(node);
    }
    // Out of view, nothing is drawn.
    auto snapshot = Gtk::Snapshot::create();
    appendImage(*snapshot, image, GRAPHENE_RECT_INIT(0, 0, 1500, 1100),
                GRAPHENE_RECT_INIT(2000, 0, 100, 100), 1, Drawing::Cairo);
    GskRenderNode* none = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
    EXPECT_FALSE(none);
    if (none) {
        gsk_render_node_unref(none);
    }
}

// A widget draws as its window's renderer does: cairo here, where the tests name it; textures
// while it has no window.
TEST(ImageDrawingUITest, AWidgetDrawsAsItsWindowsRendererDoes)
{
    Gtk::init_gtkmm_internals();
    Gtk::Window window;
    Gtk::Label label("photo");
    EXPECT_EQ(drawingOf(label), Drawing::Textures);
    window.set_child(label);
    gtk_widget_realize(GTK_WIDGET(window.gobj()));
    const char* named = g_getenv("GSK_RENDERER");
    EXPECT_EQ(drawingOf(label),
              named && std::string_view(named) == "cairo" ? Drawing::Cairo : Drawing::Textures);
}

} // namespace
} // namespace vl::platform
