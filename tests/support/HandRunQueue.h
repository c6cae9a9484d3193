#pragma once

#include "platform/MainQueue.h"

#include <deque>
#include <functional>

namespace vl::test {

// A worker queue the test runs by hand, on its own thread: what is handed to it waits until
// the test says. Not a main queue, so what treats a main queue as "at once" does not.
class HandRunQueue : public platform::TaskQueue
{
public:
    void dispatch(std::function<void()> work) override { m_queued.push_back(std::move(work)); }
    // Runs what is queued, and what that queues, in order; answers how many ran.
    int runUntilIdle()
    {
        int ran = 0;
        while (!m_queued.empty()) {
            auto work = std::move(m_queued.front());
            m_queued.pop_front();
            work();
            ++ran;
        }
        return ran;
    }

private:
    std::deque<std::function<void()>> m_queued;
};

} // namespace vl::test
