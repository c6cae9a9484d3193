#include "platform/ImageDecoding.h"

#include "platform/glib/ObjectPtr.h"

#include <gtkmm/init.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <mutex>

namespace vl::platform {

void prepareImageDecoding()
{
    // The wrapper table makes the result a Gdk::Texture even before a Gtk::Application exists.
    static std::once_flag once;
    std::call_once(once, [] { Gtk::init_gtkmm_internals(); });
}

Glib::RefPtr<Gdk::Texture> textureFromImageData(const std::string& bytes)
{
    prepareImageDecoding();
    if (bytes.empty()) {
        return {};
    }
    // Through gdk-pixbuf's loaders rather than gdk_texture_new_from_bytes, whose own PNG
    // reader leaks its buffers on every damaged file.
    glib::ObjectPtr<GdkPixbufLoader> loader = glib::adopt(gdk_pixbuf_loader_new());
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed) {
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf) {
        return {};
    }
    return Glib::wrap(gdk_texture_new_for_pixbuf(pixbuf), /*take_copy=*/false);
}

} // namespace vl::platform
