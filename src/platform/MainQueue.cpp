#include "platform/MainQueue.h"

#include "platform/glib/Timers.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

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

// Just below GDK_PRIORITY_REDRAW (G_PRIORITY_HIGH_IDLE + 20), where GTK lays out and paints,
// and above the default idle priority other libraries' background work uses.
constexpr int kBelowFramesPriority = G_PRIORITY_HIGH_IDLE + 30;
// Longest the lane waits for a turn before it takes one at the default priority: frames that
// keep coming (an animation slower than its frame interval) or a steady stream of ordinary
// work must not hold it back for good.
constexpr gint64 kLaneTurnBoundMicroseconds = 16 * 1000;
// How long one turn of the lane may go on taking work: half a frame on its own turn, little on
// a turn it takes from frames or ordinary work.
constexpr gint64 kLaneSliceMicroseconds = 8 * 1000;
constexpr gint64 kLaneBoundSliceMicroseconds = 2 * 1000;

// The lane below frames: its work in order, taken a few milliseconds a turn by either of two
// sources sharing the queue: one below frames, and a timer at the default priority that takes a
// turn when the lane has had none for the bound. Both live only while work is queued; each holds
// the lane, so work queued before the main queue goes still runs, as plain idle sources would.
struct FrameLane
{
    explicit FrameLane(GMainContext* owner) : context(owner) {}

    GMainContext* context;
    std::mutex mutex;
    std::deque<Work> queue;
    GSource* belowFrames = nullptr; // both sources, while work is queued
    GSource* bound = nullptr;

    void push(const std::shared_ptr<FrameLane>& self, Work work);
    bool runTurn(GSource* turn);
};

struct LaneSource
{
    GSource base;
    std::shared_ptr<FrameLane>* lane;
};

FrameLane& laneOf(GSource* source)
{
    return **reinterpret_cast<LaneSource*>(source)->lane;
}

gboolean lanePrepare(GSource* source, gint* timeout) noexcept
{
    *timeout = -1;
    FrameLane& lane = laneOf(source);
    std::lock_guard lock(lane.mutex);
    return !lane.queue.empty();
}

gboolean laneCheck(GSource* source) noexcept
{
    FrameLane& lane = laneOf(source);
    std::lock_guard lock(lane.mutex);
    return !lane.queue.empty();
}

gboolean laneDispatch(GSource* source, GSourceFunc, gpointer) noexcept
{
    return laneOf(source).runTurn(source) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void laneFinalize(GSource* source) noexcept
{
    delete reinterpret_cast<LaneSource*>(source)->lane;
}

GSourceFuncs belowFramesFuncs = {lanePrepare,  laneCheck, laneDispatch,
                                 laneFinalize, nullptr,   nullptr};
// Ready by its ready time alone.
GSourceFuncs boundFuncs = {nullptr, nullptr, laneDispatch, laneFinalize, nullptr, nullptr};

GSource* newLaneSource(GSourceFuncs* funcs, const std::shared_ptr<FrameLane>& lane, int priority,
                       const char* name)
{
    GSource* source = g_source_new(funcs, sizeof(LaneSource));
    reinterpret_cast<LaneSource*>(source)->lane = new std::shared_ptr<FrameLane>(lane);
    g_source_set_priority(source, priority);
    g_source_set_static_name(source, name);
    return source;
}

void FrameLane::push(const std::shared_ptr<FrameLane>& self, Work work)
{
    GSource* startedBelowFrames = nullptr;
    GSource* startedBound = nullptr;
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(work));
        if (!belowFrames) {
            belowFrames = startedBelowFrames = newLaneSource(
                &belowFramesFuncs, self, kBelowFramesPriority, "vesket dispatch below frames");
            bound = startedBound =
                newLaneSource(&boundFuncs, self, G_PRIORITY_DEFAULT, "vesket frame lane bound");
            g_source_set_ready_time(bound, g_get_monotonic_time() + kLaneTurnBoundMicroseconds);
        }
    }
    if (startedBelowFrames) {
        g_source_attach(startedBound, context);
        g_source_attach(startedBelowFrames, context);
        g_source_unref(startedBound);
        g_source_unref(startedBelowFrames);
    } else {
        g_main_context_wakeup(context);
    }
}

// Runs the oldest work on the given source's turn, and more while the turn's slice lasts, so
// a long queue of short answers does not take a frame's wait each; false once the lane is
// drained, when both sources go.
bool FrameLane::runTurn(GSource* turn)
{
    std::unique_lock lock(mutex);
    const gint64 sliceEnd = g_get_monotonic_time() +
                            (turn == bound ? kLaneBoundSliceMicroseconds : kLaneSliceMicroseconds);
    while (!queue.empty()) {
        Work work = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        work();
        work = nullptr; // captures go before the lock is taken again
        lock.lock();
        if (g_get_monotonic_time() >= sliceEnd) {
            break;
        }
    }
    if (turn != belowFrames && turn != bound) {
        return false; // drained and restarted while the work ran; this pair is done
    }
    if (queue.empty()) {
        g_source_destroy(turn == bound ? belowFrames : bound);
        belowFrames = bound = nullptr;
        return false;
    }
    g_source_set_ready_time(bound, g_get_monotonic_time() + kLaneTurnBoundMicroseconds);
    return true;
}

class GLibMainQueue final : public MainQueue
{
public:
    GLibMainQueue()
        : m_context(g_main_context_ref(g_main_context_default())),
          m_frameLane(std::make_shared<FrameLane>(m_context))
    {}
    ~GLibMainQueue() override { g_main_context_unref(m_context); }

    void dispatch(Work work) override
    {
        // Default priority keeps queued work in order with the timers.
        addIdle(G_PRIORITY_DEFAULT, std::move(work), "vesket dispatch");
    }

    void dispatchYieldingToFrames(Work work) override
    {
        m_frameLane->push(m_frameLane, std::move(work));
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
        return glib::ownSource(source);
    }

    GMainContext* m_context;
    std::shared_ptr<FrameLane> m_frameLane;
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

TimerHandle dispatchAfterFrame(const std::shared_ptr<MainQueue>& queue,
                               const std::function<void(std::function<void()>)>& afterFrame,
                               double fallbackSeconds, std::function<void()> work)
{
    // The frame and the fallback each run it; whichever comes second finds nothing to run.
    auto once = std::make_shared<std::function<void()>>(std::move(work));
    auto run = [once] {
        if (auto pending = std::exchange(*once, nullptr)) {
            pending();
        }
    };
    afterFrame([queue, run] { queue->dispatch(run); });
    return queue->dispatchAfter(fallbackSeconds, run);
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
