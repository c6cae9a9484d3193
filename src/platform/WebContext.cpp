#include "platform/WebContext.h"

#include "platform/glib/UniquePtr.h"

namespace vl::platform {

namespace {

using MemoryPressureSettingsPtr =
    glib::UniquePtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

MemoryPressureSettingsPtr memoryLimit(double pollSeconds)
{
    MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(),
                                                     kWebProcessMemoryLimitMegabytes);
    // WebKit's own default is to release memory under pressure but never to end a process,
    // and to look only every thirty seconds: a page can take gigabytes in that time.
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), pollSeconds);
    return settings;
}

} // namespace

WebKitWebContext* sharedWebContext()
{
    static WebKitWebContext* const context = [] {
        // Read when the network process starts, so before the first session.
        webkit_network_session_set_memory_pressure_settings(
            memoryLimit(kNetworkProcessMemoryPollSeconds).get());
        return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings",
                                               memoryLimit(kWebProcessMemoryPollSeconds).get(),
                                               nullptr));
    }();
    return context;
}

} // namespace vl::platform
