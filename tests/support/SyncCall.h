#pragma once

#include "service/VLClient.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vl::test {

// One call of an entries sync or a one-feed fetch, its shared list and set copied out.
struct SyncCall
{
    std::optional<std::vector<VLSubscriptionPtr>> subscriptions;
    std::optional<std::vector<VLFeedEntryDictionary>> entries;
    std::optional<VLEntryIDSet> unread;
    bool finished = false;
    OptionalError error;

    static SyncCall of(std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
                       const std::optional<GatheredEntries>& entries,
                       const std::shared_ptr<const VLEntryIDSet>& unread, bool finished,
                       OptionalError error)
    {
        return {std::move(subscriptions),
                entries ? std::optional(entries->toVector()) : std::nullopt,
                unread ? std::optional(*unread) : std::nullopt, finished, std::move(error)};
    }
};

} // namespace vl::test
