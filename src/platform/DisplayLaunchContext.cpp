/*
 * Fetches the default display's launch context; GDK hands over a new reference, which is adopted
 * without adding another.
 */
#include "platform/DisplayLaunchContext.h"

#include <gdk/gdk.h>

namespace vl::platform {

glib::ObjectPtr<GAppLaunchContext> displayLaunchContext()
{
    if (GdkDisplay* display = gdk_display_get_default()) {
        return glib::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    }
    return {};
}

} // namespace vl::platform
