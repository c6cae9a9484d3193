#pragma once

#include "platform/glib/ScopedConnection.h"
#include "platform/glib/Timers.h"

#include <gdkmm/display.h>
#include <gdkmm/rgba.h>
#include <gtkmm/cssprovider.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Label;
} // namespace Gtk

namespace vl::platform {

// The program's appearance: whether the theme in use is dark (light text on a dark
// background), which follows the desktop's colour scheme once the style manager runs, the
// signal of its changes, and the program's stylesheet with the bundle's named colours in it.
// One for the run, made with the display and handed on by the services; a widget built alone
// (in a test) makes its own. Main thread only.
class Appearance
{
public:
    Appearance();
    ~Appearance();
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    // Without a display: light. Tests may force either (none follows the theme again).
    bool isDark() const;
    void overrideDark(std::optional<bool> dark);
    // A named colour of the bundle in the current appearance; none when it has no such name.
    std::optional<Gdk::RGBA> color(const std::string& name) const;

    // Emitted on the main loop once the theme has settled after a change of the theme or of
    // its light or dark variant.
    sigc::signal<void()>& signalChanged();

    // Loads the program's stylesheet from the bundle for the default display, together with
    // the bundle's named colours for the current appearance ("@color_welcome_background"),
    // kept in step when the appearance changes. Only the first call with a display does
    // anything; the stylesheet leaves the display with this object.
    void installStylesheet();

private:
    void emitChangedSoon();

    std::optional<bool> m_darkOverride;
    // An unparented label whose style answers the theme's colours for the default display.
    mutable std::unique_ptr<Gtk::Label> m_probe;
    sigc::signal<void()> m_changed;
    bool m_watching = false;
    glib::ScopedConnection m_darkThemeConnection;
    glib::ScopedConnection m_themeNameConnection;
    // Coalesced, and after the handlers that reload the theme itself have run.
    bool m_emissionScheduled = false;
    TimerHandle m_emission;
    Glib::RefPtr<Gdk::Display> m_display;
    Glib::RefPtr<Gtk::CssProvider> m_colors;
    Glib::RefPtr<Gtk::CssProvider> m_stylesheet;
    glib::ScopedConnection m_colorsConnection;
};

// The appearance given, or one of the caller's own when none was.
std::shared_ptr<Appearance> appearanceOrOwn(std::shared_ptr<Appearance> given);

} // namespace vl::platform
