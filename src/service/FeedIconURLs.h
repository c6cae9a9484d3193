#pragma once

#include "service/VLClient.h"

#include <functional>
#include <memory>
#include <string>

namespace vl::service {

// A window's copy of the site-icon map: the client's cached map at first, the service's answer
// once it comes, and a host's icon address from it. Main thread.
class FeedIconURLs
{
public:
    // Starts again from the client's cached map (none without a client).
    void takeCached(const VLClient* client);
    // Asks the service for the map. On an answer the map is replaced and `changed` runs, unless
    // `alive` has gone by then; a failure keeps the map. The request is this object's own and
    // ends with it.
    void refresh(VLClient* client, const std::string& token, std::weak_ptr<void> alive,
                 std::function<void()> changed);
    // The host's icon address, trimmed; empty when the map has none.
    std::string urlForHost(const std::string& host) const;

private:
    VLFeedIconsByHostMap m_iconURLByHost;
    RequestOwner m_requests;
};

} // namespace vl::service
