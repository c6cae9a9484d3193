#include "platform/Assets.h"

#include "platform/AppInfo.h"
#include "platform/NamedColors.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gtkmm/init.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <mutex>

namespace vl::platform {

namespace {

struct AppearanceState
{
    std::mutex mutex;
    std::optional<bool> darkOverride;
};

AppearanceState& appearanceState()
{
    static AppearanceState state;
    return state;
}

const std::map<std::string, assets::NamedColor>& colorTable()
{
    // The bundle is compiled in, so the table is read once per run.
    static const auto table = [] {
        auto json = Assets::text("colors.json");
        return json ? assets::parseColorTable(*json) : std::map<std::string, assets::NamedColor>();
    }();
    return table;
}

std::optional<std::string> lookUpResource(const std::string& path)
{
    glib::BytesPtr bytes(
        g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) {
        return std::nullopt;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

bool resourceExists(const std::string& path)
{
    return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                nullptr);
}

// The GNOME desktop's own dark-style switch, read only when its schema and key are
// installed: GSettings aborts on an unknown schema or key.
bool desktopPrefersDark()
{
    static const glib::ObjectPtr<GSettings> settings = [] {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) {
            return glib::ObjectPtr<GSettings>();
        }
        GSettingsSchema* schema =
            g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema) {
            return glib::ObjectPtr<GSettings>();
        }
        glib::ObjectPtr<GSettings> result;
        if (g_settings_schema_has_key(schema, "color-scheme")) {
            result = glib::adopt(g_settings_new_full(schema, nullptr, nullptr));
        }
        g_settings_schema_unref(schema);
        return result;
    }();
    if (!settings) {
        return false;
    }
    glib::CharPtr scheme(g_settings_get_string(settings.get(), "color-scheme"));
    return scheme && g_strcmp0(scheme.get(), "prefer-dark") == 0;
}

} // namespace

std::optional<Gdk::RGBA> Assets::color(const std::string& name)
{
    return color(name, isDarkAppearance());
}

std::optional<Gdk::RGBA> Assets::color(const std::string& name, bool dark)
{
    const auto& table = colorTable();
    auto found = table.find(name);
    if (found == table.end()) {
        return std::nullopt;
    }
    return dark ? found->second.dark : found->second.light;
}

std::optional<std::string> Assets::imageResourcePath(const std::string& name)
{
    if (name.empty()) {
        return std::nullopt;
    }
    for (const char* extension : {".png", ".svg"}) {
        std::string path = resourcePrefix() + "/images/" + name + extension;
        if (resourceExists(path)) {
            return path;
        }
    }
    return std::nullopt;
}

Glib::RefPtr<Gdk::Texture> Assets::image(const std::string& name)
{
    auto path = imageResourcePath(name);
    if (!path) {
        return {};
    }
    // Decoded from the bytes rather than gdk_texture_new_from_resource, which aborts the
    // program on an image it cannot read.
    glib::BytesPtr bytes(
        g_resources_lookup_data(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) {
        return {};
    }
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes.get(), nullptr);
    if (!texture) {
        return {};
    }
    Gtk::init_gtkmm_internals(); // so the wrapper is a Gdk::Texture even before Gtk::Application
    return Glib::wrap(texture, /*take_copy=*/false);
}

bool Assets::isDarkAppearance()
{
    {
        auto& state = appearanceState();
        std::lock_guard lock(state.mutex);
        if (state.darkOverride) {
            return *state.darkOverride;
        }
    }
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gboolean preferDark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
        if (preferDark) {
            return true;
        }
    }
    return desktopPrefersDark();
}

void Assets::overrideDarkAppearance(std::optional<bool> dark)
{
    auto& state = appearanceState();
    std::lock_guard lock(state.mutex);
    state.darkOverride = dark;
}

std::optional<std::string> Assets::text(const std::string& relativePath)
{
    std::string relative = relativePath;
    while (!relative.empty() && relative.front() == '/') {
        relative.erase(relative.begin());
    }
    if (relative.empty()) {
        return std::nullopt;
    }
    return lookUpResource(resourcePrefix() + "/" + relative);
}

} // namespace vl::platform
