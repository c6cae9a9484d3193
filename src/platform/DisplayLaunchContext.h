#pragma once

#include "platform/glib/ObjectPtr.h"

#include <gio/gio.h>

namespace vl::platform {

// The default display's launch context, so an application started from Vesket gets startup
// notification and activation; none without a display. Main thread.
glib::ObjectPtr<GAppLaunchContext> displayLaunchContext();

} // namespace vl::platform
