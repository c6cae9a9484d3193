#include "platform/Files.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"

#include <utility>

namespace vl {

namespace {

constexpr const char* kUnreadEntriesPath = "/feeds/v2/unread_entries.json";
constexpr const char* kStarredEntriesPath = "/feeds/v2/starred_entries.json";
constexpr const char* kUnreadCacheFilename = "UnreadEntryIDs.json";

nlohmann::json sortedIdentifierArray(const VLEntryIDSet& entryIDs)
{
    // A std::set is already in ascending order.
    nlohmann::json array = nlohmann::json::array();
    for (int64_t entryID : entryIDs) {
        array.push_back(entryID);
    }
    return array;
}

OptionalPath unreadEntryIDsCacheURL()
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                             kUnreadCacheFilename, true);
}

} // namespace

int64_t VLClient::nextUnreadFetchRequestID()
{
    auto lock = lockClient();
    m_unreadFetchRequestIDCounter += 1;
    return m_unreadFetchRequestIDCounter;
}

VLEntryIDSet VLClient::unreadEntryIDsFromPayload(const nlohmann::json& payload)
{
    VLEntryIDSet entryIDs;
    if (!payload.is_array()) {
        return entryIDs;
    }
    for (const auto& element : payload) {
        const int64_t entryID = integerValueFromObject(element);
        if (entryID > 0) {
            entryIDs.insert(entryID);
        }
    }
    return entryIDs;
}

VLEntryIDSet VLClient::unreadEntryIDsByMergingRemoteUnreadEntryIDs(
    std::optional<VLEntryIDSet> remoteUnreadEntryIDs, int64_t requestID, bool updateCache)
{
    return mergeUnreadEntryIDs(std::move(remoteUnreadEntryIDs), requestID, updateCache,
                               std::nullopt);
}

VLEntryIDSet VLClient::mergeUnreadEntryIDs(std::optional<VLEntryIDSet> remoteUnreadEntryIDs,
                                           int64_t requestID, bool updateCache,
                                           std::optional<uint64_t> accountGeneration)
{
    VLEntryIDSet result;
    uint64_t fileVersion = 0;
    bool applied = false;
    {
        auto lock = lockClient();
        const bool sameAccount = !accountGeneration || *accountGeneration == m_accountGeneration;
        applied = updateCache && remoteUnreadEntryIDs && sameAccount &&
                  m_latestAppliedUnreadFetchRequestID <= requestID;
        const VLEntryIDSet& base = applied ? *remoteUnreadEntryIDs : m_cachedUnreadEntryIDs;
        if (applied) {
            m_latestAppliedUnreadFetchRequestID = requestID;
        }
        result = base;
        std::map<int64_t, bool> keptOverrides;
        for (const auto& [entryID, markedUnread] : m_unreadStateOverridesByEntryID) {
            if (applied && (base.count(entryID) > 0) == markedUnread) {
                // The service's list now says the same; the override has done its work.
                continue;
            }
            if (markedUnread) {
                result.insert(entryID);
            } else {
                result.erase(entryID);
            }
            keptOverrides.emplace(entryID, markedUnread);
        }
        m_unreadStateOverridesByEntryID = std::move(keptOverrides);
        if (applied) {
            m_cachedUnreadEntryIDs = result;
            fileVersion = ++m_unreadCacheVersion;
        }
    }
    if (applied) {
        writeUnreadEntryIDsCache(result, fileVersion);
    }
    return result;
}

void VLClient::recordUnreadStateMutationForEntryIDs(const std::vector<int64_t>& entryIDs,
                                                    bool shouldMarkUnread)
{
    recordUnreadStateMutation(entryIDs, shouldMarkUnread, std::nullopt);
}

void VLClient::recordUnreadStateMutation(const std::vector<int64_t>& entryIDs,
                                         bool shouldMarkUnread,
                                         std::optional<uint64_t> accountGeneration)
{
    VLEntryIDSet updated;
    uint64_t fileVersion = 0;
    {
        auto lock = lockClient();
        if (accountGeneration && *accountGeneration != m_accountGeneration) {
            // Accepted for an account that has since signed out: nothing of it stays here.
            return;
        }
        updated = m_cachedUnreadEntryIDs;
        std::map<int64_t, bool> overrides = m_unreadStateOverridesByEntryID;
        for (int64_t entryID : entryIDs) {
            if (shouldMarkUnread) {
                updated.insert(entryID);
            } else {
                updated.erase(entryID);
            }
            overrides[entryID] = shouldMarkUnread;
        }
        m_cachedUnreadEntryIDs = updated;
        m_unreadStateOverridesByEntryID = std::move(overrides);
        fileVersion = ++m_unreadCacheVersion;
    }
    writeUnreadEntryIDsCache(updated, fileVersion);
}

VLEntryIDSet VLClient::cachedUnreadEntryIDs() const
{
    auto lock = lockClient();
    return m_cachedUnreadEntryIDs;
}

std::map<int64_t, bool> VLClient::unreadStateOverridesByEntryID() const
{
    auto lock = lockClient();
    return m_unreadStateOverridesByEntryID;
}

VLEntryIDSet VLClient::loadCachedUnreadEntryIDs() const
{
    auto path = unreadEntryIDsCacheURL();
    if (!path) {
        return {};
    }
    auto json = platform::readJSONFile(*path);
    if (!json || !json->is_array()) {
        return {};
    }
    return unreadEntryIDsFromPayload(*json);
}

void VLClient::cacheUnreadEntryIDs(const VLEntryIDSet& entryIDs)
{
    auto path = unreadEntryIDsCacheURL();
    if (!path) {
        return;
    }
    const std::string text = sortedIdentifierArray(entryIDs).dump();
    if (!text.empty()) {
        platform::writeFileAtomically(*path, text);
    }
}

void VLClient::writeUnreadEntryIDsCache(const VLEntryIDSet& entryIDs, uint64_t version)
{
    // The set changes under the client's lock but is written after it is released, so two
    // changes close together could reach the disk in either order. Each write carries the
    // version its change got under the lock, and a write older than the last one is dropped:
    // the file always ends with the newest set.
    std::lock_guard<std::mutex> guard(m_unreadCacheWriteMutex);
    if (version <= m_unreadCacheWrittenVersion) {
        return;
    }
    m_unreadCacheWrittenVersion = version;
    cacheUnreadEntryIDs(entryIDs);
}

void VLClient::markAsRead(int64_t entryID, const std::string& token, SimpleCompletion completion)
{
    updateUnreadStateForEntryIDs(nlohmann::json::array({entryID}), token, false,
                                 std::move(completion));
}

void VLClient::markEntriesAsRead(const nlohmann::json& entryIDs, const std::string& token,
                                 SimpleCompletion completion)
{
    updateUnreadStateForEntryIDs(entryIDs, token, false, std::move(completion));
}

void VLClient::markAsUnread(int64_t entryID, const std::string& token, SimpleCompletion completion)
{
    updateUnreadStateForEntryIDs(nlohmann::json::array({entryID}), token, true,
                                 std::move(completion));
}

void VLClient::bookmarkEntry(int64_t entryID, const std::string& token, SimpleCompletion completion)
{
    updateBookmarkedStateForEntryID(entryID, token, false, std::move(completion));
}

void VLClient::unbookmarkEntry(int64_t entryID, const std::string& token,
                               SimpleCompletion completion)
{
    updateBookmarkedStateForEntryID(entryID, token, true, std::move(completion));
}

void VLClient::updateUnreadStateForEntryIDs(const nlohmann::json& entryIDs,
                                            const std::string& token, bool should_mark_unread,
                                            SimpleCompletion completion)
{
    std::vector<int64_t> kept;
    if (entryIDs.is_array()) {
        for (const auto& element : entryIDs) {
            const int64_t entryID = integerValueFromObject(element);
            if (entryID > 0) {
                kept.push_back(entryID);
            }
        }
    }
    if (kept.empty()) {
        finishWithSimpleError(client::makeError(client::kMissingEntryIDForReadState), completion);
        return;
    }
    if (token.empty()) {
        finishWithSimpleError(client::makeError(client::kMissingTokenForReadState), completion);
        return;
    }
    const char* failedMessage =
        should_mark_unread ? client::kMarkUnreadFailedMessage : client::kMarkReadFailedMessage;
    auto url = endpointURL(kUnreadEntriesPath);
    if (!url) {
        finishWithSimpleError(Error{client::kErrorDomain, 0, failedMessage}, completion);
        return;
    }
    platform::HttpRequest request =
        makeAuthorizedRequest(should_mark_unread ? "POST" : "DELETE", *url, token);
    setJSONBody(request, nlohmann::json{{"unread_entries", kept}});

    const uint64_t generation = accountGeneration();
    auto self = shared_from_this();
    trackedDataTaskWithRequest(std::move(request), [self, generation, kept = std::move(kept),
                                                    should_mark_unread, failedMessage,
                                                    completion](const auto& answer) {
        if (auto error = errorFromAnswer(answer, failedMessage)) {
            finishWithSimpleError(std::move(error), completion);
            return;
        }
        self->recordUnreadStateMutation(kept, should_mark_unread, generation);
        finishWithSimpleError(std::nullopt, completion);
    });
}

void VLClient::updateBookmarkedStateForEntryID(int64_t entryID, const std::string& token,
                                               bool should_unbookmark, SimpleCompletion completion)
{
    if (entryID < 1) {
        finishWithSimpleError(client::makeError(client::kMissingEntryIDForBookmark), completion);
        return;
    }
    if (token.empty()) {
        finishWithSimpleError(client::makeError(client::kMissingTokenForBookmark), completion);
        return;
    }
    const char* failedMessage =
        should_unbookmark ? client::kUnbookmarkFailedMessage : client::kBookmarkFailedMessage;
    auto url = endpointURL(kStarredEntriesPath);
    if (!url) {
        finishWithSimpleError(Error{client::kErrorDomain, 0, failedMessage}, completion);
        return;
    }
    platform::HttpRequest request =
        makeAuthorizedRequest(should_unbookmark ? "DELETE" : "POST", *url, token);
    setJSONBody(request, nlohmann::json{{"starred_entries", nlohmann::json::array({entryID})}});
    trackedDataTaskWithRequest(std::move(request), [failedMessage, completion](const auto& answer) {
        finishWithSimpleError(errorFromAnswer(answer, failedMessage), completion);
    });
}

} // namespace vl
