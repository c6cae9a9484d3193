#pragma once

#include <webkit/webkit.h>

namespace vl::platform {

// The most memory one web process of Vesket may hold, in megabytes. A page past it has its
// process ended, as a crash would, long before the desktop runs short.
constexpr unsigned kWebProcessMemoryLimitMegabytes = 1024;
// How often each web process measures itself against the limit, in seconds.
constexpr double kWebProcessMemoryPollSeconds = 0.5;
// How often the network process measures itself. Each measure reads its whole memory map, which
// at twice a second was most of what the idle program cost the processor; the network process
// grows only with what arrives, so a slower look still ends it long before the desktop runs
// short.
constexpr double kNetworkProcessMemoryPollSeconds = 5;

// The web context every web view of Vesket is made in, with the memory limit on its web
// processes and on the network process. Made on first use, which must come before any web
// view or network session; it lives as long as the program. Main thread only.
WebKitWebContext* sharedWebContext();

} // namespace vl::platform
