#pragma once

#include <sys/types.h>
#include <vector>

namespace vl::test {

// Keeps every core this process may run on busy, as other work on a shared machine does, until
// it goes. Each busy process ends by itself after the bound, and with the test process if that
// dies first, so a crashed test leaves no load behind.
class LoadGenerator
{
public:
    explicit LoadGenerator(unsigned boundSeconds);
    ~LoadGenerator();
    LoadGenerator(const LoadGenerator&) = delete;
    LoadGenerator& operator=(const LoadGenerator&) = delete;

    // How many busy processes run.
    size_t size() const { return m_children.size(); }

private:
    std::vector<pid_t> m_children;
};

} // namespace vl::test
