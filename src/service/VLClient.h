#pragma once

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/CacheFileWriter.h"
#include "service/ClientErrors.h"
#include "service/EntriesPaging.h"
#include "service/FeedIcons.h"
#include "service/FileIdentity.h"
#include "service/GatheredEntries.h"
#include "service/HighlightStore.h"
#include "service/MicropubRequests.h"
#include "service/RequestOwner.h"
#include "service/UnreadStateStore.h"
#include "service/VLHighlight.h"
#include "service/VLSubscription.h"

#include <sigc++/signal.h>

#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vl {

// VLFeedEntryDictionary, one entry as the service sent it, lives in service/GatheredEntries.h.
// One JSON Feed item of the bookmarks, mentions and conversation answers.
using VLPostItemDictionary = nlohmann::json;
// One posting destination: "uid", "name" and "ostrel-default".
using VLMicropubDestinationDictionary = nlohmann::json;
// The conversation answer: a JSON object in JSON Feed form.
using VLConversationPayload = nlohmann::json;
// A conversation of 100,000 replies is shared by the windows that show it, never copied.
using VLSharedConversationPayload = std::shared_ptr<const VLConversationPayload>;

// The client's error codes and default messages live in service/ClientErrors.h.

namespace platform {
class SetAsideFiles;
class UserSettings;
} // namespace platform

namespace service {
class SubscriptionsFileMemo;
class TokenStore;
} // namespace service

struct Services;

// The one service client. Every operation returns at once and answers through its completion,
// later, on the main queue (never inside the call, not at all when the completion is empty).
// Every request belongs to the owner its operation is given, and so do the requests the client
// sends on its behalf: once the owner is cancelled or gone, none of its completions runs.
// Make it with std::make_shared: a running request keeps its client alive until answered.
// All of its state lives on the main thread; its worker only parses answers and serialises
// snapshots, and never touches the client.
class VLClient : public std::enable_shared_from_this<VLClient>
{
public:
    // Whom a request belongs to, handed on to the requests and worker results its answer
    // leads to; never empty (the client's own requests belong to m_ownRequests).
    using OwnerState = std::shared_ptr<service::RequestOwner::State>;

    // Completions, each run on the main queue.
    using TokenCompletion =
        std::function<void(std::optional<std::string> token, OptionalError error)>;
    using VerifyCompletion = std::function<void(bool verified, OptionalError error)>;
    // Each call of a sync shares the run's gathered entries and the unread set of the time.
    using FeedEntriesCompletion = std::function<void(
        std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
        std::optional<GatheredEntries> entries, std::shared_ptr<const VLEntryIDSet> unreadEntryIDs,
        bool isFinished, OptionalError error)>;
    using AllEntriesCompletion = std::function<void(
        std::optional<std::vector<VLFeedEntryDictionary>> entries,
        std::optional<VLEntryIDSet> unreadEntryIDs, bool isFinished, OptionalError error)>;
    using PagedEntriesCompletion = std::function<void(
        std::optional<std::vector<VLFeedEntryDictionary>> entries, OptionalError error)>;
    using PagedEntriesUpdate = std::function<void(std::vector<VLFeedEntryDictionary> entries)>;
    using FeedSubscriptionsCompletion = std::function<void(
        std::optional<std::vector<VLSubscriptionPtr>> subscriptions, OptionalError error)>;
    using CreateFeedSubscriptionCompletion =
        std::function<void(long statusCode, VLSubscriptionPtr subscription,
                           std::optional<nlohmann::json> choices, OptionalError error)>;
    using IconsByHostCompletion =
        std::function<void(std::optional<VLFeedIconsByHostMap> iconsByHost, OptionalError error)>;
    using PostItemsCompletion = std::function<void(
        std::optional<std::vector<VLPostItemDictionary>> items, OptionalError error)>;
    using MicropubDestinationsCompletion =
        std::function<void(std::optional<std::vector<VLMicropubDestinationDictionary>> destinations,
                           OptionalError error)>;
    using ConversationCompletion =
        std::function<void(std::optional<VLConversationPayload> payload, OptionalError error)>;
    using RecapCompletion =
        std::function<void(long statusCode, std::optional<std::string> html, OptionalError error)>;
    using LookbackDayOfWeekCompletion =
        std::function<void(std::optional<std::string> dayOfWeek, OptionalError error)>;
    using HighlightsCompletion = std::function<void(
        std::optional<std::vector<VLHighlight>> highlights, OptionalError error)>;
    using HighlightIDCompletion =
        std::function<void(std::optional<std::string> highlightID, OptionalError error)>;
    using SimpleCompletion = std::function<void(OptionalError error)>;

    // Runs on the main thread with the transport's answer or its own failure; the answer is the
    // handler's own, so it may move a large body on to the worker instead of copying it.
    using DataTaskHandler = std::function<void(Result<platform::HttpResponse>& answer)>;

    // The program's transport, settings and token store, the configured service URL and a
    // background worker. A "Highlights.json" that cannot be read is reported to the services'
    // list of files set aside.
    explicit VLClient(const Services& services);
    // For tests: the given transport, base URL, the worker for parsing and file writes (with a
    // main queue as worker, files are written inside the call that changes them) and the main
    // queue where completions run.
    // Verification keeps the account's name and avatar in the settings and a token the service
    // hands back in the token store; without them it keeps neither. Without a memo of the
    // subscriptions file the client keeps one of its own. Sign-out stops the writes of the
    // cache files' writers; without them, only the client's own.
    VLClient(std::shared_ptr<platform::HttpTransport> transport, std::string baseURL,
             std::shared_ptr<platform::TaskQueue> workerQueue,
             std::shared_ptr<platform::MainQueue> mainQueue,
             std::shared_ptr<platform::UserSettings> settings = nullptr,
             std::shared_ptr<service::TokenStore> tokenStore = nullptr,
             const std::shared_ptr<platform::SetAsideFiles>& setAsideFiles = nullptr,
             std::shared_ptr<service::SubscriptionsFileMemo> subscriptionsFile = nullptr,
             std::shared_ptr<service::CacheFiles> cacheFiles = nullptr);
    virtual ~VLClient();

    VLClient(const VLClient&) = delete;
    VLClient& operator=(const VLClient&) = delete;

    // Sign-out: starts a new account generation, cancels every running request at the
    // transport (a caller whose owner still lives is answered later with the cancelled error),
    // drops the queued cache writes and waits for one in progress, deletes the per-account files,
    // then empties the per-account stores.
    void resetAccountState();

    // Waits for the cache files queued so far (tests, and before another client reads them).
    void flushCacheFiles();
    // Raised by every reset; answers to requests started in an earlier one store nothing.
    uint64_t accountGeneration() const;
    bool isCurrentAccountGeneration(uint64_t generation) const;

    // Counted request: sends now, runs the handler on the main thread, then counts the end.
    std::shared_ptr<platform::HttpTask>
    trackedDataTaskWithRequest(service::RequestOwner& owner, platform::HttpRequest request,
                               DataTaskHandler completionHandler);
    // The same without counting (conversation lookup, background highlights and destinations).
    std::shared_ptr<platform::HttpTask> dataTaskWithRequest(service::RequestOwner& owner,
                                                            platform::HttpRequest request,
                                                            DataTaskHandler completionHandler);

    // Emitted later on the main loop, never inside the call that counted: when the count of
    // running activities leaves 0, and each time it returns to 0.
    sigc::signal<void()>& signalNetworkingDidStart() { return m_networkingDidStart; }
    sigc::signal<void()>& signalNetworkingDidStop() { return m_networkingDidStop; }
    // A subscription list of the current account as it arrives, whoever asked for it (a new
    // feed's refetch among them), before the asker's completion; the listener gets copies of
    // its own. Main thread.
    sigc::signal<void(const std::vector<VLSubscriptionPtr>&)>& signalFeedSubscriptionsFetched()
    {
        return m_feedSubscriptionsFetched;
    }

    // Count one activity in and out; the first in and each return to 0 emit a signal above.
    void beginNetworkingActivity();
    void endNetworkingActivity();
    // The same pair for other parts of the program (the Lookback polling).
    void beginManualNetworkingActivity();
    void endManualNetworkingActivity();
    int64_t activeRequestCount() const;

    // The program writes no log; these hooks stay empty, and no token ever reaches them.
    void logAPIRequest(const platform::HttpRequest& request) const;
    void logRefreshEntriesStopReason(const std::string& reason, int64_t pageNumber,
                                     int64_t pageEntryCount, int64_t addedCount, int64_t newCount,
                                     int64_t totalCount, OptionalDate oldestEntryDate,
                                     Date cutoffDate) const;

    // Percent-encodes all but letters, digits and !$'()*,-./:;@_~ (so "+" becomes "%2B").
    static std::string urlEncodedString(const std::string& text);
    // The message for a failed answer: "error_description", "error", the body text, or the default.
    static std::string responseDescriptionForData(const std::string& data,
                                                  const std::string& defaultMessage);

    // The service's address; requests are made from it (endpointURL, accountRequest).
    const std::string& baseURL() const { return m_baseURL; }
    // Base URL + path + query (names and values encoded by urlEncodedString); none when unusable.
    std::optional<std::string> endpointURL(const std::string& path,
                                           const client::QueryItems& queryItems = {}) const;

    // The one way a result reaches its caller: calls the completion later on the main queue,
    // once, with the values (converted to its parameters); nothing when it is empty. `Lane` is
    // the queue's member that queues it: dispatch, or dispatchYieldingToFrames.
    template <auto Lane = &platform::MainQueue::dispatch, typename... Params>
    static void deliver(platform::MainQueue& mainQueue,
                        const std::function<void(Params...)>& completion,
                        std::decay_t<Params>... values)
    {
        if (!completion) {
            return;
        }
        (mainQueue.*Lane)([completion, ... values = std::move(values)]() mutable {
            completion(std::move(values)...);
        });
    }

    // Sign-in
    // The application's web site, sent as the sign-in client identifier.
    std::string clientID() const;
    // "vesket://signin".
    std::string redirectURI() const;
    // The service's authorization page for this state; none when no URL can be formed.
    std::optional<std::string> authorizationURLWithState(const std::string& state) const;
    // Exchanges the code for a bearer token. A token no request header could carry (longer
    // than kLongestAccessToken, or holding control characters) is refused.
    static constexpr size_t kLongestAccessToken = 8 * 1024;
    static bool isSendableAccessToken(std::string_view token);
    void exchangeAuthorizationCode(service::RequestOwner& owner, const std::string& code,
                                   TokenCompletion completion);
    // Verifies the token; on success "Username", "UserAvatarURL" and a returned token that can
    // be sent are stored on the main thread before the completion runs.
    void verifyToken(service::RequestOwner& owner, const std::string& token,
                     VerifyCompletion completion);

    // Subscriptions
public:
    // GET "/feeds/v2/subscriptions.json"; a list answer also becomes "Subscriptions.json".
    void fetchFeedSubscriptionsWithToken(service::RequestOwner& owner, const std::string& token,
                                         FeedSubscriptionsCompletion completion);
    // The same with a complete "Authorization" value, as the entries sync holds one.
    // POST {"feed_url"}: 2xx and 302 answer the subscription; 300 answers the feeds found there
    // as choices, each {"title", "feed_url", "is_json_feed"}. Status 0 for failures before any
    // answer. A new subscription removes "Subscriptions.json".
    void createFeedSubscriptionWithURLString(service::RequestOwner& owner,
                                             const std::string& urlString, const std::string& token,
                                             CreateFeedSubscriptionCompletion completion);
    // DELETE one subscription; success removes "Subscriptions.json".
    void deleteFeedSubscription(service::RequestOwner& owner, const VLSubscriptionPtr& subscription,
                                const std::string& token, SimpleCompletion completion);
    // PATCH {"title"} with the trimmed title; success removes "Subscriptions.json".
    void updateFeedSubscription(service::RequestOwner& owner, const VLSubscriptionPtr& subscription,
                                const std::string& title, const std::string& token,
                                SimpleCompletion completion);
    // The cached list when the file is at most 14 days old (an empty list counts); deletes an
    // expired file or one that is no JSON array. Synchronous, main thread.
    std::optional<std::vector<VLSubscriptionPtr>>
    loadCachedFeedSubscriptionsDeletingIfExpired() const;

    // Records from the service's subscription JSON; non-objects are skipped.
    static std::vector<VLSubscriptionPtr> subscriptionsFromPayload(const nlohmann::json& payload);
    // None for a non-object.
    static VLSubscriptionPtr subscriptionFromDictionary(const nlohmann::json& dictionary);
    static std::string avatarURLFromSubscriptionDictionary(const nlohmann::json& dictionary);
    // A JSON array of {"title", "feed_url", "is_json_feed"}; offers without a feed URL are dropped.
    static nlohmann::json subscriptionChoicesFromPayload(const nlohmann::json& payload);
    static bool isJSONFeedDictionary(const nlohmann::json& dictionary);
    // Writes the raw list answer atomically; an empty body writes nothing. Answers whether the
    // file was written.
    static bool cacheFeedSubscriptionsData(const std::string& data);
    static void removeCachedFeedSubscriptions();

private:
    // removeCachedFeedSubscriptions, also dropping a write of the list still waiting.
    void forgetCachedFeedSubscriptions();
    // The answer's handler of a change to one subscription: once the service took it, the
    // cached list is old.
    DataTaskHandler forgettingTheListOnceTaken(const char* failedMessage,
                                               SimpleCompletion completion);
    // Writes the answer's list through the cache writer, then remembers it with its file.
    void
    cacheFeedSubscriptions(std::shared_ptr<std::string> body,
                           std::shared_ptr<const std::vector<VLSubscriptionPtr>> subscriptions);
    // The list with a complete "Authorization" value, as the entries sync holds one.
    void fetchFeedSubscriptionsWithAuthorizationValue(const OwnerState& owner,
                                                      const std::string& authorizationValue,
                                                      FeedSubscriptionsCompletion completion);

    // Entries sync
public:
    static constexpr int kEntriesPageSize = 75;
    // Paging always ends: a run stops normally after this many pages.
    static constexpr int64_t kMaxSyncPages = 400;
    static constexpr int64_t kMaxFeedEntriesPages = 400;
    // The most items a list answer keeps, the first ones as the service sent them: a
    // conversation's posts, the bookmarks and mentions, a new feed's choices. No window shows
    // more than these usefully, and each is a row or a web page section to build.
    static constexpr size_t kConversationItemLimit = 500;
    static constexpr size_t kPostItemLimit = 1000;
    static constexpr size_t kFeedChoiceLimit = 100;

    // The unread identifiers, the subscriptions and the entries of the last seven days, page by
    // page. Main queue, several calls: after page 1 and after each page that added entries
    // (each with everything gathered so far), then one call with isFinished true. An error
    // always comes finished, with the subscriptions but without entries or unread identifiers.
    void fetchFeedEntriesWithToken(service::RequestOwner& owner, const std::string& token,
                                   std::optional<VLEntryIDSet> existingEntryIDs,
                                   FeedEntriesCompletion completion);
    // Every entry of one feed, no date limit; calls as for the sync, isFinished true on the last.
    void fetchAllEntriesForFeedID(service::RequestOwner& owner, int64_t feedID,
                                  const std::string& token, const AllEntriesCompletion& completion);

    // Whether some entry has a "feed_id" above 0 that none of the subscriptions has (null
    // entries count as none).
    static bool
    entries(const std::vector<VLFeedEntryDictionary>& entryList,
            const std::vector<VLSubscriptionPtr>& containFeedIDMissingFromSubscriptions);
    // Keeps, in order, the objects without a date or not dated before the cutoff; the handles
    // are shared, not copied.
    static std::vector<VLFeedEntryDictionary>
    filterEntries(const std::vector<VLFeedEntryDictionary>& entries, OptionalDate byCutoffDate);
    // "page", "per_page" 75, "mode" "extended", "include_enclosure" "true".
    static client::QueryItems defaultEntryQueryItemsForPageNumber(int64_t pageNumber);
    // The page caps of later runs (tests lower them; at least 1 each).
    void setEntriesPageLimits(int64_t maxSyncPages, int64_t maxFeedEntriesPages);

private:
    int64_t m_maxSyncPages = kMaxSyncPages;
    int64_t m_maxFeedEntriesPages = kMaxFeedEntriesPages;
    struct EntriesPaging;
    struct EntriesSyncRun;
    // Requests the unread identifiers, merges what arrives, then runs the continuation on the
    // main thread, whatever the answer.
    void fetchUnreadEntryIDsForRequestID(const OwnerState& owner, int64_t requestID,
                                         uint64_t generation, const std::string& authorizationValue,
                                         std::function<void()> then);
    void fetchPagedFeedEntriesWithAuthorizationValue(
        const OwnerState& owner, const std::string& authorizationValue,
        std::vector<VLSubscriptionPtr> initialSubscriptions, VLEntryIDSet existingEntryIDs,
        FeedEntriesCompletion completion);
    void fetchPagedFeedEntriesWithAuthorizationValue(const std::shared_ptr<EntriesPaging>& paging,
                                                     int64_t pageNumber);
    void handleEntriesPage(const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber,
                           Result<platform::HttpResponse>& answer);
    void applyEntriesPage(const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber,
                          service::ParsedEntriesPage page);
    void fetchPagedEntriesForFeedID(const std::shared_ptr<EntriesPaging>& paging,
                                    int64_t pageNumber);
    void handleFeedEntriesPage(const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber,
                               Result<platform::HttpResponse>& answer);
    void applyFeedEntriesPage(const std::shared_ptr<EntriesPaging>& paging, int64_t pageNumber,
                              service::ParsedEntriesPage page);

    // Unread and bookmark state
public:
    // DELETE "/feeds/v2/unread_entries.json"; once the service accepts, the entry stays read
    // here until a fetched list agrees.
    void markAsRead(service::RequestOwner& owner, int64_t entryID, const std::string& token,
                    SimpleCompletion completion);
    // The identifiers above 0 of the list (numbers or numeric texts), in order.
    void markEntriesAsRead(service::RequestOwner& owner, const nlohmann::json& entryIDs,
                           const std::string& token, SimpleCompletion completion);
    // POST "/feeds/v2/unread_entries.json".
    void markAsUnread(service::RequestOwner& owner, int64_t entryID, const std::string& token,
                      SimpleCompletion completion);
    // POST and DELETE "/feeds/v2/starred_entries.json"; the client keeps no bookmark state.
    void bookmarkEntry(service::RequestOwner& owner, int64_t entryID, const std::string& token,
                       SimpleCompletion completion);
    void unbookmarkEntry(service::RequestOwner& owner, int64_t entryID, const std::string& token,
                         SimpleCompletion completion);
    void updateUnreadStateForEntryIDs(service::RequestOwner& owner, const nlohmann::json& entryIDs,
                                      const std::string& token, bool should_mark_unread,
                                      SimpleCompletion completion);
    void updateBookmarkedStateForEntryID(service::RequestOwner& owner, int64_t entryID,
                                         const std::string& token, bool should_unbookmark,
                                         SimpleCompletion completion);

    // The number of the next unread-identifier request of this run (1 for the first).
    int64_t nextUnreadFetchRequestID();
    // The identifiers above 0 of a JSON array.
    static VLEntryIDSet unreadEntryIDsFromPayload(const nlohmann::json& payload);
    // Applies a fetched set unless a newer one was applied already, re-applies the accepted
    // changes the service has not confirmed yet and answers the result. Without a set (or with
    // an older one) it only answers the cached set with those changes.
    VLEntryIDSet
    unreadEntryIDsByMergingRemoteUnreadEntryIDs(std::optional<VLEntryIDSet> remoteUnreadEntryIDs,
                                                int64_t requestID, bool updateCache);
    // A read or unread change the service accepted: applied to the set and kept as an override.
    void recordUnreadStateMutationForEntryIDs(const std::vector<int64_t>& entryIDs,
                                              bool shouldMarkUnread);
    // Snapshots.
    VLEntryIDSet cachedUnreadEntryIDs() const;
    std::map<int64_t, bool> unreadStateOverridesByEntryID() const;
    // Defined there; the constructor calls it once.
    VLEntryIDSet loadCachedUnreadEntryIDs() const;
    // Writes the set as a sorted compact JSON array ("[]" when empty).
    static void cacheUnreadEntryIDs(const VLEntryIDSet& entryIDs);

private:
    // With an account generation, a set or change from an earlier account is not stored.
    VLEntryIDSet mergeUnreadEntryIDs(std::optional<VLEntryIDSet> remoteUnreadEntryIDs,
                                     int64_t requestID, bool updateCache,
                                     std::optional<uint64_t> accountGeneration);
    void recordUnreadStateMutation(const std::vector<int64_t>& entryIDs, bool shouldMarkUnread,
                                   std::optional<uint64_t> accountGeneration);

    // Site icons, bookmarks and mentions
public:
    // A copy of the site-icon map; empty when none is stored. No request.
    VLFeedIconsByHostMap cachedFeedIconsByHost() const;
    // Adds the normalised entries (host to icon URL) to the map; an entry for a host already
    // there replaces it. The map stays "not loaded", so the next fetch still asks the service.
    void primeFeedIconsCacheWithMap(const VLFeedIconsByHostMap& map);
    // The same for a JSON object of host to URL text (anything else counts as empty).
    void primeFeedIconsCacheWithMap(const nlohmann::json& map);
    // Empties the map and marks it not loaded; a running request still stores its answer.
    void invalidateFeedIconsCache();
    // GET "/feeds/v2/icons.json" once per run: while a request runs, every caller waits for its
    // answer, and all are answered in the order they asked; once loaded, answers a copy at once.
    void fetchFeedIconsWithToken(service::RequestOwner& owner, const std::string& token,
                                 IconsByHostCompletion completion);
    // GET "/posts/bookmarks": the answer's "items", as the service sent them.
    void fetchRecentBookmarksWithToken(service::RequestOwner& owner, const std::string& token,
                                       PostItemsCompletion completion);
    // GET "/posts/mentions" with "Accept: application/feed+json": the answer's "items".
    void fetchRecentMentionsWithToken(service::RequestOwner& owner, const std::string& token,
                                      PostItemsCompletion completion);
    // The same two lists with their items made into the caller's own by `make`, a pure function
    // of values run on the worker, so a long list reaches the main thread ready to show.
    template <typename Items>
    using PostItemsMaker = std::function<Items(std::vector<VLPostItemDictionary> items)>;
    template <typename Items>
    using MadePostItemsCompletion =
        std::function<void(std::optional<Items> items, OptionalError error)>;
    template <typename Items>
    void fetchRecentBookmarksWithToken(service::RequestOwner& owner, const std::string& token,
                                       PostItemsMaker<Items> make,
                                       MadePostItemsCompletion<Items> completion)
    {
        fetchPostItems(owner, false, token, anyMaker(std::move(make)),
                       anyCompletion(std::move(completion)));
    }
    template <typename Items>
    void fetchRecentMentionsWithToken(service::RequestOwner& owner, const std::string& token,
                                      PostItemsMaker<Items> make,
                                      MadePostItemsCompletion<Items> completion)
    {
        fetchPostItems(owner, true, token, anyMaker(std::move(make)),
                       anyCompletion(std::move(completion)));
    }
    // The cached subscription list (see loadCachedFeedSubscriptionsDeletingIfExpired).
    std::optional<std::vector<VLSubscriptionPtr>> cachedFeedSubscriptions() const;
    // A number that stays the same while cachedFeedSubscriptions() would answer the same list
    // without reading the file: a caller keeps what it worked out from the list while it does.
    // None when the next call reads the file (or finds none).
    std::optional<uint64_t> cachedFeedSubscriptionsStamp() const;
    // The same list as cachedFeedSubscriptions(), shared without copies: to be read, never
    // changed. None where that answers none.
    std::shared_ptr<const std::vector<VLSubscriptionPtr>> cachedFeedSubscriptionsShared() const;

private:
    // Answers the flight's callers with the same values, in the order they asked.
    void
    finishFeedIconsFlight(const std::shared_ptr<service::icons::FeedIconsCache::Flight>& flight,
                          const std::optional<VLFeedIconsByHostMap>& iconsByHost,
                          const OptionalError& error);
    // The list's items pass the worker as a value of the caller's type, out of sight here.
    using AnyPostItemsMaker = std::function<std::any(std::vector<VLPostItemDictionary> items)>;
    using AnyPostItemsCompletion =
        std::function<void(std::optional<std::any> items, OptionalError error)>;
    void fetchPostItems(service::RequestOwner& owner, bool mentions, const std::string& token,
                        AnyPostItemsMaker make, const AnyPostItemsCompletion& completion);
    template <typename Items> static AnyPostItemsMaker anyMaker(PostItemsMaker<Items> make)
    {
        return [make = std::move(make)](std::vector<VLPostItemDictionary> items) -> std::any {
            return make(std::move(items));
        };
    }
    template <typename Items>
    static AnyPostItemsCompletion anyCompletion(MadePostItemsCompletion<Items> completion)
    {
        if (!completion) {
            return {};
        }
        return [completion = std::move(completion)](std::optional<std::any> items,
                                                    OptionalError error) {
            completion(items ? std::optional<Items>(std::any_cast<Items>(std::move(*items)))
                             : std::nullopt,
                       std::move(error));
        };
    }

    // Highlight store
public:
    // Main thread; a change queues the file's write to the serial writer.
    // Copies of the stored highlights of one entry, newest first; empty below 1.
    std::vector<VLHighlight> cachedHighlightsForEntryID(int64_t entryID) const;
    // Copies of all stored highlights, newest first.
    std::vector<VLHighlight> cachedAllHighlights() const;
    // Stores a highlight made here and writes the file. Answers a copy of the stored record:
    // when the selection was already stored, that record, whose service identifier (when it has
    // one) means the service needs no create request. None for an entry below 1 or blank text.
    std::optional<VLHighlight>
    saveLocalHighlightForEntryID(int64_t entryID, const std::string& postTitle,
                                 const std::string& postURL, const std::string& selectionText,
                                 int64_t selectionStart, int64_t selectionEnd);
    // Gives the stored local highlight the service's identifier and writes the file.
    void assignRemoteHighlightID(const std::string& remoteHighlightID,
                                 const std::string& toLocalHighlightID, int64_t entryID);
    // Merges the service's list into the store and writes the file; an empty list does nothing.
    // A highlight the user deleted before the service acknowledged it stays out, and its
    // delete is sent by the next fetchAllHighlightsWithToken's completion.
    void mergeRemoteHighlightsIntoCache(const std::vector<VLHighlight>& highlights);
    // Removes every stored highlight that is the same as the argument and writes the file.
    void removeHighlightFromCache(const VLHighlight& highlight);
    // Highlights made here that the service has not acknowledged yet and whose create is not
    // under way, newest first, so a later highlight sync can send them again.
    std::vector<VLHighlight> pendingHighlights() const;
    // Defined there; the constructor calls it once.
    std::vector<VLHighlight> loadCachedHighlights() const;
    // The service's JSON Feed highlights answer, normalised; touches nothing.
    static std::vector<VLHighlight> highlightsFromFeedPayload(const nlohmann::json& payload,
                                                              int64_t defaultEntryID);

    // Highlight requests
public:
    // "GET /feeds/<entry>/highlights"; items without an entry of their own belong to this one.
    void fetchHighlightsForEntryID(service::RequestOwner& owner, int64_t entryID,
                                   const std::string& token,
                                   const HighlightsCompletion& completion);
    // "GET /feeds/highlights", not counted; items without an entry are dropped. Once the
    // completion has run, the deletes that waited for the service's copy of a highlight (its
    // create's answer was lost) go out, with the same token, for the same owner.
    void fetchAllHighlightsWithToken(service::RequestOwner& owner, const std::string& token,
                                     const HighlightsCompletion& completion);
    // "POST /feeds/<entry>/highlights"; answers the service's identifier (possibly empty).
    // Changes nothing locally: the caller assigns the identifier.
    void createHighlightForEntryID(service::RequestOwner& owner, int64_t entryID,
                                   const std::string& selectionText, int64_t selectionStart,
                                   int64_t selectionEnd, const std::string& token,
                                   const HighlightIDCompletion& completion);
    // "DELETE /feeds/<entry>/highlights/<id>", then removes it from the store before the
    // completion runs. A highlight the service never acknowledged is removed from the store,
    // with no request and no token needed, and its delete remembered: should its create have
    // reached the service, the next sync that lists it sends the delete.
    // A highlight whose create is still running is deleted once the service has answered it,
    // with the service's identifier. One the service listed without a usable identifier cannot
    // be deleted here: code 1031, and it stays.
    void deleteHighlight(service::RequestOwner& owner, const VLHighlight& highlight,
                         const std::string& token, const SimpleCompletion& completion);

private:
    struct RunningHighlightCreate
    {
        std::string signature;
        // Called with the service's identifier (possibly empty), or none when the create failed.
        std::vector<std::function<void(std::optional<std::string>)>> waiters;
    };
    std::shared_ptr<RunningHighlightCreate>
    runningCreateForHighlight(const VLHighlight& highlight) const;
    // deleteHighlight for the owner, also from a create's answer.
    void deleteOwnedHighlight(const OwnerState& owner, const VLHighlight& highlight,
                              const std::string& token, const SimpleCompletion& completion);
    void parseHighlightsInWorker(const OwnerState& owner, std::string body, int64_t defaultEntryID,
                                 const client::ErrorCode& invalidCode,
                                 const HighlightsCompletion& completion);
    service::HighlightStore highlightStore();
    void rememberHighlightDelete(const VLHighlight& highlight);
    // Sends the remembered deletes whose highlight the service has listed.
    void sendRememberedHighlightDeletes(const OwnerState& owner, const std::string& token);
    std::vector<std::shared_ptr<RunningHighlightCreate>> m_runningHighlightCreates;
    // Highlights deleted here before the service acknowledged them; each carries the
    // service's identifier once a sync listed it. Kept for this run of the account.
    std::vector<VLHighlight> m_rememberedHighlightDeletes;
    static constexpr size_t kRememberedHighlightDeletesLimit = 200;

    // Posting destinations
public:
    // GET "/micropub?q=config", counted. Success replaces "Destinations.json" with the list.
    void fetchMicropubDestinationsWithToken(service::RequestOwner& owner, const std::string& token,
                                            const MicropubDestinationsCompletion& completion);
    // The same, not counted in the networking notifications.
    void fetchMicropubDestinationsInBackgroundWithToken(
        service::RequestOwner& owner, const std::string& token,
        const MicropubDestinationsCompletion& completion);
    // "Destinations.json" normalised; none when it is missing, empty or no JSON array (an
    // array without usable destinations gives the empty list). Synchronous; the file is read
    // again only once it has changed.
    std::optional<std::vector<VLMicropubDestinationDictionary>> cachedMicropubDestinations() const;
    // Whether "Destinations.json" holds at least one byte.
    bool hasCachedMicropubDestinations() const;

    // Each dictionary element with a non-blank "uid" (text or number) becomes {"uid", "name",
    // "ostrel-default"}, trimmed, in order; duplicates stay.
    static std::vector<VLMicropubDestinationDictionary>
    normalizedMicropubDestinationsFromDestinations(const nlohmann::json& destinations);
    // Writes the list, normalised, atomically over "Destinations.json".
    static void
    cacheMicropubDestinations(const std::vector<VLMicropubDestinationDictionary>& destinations);

private:
    void fetchMicropubDestinationsWithToken(const OwnerState& owner, const std::string& token,
                                            bool tracksNetworking,
                                            const MicropubDestinationsCompletion& completion);

    // The composer's Micropub requests: not counted in the networking notifications, each with
    // the composer's own token; their own failures are in the composer's error domain.
public:
    using MicropubSourceCompletion =
        std::function<void(std::string markdown, std::string title, OptionalError error)>;
    using MicropubPreviewCompletion =
        std::function<void(std::optional<std::string> html, OptionalError error)>;
    // POST "/micropub" with the form body of a create (a post or a draft).
    void createMicropubPost(service::RequestOwner& owner,
                            const service::micropub::PostContent& content, const std::string& token,
                            SimpleCompletion completion);
    // POST "/micropub" with the JSON "update" of the post at the URL.
    void updateMicropubPost(service::RequestOwner& owner, const std::string& postURL,
                            const service::micropub::PostContent& content, const std::string& token,
                            SimpleCompletion completion);
    // GET "/micropub?q=source&url=..." read into the post's markdown and title.
    void fetchMicropubSourceForURL(service::RequestOwner& owner, const std::string& postURL,
                                   const std::string& destinationUID, const std::string& token,
                                   MicropubSourceCompletion completion);
    // POST "/pages/preview" with "content": the rendered page, empty when it is no UTF-8.
    void fetchMicropubPreviewForContent(service::RequestOwner& owner, const std::string& markdown,
                                        const std::string& token,
                                        MicropubPreviewCompletion completion);

private:
    // The "/micropub" request of a create or update, with the composer's failures.
    Result<platform::HttpRequest> micropubPostRequest(const std::string& token,
                                                      const client::ErrorCode& invalidCode) const;

public:
    // Conversation, reply and Lookback
public:
    // GET "/conversation.js?url=<trimmed URL>&format=jsonfeed": no token, no "Authorization",
    // not counted. Answers any JSON object as it came.
    void fetchConversationForURLString(service::RequestOwner& owner, const std::string& urlString,
                                       const ConversationCompletion& completion);
    // POST "/posts/reply" with "id" (trimmed, "0" when empty) and "content" (as given).
    void createReplyForPostID(service::RequestOwner& owner, const std::string& postID,
                              const std::string& content, const std::string& token,
                              const SimpleCompletion& completion);
    // POST "/feeds/recap" with the identifiers above 0 (numbers or numeric texts) as a JSON
    // array. 202: (202, none, none) while the page is prepared; 200: (200, the page, none);
    // any other status: (status, none, error); failures before an answer: status 0.
    void fetchLookbackForEntryIDs(service::RequestOwner& owner, const nlohmann::json& entryIDs,
                                  const std::string& token, const RecapCompletion& completion);
    // GET "/feeds/recap/email": its "dayofweek" text, the empty text when there is none.
    void fetchLookbackEmailDayOfWeekWithToken(service::RequestOwner& owner,
                                              const std::string& token,
                                              const LookbackDayOfWeekCompletion& completion);
    // POST "/feeds/recap/email" with "dayofweek" = the trimmed day (empty stops the e-mail).
    void updateLookbackEmailDayOfWeek(service::RequestOwner& owner, const std::string& dayOfWeek,
                                      const std::string& token, const SimpleCompletion& completion);

protected:
    // The one builder of a request for the account: the address of the path and query, "Accept"
    // and "Authorization: Bearer <token>". Fails with `missingToken` when the token is empty (it
    // is not trimmed), then with `badEndpoint` when no address can be made.
    Result<platform::HttpRequest>
    accountRequest(const std::string& method, const std::string& path, const std::string& token,
                   Error missingToken, Error badEndpoint, const client::QueryItems& queryItems = {},
                   const std::string& accept = "application/json") const;

    // Sends the request for the owner and runs the handler on the main thread with its
    // answer, unless the owner has been cancelled meanwhile.
    std::shared_ptr<platform::HttpTask> sendRequest(const OwnerState& owner,
                                                    platform::HttpRequest request, bool counted,
                                                    DataTaskHandler completionHandler);
    std::shared_ptr<platform::HttpTask> sendCounted(const OwnerState& owner,
                                                    platform::HttpRequest request,
                                                    DataTaskHandler completionHandler)
    {
        return sendRequest(owner, std::move(request), true, std::move(completionHandler));
    }
    std::shared_ptr<platform::HttpTask> sendUncounted(const OwnerState& owner,
                                                      platform::HttpRequest request,
                                                      DataTaskHandler completionHandler)
    {
        return sendRequest(owner, std::move(request), false, std::move(completionHandler));
    }

    // Runs the pure work on the worker, then the result on the main thread unless the owner
    // has been cancelled or the client has gone by then. The work must capture values only.
    template <typename Work, typename Apply>
    void inWorker(const OwnerState& owner, Work work, Apply apply)
    {
        auto result = std::make_shared<std::optional<std::invoke_result_t<Work>>>();
        std::weak_ptr<VLClient> weakSelf = weak_from_this();
        m_workerQueue->dispatch([work = std::move(work), apply = std::move(apply), result, owner,
                                 weakSelf, mainQueue = m_mainQueue]() mutable {
            result->emplace(work());
            mainQueue->dispatch([apply = std::move(apply), result, owner, weakSelf]() mutable {
                if (!weakSelf.lock() || owner->cancelled) {
                    return;
                }
                apply(std::move(**result));
            });
        });
    }

    // Runs the handler with the answer; when it throws, logs it and runs it once more with the
    // client's own failure, so its operation's completion is answered with an error.
    static void runAnswerHandler(const DataTaskHandler& handler,
                                 Result<platform::HttpResponse>& answer);

    // Keeps what a verification answered for the current account.
    void storeVerifiedAccount(const std::string& username, const std::string& avatarURL,
                              const std::string& returnedToken);
    // Emits the signal later on the main loop, unless the client has gone by then.
    void emitLater(sigc::signal<void()> VLClient::*signal);

    std::shared_ptr<platform::HttpTransport> m_transport;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    std::string m_baseURL;
    std::shared_ptr<platform::TaskQueue> m_workerQueue;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::shared_ptr<service::TokenStore> m_tokenStore;
    sigc::signal<void()> m_networkingDidStart;
    sigc::signal<void()> m_networkingDidStop;
    sigc::signal<void(const std::vector<VLSubscriptionPtr>&)> m_feedSubscriptionsFetched;
    std::shared_ptr<service::CacheFiles> m_cacheFiles;
    std::unique_ptr<service::CacheFileWriter> m_cacheWriter;
    // Every request still running, whoever owns it, so that sign-out can cancel them all.
    std::vector<std::shared_ptr<platform::HttpTask>> m_runningTasks;
    // The owner of the requests the client shares between callers (the site-icon list).
    service::RequestOwner m_ownRequests;

    // Main thread only, like everything the client holds.
    uint64_t m_accountGeneration = 0;
    int64_t m_activeRequestCount = 0;
    // The cached unread set, its overrides, the list request order and its file.
    service::UnreadStateStore m_unreadState;
    std::vector<VLHighlight> m_cachedHighlights;
    std::shared_ptr<service::SubscriptionsFileMemo> m_subscriptionsFile;
    // What "Destinations.json" held when last read: the window's commands ask for it at every
    // check, and it changes only when the destinations are fetched.
    struct DestinationsRead
    {
        service::FileIdentity file;
        std::optional<std::vector<VLMicropubDestinationDictionary>> destinations;
    };
    mutable std::optional<DestinationsRead> m_destinationsRead;
    // The site-icon map with the callers waiting for its request.
    service::icons::FeedIconsCache m_feedIcons;
};

using VLClientPtr = std::shared_ptr<VLClient>;

} // namespace vl
