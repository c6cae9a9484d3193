#pragma once

#include <string>

namespace vl::platform {

// The reverse-DNS application id this build runs under; names the storage folders.
std::string appID();
// Base URL of the service (no trailing slash).
std::string serviceBaseURL();
// Resource prefix of the GResource bundle ("/net/vesket/Vesket").
std::string resourcePrefix();

} // namespace vl::platform
