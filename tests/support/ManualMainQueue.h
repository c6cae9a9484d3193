#pragma once

#include "platform/MainQueue.h"

#include <functional>
#include <memory>

namespace vl::test {

// A main queue that runs only when the test says so, on a virtual clock, so a
// 300-second timer fires without waiting. Hand it to what the test builds.
class ManualMainQueue : public platform::MainQueue
{
public:
    ManualMainQueue();
    ~ManualMainQueue() override;

    void dispatch(std::function<void()> work) override;
    platform::TimerHandle dispatchAfter(double seconds, std::function<void()> work) override;
    platform::TimerHandle repeating(double intervalSeconds, std::function<void()> work) override;
    // Runs after all ordinary work and timers due at the same moment (there are no frames).
    void dispatchYieldingToFrames(std::function<void()> work) override;
    bool isCurrentThread() const override; // true on the thread that made the queue

    // Runs everything due now, including work queued while running. Answers how many ran.
    // Work runs in due order, ties in the order it was queued, the lane below frames last.
    int runUntilIdle();
    // Moves the virtual clock forward, running each timer at its due time in order.
    void advance(double seconds);
    double now() const;
    // Work due now or later that has not run yet.
    size_t pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vl::test
