/*
 * Paints a texture stretched over the view and clipped to round corners. Setting an image fetches
 * its Cairo surface and queues a redraw, layout turns the new size into a corner radius, and the
 * snapshot clips to that radius before it scales and paints. The surface is attached to the
 * texture itself, so a second view given the same texture finds it there.
 */
#include "timeline/VLRoundedImageView.h"

#include "timeline/RoundedRectPath.h"

#include <gtkmm/snapshot.h>

#include <algorithm>

namespace vl {

VLRoundedImageView::VLRoundedImageView() : Glib::ObjectBase("VLRoundedImageView")
{
    commonInit();
}

VLRoundedImageView::~VLRoundedImageView() = default;

void VLRoundedImageView::commonInit()
{
    set_overflow(Gtk::Overflow::HIDDEN);
}

void VLRoundedImageView::setImage(const Glib::RefPtr<Gdk::Texture>& image)
{
    if (image == m_image) {
        return;
    }
    m_image = image;
    m_surface = surfaceOf(m_image);
    queue_draw();
}

Cairo::RefPtr<Cairo::ImageSurface>
VLRoundedImageView::surfaceOf(const Glib::RefPtr<Gdk::Texture>& image)
{
    if (!image || image->get_width() <= 0 || image->get_height() <= 0) {
        return {};
    }
    // Downloaded once per image and kept with it: the rows showing one feed's avatar share its
    // pixels, and drawing then only scales the surface.
    using Held = Cairo::RefPtr<Cairo::ImageSurface>;
    const Glib::Quark key("vl-rounded-image-surface");
    if (auto* held = static_cast<Held*>(image->get_data(key))) {
        return *held;
    }
    // ARGB32 is the layout that a texture download writes. Cairo needs the flush before its pixels
    // are written directly and mark_dirty afterwards, or it may go on using stale contents.
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, image->get_width(),
                                               image->get_height());
    surface->flush();
    image->download(surface->get_data(), static_cast<gsize>(surface->get_stride()));
    surface->mark_dirty();
    // The texture owns this heap-held reference and deletes it when it goes; a view's m_surface is
    // a reference of its own and stays valid.
    image->set_data(key, new Held(surface), [](void* held) { delete static_cast<Held*>(held); });
    return surface;
}

void VLRoundedImageView::size_allocate_vfunc(int width, int height, int baseline)
{
    Gtk::Widget::size_allocate_vfunc(width, height, baseline);
    m_cornerRadius = std::min(width, height) / 2.0;
}

void VLRoundedImageView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const int width = get_width();
    const int height = get_height();
    if (!m_surface || width <= 0 || height <= 0) {
        return;
    }
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height));
    timeline::addRoundedRectangle(cr, 0, 0, width, height, m_cornerRadius);
    cr->clip();
    // The clip is set in view coordinates, so scaling must come after it. A 52-pixel-wide image in
    // a 26-wide view is scaled by 0.5.
    cr->scale(static_cast<double>(width) / m_surface->get_width(),
              static_cast<double>(height) / m_surface->get_height());
    cr->set_source(m_surface, 0, 0);
    cr->paint();
}

} // namespace vl
