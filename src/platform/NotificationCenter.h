#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace vl::platform {

struct Notification
{
    std::string name;
    const void* object = nullptr; // the sender, compared by address
    nlohmann::json userInfo = nlohmann::json::object();
};

// Removes its observer when destroyed.
class ObserverToken
{
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& o) noexcept : m_remove(std::move(o.m_remove))
    {
        o.m_remove = nullptr;
    }
    ObserverToken& operator=(ObserverToken&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_remove = std::move(o.m_remove);
            o.m_remove = nullptr;
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    void reset()
    {
        if (m_remove) {
            auto r = std::move(m_remove);
            m_remove = nullptr;
            r();
        }
    }

private:
    std::function<void()> m_remove;
};

// Named notifications between parts of the program, always delivered on the main thread:
// a post from the main thread delivers before it returns, one from another thread is
// handed to the main queue.
class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();

    void post(const std::string& name, const void* object = nullptr,
              nlohmann::json userInfo = nlohmann::json::object());

    // object none observes every sender. Observers added during a delivery see the next one.
    [[nodiscard]] ObserverToken addObserver(const std::string& name, const void* object,
                                            Observer observer);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vl::platform
