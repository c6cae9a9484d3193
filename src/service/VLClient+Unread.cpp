#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"

#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

constexpr const char* kUnreadEntriesPath = "/feeds/v2/unread_entries.json";
constexpr const char* kStarredEntriesPath = "/feeds/v2/starred_entries.json";

} // namespace

int64_t VLClient::nextUnreadFetchRequestID()
{
    return m_unreadState.nextRequestID();
}

VLEntryIDSet VLClient::unreadEntryIDsFromPayload(const nlohmann::json& payload)
{
    return service::UnreadStateStore::entryIDsFromPayload(payload);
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
    const bool sameAccount = !accountGeneration || *accountGeneration == m_accountGeneration;
    return m_unreadState.merge(std::move(remoteUnreadEntryIDs), requestID,
                               updateCache && sameAccount);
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
    if (accountGeneration && *accountGeneration != m_accountGeneration) {
        // Accepted for an account that has since signed out: nothing of it stays here.
        return;
    }
    m_unreadState.record(entryIDs, shouldMarkUnread);
}

VLEntryIDSet VLClient::cachedUnreadEntryIDs() const
{
    return m_unreadState.entryIDs();
}

std::map<int64_t, bool> VLClient::unreadStateOverridesByEntryID() const
{
    return m_unreadState.overrides();
}

VLEntryIDSet VLClient::loadCachedUnreadEntryIDs() const
{
    return service::UnreadStateStore::load();
}

void VLClient::cacheUnreadEntryIDs(const VLEntryIDSet& entryIDs)
{
    service::UnreadStateStore::writeNow(entryIDs);
}

void VLClient::markAsRead(service::RequestOwner& owner, int64_t entryID, const std::string& token,
                          SimpleCompletion completion)
{
    updateUnreadStateForEntryIDs(owner, nlohmann::json::array({entryID}), token, false,
                                 std::move(completion));
}

void VLClient::markEntriesAsRead(service::RequestOwner& owner, const nlohmann::json& entryIDs,
                                 const std::string& token, SimpleCompletion completion)
{
    updateUnreadStateForEntryIDs(owner, entryIDs, token, false, std::move(completion));
}

void VLClient::markAsUnread(service::RequestOwner& owner, int64_t entryID, const std::string& token,
                            SimpleCompletion completion)
{
    updateUnreadStateForEntryIDs(owner, nlohmann::json::array({entryID}), token, true,
                                 std::move(completion));
}

void VLClient::bookmarkEntry(service::RequestOwner& owner, int64_t entryID,
                             const std::string& token, SimpleCompletion completion)
{
    updateBookmarkedStateForEntryID(owner, entryID, token, false, std::move(completion));
}

void VLClient::unbookmarkEntry(service::RequestOwner& owner, int64_t entryID,
                               const std::string& token, SimpleCompletion completion)
{
    updateBookmarkedStateForEntryID(owner, entryID, token, true, std::move(completion));
}

void VLClient::updateUnreadStateForEntryIDs(service::RequestOwner& owner,
                                            const nlohmann::json& entryIDs,
                                            const std::string& token, bool should_mark_unread,
                                            SimpleCompletion completion)
{
    std::vector<int64_t> kept;
    if (entryIDs.is_array()) {
        for (const auto& element : entryIDs) {
            const int64_t entryID = lenient::integerValue(element);
            if (entryID > 0) {
                kept.push_back(entryID);
            }
        }
    }
    if (kept.empty()) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingEntryIDForReadState));
        return;
    }
    const char* failedMessage =
        should_mark_unread ? client::kMarkUnreadFailedMessage : client::kMarkReadFailedMessage;
    auto request = accountRequest(should_mark_unread ? "POST" : "DELETE", kUnreadEntriesPath, token,
                                  client::makeError(client::kMissingTokenForReadState),
                                  Error{client::kErrorDomain, 0, failedMessage});
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }
    http::setJSONBody(*request, nlohmann::json{{"unread_entries", kept}});

    const uint64_t generation = accountGeneration();
    auto self = shared_from_this();
    sendCounted(owner.state(), std::move(*request),
                [mainQueue = m_mainQueue, self, generation, kept = std::move(kept),
                 should_mark_unread, failedMessage, completion](const auto& answer) {
                    if (auto error = http::errorFromAnswer(answer, failedMessage)) {
                        deliver(*mainQueue, completion, std::move(error));
                        return;
                    }
                    self->recordUnreadStateMutation(kept, should_mark_unread, generation);
                    deliver(*mainQueue, completion, std::nullopt);
                });
}

void VLClient::updateBookmarkedStateForEntryID(service::RequestOwner& owner, int64_t entryID,
                                               const std::string& token, bool should_unbookmark,
                                               SimpleCompletion completion)
{
    if (entryID < 1) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingEntryIDForBookmark));
        return;
    }
    const char* failedMessage =
        should_unbookmark ? client::kUnbookmarkFailedMessage : client::kBookmarkFailedMessage;
    auto request = accountRequest(should_unbookmark ? "DELETE" : "POST", kStarredEntriesPath, token,
                                  client::makeError(client::kMissingTokenForBookmark),
                                  Error{client::kErrorDomain, 0, failedMessage});
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }
    http::setJSONBody(*request,
                      nlohmann::json{{"starred_entries", nlohmann::json::array({entryID})}});
    sendCounted(owner.state(), std::move(*request),
                [mainQueue = m_mainQueue, failedMessage, completion](const auto& answer) {
                    deliver(*mainQueue, completion, http::errorFromAnswer(answer, failedMessage));
                });
}

} // namespace vl
