#include "platform/NamedColors.h"

#include "platform/JsonText.h"

#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <glib.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace vl::platform::assets {

namespace {

// A missing key, a value that is no string and an unreadable colour all give nullopt, so the
// caller handles them alike.
std::optional<Gdk::RGBA> colorAt(const nlohmann::json& entry, const char* key)
{
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;
    }
    return parseHexColor(found->get<std::string>());
}

Gdk::RGBA rgb(unsigned red, unsigned green, unsigned blue)
{
    return Gdk::RGBA(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
}

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

ThemeColors fallbackThemeColors(bool dark)
{
    // GTK's own Adwaita values.
    if (dark) {
        // The values fill ThemeColors by position, so their order must follow its field
        // declarations.
        return {rgb(0xee, 0xee, 0xec), rgb(0x35, 0x35, 0x35), rgb(0x2d, 0x2d, 0x2d),
                rgb(0x91, 0x91, 0x90), rgb(0xff, 0xff, 0xff), rgb(0x1b, 0x6a, 0xcb)};
    }
    return {rgb(0x2e, 0x34, 0x36), rgb(0xf6, 0xf5, 0xf4), rgb(0xff, 0xff, 0xff),
            rgb(0x92, 0x95, 0x95), rgb(0xff, 0xff, 0xff), rgb(0x35, 0x84, 0xe4)};
}

bool ThemeColors::dark() const
{
    // The comparison is strict: equal luminances count as light.
    return relativeLuminance(background) < relativeLuminance(foreground);
}

ThemeColors themeColors(Gtk::Widget& widget)
{
    auto style = widget.get_style_context();
    // A failed lookup leaves the optional empty, which is how a missing name reaches the fallback
    // below.
    auto lookUp = [&](const char* name, std::optional<Gdk::RGBA>& into) {
        Gdk::RGBA color;
        if (style && style->lookup_color(name, color)) {
            into = color;
        }
    };
    std::optional<Gdk::RGBA> foreground, background, viewBackground, insensitive,
        selectedForeground, selectedBackground;
    lookUp("theme_fg_color", foreground);
    lookUp("theme_bg_color", background);
    lookUp("theme_base_color", viewBackground);
    lookUp("insensitive_fg_color", insensitive);
    lookUp("theme_selected_fg_color", selectedForeground);
    lookUp("theme_selected_bg_color", selectedBackground);

    // Both colours are needed to tell; with either missing, the light set fills the gaps.
    bool dark = foreground && background
                    ? relativeLuminance(*background) < relativeLuminance(*foreground)
                    : false;
    const ThemeColors fallback = fallbackThemeColors(dark);
    return {foreground.value_or(fallback.foreground),
            background.value_or(fallback.background),
            viewBackground.value_or(fallback.viewBackground),
            insensitive.value_or(fallback.insensitiveForeground),
            selectedForeground.value_or(fallback.selectedForeground),
            selectedBackground.value_or(fallback.selectedBackground)};
}

double relativeLuminance(const Gdk::RGBA& color)
{
    // The weights add up to 1, so white comes out as 1. Alpha plays no part.
    return 0.2126 * linear(color.get_red()) + 0.7152 * linear(color.get_green()) +
           0.0722 * linear(color.get_blue());
}

std::optional<Gdk::RGBA> parseHexColor(const std::string& text)
{
    // Six or eight digits after the '#' also mean that text[i + 1] below stays inside the text.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return std::nullopt;
    }
    // Alpha starts at 255 because six digits fill just the first three components.
    unsigned components[4] = {0, 0, 0, 255};
    for (size_t i = 1, component = 0; i < text.size(); i += 2, ++component) {
        int high = g_ascii_xdigit_value(text[i]);
        int low = g_ascii_xdigit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "#3584e4" gives 3 * 16 + 5 = 53, then 132 and 228.
        components[component] = static_cast<unsigned>(high * 16 + low);
    }
    return Gdk::RGBA(components[0] / 255.0f, components[1] / 255.0f, components[2] / 255.0f,
                     components[3] / 255.0f);
}

std::map<std::string, NamedColor> parseColorTable(const std::string& json)
{
    std::map<std::string, NamedColor> table;
    // When parsing gives nothing, a null value takes its place and fails the object check.
    auto root = parseJSON(json).value_or(nlohmann::json());
    if (!root.is_object()) {
        return table;
    }
    for (const auto& [name, entry] : root.items()) {
        if (!entry.is_object()) {
            continue;
        }
        auto light = colorAt(entry, "light");
        auto dark = colorAt(entry, "dark");
        if (!light && !dark) {
            continue;
        }
        // At least one side is set here, so the one dereferenced in place of a missing side
        // exists.
        table.emplace(name, NamedColor{light ? *light : *dark, dark ? *dark : *light});
    }
    return table;
}

} // namespace vl::platform::assets
