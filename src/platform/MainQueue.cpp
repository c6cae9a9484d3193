#include "platform/MainQueue.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vl::platform {

namespace {

using Work = std::function<void()>;

void destroyWork(gpointer data) noexcept
{
    delete static_cast<Work*>(data);
}

gboolean runOnce(gpointer data) noexcept
{
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

gboolean runRepeating(gpointer data) noexcept
{
    (*static_cast<Work*>(data))();
    // When the work cancelled its own timer the source is already destroyed and GLib
    // ignores this answer.
    return G_SOURCE_CONTINUE;
}

guint toMilliseconds(double seconds, guint minimum)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return minimum;
    }
    double ms = std::ceil(seconds * 1000.0);
    return static_cast<guint>(std::clamp(ms, double(minimum), double(G_MAXUINT)));
}

class GLibMainQueue final : public MainQueue
{
public:
    GLibMainQueue() : m_context(g_main_context_ref(g_main_context_default())) {}
    ~GLibMainQueue() override { g_main_context_unref(m_context); }

    void dispatch(Work work) override
    {
        // Default priority keeps queued work in order with the timers.
        addIdle(G_PRIORITY_DEFAULT, std::move(work), "vesket dispatch");
    }

    void dispatchYieldingToFrames(Work work) override
    {
        // GLib runs ready sources of one priority in the order they were attached, so this
        // lane keeps its own order.
        addIdle(kBelowFramesPriority, std::move(work), "vesket dispatch below frames");
    }

    TimerHandle dispatchAfter(double seconds, Work work) override
    {
        return addTimer(toMilliseconds(seconds, 0), std::move(work), runOnce);
    }

    TimerHandle repeating(double intervalSeconds, Work work) override
    {
        return addTimer(toMilliseconds(intervalSeconds, 1), std::move(work), runRepeating);
    }

    bool isCurrentThread() const override
    {
        // While the loop runs, its owner is the main thread. Outside a running loop (start-up,
        // tests) the process's first thread is: the queue may be made lazily from any thread.
        return g_main_context_is_owner(m_context) || gettid() == getpid();
    }

private:
    // Just below GDK_PRIORITY_REDRAW (G_PRIORITY_HIGH_IDLE + 20), where GTK lays out and
    // paints, and above the default idle priority other libraries' background work uses.
    static constexpr int kBelowFramesPriority = G_PRIORITY_HIGH_IDLE + 30;

    void addIdle(int priority, Work work, const char* name)
    {
        // An idle source rather than g_main_context_invoke: the latter runs at once when the
        // caller owns the context, and work must never run inside the call that queued it.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, priority);
        g_source_set_callback(source, runOnce, new Work(std::move(work)), destroyWork);
        g_source_set_static_name(source, name);
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

    TimerHandle addTimer(guint milliseconds, Work work, GSourceFunc trampoline)
    {
        GSource* source = g_timeout_source_new(milliseconds);
        g_source_set_callback(source, trampoline, new Work(std::move(work)), destroyWork);
        g_source_set_static_name(source, "vesket timer");
        g_source_attach(source, m_context);
        // The handle keeps its own reference, so cancelling after the timer fired (and the
        // context dropped the source) is still safe.
        return TimerHandle([source] {
            if (!g_source_is_destroyed(source)) {
                g_source_destroy(source);
            }
            g_source_unref(source);
        });
    }

    GMainContext* m_context;
};

} // namespace

std::shared_ptr<MainQueue> makeGLibMainQueue()
{
    return std::make_shared<GLibMainQueue>();
}

struct SerialQueue::State
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread worker;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return; // stopping and drained
            }
            auto work = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            work();
            work = nullptr; // captures go before the lock is taken again
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue() : m_state(std::make_shared<State>())
{
    m_state->worker = std::thread([state = m_state] { state->run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_one();
    if (m_state->worker.get_id() == std::this_thread::get_id()) {
        // The last owner went inside one of our own tasks: the worker finishes the queue on
        // its own and keeps the state alive until then.
        m_state->worker.detach();
    } else {
        m_state->worker.join();
    }
}

void SerialQueue::dispatch(std::function<void()> work)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(work));
    }
    m_state->wake.notify_one();
}

namespace {
std::atomic<std::thread::id> markedMainThread;
}

void markMainThread()
{
    markedMainThread.store(std::this_thread::get_id());
}

void assertMainThread()
{
#ifndef NDEBUG
    const std::thread::id marked = markedMainThread.load();
    g_assert(marked == std::thread::id() ? gettid() == getpid()
                                         : marked == std::this_thread::get_id());
#endif
}

} // namespace vl::platform
