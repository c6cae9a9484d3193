#pragma once

#include <string>

namespace vl::platform {

// A warning on standard error through GLib's log, for failures the user is told of only in
// passing (a request whose answer could not be handled). Never a secret or a token.
void logWarning(const std::string& message);

} // namespace vl::platform
