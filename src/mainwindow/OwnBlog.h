#pragma once

#include "service/VLClient.h"
#include "service/VLSubscription.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl::mainwindow {

// Finding the user's own blog among the subscriptions: a posting destination names the blog by
// its address, and the subscription whose site or feed lives on the same host is the blog.

// The host of a URL text, lower-cased and trimmed; a text without a scheme is read as an https
// address; "" when there is none.
std::string hostFromURLString(const std::string& text);
std::string normalizedHostFromURLString(const std::string& text);

// Whether the subscription's site or feed host equals the host of the destination's uid or
// name, compared exactly or after normalising both.
bool destinationMatchesSubscription(const std::string& uid, const std::string& name,
                                    const VLSubscription& subscription, bool normalizeHosts);

// The first subscription (feed identifier above 0) that the destination matches, exact hosts
// first, then normalised ones; none when no subscription matches.
VLSubscriptionPtr
subscriptionMatchingDestination(const std::string& uid, const std::string& name,
                                const std::vector<VLSubscriptionPtr>& subscriptions);

// The stored destination decides first, then every destination in order. None without
// subscriptions, or without destinations when the stored one matches nothing.
VLSubscriptionPtr
ownBlogSubscription(const std::optional<std::vector<VLMicropubDestinationDictionary>>& destinations,
                    const std::optional<std::vector<VLSubscriptionPtr>>& subscriptions,
                    const std::string& storedDestinationUID);

// ownBlogSubscription for a caller that asks again and again (the commands' validation): the
// hosts of the addresses it has read are kept, so a later look parses only new ones. Main
// thread only, as its owner.
class OwnBlogFinder
{
public:
    VLSubscriptionPtr
    find(const std::optional<std::vector<VLMicropubDestinationDictionary>>& destinations,
         const std::optional<std::vector<VLSubscriptionPtr>>& subscriptions,
         const std::string& storedDestinationUID);
    // The same for the list `subscriptions` gives, asked for only when the stamp (of
    // VLClient::cachedFeedSubscriptionsStamp) or the rest changed since the last look: at tens
    // of thousands of subscriptions a look takes longer than a frame.
    using Subscriptions = std::function<std::optional<std::vector<VLSubscriptionPtr>>()>;
    using Stamp = std::function<std::optional<uint64_t>()>;
    VLSubscriptionPtr
    find(const std::optional<std::vector<VLMicropubDestinationDictionary>>& destinations,
         const Stamp& stamp, const Subscriptions& subscriptions,
         const std::string& storedDestinationUID);
    // subscriptionMatchingDestination.
    VLSubscriptionPtr firstMatch(const std::string& uid, const std::string& name,
                                 const std::vector<VLSubscriptionPtr>& subscriptions);

private:
    struct Hosts
    {
        std::string exact;
        std::string normalized;
        const std::string& get(bool normalize) const { return normalize ? normalized : exact; }
    };
    const Hosts& hostsOf(const std::string& text);

    // Elements keep their place when the table grows.
    std::unordered_map<std::string, Hosts> m_hosts;
    struct Found
    {
        uint64_t stamp = 0;
        std::optional<std::vector<VLMicropubDestinationDictionary>> destinations;
        std::string storedDestinationUID;
        VLSubscriptionPtr blog;
    };
    std::optional<Found> m_found;
};

// The destination a new composer starts with: the stored one while it is still listed, else the
// one the service flags as the account's default, else the first; none without objects.
std::optional<VLMicropubDestinationDictionary>
defaultMicropubDestination(const std::vector<VLMicropubDestinationDictionary>& destinations,
                           const std::string& storedDestinationUID);

// The title of the own-posts command: "Posts: <host>" with the blog's normalised site (else
// feed) host, "Posts" without a blog or a host.
std::string currentUserPostsMenuTitle(const VLSubscriptionPtr& subscription);

} // namespace vl::mainwindow
