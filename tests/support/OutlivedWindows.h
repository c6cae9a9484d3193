#pragma once

#include <string>
#include <vector>

namespace vl::test {

// Watches every web view from its making, every Soup session that queues a request and every
// playbin that is given an address. At the end of each test it waits for them to go, then
// fails that test, naming what outlived its windows. TestMainUI installs it.
void watchWhatOutlivesWindows();
// What the end of a test would name now: each watched object still alive after waiting up to
// the given time for them to go ("web view", "Soup session", "playbin").
std::vector<std::string> whatOutlivesWindows(double waitSeconds);

} // namespace vl::test
