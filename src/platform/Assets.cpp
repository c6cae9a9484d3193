/*
 * Serves colours, images and text from the program's GResource, looked up by paths built on
 * resourcePrefix(). Text is copied out into a string, and the colour table is parsed from such a
 * text at the first colour request, then shared by later ones. Images need a path search first and
 * are decoded anew on each call.
 */
#include "platform/Assets.h"

#include "platform/AppInfo.h"
#include "platform/NamedColors.h"
#include "platform/glib/UniquePtr.h"

#include <gtkmm/init.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace vl::platform {

namespace {

const std::map<std::string, assets::NamedColor>& colorTable()
{
    // The bundle is compiled in, so the table is read once per run.
    static const auto table = [] {
        // Without colors.json the table stays empty for the whole run, so each colour lookup then
        // gives none.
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
    // The size is passed along so that zero bytes inside a resource survive; GLib may return null
    // for empty data, hence the substitute.
    return std::string(data ? data : "", size);
}

bool resourceExists(const std::string& path)
{
    return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                nullptr);
}

} // namespace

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
    // PNG is tried first, so when both x.png and x.svg exist, "x" gives the PNG.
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
    // The new texture's reference passes to the wrapper; taking a copy would leak it.
    return Glib::wrap(texture, /*take_copy=*/false);
}

std::optional<std::string> Assets::text(const std::string& relativePath)
{
    std::string relative = relativePath;
    // Leading slashes go because one is added below: "//a.html" is looked up as the prefix plus
    // "/a.html".
    while (!relative.empty() && relative.front() == '/') {
        relative.erase(relative.begin());
    }
    if (relative.empty()) {
        return std::nullopt;
    }
    return lookUpResource(resourcePrefix() + "/" + relative);
}

} // namespace vl::platform
