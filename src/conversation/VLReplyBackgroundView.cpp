/*
 * Keeps a cached copy of the theme's background colour and paints it beneath the box's children.
 * The colour is read at construction, on realize and on each appearance change, and each read
 * queues a redraw, so drawing uses the cached value and does no theme lookup.
 */
#include "conversation/VLReplyBackgroundView.h"

#include "platform/NamedColors.h"

#include <gtkmm/snapshot.h>

namespace vl {

VLReplyBackgroundView::VLReplyBackgroundView(platform::Appearance& appearance)
    : Glib::ObjectBase("VLReplyBackgroundView"), Gtk::Box(Gtk::Orientation::VERTICAL, 0)
{
    appearanceDidChange();
    m_appearanceConnection = appearance.signalChanged().connect(
        sigc::mem_fun(*this, &VLReplyBackgroundView::appearanceDidChange));
    signal_realize().connect(sigc::mem_fun(*this, &VLReplyBackgroundView::appearanceDidChange));
}

VLReplyBackgroundView::~VLReplyBackgroundView() = default;

void VLReplyBackgroundView::appearanceDidChange()
{
    m_fillColor = platform::assets::themeColors(*this).background;
    queue_draw();
}

void VLReplyBackgroundView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    // Opaque: the whole area, whatever part is being drawn.
    const int width = get_width();
    const int height = get_height();
    if (width > 0 && height > 0) {
        snapshot->append_color(m_fillColor, Gdk::Rectangle(0, 0, width, height));
    }
    // The children are drawn after the fill, otherwise it would cover them.
    Gtk::Box::snapshot_vfunc(snapshot);
}

} // namespace vl
