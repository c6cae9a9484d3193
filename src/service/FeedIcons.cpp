/*
 * Brings site hosts to one spelling and keeps the icon map along with the callers waiting for it.
 * A caller enters through join; the one that gets a flight back runs the request and hands that
 * flight to finish, which returns the waiters to be answered. Comparing flight pointers tells the
 * current request from one that a sign-out cut loose.
 */
#include "service/FeedIcons.h"

#include "platform/Text.h"
#include "service/JsonReaders.h"

namespace vl::service::icons {

std::string normalizedHostString(const std::string& host)
{
    std::string normalized = platform::trimWhitespaceAndNewlines(platform::lowercase(host));
    if (normalized.rfind("www.", 0) == 0) {
        normalized.erase(0, 4);
    }
    if (!normalized.empty() && normalized.back() == '.') {
        normalized.pop_back();
    }
    return normalized;
}

VLFeedIconsByHostMap normalizedIconURLByHostFromMap(const VLFeedIconsByHostMap& map)
{
    VLFeedIconsByHostMap normalized;
    for (const auto& [key, value] : map) {
        std::string host = normalizedHostString(key);
        std::string url = lenient::trimmed(value);
        // Skipping here keeps a blank URL from overwriting an earlier one of the same host.
        if (host.empty() || url.empty()) {
            continue;
        }
        // Of two keys that meet in one host, the later in key order wins.
        normalized[std::move(host)] = std::move(url);
    }
    return normalized;
}

VLFeedIconsByHostMap normalizedIconURLByHostFromMap(const nlohmann::json& map)
{
    VLFeedIconsByHostMap raw;
    if (map.is_object()) {
        for (const auto& [key, value] : map.items()) {
            raw[key] = lenient::stringValue(value);
        }
    }
    return normalizedIconURLByHostFromMap(raw);
}

std::optional<VLFeedIconsByHostMap> iconsByHostFromPayload(const nlohmann::json& payload)
{
    if (!payload.is_array()) {
        return std::nullopt;
    }
    VLFeedIconsByHostMap raw;
    for (const auto& element : payload) {
        std::string host = lenient::stringValue(lenient::valueForKey(element, "host"));
        std::string url = lenient::stringValue(lenient::valueForKey(element, "url"));
        if (host.empty() || url.empty()) {
            continue;
        }
        // A host listed twice in the same spelling keeps its last URL.
        raw[std::move(host)] = std::move(url);
    }
    return normalizedIconURLByHostFromMap(raw);
}

void FeedIconsCache::prime(const VLFeedIconsByHostMap& normalized)
{
    for (const auto& [host, url] : normalized) {
        m_map[host] = url;
    }
}

void FeedIconsCache::invalidate()
{
    m_map.clear();
    m_hasLoaded = false;
}

void FeedIconsCache::signOut()
{
    invalidate();
    // Only the cache's hold is dropped; whoever runs the request still has the flight and its
    // waiters.
    m_flight.reset();
}

std::shared_ptr<FeedIconsCache::Flight> FeedIconsCache::join(Completion completion)
{
    const bool starts = !m_flight;
    if (starts) {
        m_flight = std::make_shared<Flight>();
    }
    if (completion) {
        m_flight->waiters.push_back(std::move(completion));
    }
    return starts ? m_flight : nullptr;
}

std::vector<FeedIconsCache::Completion>
FeedIconsCache::finish(const std::shared_ptr<Flight>& flight,
                       const std::optional<VLFeedIconsByHostMap>& map)
{
    if (flight == m_flight) {
        // Cleared before the waiters run, so one that asks again starts a new request.
        m_flight.reset();
        if (map) {
            m_map = *map;
            m_hasLoaded = true;
        }
    }
    return std::move(flight->waiters);
}

} // namespace vl::service::icons
