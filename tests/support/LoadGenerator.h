#pragma once

#include <sched.h>
#include <sys/types.h>
#include <vector>

namespace vl::test {

// Keeps cores busy, as other work on a shared machine does, until it goes. Each busy process
// ends by itself after the bound, and with the test process if that dies first, so a crashed
// test leaves no load behind. Given a number of cores, the calling thread (and what it starts
// from now on, web processes among them) keeps to that many of its cores, each with two busy
// processes: a small machine under load.
class LoadGenerator
{
public:
    explicit LoadGenerator(unsigned boundSeconds, unsigned cores = 0);
    ~LoadGenerator();
    LoadGenerator(const LoadGenerator&) = delete;
    LoadGenerator& operator=(const LoadGenerator&) = delete;

    // How many busy processes run.
    size_t size() const { return m_children.size(); }

private:
    std::vector<pid_t> m_children;
    cpu_set_t m_formerCores;
    bool m_confined = false;
};

} // namespace vl::test
