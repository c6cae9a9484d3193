/*
 * Keeps the cached highlights in step with the service's. Local changes go through a
 * HighlightStore over m_cachedHighlights, while requests list, create and delete on the service.
 * Two further lists cover the time before a highlight has an identifier: m_runningHighlightCreates
 * holds the creates under way, and m_rememberedHighlightDeletes holds highlights deleted here that
 * the service may still know. A full sync fetches the list, lets the caller merge it, which gives
 * remembered deletes their identifiers, and then sends those deletes, so the merge must come
 * first. Workers only parse bodies and touch none of these lists.
 */
#include "platform/Url.h"
#include "service/HighlightStore.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

using service::HighlightStore;

// List, create and delete share this stem; each refuses an entry ID below 1 before coming here.
std::string entryHighlightsPath(int64_t entryID)
{
    return "/feeds/" + std::to_string(entryID) + "/highlights";
}

// The highlight requests have no code of their own for a base URL that cannot be used; they
// fail with their usual message instead.
Error unusableEndpointError(const char* message)
{
    return Error{client::kErrorDomain, 0, message};
}

} // namespace

// Highlight store

HighlightStore VLClient::highlightStore()
{
    // The store object is made anew for each call; the lasting state is m_cachedHighlights, which
    // the const readers pass to the static functions directly.
    return HighlightStore(m_cachedHighlights, &HighlightStore::highlightsCacheURL,
                          m_cacheWriter.get());
}

std::vector<VLHighlight> VLClient::cachedHighlightsForEntryID(int64_t entryID) const
{
    // Entry IDs start at 1, so a lower one gets an empty list without a search.
    if (entryID < 1) {
        return {};
    }
    return HighlightStore::highlightsForEntryID(m_cachedHighlights, entryID);
}

std::vector<VLHighlight> VLClient::cachedAllHighlights() const
{
    return HighlightStore::sortedHighlightsFromHighlights(m_cachedHighlights);
}

std::optional<VLHighlight>
VLClient::saveLocalHighlightForEntryID(int64_t entryID, const std::string& postTitle,
                                       const std::string& postURL, const std::string& selectionText,
                                       int64_t selectionStart, int64_t selectionEnd)
{
    // Changes the local store only. Reaching the service is a separate step,
    // createHighlightForEntryID.
    return highlightStore().saveLocalHighlight(entryID, postTitle, postURL, selectionText,
                                               selectionStart, selectionEnd);
}

void VLClient::assignRemoteHighlightID(const std::string& remoteHighlightID,
                                       const std::string& toLocalHighlightID, int64_t entryID)
{
    // Once the stored record has the identifier, deleteOwnedHighlight can find it there even when
    // its caller holds an older copy without one.
    highlightStore().assignRemoteHighlightID(remoteHighlightID, toLocalHighlightID, entryID);
}

void VLClient::mergeRemoteHighlightsIntoCache(const std::vector<VLHighlight>& highlights)
{
    if (highlights.empty()) {
        return;
    }
    // With no delete waiting there is nothing to hold back, and the list goes to the store
    // uncopied.
    if (m_rememberedHighlightDeletes.empty()) {
        highlightStore().mergeRemoteHighlights(highlights);
        return;
    }
    // The service's copy of a highlight deleted here does not come back: the delete learns
    // its identifier instead.
    std::vector<VLHighlight> kept;
    kept.reserve(highlights.size());
    for (const VLHighlight& highlight : highlights) {
        // A negative index means that no remembered delete matches, so the highlight is merged as
        // usual.
        const long deleted =
            HighlightStore::indexOfMatchingHighlight(highlight, m_rememberedHighlightDeletes);
        if (deleted < 0) {
            kept.push_back(highlight);
            continue;
        }
        // A match without an acknowledged identifier is still kept out of the cache; its delete
        // goes on waiting for a later list.
        const std::string remoteID = HighlightStore::acknowledgedRemoteHighlightID(highlight);
        if (!remoteID.empty()) {
            m_rememberedHighlightDeletes[static_cast<size_t>(deleted)].highlightID = remoteID;
        }
    }
    if (!kept.empty()) {
        highlightStore().mergeRemoteHighlights(kept);
    }
}

// Remembers a highlight once, however often it is deleted, and keeps the list within its limit.
void VLClient::rememberHighlightDelete(const VLHighlight& highlight)
{
    if (HighlightStore::indexOfMatchingHighlight(highlight, m_rememberedHighlightDeletes) >= 0) {
        return;
    }
    m_rememberedHighlightDeletes.push_back(highlight);
    // The oldest delete gives way to the newest. Once forgotten, it no longer holds back the
    // service's copy, which the next merge would then bring in again.
    if (m_rememberedHighlightDeletes.size() > kRememberedHighlightDeletesLimit) {
        m_rememberedHighlightDeletes.erase(m_rememberedHighlightDeletes.begin());
    }
}

// Sends the deletes that have learned their identifier; the others stay until a merged list names
// them.
void VLClient::sendRememberedHighlightDeletes(const OwnerState& owner, const std::string& token)
{
    // The due ones are copied first, because the completions below erase from the remembered list
    // and must not disturb a walk over it.
    std::vector<VLHighlight> due;
    for (const VLHighlight& highlight : m_rememberedHighlightDeletes) {
        if (!HighlightStore::acknowledgedRemoteHighlightID(highlight).empty()) {
            due.push_back(highlight);
        }
    }
    std::weak_ptr<VLClient> weakSelf = weak_from_this();
    for (const VLHighlight& highlight : due) {
        deleteOwnedHighlight(
            owner, highlight, token, [weakSelf, highlight](const OptionalError& error) {
                auto self = weakSelf.lock();
                // A failed delete stays remembered for the next sync.
                if (!self || error) {
                    return;
                }
                // Found again by comparison, not by position: the list may have grown, shrunk or
                // shifted while the request was under way.
                std::erase_if(self->m_rememberedHighlightDeletes,
                              [&highlight](const VLHighlight& known) {
                                  return HighlightStore::isSameStoredHighlight(known, highlight);
                              });
            });
    }
}

void VLClient::removeHighlightFromCache(const VLHighlight& highlight)
{
    // Local only: no request is sent and no delete is remembered, so a later merge may add the
    // highlight again.
    highlightStore().removeHighlight(highlight);
}

std::vector<VLHighlight> VLClient::pendingHighlights() const
{
    // The store's function sees the cached list alone and knows nothing of running creates, so
    // those are taken out here.
    std::vector<VLHighlight> pending = HighlightStore::pendingHighlights(m_cachedHighlights);
    // One whose create is still under way would reach the service twice.
    std::erase_if(pending, [this](const VLHighlight& highlight) {
        return runningCreateForHighlight(highlight) != nullptr;
    });
    return pending;
}

std::vector<VLHighlight> VLClient::loadCachedHighlights() const
{
    // Returns what was loaded and leaves m_cachedHighlights as it is.
    return HighlightStore::load();
}

std::vector<VLHighlight> VLClient::highlightsFromFeedPayload(const nlohmann::json& payload,
                                                             int64_t defaultEntryID)
{
    return HighlightStore::highlightsFromFeedPayload(payload, defaultEntryID);
}

// Highlight requests

void VLClient::fetchHighlightsForEntryID(service::RequestOwner& owner, int64_t entryID,
                                         const std::string& token,
                                         const HighlightsCompletion& completion)
{
    if (entryID < 1) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingEntryIDForHighlights));
        return;
    }
    auto request = accountRequest("GET", entryHighlightsPath(entryID), token,
                                  client::makeError(client::kMissingTokenForHighlights),
                                  unusableEndpointError(client::kHighlightsFailedMessage));
    if (!request) {
        deliver(*m_mainQueue, completion, std::nullopt, request.error());
        return;
    }
    // Holds the client until the answer has come, since the handler still needs it to start the
    // worker.
    auto self = shared_from_this();
    sendCounted(owner.state(), std::move(*request),
                [mainQueue = m_mainQueue, self, owner = owner.state(), entryID,
                 completion](Result<platform::HttpResponse> answer) {
                    if (auto error =
                            http::errorFromAnswer(answer, client::kHighlightsFailedMessage)) {
                        deliver(*mainQueue, completion, std::nullopt, std::move(error));
                        return;
                    }
                    // The requested entry goes along as the parser's default entry ID. The list of
                    // all highlights passes 0 there, as it belongs to no single entry.
                    self->parseHighlightsInWorker(owner, std::move(answer->body), entryID,
                                                  client::kHighlightsResponseInvalid, completion);
                });
}

void VLClient::fetchAllHighlightsWithToken(service::RequestOwner& owner, const std::string& token,
                                           const HighlightsCompletion& completion)
{
    auto request = accountRequest("GET", "/feeds/highlights", token,
                                  client::makeError(client::kMissingTokenForAllHighlights),
                                  unusableEndpointError(client::kAllHighlightsFailedMessage));
    if (!request) {
        deliver(*m_mainQueue, completion, std::nullopt, request.error());
        return;
    }
    // The sync after every refresh runs this in the background, so it leaves the spinner alone.
    auto self = shared_from_this();
    // Taken at sending, so that a sign-out before the answer can be noticed and the old token is
    // not used for deletes on behalf of the next account.
    const uint64_t generation = accountGeneration();
    // After the caller merged the list, the deletes that waited for it go out for its owner.
    HighlightsCompletion thenDeletes =
        [weakSelf = weak_from_this(), owner = owner.state(), token, generation,
         completion](std::optional<std::vector<VLHighlight>> highlights, OptionalError error) {
            // Read before the next line moves both values away.
            const bool listed = highlights.has_value() && !error;
            // Must run before the deletes are sent: a caller that merges inside its completion
            // gives the remembered deletes their identifiers there, and without them none would be
            // due.
            completion(std::move(highlights), std::move(error));
            auto later = weakSelf.lock();
            // Tested after the completion, which may itself have cancelled the owner, signed out
            // or let go of the client. A failed listing sends no deletes either.
            if (!listed || !later || owner->cancelled ||
                !later->isCurrentAccountGeneration(generation)) {
                return;
            }
            later->sendRememberedHighlightDeletes(owner, token);
        };
    sendUncounted(
        owner.state(), std::move(*request),
        [mainQueue = m_mainQueue, self, owner = owner.state(),
         completion = std::move(thenDeletes)](Result<platform::HttpResponse> answer) {
            if (auto error = http::errorFromAnswer(answer, client::kAllHighlightsFailedMessage)) {
                deliver(*mainQueue, completion, std::nullopt, std::move(error));
                return;
            }
            self->parseHighlightsInWorker(owner, std::move(answer->body), 0,
                                          client::kAllHighlightsResponseInvalid, completion);
        });
}

// Shared by both list requests, which differ in the default entry and in the error code for an
// unreadable body.
void VLClient::parseHighlightsInWorker(const OwnerState& owner, std::string body,
                                       int64_t defaultEntryID, const client::ErrorCode& invalidCode,
                                       const HighlightsCompletion& completion)
{
    // A large list is read and normalised off the main thread; the result is only handed on.
    inWorker(
        owner,
        [body = std::move(body), defaultEntryID]() -> std::optional<std::vector<VLHighlight>> {
            // An empty optional marks a body that is no JSON object; a valid answer without
            // highlights gives an empty vector and counts as success.
            auto payload = lenient::fromBody(body);
            if (!payload || !payload->is_object()) {
                return std::nullopt;
            }
            return HighlightStore::highlightsFromFeedPayload(*payload, defaultEntryID);
        },
        [mainQueue = m_mainQueue, invalidCode,
         completion](std::optional<std::vector<VLHighlight>> highlights) {
            if (!highlights) {
                deliver(*mainQueue, completion, std::nullopt, client::makeError(invalidCode));
                return;
            }
            deliver(*mainQueue, completion, std::move(highlights), std::nullopt);
        });
}

// Completes with the service's identifier. An empty text means created but without a usable
// identifier, and no value at all means that the create failed.
void VLClient::createHighlightForEntryID(service::RequestOwner& owner, int64_t entryID,
                                         const std::string& selectionText, int64_t selectionStart,
                                         int64_t selectionEnd, const std::string& token,
                                         const HighlightIDCompletion& completion)
{
    if (entryID < 1) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingEntryIDForCreateHighlight));
        return;
    }
    // The trimmed text is what is tested, sent and used for the signature. The offsets go out as
    // given and are not adjusted for blanks cut from the front.
    std::string text = lenient::trimmed(selectionText);
    if (text.empty()) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingTextForCreateHighlight));
        return;
    }
    auto request = accountRequest("POST", entryHighlightsPath(entryID), token,
                                  client::makeError(client::kMissingTokenForCreateHighlight),
                                  unusableEndpointError(client::kCreateHighlightFailedMessage));
    if (!request) {
        deliver(*m_mainQueue, completion, std::nullopt, request.error());
        return;
    }

    http::setFormBody(*request, {{"text", text},
                                 {"start", std::to_string(selectionStart)},
                                 {"end", std::to_string(selectionEnd)}});
    // A delete of this selection while the create runs waits for the service's identifier.
    VLHighlight created;
    // These are the fields just sent, so a delete or a pending highlight with the same signature
    // is recognised as this create.
    created.entryID = entryID;
    created.selectionText = text;
    created.selectionStart = selectionStart;
    created.selectionEnd = selectionEnd;
    auto running = std::make_shared<RunningHighlightCreate>();
    running->signature = HighlightStore::highlightSignature(created);
    // Registered after the last early return, so no entry is left without an answer to remove it,
    // and before sending, so a delete asked for right afterwards already finds it.
    m_runningHighlightCreates.push_back(running);
    auto self = shared_from_this();
    sendCounted(owner.state(), std::move(*request),
                [mainQueue = m_mainQueue, self, running,
                 completion](const Result<platform::HttpResponse>& answer) {
                    auto& creates = self->m_runningHighlightCreates;
                    // Has to happen before the waiters run. After a failed create a waiter calls
                    // deleteOwnedHighlight again without an identifier; if this entry were still
                    // listed, that delete would queue up behind a create that has already ended.
                    creates.erase(std::remove(creates.begin(), creates.end(), running),
                                  creates.end());
                    std::optional<std::string> highlightID;
                    OptionalError error =
                        http::errorFromAnswer(answer, client::kCreateHighlightFailedMessage);
                    if (!error) {
                        // Any 2xx counts as created; an answer without a usable "id" gives the
                        // empty text.
                        highlightID.emplace();
                        if (auto payload = lenient::fromBody(answer->body);
                            payload && payload->is_object()) {
                            *highlightID =
                                lenient::stringValueOrNumber(lenient::valueForKey(*payload, "id"));
                        }
                    }
                    // The handler's own pointer keeps the waiters alive although the entry has
                    // left the list. They run before the completion because the next step moves
                    // the identifier away.
                    for (const auto& waiter : running->waiters) {
                        waiter(highlightID);
                    }
                    deliver(*mainQueue, completion, std::move(highlightID), std::move(error));
                });
}

std::shared_ptr<VLClient::RunningHighlightCreate>
VLClient::runningCreateForHighlight(const VLHighlight& highlight) const
{
    const std::string signature = HighlightStore::highlightSignature(highlight);
    // An empty signature identifies nothing; comparing it could pair up unrelated highlights.
    if (signature.empty()) {
        return nullptr;
    }
    for (const auto& running : m_runningHighlightCreates) {
        if (running->signature == signature) {
            return running;
        }
    }
    return nullptr;
}

void VLClient::deleteHighlight(service::RequestOwner& owner, const VLHighlight& highlight,
                               const std::string& token, const SimpleCompletion& completion)
{
    // Passes on the owner's state and not the owner, because a delete that waits for a create is
    // resumed after this call has returned.
    deleteOwnedHighlight(owner.state(), highlight, token, completion);
}

// Takes one of four ways. With an identifier it sends a request; during a matching create it waits
// for that to end; for a record listed without a usable identifier it refuses; and for one that
// was never acknowledged it removes the highlight locally and reports success.
void VLClient::deleteOwnedHighlight(const OwnerState& owner, const VLHighlight& highlight,
                                    const std::string& token, const SimpleCompletion& completion)
{
    if (highlight.entryID < 1) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingHighlightForDelete));
        return;
    }
    std::string remoteID = HighlightStore::acknowledgedRemoteHighlightID(highlight);
    if (remoteID.empty()) {
        // The caller's copy may predate the service's answer; the stored record knows.
        remoteID =
            HighlightStore::acknowledgedRemoteIDOfMatchingHighlight(highlight, m_cachedHighlights);
    }
    // The running create is looked up only when neither the caller's copy nor the stored record
    // has an identifier; with one, the request can go out at once.
    if (remoteID.empty()) {
        if (auto running = runningCreateForHighlight(highlight)) {
            // The service is creating it now: wait for its identifier, then delete with it.
            std::weak_ptr<VLClient> weakSelf = weak_from_this();
            // The delete stays its caller's, though it is sent from the create's answer.
            running->waiters.push_back([mainQueue = m_mainQueue, weakSelf, owner, highlight, token,
                                        completion](std::optional<std::string> createdID) {
                auto self = weakSelf.lock();
                // If the client is gone or the owner has cancelled, the delete ends here without a
                // call to its completion.
                if (!self || owner->cancelled) {
                    return;
                }
                VLHighlight acknowledged = highlight;
                // After a failed create the copy stays without an identifier, and the second pass
                // normally ends in the local removal below, as the create is no longer listed.
                if (createdID) {
                    acknowledged.highlightID = *createdID;
                }
                if (createdID && createdID->empty()) {
                    // Created, but with no identifier a request could carry.
                    deliver(*mainQueue, completion, client::makeError(client::kHighlightNotSynced));
                    return;
                }
                // Starts over with what the create brought. With the identifier "42", for example,
                // this pass goes straight to the DELETE request.
                self->deleteOwnedHighlight(owner, acknowledged, token, completion);
            });
            return;
        }
        const long stored = HighlightStore::indexOfMatchingHighlight(highlight, m_cachedHighlights);
        // The stored record is preferred, since the caller's copy may lack what a merge has added.
        // This is a reference into the cached list, valid only until that list changes.
        const VLHighlight& record =
            stored >= 0 ? m_cachedHighlights[static_cast<size_t>(stored)] : highlight;
        // No acknowledged identifier was found on the way here, so a normalised one can only be of
        // the fallback kind.
        if (!HighlightStore::normalizedRemoteHighlightIDForHighlight(record).empty()) {
            // The service listed it without an identifier of its own (a "vl-" fallback): it is
            // there, but no request can name it, so it stays here too.
            deliver(*m_mainQueue, completion, client::makeError(client::kHighlightNotSynced));
            return;
        }
        // Made here and never acknowledged: it leaves this computer now. Its create may still
        // have reached the service with its answer lost; the sync that lists it then sends the
        // delete.
        rememberHighlightDelete(record);
        // Comes after the remembering because record may point into the list that this call
        // changes.
        highlightStore().removeHighlight(highlight);
        deliver(*m_mainQueue, completion, std::nullopt);
        return;
    }
    // The identifier stays inside its one path segment.
    auto segment = platform::Url::encodePathSegment(remoteID);
    // For example, the identifier "a/b" for entry 12 gives /feeds/12/highlights/a%2Fb. Unencoded,
    // its slash would address a different path.
    if (!segment) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingHighlightForDelete));
        return;
    }
    auto request = accountRequest("DELETE", entryHighlightsPath(highlight.entryID) + "/" + *segment,
                                  token, client::makeError(client::kMissingTokenForDeleteHighlight),
                                  unusableEndpointError(client::kDeleteHighlightFailedMessage));
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }
    // Read before sending and compared in the answer, to tell whether the cache still belongs to
    // the account that asked.
    uint64_t generation = accountGeneration();
    auto self = shared_from_this();
    sendCounted(owner, std::move(*request),
                [mainQueue = m_mainQueue, self, highlight, generation,
                 completion](const Result<platform::HttpResponse>& answer) {
                    // On failure the cached highlight stays, so it remains visible and the delete
                    // can be tried again.
                    if (auto error =
                            http::errorFromAnswer(answer, client::kDeleteHighlightFailedMessage)) {
                        deliver(*mainQueue, completion, std::move(error));
                        return;
                    }
                    // After a sign-out the store belongs to the next account.
                    if (self->isCurrentAccountGeneration(generation)) {
                        self->highlightStore().removeHighlight(highlight);
                    }
                    // The service has deleted it, so this is a success even when a sign-out kept
                    // the cache untouched.
                    deliver(*mainQueue, completion, std::nullopt);
                });
}

} // namespace vl
