#pragma once

#include "platform/Error.h"

#include <string>

// The text a window shows for a failed request to the service. Pure.
namespace vl::service {

// The error's message on one line: the service's own words, or the transport's. A message
// that is a page of markup (a proxy's or server's error page) or empty gives way to a plain
// sentence; a long one is cut at a character boundary. An answer of the service with an HTTP
// status says which.
std::string failureText(const Error& error);

} // namespace vl::service
