/*
 * Turns colour roles into concrete RGBA values from a theme's colours and, for a few roles, from
 * named bundle colours found through a lookup function. resolveTextColor builds on resolveColor
 * and closes its gaps with the theme's text colour, while the separator and the box fill are
 * dimmed theme colours. The functions keep no state, so a caller has to ask again after the theme
 * changes.
 */
#include "timeline/SidebarColors.h"

#include "platform/Assets.h"

namespace vl::timeline {

namespace {

Gdk::RGBA withAlpha(Gdk::RGBA color, double alpha)
{
    color.set_alpha(color.get_alpha() * alpha);
    return color;
}

// `amount` of `over` laid on `base`, opaque.
Gdk::RGBA mixed(const Gdk::RGBA& base, const Gdk::RGBA& over, double amount)
{
    // A translucent `over` counts for less: with alpha 0.5 and amount 0.15 the channels move 7.5%
    // of the way.
    const double a = amount * over.get_alpha();
    Gdk::RGBA color;
    color.set_rgba(base.get_red() + (over.get_red() - base.get_red()) * a,
                   base.get_green() + (over.get_green() - base.get_green()) * a,
                   base.get_blue() + (over.get_blue() - base.get_blue()) * a, 1.0);
    return color;
}

} // namespace

NamedColorLookup bundleColorLookup()
{
    return [](const std::string& name, bool dark) { return platform::Assets::color(name, dark); };
}

std::optional<Gdk::RGBA> resolveColor(ColorRole role, const platform::assets::ThemeColors& theme,
                                      const NamedColorLookup& lookup)
{
    const bool dark = theme.dark();
    switch (role) {
    case ColorRole::Label:
        return theme.foreground;
    case ColorRole::SecondaryLabel:
        return withAlpha(theme.foreground, 0.7);
    case ColorRole::TertiaryLabel:
        return withAlpha(theme.foreground, 0.55);
    case ColorRole::DisabledControlText:
        return theme.insensitiveForeground;
    case ColorRole::AlternateSelectedControlText:
        return theme.selectedForeground;
    case ColorRole::SelectedUnfocusedText:
        // An empty std::function throws when called, so the lookup is tested before each use.
        if (auto named = lookup ? lookup("color_selected_unfocused_text", dark) : std::nullopt) {
            return named;
        }
        return Gdk::RGBA(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f);
    case ColorRole::SelectedContentBackground:
        return theme.selectedBackground;
    case ColorRole::UnemphasizedSelectedContentBackground:
        // A neutral grey a step away from the background, as light or dark as the theme.
        return mixed(theme.background, theme.foreground, 0.15);
    case ColorRole::UnreadBackground:
        return lookup ? lookup("color_unread_background", dark) : std::nullopt;
    case ColorRole::UnreadBorder:
        return lookup ? lookup("color_unread_border", dark) : std::nullopt;
    }
    return std::nullopt;
}

Gdk::RGBA resolveTextColor(const TextColor& color, const platform::assets::ThemeColors& theme,
                           const NamedColorLookup& lookup)
{
    Gdk::RGBA resolved = resolveColor(color.role, theme, lookup).value_or(theme.foreground);
    // Replaces the role's alpha, unlike withAlpha: a secondary label with alpha 0.5 ends at 0.5,
    // not at 0.35.
    if (color.alpha) {
        resolved.set_alpha(*color.alpha);
    }
    return resolved;
}

Gdk::RGBA separatorColor(const platform::assets::ThemeColors& theme)
{
    return withAlpha(theme.foreground, 0.15);
}

Gdk::RGBA recapBoxFillColor(const platform::assets::ThemeColors& theme)
{
    return withAlpha(theme.viewBackground, 0.5);
}

} // namespace vl::timeline
