/*
 * Keeps a map of icon addresses, filled from the client's cache and replaced whole when a request
 * answers, and looks hosts up in it.
 */
#include "service/FeedIconURLs.h"

#include "platform/Guarded.h"
#include "platform/Text.h"

#include <utility>

namespace vl::service {

void FeedIconURLs::takeCached(const VLClient* client)
{
    m_iconURLByHost = client ? client->cachedFeedIconsByHost() : VLFeedIconsByHostMap{};
}

void FeedIconURLs::refresh(VLClient* client, const std::string& token, std::weak_ptr<void> alive,
                           std::function<void()> changed)
{
    // Without a client or token nothing is asked and `changed` does not run.
    if (!client || token.empty()) {
        return;
    }
    client->fetchFeedIconsWithToken(
        m_requests, token,
        platform::guarded(std::move(alive), [this, changed = std::move(changed)](
                                                std::optional<VLFeedIconsByHostMap> icons,
                                                const OptionalError& error) {
            if (error) {
                return;
            }
            // An answer with neither an error nor a map empties the stored one.
            m_iconURLByHost = icons ? std::move(*icons) : VLFeedIconsByHostMap{};
            if (changed) {
                changed();
            }
        }));
}

std::string FeedIconURLs::urlForHost(const std::string& host) const
{
    const auto found = m_iconURLByHost.find(host);
    return found == m_iconURLByHost.end() ? std::string()
                                          : platform::trimWhitespaceAndNewlines(found->second);
}

} // namespace vl::service
