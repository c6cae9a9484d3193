#pragma once

#include "service/FileIdentity.h"
#include "service/VLSubscription.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vl::service {

// The subscriptions last read from the cache file, with what identifies that file: the window's
// commands ask for them at every check, and a rewrite replaces the file whole, so an unchanged
// file needs no second read. One for the run, shared by its clients. Main thread.
class SubscriptionsFileMemo
{
public:
    // The list as the memo holds it, shared, to be read and never changed.
    using SharedList = std::shared_ptr<const std::vector<VLSubscriptionPtr>>;

    // Copies of what was read from the file at path, when it is still the file described by
    // info; none otherwise.
    std::optional<std::vector<VLSubscriptionPtr>> find(const std::filesystem::path& path,
                                                       const struct stat& info) const;
    // The same without copies, for a caller that only reads it.
    SharedList findShared(const std::filesystem::path& path, const struct stat& info) const;
    // Remembers what was just read from the file at path, described by info: a list of the
    // memo's own that nobody else holds (made off the main thread where it can be: tens of
    // thousands of copies take longer than a frame).
    void remember(const std::filesystem::path& path, const struct stat& info, SharedList own);
    // Copies of the subscriptions, for a caller to change as it likes.
    static std::vector<VLSubscriptionPtr>
    copies(const std::vector<VLSubscriptionPtr>& subscriptions);
    // The same, for remember.
    static SharedList ownCopies(const std::vector<VLSubscriptionPtr>& subscriptions);
    // A number that changes with every list remembered, while the file at path is the one
    // described by info; none otherwise. What is worked out from a list keeps while it holds.
    std::optional<uint64_t> stamp(const std::filesystem::path& path, const struct stat& info) const;

private:
    FileIdentity m_file;
    uint64_t m_stamp = 0;
    SharedList m_subscriptions;
};

} // namespace vl::service
