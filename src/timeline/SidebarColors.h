#pragma once

#include "timeline/SidebarCellModel.h"

#include <gdkmm/rgba.h>

#include <functional>
#include <optional>
#include <string>

namespace vl::timeline {

// Looks up a named colour of the bundle for one appearance; none when the bundle lacks it.
using NamedColorLookup =
    std::function<std::optional<Gdk::RGBA>(const std::string& name, bool dark)>;

// The bundle's own colours (platform::Assets).
NamedColorLookup bundleColorLookup();

// The colour of a role in the light or dark appearance. Roles backed by a named colour use it
// when the bundle has it: "color_selected_unfocused_text" falls back to dark grey, the unread
// background and border have no fallback and give none.
std::optional<Gdk::RGBA> resolveColor(ColorRole role, bool dark,
                                      const NamedColorLookup& lookup = bundleColorLookup());
Gdk::RGBA resolveTextColor(const TextColor& color, bool dark,
                           const NamedColorLookup& lookup = bundleColorLookup());

// The separator line under the box above the table, and the box's fill (the control
// background at half strength).
Gdk::RGBA separatorColor(bool dark);
Gdk::RGBA recapBoxFillColor(bool dark);

} // namespace vl::timeline
