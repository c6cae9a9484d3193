/*
 * Paints a square in one colour and encodes it in memory, so tests need no image files.
 */
#include "support/ImageFixtures.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vl::test {

std::string smallImage(const char* format, int size)
{
    auto pixbuf = glib::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size, size));
    gdk_pixbuf_fill(pixbuf.get(), 0x336699ff);
    glib::CharPtr buffer;
    gsize length = 0;
    gchar* data = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &data, &length, format, nullptr, nullptr)) {
        return {};
    }
    // Takes over the buffer gdk-pixbuf allocated, which is freed once the string has copied it.
    buffer.reset(data);
    return std::string(data, length);
}

} // namespace vl::test
