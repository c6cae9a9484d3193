#include "service/EntriesPaging.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_set>
#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

constexpr const char* kEntriesPath = "/feeds/v2/entries.json";
constexpr const char* kUnreadEntryIDsPath = "/feeds/v2/unread_entries.json";
constexpr auto kSyncWindow = std::chrono::seconds(604'800);

std::string feedEntriesPath(int64_t feedID)
{
    return "/v2/feeds/" + std::to_string(feedID) + "/entries.json";
}

// What a run of an account that has signed out ends with, as a cancelled request would.
Error signedOutError()
{
    return Error{"g-io-error-quark", 19, "Operation was cancelled"};
}

// Every answer of an entries sync takes the lane below frames, its pages, its end and its
// failures alike, so they keep their order and the timeline paints between pages.
constexpr auto kSyncLane = &platform::MainQueue::dispatchYieldingToFrames;

platform::HttpRequest authorizedGet(const std::string& url, const std::string& authorizationValue)
{
    platform::HttpRequest request = http::makeRequest("GET", url);
    request.setHeader("Authorization", authorizationValue);
    return request;
}

// A run's list whose entries go on the worker once its last view does: the last call of a
// large run otherwise ended with a turn of the main loop freeing every parsed entry.
std::shared_ptr<GatheredEntries::Store>
storeLetGoOn(const std::shared_ptr<platform::TaskQueue>& worker)
{
    return {new GatheredEntries::Store(), [worker](GatheredEntries::Store* store) {
                std::shared_ptr<GatheredEntries::Store> owned(store);
                if (worker) {
                    // Moved in, so the task's is the last hold even when it runs at once.
                    worker->dispatch([owned = std::move(owned)]() mutable { owned.reset(); });
                }
            }};
}

// One networking activity for a whole sync run. Between its pages no request runs while the
// worker parses the last one, and the count would drop to 0 and rise again for every page.
class RunActivity
{
public:
    RunActivity(const std::shared_ptr<VLClient>& client,
                std::shared_ptr<platform::MainQueue> mainQueue)
        : m_client(client), m_mainQueue(std::move(mainQueue))
    {
        client->beginNetworkingActivity();
    }
    ~RunActivity() { end(); }
    RunActivity(const RunActivity&) = delete;
    RunActivity& operator=(const RunActivity&) = delete;

    // Once only; a run dropped before its end (its owner cancelled) ends it as it goes.
    void end()
    {
        if (m_ended.exchange(true)) {
            return;
        }
        // A dropped run's closures can go last on the worker, so the count changes on the
        // main thread.
        m_mainQueue->dispatch([client = std::move(m_client)] {
            if (auto self = client.lock()) {
                self->endNetworkingActivity();
            }
        });
    }

private:
    std::weak_ptr<VLClient> m_client;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    std::atomic<bool> m_ended = false;
};

} // namespace

// Everything one page step needs; main thread only.
struct VLClient::EntriesPaging
{
    using SyncEntriesUpdate = std::function<void(GatheredEntries entries)>;
    using SyncEntriesCompletion =
        std::function<void(std::optional<GatheredEntries> entries, OptionalError error)>;

    // Whom the run's requests and worker results belong to.
    OwnerState owner;
    bool oneFeed = false;
    int64_t maxPages = 1;
    int64_t feedID = 0;
    std::string authorizationValue;
    Date cutoffDate;
    // The one-feed fetch's gathered entries.
    std::vector<VLFeedEntryDictionary> accumulatedEntries;
    // The sync's gathered entries not dated before the cutoff, in order: each call hands over
    // a view of them. The count is of every entry gathered, those past the cutoff too.
    std::shared_ptr<GatheredEntries::Store> gathered = std::make_shared<GatheredEntries::Store>();
    int64_t gatheredCount = 0;
    std::unordered_set<int64_t> seenEntryIDs;
    VLEntryIDSet existingEntryIDs;
    PagedEntriesUpdate update;
    PagedEntriesCompletion completion;
    SyncEntriesUpdate syncUpdate;
    SyncEntriesCompletion syncCompletion;

    // The sync stops on old or known entries; the one-feed fetch pages through everything.
    service::StopRule stopRule() const
    {
        service::StopRule rule;
        rule.pageSize = kEntriesPageSize;
        rule.maxPages = maxPages;
        if (!oneFeed) {
            rule.stopsWithoutNewEntries = true;
            rule.cutoffDate = cutoffDate;
        }
        return rule;
    }

    GatheredEntries gatheredSoFar() const { return GatheredEntries(gathered, gathered->size()); }
};

// The delivery control of one sync run. Main thread only.
struct VLClient::EntriesSyncRun : std::enable_shared_from_this<VLClient::EntriesSyncRun>
{
    std::shared_ptr<VLClient> client;
    // The run's owner, whose requests these are, the list it refreshes between pages too.
    OwnerState owner;
    // A run of an account that has signed out refreshes no list, so it caches none.
    uint64_t generation = 0;
    std::string authorizationValue;
    FeedEntriesCompletion completion;
    std::vector<VLSubscriptionPtr> subscriptions;
    bool ended = false;
    std::optional<GatheredEntries> heldEntries;
    bool heldIsFinished = false;
    bool isRefreshingSubscriptions = false;
    bool didRefreshSubscriptions = false;
    // Each delivery extends the one before it (the gathered list only grows and the cutoff is
    // fixed), so entries already found to belong to known feeds need no second look.
    size_t entriesCheckedAgainstSubscriptions = 0;

    void receive(std::optional<GatheredEntries> entries, bool isFinished, OptionalError error);
    void deliver(std::optional<GatheredEntries> entries, bool isFinished, OptionalError error);
    bool hasUnknownFeed(const GatheredEntries& entries);
};

bool VLClient::EntriesSyncRun::hasUnknownFeed(const GatheredEntries& entries)
{
    if (entriesCheckedAgainstSubscriptions > entries.size()) {
        entriesCheckedAgainstSubscriptions = 0;
    }
    const bool found = [&] {
        std::unordered_set<int64_t> known;
        for (const auto& subscription : subscriptions) {
            if (subscription && subscription->feedID > 0) {
                known.insert(subscription->feedID);
            }
        }
        for (size_t i = entriesCheckedAgainstSubscriptions; i < entries.size(); ++i) {
            const int64_t feedID =
                lenient::integerValue(lenient::valueForKey(*entries[i], "feed_id"));
            if (feedID > 0 && !known.count(feedID)) {
                return true;
            }
        }
        return false;
    }();
    if (!found) {
        entriesCheckedAgainstSubscriptions = entries.size();
    }
    return found;
}

void VLClient::EntriesSyncRun::receive(std::optional<GatheredEntries> entries, bool isFinished,
                                       OptionalError error)
{
    if (ended) {
        return;
    }
    if (error) {
        ended = true;
        heldEntries.reset();
        deliver(std::nullopt, true, std::move(error));
        return;
    }
    if (!entries) {
        entries.emplace();
    }
    if (isRefreshingSubscriptions) {
        heldEntries = std::move(entries);
        heldIsFinished = isFinished;
        return;
    }
    if (!didRefreshSubscriptions && client->isCurrentAccountGeneration(generation) &&
        hasUnknownFeed(*entries)) {
        didRefreshSubscriptions = true;
        isRefreshingSubscriptions = true;
        heldEntries = std::move(entries);
        heldIsFinished = isFinished;
        // Holds the run until the list answers; the run holds nothing of the client's.
        auto run = shared_from_this();
        client->fetchFeedSubscriptionsWithAuthorizationValue(
            owner, authorizationValue,
            [run](std::optional<std::vector<VLSubscriptionPtr>> refreshed, const OptionalError&) {
                if (refreshed) {
                    run->subscriptions = std::move(*refreshed);
                }
                run->isRefreshingSubscriptions = false;
                if (run->ended || !run->heldEntries) {
                    return;
                }
                auto held = std::move(run->heldEntries);
                run->heldEntries.reset();
                run->deliver(std::move(held), run->heldIsFinished, std::nullopt);
            });
        return;
    }
    deliver(std::move(entries), isFinished, std::nullopt);
}

void VLClient::EntriesSyncRun::deliver(std::optional<GatheredEntries> entries, bool isFinished,
                                       OptionalError error)
{
    if (isFinished) {
        ended = true;
    }
    if (error) {
        VLClient::deliver<kSyncLane>(*client->m_mainQueue, completion, subscriptions, std::nullopt,
                                     nullptr, true, std::move(error));
        return;
    }
    VLClient::deliver<kSyncLane>(*client->m_mainQueue, completion, subscriptions,
                                 std::move(entries), client->m_unreadState.current(), isFinished,
                                 std::nullopt);
}

void VLClient::fetchFeedEntriesWithToken(service::RequestOwner& owner, const std::string& token,
                                         std::optional<VLEntryIDSet> existingEntryIDs,
                                         FeedEntriesCompletion completion)
{
    if (token.empty()) {
        deliver<kSyncLane>(*m_mainQueue, completion, std::nullopt, std::nullopt, nullptr, true,
                           client::makeError(client::kMissingTokenForEntries));
        return;
    }
    const int64_t requestID = nextUnreadFetchRequestID();
    const uint64_t generation = accountGeneration();
    std::string authorizationValue = http::authorizationValueForToken(token);
    auto self = shared_from_this();
    // Held by pointer: the request machinery copies its handlers, and a timeline's whole set
    // of identifiers would be copied with them.
    auto existing = std::make_shared<VLEntryIDSet>(existingEntryIDs ? std::move(*existingEntryIDs)
                                                                    : VLEntryIDSet());
    // The run counts as running until its last call has been handled, or it is dropped.
    auto activity = std::make_shared<RunActivity>(self, m_mainQueue);
    completion = [completion = std::move(completion), activity](
                     auto subscriptions, auto entries, auto unread, bool isFinished, auto error) {
        completion(std::move(subscriptions), std::move(entries), std::move(unread), isFinished,
                   std::move(error));
        if (isFinished) {
            activity->end();
        }
    };

    fetchUnreadEntryIDsForRequestID(
        owner.state(), requestID, generation, authorizationValue,
        [self, owner = owner.state(), generation, authorizationValue, existing, completion] {
            if (!self->isCurrentAccountGeneration(generation)) {
                // Signed out meanwhile: nothing more of this account is asked for or stored.
                deliver<kSyncLane>(*self->m_mainQueue, completion, std::nullopt, std::nullopt,
                                   nullptr, true, signedOutError());
                return;
            }
            if (auto cached = self->loadCachedFeedSubscriptionsDeletingIfExpired()) {
                self->fetchPagedFeedEntriesWithAuthorizationValue(owner, authorizationValue,
                                                                  std::move(*cached),
                                                                  std::move(*existing), completion);
                return;
            }
            self->fetchFeedSubscriptionsWithAuthorizationValue(
                owner, authorizationValue,
                [self, owner, authorizationValue, existing,
                 completion](std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
                             OptionalError error) {
                    if (!subscriptions) {
                        deliver<kSyncLane>(*self->m_mainQueue, completion, std::nullopt,
                                           std::nullopt, nullptr, true, std::move(error));
                        return;
                    }
                    self->fetchPagedFeedEntriesWithAuthorizationValue(
                        owner, authorizationValue, std::move(*subscriptions), std::move(*existing),
                        completion);
                });
        });
}

void VLClient::fetchUnreadEntryIDsForRequestID(const OwnerState& owner, int64_t requestID,
                                               uint64_t generation,
                                               const std::string& authorizationValue,
                                               std::function<void()> then)
{
    auto self = shared_from_this();
    auto url = endpointURL(kUnreadEntryIDsPath);
    if (!url) {
        m_mainQueue->dispatch([self, requestID, generation, then] {
            self->mergeUnreadEntryIDs(std::nullopt, requestID, false, generation);
            then();
        });
        return;
    }
    sendCounted(owner, authorizedGet(*url, authorizationValue),
                [self, owner, requestID, generation, then = std::move(then)](auto& answer) {
                    // A failed list is not reported: the run goes on with the set the client has.
                    if (!answer.ok() || answer->status < 200 || answer->status >= 300) {
                        self->mergeUnreadEntryIDs(std::nullopt, requestID, false, generation);
                        then();
                        return;
                    }
                    self->inWorker(
                        owner,
                        [body = std::move(answer->body)]() -> std::optional<VLEntryIDSet> {
                            if (auto json = lenient::fromBody(body); json && json->is_array()) {
                                return unreadEntryIDsFromPayload(*json);
                            }
                            return std::nullopt;
                        },
                        [self, requestID, generation, then](std::optional<VLEntryIDSet> remote) {
                            const bool apply = remote.has_value();
                            self->mergeUnreadEntryIDs(std::move(remote), requestID, apply,
                                                      generation);
                            then();
                        });
                });
}

void VLClient::fetchPagedFeedEntriesWithAuthorizationValue(
    const OwnerState& owner, const std::string& authorizationValue,
    std::vector<VLSubscriptionPtr> initialSubscriptions, VLEntryIDSet existingEntryIDs,
    FeedEntriesCompletion completion)
{
    auto run = std::make_shared<EntriesSyncRun>();
    run->client = shared_from_this();
    run->owner = owner;
    run->generation = accountGeneration();
    run->authorizationValue = authorizationValue;
    run->completion = std::move(completion);
    run->subscriptions = std::move(initialSubscriptions);

    auto paging = std::make_shared<EntriesPaging>();
    paging->owner = owner;
    paging->gathered = storeLetGoOn(m_workerQueue);
    paging->authorizationValue = authorizationValue;
    paging->maxPages = m_maxSyncPages;
    paging->cutoffDate = platform::now() - kSyncWindow;
    paging->existingEntryIDs = std::move(existingEntryIDs);
    paging->syncUpdate = [run](GatheredEntries entries) {
        run->receive(std::move(entries), false, std::nullopt);
    };
    paging->syncCompletion = [run](std::optional<GatheredEntries> entries, OptionalError error) {
        run->receive(std::move(entries), true, std::move(error));
    };
    fetchPagedFeedEntriesWithAuthorizationValue(paging, 1);
}

void VLClient::fetchPagedFeedEntriesWithAuthorizationValue(
    const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber)
{
    auto url = endpointURL(kEntriesPath, defaultEntryQueryItemsForPageNumber(pageNumber));
    if (!url) {
        deliver(*m_mainQueue, paging->syncCompletion, std::optional<GatheredEntries>(),
                client::makeError(client::kEntriesEndpointInvalid));
        return;
    }
    auto self = shared_from_this();
    sendCounted(paging->owner, authorizedGet(*url, paging->authorizationValue),
                [self, paging, pageNumber](auto& answer) {
                    self->handleEntriesPage(paging, pageNumber, answer);
                });
}

void VLClient::handleEntriesPage(const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber,
                                 Result<platform::HttpResponse>& answer)
{
    const auto endWithError = [&](Error error, const std::string& reason) {
        logRefreshEntriesStopReason(reason, pageNumber, 0, 0, 0, paging->gatheredCount,
                                    std::nullopt, paging->cutoffDate);
        deliver(*m_mainQueue, paging->syncCompletion, std::optional<GatheredEntries>(),
                std::optional<Error>(std::move(error)));
    };
    if (!answer.ok()) {
        endWithError(answer.error(), "network_error");
        return;
    }
    const long status = answer->status;
    if (status == 404 && pageNumber >= 2) {
        logRefreshEntriesStopReason("page_not_found", pageNumber, 0, 0, 0, paging->gatheredCount,
                                    std::nullopt, paging->cutoffDate);
        deliver(*m_mainQueue, paging->syncCompletion,
                std::optional<GatheredEntries>(paging->gatheredSoFar()), OptionalError());
        return;
    }
    if (status < 200 || status >= 300) {
        endWithError(*http::errorFromAnswer(answer, client::kEntriesFailedMessage),
                     "http_status_" + std::to_string(status));
        return;
    }
    auto self = shared_from_this();
    // The body moves on to the worker: a copy of a long page would hold the main loop.
    std::string body = std::move(answer->body);
    inWorker(
        paging->owner,
        [body = std::move(body)] { return service::parseEntriesPage(body, kEntriesPageSize); },
        [self, paging, pageNumber](service::ParsedEntriesPage page) {
            self->applyEntriesPage(paging, pageNumber, std::move(page));
        });
}

void VLClient::applyEntriesPage(const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber,
                                service::ParsedEntriesPage page)
{
    if (!page.isArray) {
        logRefreshEntriesStopReason("invalid_payload", pageNumber, 0, 0, 0, paging->gatheredCount,
                                    std::nullopt, paging->cutoffDate);
        deliver(*m_mainQueue, paging->syncCompletion, std::optional<GatheredEntries>(),
                client::makeError(client::kEntriesResponseInvalid));
        return;
    }
    service::PageTally tally;
    tally.pageNumber = pageNumber;
    tally.elementCount = page.elementCount;
    int64_t appendedCount = 0;
    for (auto& entry : page.entries) {
        bool isDuplicate = false;
        if (entry.entryID > 0) {
            isDuplicate = !paging->seenEntryIDs.insert(entry.entryID).second;
        }
        if (entry.date && (!tally.oldestDate || *entry.date < *tally.oldestDate)) {
            tally.oldestDate = entry.date;
        }
        if (isDuplicate) {
            continue;
        }
        // An entry without an identifier is gathered, but it cannot tell whether the page
        // brought anything: counted, the same unnumbered entry on every page would keep the
        // run going forever.
        if (entry.entryID > 0) {
            ++tally.addedCount;
            if (!paging->existingEntryIDs.count(entry.entryID)) {
                ++tally.newCount;
            }
        }
        ++appendedCount;
        ++paging->gatheredCount;
        // The cutoff is fixed for the run, so an entry dated before it is never handed over.
        if (!entry.date || *entry.date >= paging->cutoffDate) {
            paging->gathered->push_back(std::move(entry.json));
        }
    }

    const auto stopReason = service::entriesStopReason(tally, paging->stopRule());
    if (!stopReason) {
        // The next page is on its way while this one is handed over.
        fetchPagedFeedEntriesWithAuthorizationValue(paging, pageNumber + 1);
    }
    if (pageNumber == 1 || appendedCount > 0) {
        deliver(*m_mainQueue, paging->syncUpdate, paging->gatheredSoFar());
    }
    if (!stopReason) {
        return;
    }
    logRefreshEntriesStopReason(*stopReason, pageNumber, static_cast<int64_t>(page.elementCount),
                                tally.addedCount, tally.newCount, paging->gatheredCount,
                                tally.oldestDate, paging->cutoffDate);
    deliver(*m_mainQueue, paging->syncCompletion,
            std::optional<GatheredEntries>(paging->gatheredSoFar()), OptionalError());
}

void VLClient::fetchAllEntriesForFeedID(service::RequestOwner& owner, int64_t feedID,
                                        const std::string& token,
                                        const AllEntriesCompletion& completion)
{
    if (feedID < 1) {
        deliver(*m_mainQueue, completion, std::nullopt, std::nullopt, true,
                client::makeError(client::kMissingFeedIDForEntries));
        return;
    }
    if (token.empty()) {
        deliver(*m_mainQueue, completion, std::nullopt, std::nullopt, true,
                client::makeError(client::kMissingTokenForFeedEntries));
        return;
    }
    const int64_t requestID = nextUnreadFetchRequestID();
    const uint64_t generation = accountGeneration();
    std::string authorizationValue = http::authorizationValueForToken(token);
    auto self = shared_from_this();

    auto paging = std::make_shared<EntriesPaging>();
    paging->owner = owner.state();
    paging->oneFeed = true;
    paging->feedID = feedID;
    paging->maxPages = m_maxFeedEntriesPages;
    paging->authorizationValue = authorizationValue;
    paging->update = [mainQueue = m_mainQueue, self,
                      completion](std::vector<VLFeedEntryDictionary> entries) {
        VLEntryIDSet unread =
            self->unreadEntryIDsByMergingRemoteUnreadEntryIDs(std::nullopt, 0, false);
        deliver(*mainQueue, completion, std::move(entries), std::move(unread), false, std::nullopt);
    };
    paging->completion = [mainQueue = m_mainQueue, self,
                          completion](std::optional<std::vector<VLFeedEntryDictionary>> entries,
                                      OptionalError error) {
        if (error) {
            deliver(*mainQueue, completion, std::nullopt, std::nullopt, true, std::move(error));
            return;
        }
        VLEntryIDSet unread =
            self->unreadEntryIDsByMergingRemoteUnreadEntryIDs(std::nullopt, 0, false);
        deliver(*mainQueue, completion, std::move(entries), std::move(unread), true, std::nullopt);
    };
    fetchUnreadEntryIDsForRequestID(
        owner.state(), requestID, generation, authorizationValue,
        [self, paging] { self->fetchPagedEntriesForFeedID(paging, 1); });
}

void VLClient::fetchPagedEntriesForFeedID(const std::shared_ptr<EntriesPaging>& paging,
                                          int64_t pageNumber)
{
    auto url = endpointURL(feedEntriesPath(paging->feedID),
                           defaultEntryQueryItemsForPageNumber(pageNumber));
    if (!url) {
        deliver(*m_mainQueue, paging->completion, std::nullopt,
                client::makeError(client::kFeedEntriesEndpointInvalid));
        return;
    }
    auto self = shared_from_this();
    sendCounted(paging->owner, authorizedGet(*url, paging->authorizationValue),
                [self, paging, pageNumber](auto& answer) {
                    self->handleFeedEntriesPage(paging, pageNumber, answer);
                });
}

void VLClient::handleFeedEntriesPage(const std::shared_ptr<EntriesPaging>& paging,
                                     int64_t pageNumber, Result<platform::HttpResponse>& answer)
{
    if (!answer.ok()) {
        deliver(*m_mainQueue, paging->completion, std::nullopt, answer.error());
        return;
    }
    const long status = answer->status;
    if (status == 404 && pageNumber >= 2) {
        deliver(*m_mainQueue, paging->completion, std::move(paging->accumulatedEntries),
                std::nullopt);
        return;
    }
    if (status < 200 || status >= 300) {
        deliver(*m_mainQueue, paging->completion, std::nullopt,
                http::errorFromAnswer(answer, client::kEntriesFailedMessage));
        return;
    }
    auto self = shared_from_this();
    // The body moves on to the worker: a copy of a long page would hold the main loop.
    std::string body = std::move(answer->body);
    inWorker(
        paging->owner,
        [body = std::move(body)] { return service::parseEntriesPage(body, kEntriesPageSize); },
        [self, paging, pageNumber](service::ParsedEntriesPage page) {
            self->applyFeedEntriesPage(paging, pageNumber, std::move(page));
        });
}

void VLClient::applyFeedEntriesPage(const std::shared_ptr<EntriesPaging>& paging,
                                    int64_t pageNumber, service::ParsedEntriesPage page)
{
    if (!page.isArray) {
        deliver(*m_mainQueue, paging->completion, std::nullopt,
                client::makeError(client::kFeedEntriesResponseInvalid));
        return;
    }
    service::PageTally tally;
    tally.pageNumber = pageNumber;
    tally.elementCount = page.elementCount;
    int64_t appendedCount = 0;
    for (auto& entry : page.entries) {
        if (entry.entryID > 0) {
            if (!paging->seenEntryIDs.insert(entry.entryID).second) {
                continue;
            }
            ++tally.addedCount;
        }
        ++appendedCount;
        paging->accumulatedEntries.push_back(std::move(entry.json));
    }

    const bool stop = service::entriesStopReason(tally, paging->stopRule()).has_value();
    if (!stop) {
        fetchPagedEntriesForFeedID(paging, pageNumber + 1);
    }
    if (pageNumber == 1 || appendedCount > 0) {
        deliver(*m_mainQueue, paging->update, paging->accumulatedEntries);
    }
    if (stop) {
        deliver(*m_mainQueue, paging->completion, std::move(paging->accumulatedEntries),
                std::nullopt);
    }
}

bool VLClient::entries(const std::vector<VLFeedEntryDictionary>& entryList,
                       const std::vector<VLSubscriptionPtr>& containFeedIDMissingFromSubscriptions)
{
    if (entryList.empty()) {
        return false;
    }
    std::unordered_set<int64_t> known;
    for (const auto& subscription : containFeedIDMissingFromSubscriptions) {
        if (subscription && subscription->feedID > 0) {
            known.insert(subscription->feedID);
        }
    }
    for (const auto& entry : entryList) {
        if (!entry) {
            continue;
        }
        const int64_t feedID = lenient::integerValue(lenient::valueForKey(*entry, "feed_id"));
        if (feedID > 0 && !known.count(feedID)) {
            return true;
        }
    }
    return false;
}

std::vector<VLFeedEntryDictionary>
VLClient::filterEntries(const std::vector<VLFeedEntryDictionary>& entries,
                        OptionalDate byCutoffDate)
{
    if (!byCutoffDate || entries.empty()) {
        return entries;
    }
    std::vector<VLFeedEntryDictionary> kept;
    kept.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!entry || !entry->is_object()) {
            continue;
        }
        OptionalDate date = lenient::dateValueFromEntry(*entry);
        if (!date || *date >= *byCutoffDate) {
            kept.push_back(entry);
        }
    }
    return kept;
}

void VLClient::setEntriesPageLimits(int64_t maxSyncPages, int64_t maxFeedEntriesPages)
{
    m_maxSyncPages = std::max<int64_t>(1, maxSyncPages);
    m_maxFeedEntriesPages = std::max<int64_t>(1, maxFeedEntriesPages);
}

client::QueryItems VLClient::defaultEntryQueryItemsForPageNumber(int64_t pageNumber)
{
    return {
        {"page", std::to_string(pageNumber)},
        {"per_page", std::to_string(kEntriesPageSize)},
        {"mode", "extended"},
        {"include_enclosure", "true"},
    };
}

} // namespace vl
