#include "platform/Xdg.h"

#include <glib.h>

#include <cstdlib>

namespace vl::platform::xdg {

namespace {

std::filesystem::path fromEnvironment(const char* variable, const char* fallbackBelowHome)
{
    // The base directory rules say a relative path in these variables is invalid and ignored.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') {
        return std::filesystem::path(value);
    }
    return homeDirectory() / fallbackBelowHome;
}

} // namespace

std::filesystem::path homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return std::filesystem::path(home);
    }
    // GLib falls back to the password database, which does not change while we run.
    return std::filesystem::path(g_get_home_dir());
}

std::filesystem::path cacheHome()
{
    return fromEnvironment("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path dataHome()
{
    return fromEnvironment("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome()
{
    return fromEnvironment("XDG_CONFIG_HOME", ".config");
}

} // namespace vl::platform::xdg
