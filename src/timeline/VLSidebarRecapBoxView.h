#pragma once

#include "platform/Appearance.h"
#include "platform/glib/ScopedConnection.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>

namespace vl {

// The translucent box above the timeline's table: the theme's view background at half
// strength, following the theme, with a separator line along its bottom edge.
// Main thread only.
class VLSidebarRecapBoxView : public Gtk::Box
{
public:
    // Follows the appearance, which outlives the box.
    explicit VLSidebarRecapBoxView(platform::Appearance& appearance);
    ~VLSidebarRecapBoxView() override;

    // Re-reads the fill colour for the current appearance and redraws.
    void updateFillColor();
    const Gdk::RGBA& fillColor() const { return m_fillColor; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gdk::RGBA m_fillColor;
    Gdk::RGBA m_borderColor;
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace vl
