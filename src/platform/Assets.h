#pragma once

#include <gdkmm/rgba.h>
#include <gdkmm/texture.h>
#include <sigc++/signal.h>

#include <optional>
#include <string>

namespace vl::platform {

// Images and named colours from the program's GResource, resolved in the current
// appearance (the desktop's dark-style preference). A missing name gives none, so
// callers apply their own fallback.
class Assets
{
public:
    static std::optional<Gdk::RGBA> color(const std::string& name);
    static std::optional<Gdk::RGBA> color(const std::string& name, bool dark);
    static Glib::RefPtr<Gdk::Texture> image(const std::string& name);
    // Resource path of a named image, for widgets that take one
    // ("/net/vesket/Vesket/images/x.png").
    static std::optional<std::string> imageResourcePath(const std::string& name);

    // Whether the theme in use is dark (light text on a dark background), which follows the
    // desktop's colour scheme once the style manager runs. Without a display: light.
    // Tests may force either (none follows the theme again).
    static bool isDarkAppearance();
    static void overrideDarkAppearance(std::optional<bool> dark);

    // Emitted on the main loop once the theme has settled after a change of the theme or of
    // its light or dark variant. Main thread only.
    static sigc::signal<void()>& signalAppearanceChanged();

    // Raw text of a bundled resource ("templates/post.html"), none when missing.
    static std::optional<std::string> text(const std::string& relativePath);
};

} // namespace vl::platform
