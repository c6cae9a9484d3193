#pragma once

#include <gdkmm/rgba.h>
#include <gdkmm/texture.h>

#include <optional>
#include <string>

namespace vl::platform {

// Images and named colours from the program's GResource; a colour in the light or the dark
// appearance (platform::Appearance knows which is in use). A missing name gives none, so
// callers apply their own fallback.
class Assets
{
public:
    static std::optional<Gdk::RGBA> color(const std::string& name, bool dark);
    static Glib::RefPtr<Gdk::Texture> image(const std::string& name);
    // Resource path of a named image, for widgets that take one
    // ("/net/vesket/Vesket/images/x.png").
    static std::optional<std::string> imageResourcePath(const std::string& name);

    // Raw text of a bundled resource ("templates/post.html"), none when missing.
    static std::optional<std::string> text(const std::string& relativePath);
};

} // namespace vl::platform
