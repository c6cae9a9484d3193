/*
 * Hands out build constants as strings, and lets one of them, the service URL, be replaced at run
 * time through an override guarded by a mutex.
 */
#include "platform/AppInfo.h"

#include "BuildConfig.h"

#include <mutex>

namespace vl::platform {

namespace {

std::mutex overrideMutex;
std::optional<std::string> baseURLOverride;

std::string withoutTrailingSlashes(std::string url)
{
    // "host//" becomes "host", and a string of slashes alone ends up empty.
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

} // namespace

std::string appID()
{
    return build::kAppID;
}

std::string serviceBaseURL()
{
    {
        // The copy is made under the lock, so a concurrent setter cannot change the string midway.
        std::lock_guard lock(overrideMutex);
        if (baseURLOverride) {
            return withoutTrailingSlashes(*baseURLOverride);
        }
    }
    return withoutTrailingSlashes(build::kServiceBaseURL);
}

void setServiceBaseURLOverride(std::optional<std::string> url)
{
    std::lock_guard lock(overrideMutex);
    baseURLOverride = std::move(url);
}

std::string imageCDNHost()
{
    return build::kImageCDNHost;
}

std::string resourcePrefix()
{
    return "/net/vesket/Vesket";
}

} // namespace vl::platform
