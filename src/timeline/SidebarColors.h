#pragma once

#include "platform/NamedColors.h"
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

// The colour of a role in the theme's colours: text and selection roles come from the theme
// (label = its text, secondary and tertiary labels = its text dimmed, disabled control text =
// its insensitive text, the selection = its selection colours), the bundle's roles take the
// bundle's light or dark value as the theme is light or dark. "color_selected_unfocused_text"
// falls back to dark grey, the unread background and border have no fallback and give none.
std::optional<Gdk::RGBA> resolveColor(ColorRole role, const platform::assets::ThemeColors& theme,
                                      const NamedColorLookup& lookup = bundleColorLookup());
Gdk::RGBA resolveTextColor(const TextColor& color, const platform::assets::ThemeColors& theme,
                           const NamedColorLookup& lookup = bundleColorLookup());

// The separator line under the box above the table, and the box's fill (the theme's view
// background at half strength).
Gdk::RGBA separatorColor(const platform::assets::ThemeColors& theme);
Gdk::RGBA recapBoxFillColor(const platform::assets::ThemeColors& theme);

} // namespace vl::timeline
