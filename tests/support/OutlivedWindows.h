#pragma once

#include <string>
#include <vector>

namespace vl::test {

// Watches every web view that is realized, every Soup session that queues a request and every
// playbin that is given an address. At the end of each test it waits for them to go, then
// fails the program, naming the test and what outlived its windows. Each UI test runs as a
// program of its own, so that fails the one test. TestMainUI installs it.
void watchWhatOutlivesWindows();
// What the end of a test would name now: each watched object still alive after waiting up to
// the given time for them to go ("web view", "Soup session", "playbin").
std::vector<std::string> whatOutlivesWindows(double waitSeconds);
// Whether a test left one of them behind; main answers failure then.
bool somethingOutlivedItsWindows();

} // namespace vl::test
