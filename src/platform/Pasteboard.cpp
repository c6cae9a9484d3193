#include "platform/Pasteboard.h"

#include <gdk/gdk.h>

namespace vl::platform {

void copyPlainText(const std::string& text)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return;
    }
    // Setting replaces whatever the clipboard offered before, as one plain-text value.
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
}

} // namespace vl::platform
