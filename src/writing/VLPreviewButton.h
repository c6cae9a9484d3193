#pragma once

#include "platform/Appearance.h"
#include "platform/glib/ScopedConnection.h"

#include <gdkmm/rgba.h>
#include <gtkmm/togglebutton.h>

namespace vl {

// The composer's Preview toggle: an ordinary toggle button while off; while on, a filled,
// fully rounded pill with the title centred on it, so the composer is plainly in preview.
// Redraws at once on a change of state and of the light or dark appearance. Main thread only.
class VLPreviewButton : public Gtk::ToggleButton
{
public:
    // Follows the appearance, which outlives the button.
    explicit VLPreviewButton(platform::Appearance& appearance);
    ~VLPreviewButton() override;

    // The pill's fill: the named colour "color_preview_button_background" in the button's
    // appearance, a light grey when the bundle has none.
    Gdk::RGBA selectedBackgroundColor();
    // The title's colour on the pill: the label colour, the disabled one while insensitive.
    Gdk::RGBA titleColor();
    // Sets the on state (no toggled signal is sent when it does not change) and redraws.
    void setState(bool on);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    platform::Appearance& m_appearance;
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace vl
