#include "support/ManualMainQueue.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace vl::test {

struct ManualMainQueue::State
{
    struct Item
    {
        uint64_t id;
        double due;
        double interval; // 0 for one-shot work
        bool yieldsToFrames;
        std::shared_ptr<std::function<void()>> work;
    };

    mutable std::mutex mutex;
    double now = 0;
    uint64_t nextID = 1;
    std::vector<Item> items; // kept in (due, lane, id) order
    std::thread::id thread = std::this_thread::get_id();

    uint64_t add(double due, double interval, std::function<void()> work,
                 bool yieldsToFrames = false)
    {
        std::lock_guard lock(mutex);
        uint64_t id = nextID++;
        insertLocked(Item{id, due, interval, yieldsToFrames,
                          std::make_shared<std::function<void()>>(std::move(work))});
        return id;
    }

    void insertLocked(Item item)
    {
        // As GLib does: of the work due at one moment, the lane below frames runs only once
        // nothing ordinary is left, including ordinary work queued meanwhile.
        auto at =
            std::upper_bound(items.begin(), items.end(), item, [](const Item& a, const Item& b) {
                return std::tie(a.due, a.yieldsToFrames, a.id) <
                       std::tie(b.due, b.yieldsToFrames, b.id);
            });
        items.insert(at, std::move(item));
    }

    void remove(uint64_t id)
    {
        std::shared_ptr<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(items.begin(), items.end(),
                                   [id](const Item& i) { return i.id == id; });
            if (it == items.end()) {
                return;
            }
            dropped = std::move(it->work);
            items.erase(it);
        }
        // The work's captures may cancel other timers when they go: release them unlocked.
    }

    // Runs the first item due at or before `limit`; false when there is none.
    bool runNext(double limit)
    {
        std::shared_ptr<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            if (items.empty() || items.front().due > limit) {
                return false;
            }
            Item item = std::move(items.front());
            items.erase(items.begin());
            now = std::max(now, item.due);
            work = item.work;
            if (item.interval > 0) {
                // Re-queued before it runs, so the work can cancel its own timer. Its id stays,
                // which keeps the handle pointing at it.
                item.due += item.interval;
                insertLocked(std::move(item));
            }
        }
        (*work)();
        return true;
    }
};

ManualMainQueue::ManualMainQueue() : m_state(std::make_shared<State>()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::dispatch(std::function<void()> work)
{
    m_state->add(now(), 0, std::move(work));
}

void ManualMainQueue::dispatchYieldingToFrames(std::function<void()> work)
{
    m_state->add(now(), 0, std::move(work), true);
}

namespace {

double sanitized(double seconds, double minimum)
{
    if (!std::isfinite(seconds) || seconds < minimum) {
        return minimum;
    }
    return seconds;
}

} // namespace

platform::TimerHandle ManualMainQueue::dispatchAfter(double seconds, std::function<void()> work)
{
    double due;
    {
        std::lock_guard lock(m_state->mutex);
        due = m_state->now + sanitized(seconds, 0);
    }
    uint64_t id = m_state->add(due, 0, std::move(work));
    return platform::TimerHandle([weak = std::weak_ptr<State>(m_state), id] {
        if (auto state = weak.lock()) {
            state->remove(id);
        }
    });
}

platform::TimerHandle ManualMainQueue::repeating(double intervalSeconds, std::function<void()> work)
{
    // Same floor as the GLib queue, so a zero interval cannot spin advance() forever.
    double interval = sanitized(intervalSeconds, 0.001);
    double due;
    {
        std::lock_guard lock(m_state->mutex);
        due = m_state->now + interval;
    }
    uint64_t id = m_state->add(due, interval, std::move(work));
    return platform::TimerHandle([weak = std::weak_ptr<State>(m_state), id] {
        if (auto state = weak.lock()) {
            state->remove(id);
        }
    });
}

bool ManualMainQueue::isCurrentThread() const
{
    return std::this_thread::get_id() == m_state->thread;
}

int ManualMainQueue::runUntilIdle()
{
    double limit = now();
    int count = 0;
    while (m_state->runNext(limit)) {
        ++count;
    }
    return count;
}

void ManualMainQueue::advance(double seconds)
{
    double target = now() + sanitized(seconds, 0);
    while (m_state->runNext(target)) {
    }
    std::lock_guard lock(m_state->mutex);
    m_state->now = std::max(m_state->now, target);
}

double ManualMainQueue::now() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->now;
}

size_t ManualMainQueue::pendingCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->items.size();
}

} // namespace vl::test
