#pragma once

#include "platform/HttpTransport.h"

#include <memory>
#include <vector>

namespace vl::service {

// What a controller (or the client itself) holds for the requests it starts. Cancelling it, or
// letting it go, cancels every request still running for it through the transport, and an
// answer that arrives afterwards runs no handler. Main thread only.
class RequestOwner
{
public:
    struct State
    {
        bool cancelled = false;
        // Running requests, held until their answers arrive.
        std::vector<std::shared_ptr<platform::HttpTask>> tasks;
    };

    RequestOwner() : m_state(std::make_shared<State>()) {}
    ~RequestOwner() { cancelAll(); }
    RequestOwner(const RequestOwner&) = delete;
    RequestOwner& operator=(const RequestOwner&) = delete;

    // Cancels what runs now; requests started later belong to the owner again.
    void cancelAll();
    // How many requests of this owner are still running (tests).
    size_t runningCount() const;

    const std::shared_ptr<State>& state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vl::service
