/*
 * Queues path pairs under one mutex until a caller drains them all.
 */
#include "platform/SetAsideFiles.h"

#include <utility>

namespace vl::platform {

void SetAsideFiles::add(std::filesystem::path original, std::filesystem::path aside)
{
    std::lock_guard lock(m_mutex);
    m_files.push_back({std::move(original), std::move(aside)});
}

std::vector<SetAsideFiles::File> SetAsideFiles::take()
{
    std::lock_guard lock(m_mutex);
    // Handing out and emptying share one lock, so no concurrent add is lost between them.
    return std::exchange(m_files, {});
}

} // namespace vl::platform
