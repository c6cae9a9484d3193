#pragma once

#include <gdkmm/rgba.h>

namespace Gtk {
class Widget;
}

#include <map>
#include <optional>
#include <string>

namespace vl::platform::assets {

struct NamedColor
{
    Gdk::RGBA light;
    Gdk::RGBA dark;
};

// "#rrggbbaa" or "#rrggbb" (opaque), either case; none for anything else.
std::optional<Gdk::RGBA> parseHexColor(const std::string& text);

// The colour table of the bundle, {"name": {"light": "#rrggbbaa", "dark": "#rrggbbaa"}}.
// A side that is missing or unreadable takes the other; an entry with neither is left out,
// and text that is no JSON object gives an empty table.
std::map<std::string, NamedColor> parseColorTable(const std::string& json);

// The theme's own colours, by the names every GTK theme defines, so what the program paints
// matches the window around it in any theme, light or dark.
struct ThemeColors
{
    Gdk::RGBA foreground;            // theme_fg_color
    Gdk::RGBA background;            // theme_bg_color
    Gdk::RGBA viewBackground;        // theme_base_color, behind lists and text fields
    Gdk::RGBA insensitiveForeground; // insensitive_fg_color
    Gdk::RGBA selectedForeground;    // theme_selected_fg_color
    Gdk::RGBA selectedBackground;    // theme_selected_bg_color

    // A dark theme draws light text on a dark background.
    bool dark() const;
    bool operator==(const ThemeColors&) const = default;
};

// The colours as the widget's style resolves them; a name the theme lacks takes Adwaita's
// light value, or its dark one when the other colours are dark.
ThemeColors themeColors(Gtk::Widget& widget);

// Light and dark stand-ins, for code that has no widget at hand.
ThemeColors fallbackThemeColors(bool dark);

// Relative luminance of the colour's RGB (sRGB, 0 for black, 1 for white).
double relativeLuminance(const Gdk::RGBA& color);

} // namespace vl::platform::assets
