#include "timeline/SidebarColors.h"

#include "platform/Assets.h"

namespace vl::timeline {

namespace {

Gdk::RGBA rgba(double red, double green, double blue, double alpha = 1.0)
{
    Gdk::RGBA color;
    color.set_rgba(red, green, blue, alpha);
    return color;
}

// Ink on the window background: black in the light appearance, white in the dark one.
Gdk::RGBA ink(bool dark, double alpha)
{
    return dark ? rgba(1, 1, 1, alpha) : rgba(0, 0, 0, alpha);
}

} // namespace

NamedColorLookup bundleColorLookup()
{
    return [](const std::string& name, bool dark) { return platform::Assets::color(name, dark); };
}

std::optional<Gdk::RGBA> resolveColor(ColorRole role, bool dark, const NamedColorLookup& lookup)
{
    switch (role) {
    case ColorRole::Label:
        return ink(dark, 0.85);
    case ColorRole::SecondaryLabel:
        return ink(dark, 0.55);
    case ColorRole::TertiaryLabel:
        return ink(dark, 0.30);
    case ColorRole::DisabledControlText:
        return ink(dark, 0.25);
    case ColorRole::AlternateSelectedControlText:
        return rgba(1, 1, 1);
    case ColorRole::SelectedUnfocusedText:
        if (auto named = lookup ? lookup("color_selected_unfocused_text", dark) : std::nullopt) {
            return named;
        }
        return rgba(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0);
    case ColorRole::SelectedContentBackground:
        return rgba(0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0);
    case ColorRole::UnemphasizedSelectedContentBackground:
        return dark ? rgba(0x46 / 255.0, 0x46 / 255.0, 0x46 / 255.0)
                    : rgba(0xdc / 255.0, 0xdc / 255.0, 0xdc / 255.0);
    case ColorRole::UnreadBackground:
        return lookup ? lookup("color_unread_background", dark) : std::nullopt;
    case ColorRole::UnreadBorder:
        return lookup ? lookup("color_unread_border", dark) : std::nullopt;
    }
    return std::nullopt;
}

Gdk::RGBA resolveTextColor(const TextColor& color, bool dark, const NamedColorLookup& lookup)
{
    Gdk::RGBA resolved = resolveColor(color.role, dark, lookup).value_or(ink(dark, 0.85));
    if (color.alpha) {
        resolved.set_alpha(*color.alpha);
    }
    return resolved;
}

Gdk::RGBA separatorColor(bool dark)
{
    return ink(dark, 0.10);
}

Gdk::RGBA recapBoxFillColor(bool dark)
{
    return dark ? rgba(0x1e / 255.0, 0x1e / 255.0, 0x1e / 255.0, 0.5) : rgba(1, 1, 1, 0.5);
}

} // namespace vl::timeline
