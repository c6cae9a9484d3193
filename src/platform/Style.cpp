#include "platform/Style.h"

#include "platform/AppInfo.h"
#include "platform/Assets.h"
#include "platform/NamedColors.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <adwaita.h>

namespace vl::platform::style {

namespace {

// "@define-color name #rrggbbaa;" for every colour of the bundle, in the given appearance.
std::string namedColorRules(bool dark)
{
    std::string rules;
    auto json = Assets::text("colors.json");
    if (!json) {
        return rules;
    }
    for (const auto& [name, color] : assets::parseColorTable(*json)) {
        rules +=
            "@define-color " + name + " " + (dark ? color.dark : color.light).to_string() + ";\n";
    }
    return rules;
}

} // namespace

void followDesktopColorScheme()
{
    // adw_init is idempotent; the default scheme follows the desktop and is light without one.
    adw_init();
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

void install()
{
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    if (installed || !display) {
        return;
    }
    installed = true;

    // Kept for the run, like the display they belong to.
    static auto colors = Gtk::CssProvider::create();
    colors->load_from_data(namedColorRules(Assets::isDarkAppearance()));
    Gtk::StyleContext::add_provider_for_display(display, colors,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Assets::signalAppearanceChanged().connect(
        [] { colors->load_from_data(namedColorRules(Assets::isDarkAppearance())); });

    static auto stylesheet = Gtk::CssProvider::create();
    stylesheet->load_from_resource(resourcePrefix() + "/style.css");
    Gtk::StyleContext::add_provider_for_display(display, stylesheet,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace vl::platform::style
