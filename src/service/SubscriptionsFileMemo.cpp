#include "service/SubscriptionsFileMemo.h"

#include "platform/MainQueue.h"

namespace vl::service {

std::optional<std::vector<VLSubscriptionPtr>>
SubscriptionsFileMemo::find(const std::filesystem::path& path, const struct stat& info) const
{
    platform::assertMainThread();
    const bool same = m_subscriptions && m_path == path.string() && m_device == info.st_dev &&
                      m_inode == info.st_ino && m_size == info.st_size &&
                      m_modified.tv_sec == info.st_mtim.tv_sec &&
                      m_modified.tv_nsec == info.st_mtim.tv_nsec;
    if (!same) {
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
    m_path = path.string();
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_size = info.st_size;
    m_modified = info.st_mtim;
    m_subscriptions.emplace();
    m_subscriptions->reserve(subscriptions.size());
    for (const auto& subscription : subscriptions) {
        m_subscriptions->push_back(*subscription);
    }
}

} // namespace vl::service
