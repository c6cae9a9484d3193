#pragma once

#include "platform/Appearance.h"
#include "platform/glib/ScopedConnection.h"

#include <gtkmm/widget.h>

namespace vl {

// The line under a composer's title field, in the theme's separator colour. Main thread only.
class VLNewPostSeparatorView : public Gtk::Widget
{
public:
    // Redraws when the appearance, which outlives the view, changes.
    explicit VLNewPostSeparatorView(platform::Appearance& appearance);
    ~VLNewPostSeparatorView() override;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace vl
