/*
 * Paints a flat fill and a one-pixel line behind the box's children, using two colours cached as
 * members. The constructor and each appearance signal run updateFillColor, which refreshes both
 * colours and queues a redraw. Drawing only reads them, so a frame costs no theme lookup.
 */
#include "timeline/VLSidebarRecapBoxView.h"

#include "timeline/SidebarColors.h"

#include <gtkmm/snapshot.h>

namespace vl {

VLSidebarRecapBoxView::VLSidebarRecapBoxView(platform::Appearance& appearance)
    : Glib::ObjectBase("VLSidebarRecapBoxView"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 0)
{
    // The signal reports later changes only, so the first colours are read here.
    updateFillColor();
    m_appearanceConnection = appearance.signalChanged().connect(
        sigc::mem_fun(*this, &VLSidebarRecapBoxView::updateFillColor));
}

VLSidebarRecapBoxView::~VLSidebarRecapBoxView() = default;

void VLSidebarRecapBoxView::updateFillColor()
{
    const platform::assets::ThemeColors theme = platform::assets::themeColors(*this);
    m_fillColor = timeline::recapBoxFillColor(theme);
    m_borderColor = timeline::separatorColor(theme);
    queue_draw();
}

void VLSidebarRecapBoxView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const int width = get_width();
    const int height = get_height();
    if (width > 0 && height > 0) {
        snapshot->append_color(m_fillColor, Gdk::Rectangle(0, 0, width, height));
        // Only the bottom line of the border shows: the box reaches past the pane's other edges.
        snapshot->append_color(m_borderColor, Gdk::Rectangle(0, height - 1, width, 1));
    }
    // The children come last because later nodes cover earlier ones.
    Gtk::Box::snapshot_vfunc(snapshot);
}

} // namespace vl
