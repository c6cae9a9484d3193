#pragma once

#include <gdkmm/rgba.h>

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

} // namespace vl::platform::assets
