#pragma once

#include "platform/Appearance.h"
#include "platform/glib/ScopedConnection.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>

namespace vl {

// The reply sheet's content: fills its whole area with the theme's window background and
// repaints when the desktop switches between light and dark. Main thread only.
class VLReplyBackgroundView : public Gtk::Box
{
public:
    // Follows the appearance, which outlives the view.
    explicit VLReplyBackgroundView(platform::Appearance& appearance);
    ~VLReplyBackgroundView() override;

    const Gdk::RGBA& fillColor() const { return m_fillColor; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void appearanceDidChange();

    Gdk::RGBA m_fillColor;
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace vl
