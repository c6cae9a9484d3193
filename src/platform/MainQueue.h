#pragma once

#include <functional>
#include <memory>

namespace vl::platform {

// Cancels its timer when destroyed or reset; movable, not copyable.
class TimerHandle
{
public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ~TimerHandle() { cancel(); }
    TimerHandle(TimerHandle&& other) noexcept : m_cancel(std::move(other.m_cancel))
    {
        other.m_cancel = nullptr;
    }
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::move(other.m_cancel);
            other.m_cancel = nullptr;
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    bool isActive() const { return static_cast<bool>(m_cancel); }
    void cancel()
    {
        if (m_cancel) {
            auto cancel = std::move(m_cancel);
            m_cancel = nullptr;
            cancel();
        }
    }

private:
    std::function<void()> m_cancel;
};

// Somewhere to run work later, in order. The main queue is one; a serial worker is another.
class TaskQueue
{
public:
    virtual ~TaskQueue() = default;
    // Runs the function later on this queue, never inside this call. Safe from any thread.
    virtual void dispatch(std::function<void()> work) = 0;
};

// The main thread's queue: all UI and controller state lives here.
class MainQueue : public TaskQueue
{
public:
    // Runs the function once after the delay (seconds) on the main thread. Dropping the
    // handle cancels the timer, so keep it as long as the work should still happen.
    [[nodiscard]] virtual TimerHandle dispatchAfter(double seconds, std::function<void()> work) = 0;
    // Runs the function every interval (seconds, at least a millisecond) until the handle goes.
    [[nodiscard]] virtual TimerHandle repeating(double intervalSeconds,
                                                std::function<void()> work) = 0;
    // Runs the function later, like dispatch, but behind any frame the toolkit has due, so a
    // long run of such work still lets the window paint. Work queued this way runs in order
    // among itself; ordinary work and timers that are due go first, unless the lane has had
    // no turn for a while, when it takes one at their priority.
    virtual void dispatchYieldingToFrames(std::function<void()> work) = 0;
    // Whether the caller runs on the thread that owns this queue.
    virtual bool isCurrentThread() const = 0;
};

// Runs `work` once on the queue, never inside this call: after the frame that `afterFrame`
// waits for (it calls what it is given once that frame is painted), or `fallbackSeconds` later
// should no frame come. Dropping the handle cancels only the fallback.
[[nodiscard]] TimerHandle
dispatchAfterFrame(const std::shared_ptr<MainQueue>& queue,
                   const std::function<void(std::function<void()>)>& afterFrame,
                   double fallbackSeconds, std::function<void()> work);

// The GLib default main context as the main queue. Its thread is the one running the
// default context, or the process's first thread while no loop runs.
std::shared_ptr<MainQueue> makeGLibMainQueue();

// Runs its work on one background thread, in order; for parsing and file writes off the main
// thread.
class SerialQueue : public TaskQueue
{
public:
    SerialQueue();
    ~SerialQueue() override;                  // finishes queued work, then joins
    SerialQueue(const SerialQueue&) = delete; // one worker, stopped once
    SerialQueue& operator=(const SerialQueue&) = delete;
    void dispatch(std::function<void()> work) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Records the calling thread as the program's main thread; main calls it once at start.
void markMainThread();
// Asserts in debug builds that the caller is on the main thread: the marked one, or the
// process's first thread while none is marked. Does nothing with NDEBUG.
void assertMainThread();

} // namespace vl::platform
