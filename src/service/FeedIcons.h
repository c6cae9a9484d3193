#pragma once

#include "platform/Error.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
// Normalised site host to icon URL.
using VLFeedIconsByHostMap = std::map<std::string, std::string>;
} // namespace vl

// The rules of the site-icon map: how hosts are normalised and how the service's list reads.
// Pure; any thread.
namespace vl::service::icons {

// Lower-cased, trimmed, one leading "www." and then one trailing "." removed. Host names
// only: no scheme or path is looked for.
std::string normalizedHostString(const std::string& host);
// Normalised host to trimmed URL; empty hosts and URLs are dropped; of two keys that meet in
// one host, the later in key order wins.
VLFeedIconsByHostMap normalizedIconURLByHostFromMap(const VLFeedIconsByHostMap& map);
// The same for a JSON object of host to URL text (anything else counts as empty).
VLFeedIconsByHostMap normalizedIconURLByHostFromMap(const nlohmann::json& map);
// The host/url pairs of the icon-list answer, normalised; none when it is no JSON array.
std::optional<VLFeedIconsByHostMap> iconsByHostFromPayload(const nlohmann::json& payload);

// The client's icon map and the callers waiting for the one icon-list request. Main thread.
class FeedIconsCache
{
public:
    using Completion =
        std::function<void(std::optional<VLFeedIconsByHostMap> iconsByHost, OptionalError error)>;
    // One request and the callers waiting for its answer.
    struct Flight
    {
        std::vector<Completion> waiters;
    };

    const VLFeedIconsByHostMap& map() const { return m_map; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool isFetching() const { return m_flight != nullptr; }

    // Adds normalised entries; the map stays "not loaded".
    void prime(const VLFeedIconsByHostMap& normalized);
    // Empties the map and marks it not loaded; a running request still stores its answer.
    void invalidate();
    // Sign-out: empties the map; a running request now answers only those who asked before
    // and stores nothing, and the next caller starts a request of its own.
    void signOut();
    // Queues the caller (an empty completion only joins). Answers the new flight when a
    // request must start, none when one runs already.
    std::shared_ptr<Flight> join(Completion completion);
    // A request ended: its map (none on failure) is stored when the flight is still the
    // cache's own; answers the flight's waiters, in the order they asked.
    std::vector<Completion> finish(const std::shared_ptr<Flight>& flight,
                                   const std::optional<VLFeedIconsByHostMap>& map);

private:
    VLFeedIconsByHostMap m_map;
    bool m_hasLoaded = false;
    std::shared_ptr<Flight> m_flight;
};

} // namespace vl::service::icons
