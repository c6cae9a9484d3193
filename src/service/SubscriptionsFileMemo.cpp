/*
 * Keeps one list of subscriptions together with the identity of the file it came from, and gives
 * it out only while the caller's path and file details match that identity. A caller that misses
 * reads the file itself and hands the result to remember, which replaces the list held before.
 */
#include "service/SubscriptionsFileMemo.h"

#include "platform/MainQueue.h"

namespace vl::service {

std::optional<std::vector<VLSubscriptionPtr>>
SubscriptionsFileMemo::find(const std::filesystem::path& path, const struct stat& info) const
{
    const SharedList held = findShared(path, info);
    if (!held) {
        return std::nullopt;
    }
    return copies(*held);
}

SubscriptionsFileMemo::SharedList
SubscriptionsFileMemo::findShared(const std::filesystem::path& path, const struct stat& info) const
{
    platform::assertMainThread();
    // A null list means that nothing has been remembered yet, so the identity is compared only
    // once it has been set.
    if (!m_subscriptions || !(m_file == FileIdentity::of(path, info))) {
        return nullptr;
    }
    return m_subscriptions;
}

std::vector<VLSubscriptionPtr>
SubscriptionsFileMemo::copies(const std::vector<VLSubscriptionPtr>& subscriptions)
{
    std::vector<VLSubscriptionPtr> made;
    made.reserve(subscriptions.size());
    for (const auto& subscription : subscriptions) {
        // Null entries are dropped, so the result can be shorter than the list given.
        if (subscription) {
            // The subscription itself is copied, not just its pointer; otherwise a caller's
            // changes would show in the remembered list.
            made.push_back(std::make_shared<VLSubscription>(*subscription));
        }
    }
    return made;
}

SubscriptionsFileMemo::SharedList
SubscriptionsFileMemo::ownCopies(const std::vector<VLSubscriptionPtr>& subscriptions)
{
    return std::make_shared<const std::vector<VLSubscriptionPtr>>(copies(subscriptions));
}

void SubscriptionsFileMemo::remember(const std::filesystem::path& path, const struct stat& info,
                                     SharedList own)
{
    platform::assertMainThread();
    m_file = FileIdentity::of(path, info);
    // Goes up even when the same file is remembered again, so results worked out from the earlier
    // list no longer match.
    ++m_stamp;
    // A null list is stored as an empty one, which later lookups find as a valid, empty answer
    // instead of a miss.
    m_subscriptions = own ? std::move(own) : ownCopies({});
}

std::optional<uint64_t> SubscriptionsFileMemo::stamp(const std::filesystem::path& path,
                                                     const struct stat& info) const
{
    platform::assertMainThread();
    if (!m_subscriptions || !(m_file == FileIdentity::of(path, info))) {
        return std::nullopt;
    }
    return m_stamp;
}

} // namespace vl::service
