#pragma once

#include "platform/MainQueue.h"

#include <functional>
#include <memory>

namespace vl::test {

// A main queue that runs only when the test says so, on a virtual clock, so a
// 300-second timer fires without waiting. Install with install(); the destructor of
// the returned guard puts the GLib queue back.
class ManualMainQueue : public platform::MainQueue
{
public:
    ManualMainQueue();
    ~ManualMainQueue() override;

    void dispatch(std::function<void()> work) override;
    platform::TimerHandle dispatchAfter(double seconds, std::function<void()> work) override;
    platform::TimerHandle repeating(double intervalSeconds, std::function<void()> work) override;
    bool isCurrentThread() const override; // true on the thread that made the queue

    // Runs everything due now, including work queued while running. Answers how many ran.
    // Work runs in due order, ties in the order it was queued.
    int runUntilIdle();
    // Moves the virtual clock forward, running each timer at its due time in order.
    void advance(double seconds);
    double now() const;
    // Work due now or later that has not run yet.
    size_t pendingCount() const;

    // Makes a queue the shared main queue for the life of the returned object, then puts
    // back the queue that was shared before (the GLib one unless installs nest).
    struct Installation
    {
        std::shared_ptr<ManualMainQueue> queue;
        std::shared_ptr<platform::MainQueue> previous;

        Installation(std::shared_ptr<ManualMainQueue> installed,
                     std::shared_ptr<platform::MainQueue> before);
        ~Installation();
        Installation(Installation&& other) noexcept;
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;
        Installation& operator=(Installation&&) = delete;
        ManualMainQueue* operator->() const { return queue.get(); }
        ManualMainQueue& operator*() const { return *queue; }
    };
    static Installation install();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vl::test
