#include "service/RequestOwner.h"

#include <utility>

namespace vl::service {

void RequestOwner::cancelAll()
{
    auto old = std::exchange(m_state, std::make_shared<State>());
    old->cancelled = true;
    // A cancelled task may answer at once; walk a copy so that answer cannot change the list.
    auto tasks = std::move(old->tasks);
    for (const auto& task : tasks) {
        task->cancel();
    }
}

size_t RequestOwner::runningCount() const
{
    return m_state->tasks.size();
}

} // namespace vl::service
