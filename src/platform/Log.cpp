/*
 * Logs the message through GLib, percent signs in it kept literal.
 */
#include "platform/Log.h"

#include <glib.h>

namespace vl::platform {

void logWarning(const std::string& message)
{
    g_warning("%s", message.c_str());
}

} // namespace vl::platform
