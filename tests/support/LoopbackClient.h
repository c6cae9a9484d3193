#pragma once

#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/VLClient.h"

#include <memory>
#include <string>

namespace vl::test {

// A client over real HTTP to a service on loopback (the stand-in), with its work on a worker
// thread and its completions on the GLib main loop, as in the program.
inline std::shared_ptr<VLClient> makeLoopbackClient(const std::string& baseURL)
{
    return std::make_shared<VLClient>(platform::makeSoupTransport(platform::makeGLibMainQueue()),
                                      baseURL, std::make_shared<platform::SerialQueue>(),
                                      platform::makeGLibMainQueue());
}

} // namespace vl::test
