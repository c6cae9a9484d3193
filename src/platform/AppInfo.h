#pragma once

#include <optional>
#include <string>

namespace vl::platform {

// The reverse-DNS application id this build runs under; names the storage folders.
std::string appID();
// Base URL of the service (no trailing slash). Safe from any thread.
std::string serviceBaseURL();
// Tests and the demo point the client at the local stand-in; none goes back to the built-in URL.
void setServiceBaseURLOverride(std::optional<std::string> url);
// Host of the service's image CDN, which serves photo-proxy links beside the service host.
std::string imageCDNHost();
// Resource prefix of the GResource bundle ("/net/vesket/Vesket").
std::string resourcePrefix();

} // namespace vl::platform
