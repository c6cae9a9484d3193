/*
 * Keeps observers in a State that the centre owns and others reach through weak pointers. post
 * delivers at once on the main thread and otherwise queues the notification there; addObserver
 * returns a token that calls State::remove. The mutex guards the list and the id counter, and is
 * not held while observers run.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainQueue.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace vl::platform {

struct NotificationCenter::State
{
    struct Registration
    {
        uint64_t id;
        std::string name;
        const void* object;
        Observer observer;
        // Atomic because deliver reads it, and remove may write it from another thread, without
        // the mutex.
        std::atomic<bool> active{true};
    };

    std::mutex mutex;
    uint64_t nextID = 1;
    std::vector<std::shared_ptr<Registration>> registrations;

    void remove(uint64_t id)
    {
        // Declared outside the locked block so the observer is not destroyed under the mutex: a
        // token it captured would call remove again and lock the same mutex.
        std::shared_ptr<Registration> removed;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(registrations.begin(), registrations.end(),
                                   [id](const auto& r) { return r->id == id; });
            if (it == registrations.end()) {
                return;
            }
            removed = std::move(*it);
            registrations.erase(it);
        }
        // A delivery in progress may still hold it in its snapshot; the flag keeps it quiet.
        removed->active = false;
    }

    // Matching observers are copied under the lock and called after it, so an observer may add or
    // remove others without deadlock or disturbing the loop.
    void deliver(const Notification& notification)
    {
        std::vector<std::shared_ptr<Registration>> snapshot;
        {
            std::lock_guard lock(mutex);
            for (const auto& r : registrations) {
                if (r->name == notification.name &&
                    (r->object == nullptr || r->object == notification.object)) {
                    snapshot.push_back(r);
                }
            }
        }
        for (const auto& r : snapshot) {
            // Read just before each call, so an observer removed by an earlier one in this
            // delivery is skipped.
            if (r->active) {
                r->observer(notification);
            }
        }
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo)
{
    Notification notification{name, object, std::move(userInfo)};
    if (MainQueue::shared().isCurrentThread()) {
        m_state->deliver(notification);
        return;
    }
    // Held weakly: a centre that goes before the main queue runs delivers nothing.
    MainQueue::shared().dispatch(
        [weak = std::weak_ptr<State>(m_state), notification = std::move(notification)] {
            if (auto state = weak.lock()) {
                state->deliver(notification);
            }
        });
}

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* object,
                                              Observer observer)
{
    auto registration = std::make_shared<State::Registration>();
    registration->name = name;
    registration->object = object;
    registration->observer = std::move(observer);
    uint64_t id;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextID++;
        // The id is set before the registration joins the list, where remove searches by it.
        registration->id = id;
        m_state->registrations.push_back(std::move(registration));
    }
    // The token may outlive the centre; removing then does nothing.
    return ObserverToken([weak = std::weak_ptr<State>(m_state), id] {
        if (auto state = weak.lock()) {
            state->remove(id);
        }
    });
}

} // namespace vl::platform
