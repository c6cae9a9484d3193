#include "service/SubscriptionsFileMemo.h"

#include "platform/MainQueue.h"

namespace vl::service {

std::optional<std::vector<VLSubscriptionPtr>>
SubscriptionsFileMemo::find(const std::filesystem::path& path, const struct stat& info) const
{
    platform::assertMainThread();
    if (!m_subscriptions || !(m_file == FileIdentity::of(path, info))) {
        return std::nullopt;
    }
    std::vector<VLSubscriptionPtr> copies;
    copies.reserve(m_subscriptions->size());
    for (const auto& subscription : *m_subscriptions) {
        copies.push_back(std::make_shared<VLSubscription>(subscription));
    }
    return copies;
}

void SubscriptionsFileMemo::remember(const std::filesystem::path& path, const struct stat& info,
                                     const std::vector<VLSubscriptionPtr>& subscriptions)
{
    platform::assertMainThread();
    m_file = FileIdentity::of(path, info);
    ++m_stamp;
    m_subscriptions.emplace();
    m_subscriptions->reserve(subscriptions.size());
    for (const auto& subscription : subscriptions) {
        m_subscriptions->push_back(*subscription);
    }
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
