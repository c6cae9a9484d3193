/*
 * Decides whether the theme is dark and applies that answer to colour lookups and to generated CSS
 * colour definitions. A change of the theme settings goes through emitChangedSoon, which folds a
 * burst into one idle emission, and the handler connected by installStylesheet then rewrites the
 * colours. The settings are watched from the first signalChanged call made with a display.
 * overrideDark changes later answers but emits nothing itself.
 */
#include "platform/Appearance.h"

#include "platform/AppInfo.h"
#include "platform/Assets.h"
#include "platform/NamedColors.h"

#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <gtk/gtk.h>

namespace vl::platform {

namespace {

// "@define-color name #rrggbbaa;" for every colour of the bundle, in the given appearance.
std::string namedColorRules(bool dark)
{
    std::string rules;
    auto json = Assets::text("colors.json");
    if (!json) {
        // Without the table the rules are empty, and the provider simply defines no colours.
        return rules;
    }
    for (const auto& [name, color] : assets::parseColorTable(*json)) {
        rules +=
            "@define-color " + name + " " + (dark ? color.dark : color.light).to_string() + ";\n";
    }
    return rules;
}

} // namespace

Appearance::Appearance() = default;

Appearance::~Appearance()
{
    // Set by installStylesheet alone, so a display here means both providers were created.
    if (m_display) {
        Gtk::StyleContext::remove_provider_for_display(m_display, m_colors);
        Gtk::StyleContext::remove_provider_for_display(m_display, m_stylesheet);
    }
}

bool Appearance::isDark() const
{
    if (m_darkOverride) {
        return *m_darkOverride;
    }
    // This comes before the probe because a label cannot be made without a display.
    if (!gdk_display_get_default()) {
        return false;
    }
    Gtk::init_gtkmm_internals();
    if (!m_probe) {
        m_probe = std::make_unique<Gtk::Label>();
    }
    return assets::themeColors(*m_probe).dark();
}

void Appearance::overrideDark(std::optional<bool> dark)
{
    m_darkOverride = dark;
}

std::optional<Gdk::RGBA> Appearance::color(const std::string& name) const
{
    return Assets::color(name, isDark());
}

sigc::signal<void()>& Appearance::signalChanged()
{
    if (!m_watching && gdk_display_get_default()) {
        m_watching = true;
        Gtk::init_gtkmm_internals();
        auto settings = Gtk::Settings::get_default();
        m_darkThemeConnection =
            settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(
                [this] { emitChangedSoon(); });
        m_themeNameConnection = settings->property_gtk_theme_name().signal_changed().connect(
            [this] { emitChangedSoon(); });
    }
    return m_changed;
}

void Appearance::emitChangedSoon()
{
    if (m_emissionScheduled) {
        return;
    }
    m_emissionScheduled = true;
    m_emission = glib::idle([this] {
        // Cleared before emitting, so a theme change made by a handler schedules another emission
        // instead of being dropped.
        m_emissionScheduled = false;
        m_changed.emit();
        return false;
    });
}

void Appearance::installStylesheet()
{
    auto display = Gdk::Display::get_default();
    // m_display also marks the installation as done. A call without a display leaves it null, so a
    // later call can still install.
    if (m_display || !display) {
        return;
    }
    m_display = display;

    m_colors = Gtk::CssProvider::create();
    m_colors->load_from_data(namedColorRules(isDark()));
    Gtk::StyleContext::add_provider_for_display(display, m_colors,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Reloads the same provider, which stays registered with the display.
    m_colorsConnection =
        signalChanged().connect([this] { m_colors->load_from_data(namedColorRules(isDark())); });

    m_stylesheet = Gtk::CssProvider::create();
    m_stylesheet->load_from_resource(resourcePrefix() + "/style.css");
    Gtk::StyleContext::add_provider_for_display(display, m_stylesheet,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// One made here is separate: an override set on it does not reach other Appearance objects.
std::shared_ptr<Appearance> appearanceOrOwn(std::shared_ptr<Appearance> given)
{
    return given ? std::move(given) : std::make_shared<Appearance>();
}

} // namespace vl::platform
