#include "platform/ImageTexture.h"

#include <gtkmm/init.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <mutex>

namespace vl::platform {

Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image)
{
    // The wrapper table makes the result a Gdk::Texture even before a Gtk::Application exists.
    static std::once_flag once;
    std::call_once(once, [] { Gtk::init_gtkmm_internals(); });
    if (!image) {
        return {};
    }
    // The texture holds the pixels, so it is kept with the image rather than on the pixbuf,
    // where the two would keep each other alive.
    std::shared_ptr<void>& cache = image.viewCache();
    if (!cache) {
        auto texture = Glib::wrap(gdk_texture_new_for_pixbuf(image.pixbuf()), /*take_copy=*/false);
        cache = std::make_shared<Glib::RefPtr<Gdk::Texture>>(std::move(texture));
    }
    return *std::static_pointer_cast<Glib::RefPtr<Gdk::Texture>>(cache);
}

} // namespace vl::platform
