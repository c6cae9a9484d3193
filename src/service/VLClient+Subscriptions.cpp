/*
 * Fetches, creates, renames and deletes feed subscriptions, and keeps the fetched list in a cache
 * file backed by an in-memory memo. A fetch is parsed on a worker, cached if the account is still
 * the same, announced to listeners and then given to the caller. Reading the cache checks the
 * file's age first, then the memo, then the file's contents. Changes to a subscription drop the
 * cached list once the service accepts them, so that the next sync does not rely on the old one.
 * The payload readers skip elements they cannot use instead of failing the whole list.
 */
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/SubscriptionsFileMemo.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

constexpr const char* kSubscriptionsPath = "/feeds/v2/subscriptions.json";
constexpr const char* kSubscriptionsCacheFilename = "Subscriptions.json";
// 1,209,600 seconds is 14 days of 86,400 seconds. Age is measured from the file's modification
// time, and a file exactly this old still counts as fresh.
constexpr auto kSubscriptionsCacheMaxAge = std::chrono::seconds(1'209'600);

// For example, 42 gives "/feeds/v2/subscriptions/42.json". The callers check that the ID is
// positive before they use it.
std::string oneSubscriptionPath(int64_t subscriptionID)
{
    return "/feeds/v2/subscriptions/" + std::to_string(subscriptionID) + ".json";
}

// A choice's feed address: its "feed_url", else its "url"; empty for no choice.
std::string feedURLOfChoice(const nlohmann::json& element)
{
    using service::lenient::stringValue;
    using service::lenient::valueForKey;
    std::string feedURL = stringValue(valueForKey(element, "feed_url"));
    if (feedURL.empty()) {
        feedURL = stringValue(valueForKey(element, "url"));
    }
    return feedURL;
}

// A choice without an address could not be subscribed to. The same test is used while the answer
// is being parsed and again when the choices are built, so both agree on what counts.
bool isFeedChoice(const nlohmann::json& element)
{
    return element.is_object() && !feedURLOfChoice(element).empty();
}

bool isSuccessStatus(long status)
{
    // Covers 200 to 299. A 302 is outside the range, and creating a subscription accepts it
    // separately.
    return status >= 200 && status < 300;
}

// Whether the text, lower-cased, mentions JSON.
bool mentionsJSON(const nlohmann::json& value)
{
    return platform::lowercase(lenient::stringValue(value)).find("json") != std::string::npos;
}

// Looks at the last path segment alone, so a dot in a folder name does not count. "/a/feed.json"
// passes, "/a.b/json" has no dot in its last segment, and "/.json" fails because its dot is at
// position 0. The comparison is case-sensitive, so the caller lower-cases the address first.
bool hasJSONPathExtension(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    return dot != std::string::npos && dot > 0 && last.substr(dot + 1) == "json";
}

// Empty when no path can be given; the readers and writers below then act as if there were no
// cache.
OptionalPath feedSubscriptionsCacheURL()
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                             kSubscriptionsCacheFilename, true);
}

} // namespace

void VLClient::fetchFeedSubscriptionsWithToken(service::RequestOwner& owner,
                                               const std::string& token,
                                               FeedSubscriptionsCompletion completion)
{
    // Checked on the bare token, before it is turned into a header value that may no longer be
    // empty.
    if (token.empty()) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingTokenForSubscriptions));
        return;
    }
    fetchFeedSubscriptionsWithAuthorizationValue(
        owner.state(), http::authorizationValueForToken(token), std::move(completion));
}

// Takes a finished header value, so the token check is left to whoever calls this. The caller
// still gets the list if the account has changed meanwhile; only the caching and the signal are
// skipped.
void VLClient::fetchFeedSubscriptionsWithAuthorizationValue(const OwnerState& owner,
                                                            const std::string& authorizationValue,
                                                            FeedSubscriptionsCompletion completion)
{
    auto url = endpointURL(kSubscriptionsPath);
    if (!url) {
        // The list has no endpoint code of its own; the subscriptions code says enough.
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kSubscriptionsEndpointInvalid));
        return;
    }
    platform::HttpRequest request = http::makeRequest("GET", *url);
    request.setHeader("Authorization", authorizationValue);
    // Fixed at sending time, so the answer can be matched to the account that asked for it.
    const uint64_t generation = accountGeneration();
    auto self = shared_from_this();
    // What the worker reads from an answer: the list twice, as the signal's listeners and the
    // caller may each change their own.
    struct Read
    {
        std::vector<VLSubscriptionPtr> forCaller;
        std::vector<VLSubscriptionPtr> forListeners;
        // A third set of subscriptions, kept for the memo, so that changes made by listeners or
        // the caller do not reach the cached list.
        service::SubscriptionsFileMemo::SharedList forCache;
    };
    sendCounted(
        owner, std::move(request),
        [mainQueue = m_mainQueue, self, owner, generation, completion](auto& answer) {
            if (auto error = http::errorFromAnswer(answer, client::kSubscriptionsFailedMessage)) {
                deliver(*mainQueue, completion, std::nullopt, std::move(error));
                return;
            }
            // An account's list can run to tens of thousands: it is read off the main thread.
            auto body = std::make_shared<std::string>(std::move(answer->body));
            // The body is shared between the parsing and the cache write, so the file receives the
            // service's own text and a large string is not copied to get there.
            self->inWorker(
                owner,
                [body]() -> std::optional<Read> {
                    auto json = lenient::fromBody(*body);
                    // An answer that is not an array is an error, and the existing cache file is
                    // left as it was.
                    if (!json || !json->is_array()) {
                        return std::nullopt;
                    }
                    // The payload is read twice because the lists hold pointers: copying the
                    // vector would leave both lists pointing at the same subscriptions.
                    Read read{subscriptionsFromPayload(*json), subscriptionsFromPayload(*json),
                              nullptr};
                    // Copied here on the worker, before the listeners are given their list and can
                    // change it.
                    read.forCache = service::SubscriptionsFileMemo::ownCopies(read.forListeners);
                    return read;
                },
                [mainQueue, self, generation, completion, body](std::optional<Read> read) {
                    if (!read) {
                        deliver(*mainQueue, completion, std::nullopt,
                                client::makeError(client::kSubscriptionsResponseInvalid));
                        return;
                    }
                    // A list asked for by a signed-out account must not become the next
                    // account's cache.
                    if (self->isCurrentAccountGeneration(generation)) {
                        self->cacheFeedSubscriptions(std::move(body), std::move(read->forCache));
                        // Listeners are told before the caller's answer is delivered, and after
                        // the cache write has been asked for.
                        if (!self->m_feedSubscriptionsFetched.empty()) {
                            self->m_feedSubscriptionsFetched.emit(read->forListeners);
                        }
                    }
                    deliver(*mainQueue, completion, std::move(read->forCaller), std::nullopt);
                });
        });
}

// The completion gets a status, a subscription, a list of choices and an error. The status is 0
// when no HTTP answer was received, and in that case nothing but the error is set. A 2xx or 302
// brings the subscription, a 300 brings the choices, and other statuses bring an error.
void VLClient::createFeedSubscriptionWithURLString(service::RequestOwner& owner,
                                                   const std::string& urlString,
                                                   const std::string& token,
                                                   CreateFeedSubscriptionCompletion completion)
{
    const std::string feedURL = lenient::trimmed(urlString);
    // Refers to the completion without copying it, so it is for the checks before the request is
    // sent. The answer handler captures its own copy.
    auto fail = [mainQueue = m_mainQueue, &completion](Error error) {
        deliver(*mainQueue, completion, 0, nullptr, std::nullopt, std::move(error));
    };
    // Comes before the token check inside accountRequest, so a blank address is the error reported
    // when both are missing.
    if (feedURL.empty()) {
        fail(client::makeError(client::kMissingFeedURLForSubscribe));
        return;
    }
    auto request = accountRequest("POST", kSubscriptionsPath, token,
                                  client::makeError(client::kMissingTokenForSubscribe),
                                  client::makeError(client::kSubscriptionsEndpointInvalid));
    if (!request) {
        fail(request.error());
        return;
    }
    request->followRedirects = false; // a 302 names the subscription the account already has
    if (!http::setJSONBody(*request, nlohmann::json{{"feed_url", feedURL}})) {
        fail(client::makeError(client::kSubscriptionBodyInvalid));
        return;
    }
    auto self = shared_from_this();
    sendCounted(owner.state(), std::move(*request),
                [self, owner = owner.state(), mainQueue = m_mainQueue, completion](auto& answer) {
                    // No HTTP answer was received, so there is no status to pass on and 0 stands
                    // in its place.
                    if (!answer.ok()) {
                        deliver(*mainQueue, completion, 0, nullptr, std::nullopt, answer.error());
                        return;
                    }
                    const long status = answer->status;
                    // A new subscription and one that already existed are handled alike: for both,
                    // the body must be an object describing the subscription.
                    if (status == 302 || isSuccessStatus(status)) {
                        auto json = lenient::fromBody(answer->body);
                        if (!json || !json->is_object()) {
                            deliver(*mainQueue, completion, status, nullptr, std::nullopt,
                                    client::makeError(client::kSubscriptionResponseInvalid));
                            return;
                        }
                        // The sync would otherwise take the old list for up to two weeks.
                        self->forgetCachedFeedSubscriptions();
                        deliver(*mainQueue, completion, status, subscriptionFromDictionary(*json),
                                std::nullopt, std::nullopt);
                        return;
                    }
                    // The address led to several feeds, and the user has to pick one. No
                    // subscription is reported, and the cached list stays as it is.
                    if (status == 300) {
                        // A long list of choices is parsed and cut down off the main thread; the
                        // choices past the limit are skipped as they are read, so a flood never
                        // stands whole in memory.
                        self->inWorker(
                            owner,
                            [body = std::move(answer->body)]() -> std::optional<nlohmann::json> {
                                // Elements without an address are filtered out during the reading,
                                // so that unusable ones at the start do not crowd out usable ones
                                // further on.
                                auto json = platform::parseJSONArrayKeepingFirst(
                                    body, kFeedChoiceLimit, [](const nlohmann::json& element) {
                                        return isFeedChoice(element);
                                    });
                                if (!json || !json->is_array()) {
                                    return std::nullopt;
                                }
                                // Reduces each element to the fields a chooser needs while still
                                // on the worker, so the full payload is not passed back.
                                return subscriptionChoicesFromPayload(*json);
                            },
                            [mainQueue, completion](std::optional<nlohmann::json> choices) {
                                if (!choices) {
                                    deliver(*mainQueue, completion, 300, nullptr, std::nullopt,
                                            client::makeError(client::kSubscriptionChoicesInvalid));
                                    return;
                                }
                                deliver(*mainQueue, completion, 300, nullptr, std::move(choices),
                                        std::nullopt);
                            });
                        return;
                    }
                    // What is left are the statuses that are neither success, 302 nor 300, such as
                    // 404. The status is passed along with the error.
                    deliver(*mainQueue, completion, status, nullptr, std::nullopt,
                            http::errorFromAnswer(answer, client::kSubscribeFailedMessage));
                });
}

void VLClient::deleteFeedSubscription(service::RequestOwner& owner,
                                      const VLSubscriptionPtr& subscription,
                                      const std::string& token, SimpleCompletion completion)
{
    // The ID becomes part of the request path, so a null subscription or an ID of 0 or below is
    // refused before anything is built.
    if (!subscription || subscription->subscriptionID <= 0) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingSubscriptionForDelete));
        return;
    }
    auto request =
        accountRequest("DELETE", oneSubscriptionPath(subscription->subscriptionID), token,
                       client::makeError(client::kMissingTokenForDeleteSubscription),
                       client::makeError(client::kSubscriptionsEndpointInvalid));
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }
    // The list is forgotten only after the service accepts the deletion; a refused one leaves the
    // cache in place.
    sendCounted(owner.state(), std::move(*request),
                forgettingTheListOnceTaken(client::kDeleteSubscriptionFailedMessage,
                                           std::move(completion)));
}

// Changes the title and nothing else: the request carries a single field. The subscription object
// passed in is not altered, so the new title shows once the list is fetched again.
void VLClient::updateFeedSubscription(service::RequestOwner& owner,
                                      const VLSubscriptionPtr& subscription,
                                      const std::string& title, const std::string& token,
                                      SimpleCompletion completion)
{
    if (!subscription || subscription->subscriptionID <= 0) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingSubscriptionForRename));
        return;
    }
    auto request = accountRequest("PATCH", oneSubscriptionPath(subscription->subscriptionID), token,
                                  client::makeError(client::kMissingTokenForRename),
                                  client::makeError(client::kSubscriptionsEndpointInvalid));
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }

    // A title of spaces alone is sent as an empty string and not refused here. If the text cannot
    // be encoded, the request is not sent.
    if (!http::setJSONBody(*request, nlohmann::json{{"title", lenient::trimmed(title)}})) {
        deliver(*m_mainQueue, completion, client::makeError(client::kSubscriptionBodyInvalid));
        return;
    }
    sendCounted(owner.state(), std::move(*request),
                forgettingTheListOnceTaken(client::kRenameSubscriptionFailedMessage,
                                           std::move(completion)));
}

// Lets a caller find out whether the cached list has changed without reading or parsing it. Gives
// nullopt when there is no file, when its age cannot be read or when it has expired.
std::optional<uint64_t> VLClient::cachedFeedSubscriptionsStamp() const
{
    auto path = feedSubscriptionsCacheURL();
    struct stat info = {};
    if (!path || ::stat(path->c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(*path, error);
    // An expired file is the loading's to delete.
    if (error ||
        std::filesystem::file_time_type::clock::now() - modified > kSubscriptionsCacheMaxAge) {
        return std::nullopt;
    }
    // The memo works the stamp out from the path and the file details just read, so both must
    // belong to the same file.
    return m_subscriptionsFile->stamp(*path, info);
}

std::optional<std::vector<VLSubscriptionPtr>>
VLClient::loadCachedFeedSubscriptionsDeletingIfExpired() const
{
    auto shared = cachedFeedSubscriptionsShared();
    if (!shared) {
        return std::nullopt;
    }
    // The memo's list is shared with other readers, so the caller gets copies it may change
    // freely.
    return service::SubscriptionsFileMemo::copies(*shared);
}

// Returns the memo's own list without copying, or null when nothing usable is cached. The const
// covers the vector and not the subscriptions it points to, so callers must leave those unchanged;
// loadCachedFeedSubscriptionsDeletingIfExpired makes copies for those who need to edit.
service::SubscriptionsFileMemo::SharedList VLClient::cachedFeedSubscriptionsShared() const
{
    auto path = feedSubscriptionsCacheURL();
    if (!path) {
        return nullptr;
    }
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(*path, error);
    // A missing file ends here too, which is the normal case before the first fetch.
    if (error) {
        return nullptr;
    }
    // The age is checked before the memo is asked, so a remembered list expires together with its
    // file. The later use of the same error variable keeps remove from throwing, and a failed
    // removal still counts as no cache.
    if (std::filesystem::file_time_type::clock::now() - modified > kSubscriptionsCacheMaxAge) {
        std::filesystem::remove(*path, error);
        return nullptr;
    }
    // Read before the contents: if the file is replaced in between, the new list is remembered
    // under the old file's details and not under the new ones. When stat fails, the memo is
    // skipped and the file is still read.
    struct stat info = {};
    const bool known = ::stat(path->c_str(), &info) == 0;
    if (known) {
        if (auto remembered = m_subscriptionsFile->findShared(*path, info)) {
            return remembered;
        }
    }
    auto data = platform::readFile(*path);
    // An unreadable or empty file counts as no cache but is left in place.
    if (!data || data->empty()) {
        return nullptr;
    }
    auto json = lenient::fromBody(*data);
    // Contents that are not a JSON array would fail again on the next read, so the file is removed
    // and the next fetch can write a new one.
    if (!json || !json->is_array()) {
        std::filesystem::remove(*path, error);
        return nullptr;
    }
    // Read here, held by nobody else: the memo keeps this list itself.
    auto subscriptions =
        std::make_shared<const std::vector<VLSubscriptionPtr>>(subscriptionsFromPayload(*json));
    // Without file details there is nothing to tie the list to, so it is returned but not
    // remembered.
    if (known) {
        m_subscriptionsFile->remember(*path, info, subscriptions);
    }
    return subscriptions;
}

// Elements that are not objects are skipped: [{}, 5, {}] gives two subscriptions. A payload that
// is not an array gives an empty list, so callers who must tell that apart check the type first.
std::vector<VLSubscriptionPtr> VLClient::subscriptionsFromPayload(const nlohmann::json& payload)
{
    std::vector<VLSubscriptionPtr> subscriptions;
    if (!payload.is_array()) {
        return subscriptions;
    }
    // Sized for the case where all elements are usable, so the vector does not grow while it is
    // filled.
    subscriptions.reserve(payload.size());
    for (const auto& element : payload) {
        if (auto subscription = subscriptionFromDictionary(element)) {
            subscriptions.push_back(std::move(subscription));
        }
    }
    return subscriptions;
}

// Returns null only when the value is not an object. Missing fields do not reject the entry, so a
// subscription may come back without a usable ID; deleting and renaming check for that themselves.
VLSubscriptionPtr VLClient::subscriptionFromDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object()) {
        return nullptr;
    }
    auto subscription = std::make_shared<VLSubscription>();
    subscription->subscriptionID = lenient::integerValue(lenient::valueForKey(dictionary, "id"));
    subscription->createdAt = lenient::dateFromISO8601String(
        lenient::stringValue(lenient::valueForKey(dictionary, "created_at")));
    subscription->feedID = lenient::integerValue(lenient::valueForKey(dictionary, "feed_id"));
    subscription->title = lenient::stringValue(lenient::valueForKey(dictionary, "title"));
    subscription->feedURL = lenient::stringValue(lenient::valueForKey(dictionary, "feed_url"));
    subscription->siteURL = lenient::stringValue(lenient::valueForKey(dictionary, "site_url"));
    subscription->avatarURL = avatarURLFromSubscriptionDictionary(dictionary);
    return subscription;
}

// Returns the first non-empty value, looking at the top level before the nested "json_feed"
// object. For {"icon": "a", "json_feed": {"icon": "b"}} the result is "a". Empty strings are
// passed over, so an empty "avatar" does not hide a filled "favicon".
std::string VLClient::avatarURLFromSubscriptionDictionary(const nlohmann::json& dictionary)
{
    for (const char* key : {"avatar", "avatar_url", "icon", "favicon"}) {
        std::string value = lenient::stringValue(lenient::valueForKey(dictionary, key));
        if (!value.empty()) {
            return value;
        }
    }
    // The nested object is searched for "icon" and "favicon" alone. The type check also covers a
    // missing key.
    const auto& jsonFeed = lenient::valueForKey(dictionary, "json_feed");
    if (jsonFeed.is_object()) {
        for (const char* key : {"icon", "favicon"}) {
            std::string value = lenient::stringValue(lenient::valueForKey(jsonFeed, key));
            if (!value.empty()) {
                return value;
            }
        }
    }
    return {};
}

// Rewrites the service's choices into objects with three fixed keys, so the caller need not know
// which names the service used. The order is kept.
nlohmann::json VLClient::subscriptionChoicesFromPayload(const nlohmann::json& payload)
{
    nlohmann::json choices = nlohmann::json::array();
    if (!payload.is_array()) {
        return choices;
    }
    for (const auto& element : payload) {
        // The limit counts choices that were kept, not elements looked at, so skipped elements do
        // not use it up.
        if (choices.size() >= kFeedChoiceLimit) {
            break;
        }
        if (!isFeedChoice(element)) {
            continue;
        }
        // The address may have come from "url", but is stored as "feed_url". For example,
        // {"title": "A", "url": "u"} becomes title "A", feed_url "u" and is_json_feed false.
        choices.push_back({
            {"title", lenient::stringValue(lenient::valueForKey(element, "title"))},
            {"feed_url", feedURLOfChoice(element)},
            {"is_json_feed", isJSONFeedDictionary(element)},
        });
    }
    return choices;
}

// Goes from the plainest sign to the weakest: a "json_feed" object, then a type or version field
// that mentions JSON, then the look of the address. A field such as "type":
// "application/feed+json" settles it before the address is looked at.
bool VLClient::isJSONFeedDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object()) {
        return false;
    }
    if (lenient::valueForKey(dictionary, "json_feed").is_object()) {
        return true;
    }
    for (const char* key :
         {"feed_type", "type", "format", "mime_type", "content_type", "version"}) {
        if (mentionsJSON(lenient::valueForKey(dictionary, key))) {
            return true;
        }
    }
    std::string url =
        platform::lowercase(lenient::stringValue(lenient::valueForKey(dictionary, "feed_url")));
    // Falls back from "feed_url" to "url", so the address tested is the one that feedURLOfChoice
    // would give, in lower case.
    if (url.empty()) {
        url = platform::lowercase(lenient::stringValue(lenient::valueForKey(dictionary, "url")));
    }
    // Matches anywhere in the address, including the host and the query.
    if (url.find("jsonfeed") != std::string::npos) {
        return true;
    }
    // The path alone is tested, so a query does not get in the way: "/feed.json?x=1" counts, while
    // "/feed?f=a.json" does not. An address that cannot be parsed is taken as not JSON.
    auto parsed = platform::Url::parse(url);
    return parsed && hasJSONPathExtension(parsed->path());
}

// Hands the text to the cache writer and returns without waiting for the file. With no path or an
// empty body, nothing is written or remembered.
void VLClient::cacheFeedSubscriptions(std::shared_ptr<std::string> body,
                                      service::SubscriptionsFileMemo::SharedList subscriptions)
{
    const auto path = feedSubscriptionsCacheURL();
    if (!path || body->empty()) {
        return;
    }
    // Megabytes at tens of thousands of feeds: written by the cache writer, off the main
    // thread. Once the file is down the list is remembered with it, so the window's next checks
    // read none of it.
    std::weak_ptr<VLClient> weak = weak_from_this();
    // The first function supplies the text when the writer asks for it; the second runs after the
    // attempt. The client is held weakly, so a waiting write does not keep it alive, and the
    // generation is captured now to be compared later.
    m_cacheWriter->write(
        *path, [body = std::move(body)] { return std::optional<std::string>(*body); },
        [weak, mainQueue = m_mainQueue, path = *path, generation = accountGeneration(),
         subscriptions = std::move(subscriptions)](bool written) {
            // After a failed write the list is not remembered, since the memo would then pair it
            // with a file that holds something else or does not exist.
            if (!written) {
                return;
            }
            // Goes back to the main queue before touching the client. The generation is compared
            // again because the account may have signed out during the write. The file details are
            // read after the write, so they describe the new file.
            mainQueue->dispatch([weak, path, generation, subscriptions] {
                auto self = weak.lock();
                struct stat info = {};
                if (self && self->isCurrentAccountGeneration(generation) &&
                    ::stat(path.c_str(), &info) == 0) {
                    self->m_subscriptionsFile->remember(path, info, subscriptions);
                }
            });
        });
}

// Writes the given text at once on the calling thread, without the cache writer or the memo. Gives
// false for empty data, a missing path or a failed write. The text is not checked to be JSON.
bool VLClient::cacheFeedSubscriptionsData(const std::string& data)
{
    if (data.empty()) {
        return false;
    }
    auto path = feedSubscriptionsCacheURL();
    return path && platform::writeFileAtomically(*path, data);
}

// Builds the answer handler shared by deleting and renaming. The list is forgotten before the
// completion is delivered, so a caller who reads the cache from there does not find the old entry.
// With an error such as a 404, the cached list stays.
VLClient::DataTaskHandler VLClient::forgettingTheListOnceTaken(const char* failedMessage,
                                                               SimpleCompletion completion)
{
    // Holds the client strongly, so the cache is still cleared if the caller lets go of the client
    // while the request runs.
    return [self = shared_from_this(), failedMessage,
            completion = std::move(completion)](const auto& answer) {
        auto error = http::errorFromAnswer(answer, failedMessage);
        if (!error) {
            self->forgetCachedFeedSubscriptions();
        }
        deliver(*self->m_mainQueue, completion, std::move(error));
    };
}

// Asks the writer to remove the file and also removes it directly, in that order, so that readers
// find it gone without waiting for the writer.
void VLClient::forgetCachedFeedSubscriptions()
{
    // A write of an older list still waiting must not bring it back.
    if (auto path = feedSubscriptionsCacheURL()) {
        m_cacheWriter->remove(*path);
    }
    removeCachedFeedSubscriptions();
}

// The memo is not cleared, and need not be: cachedFeedSubscriptionsShared stops at the missing
// file before it asks the memo.
void VLClient::removeCachedFeedSubscriptions()
{
    auto path = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, kSubscriptionsCacheFilename, false);
    if (path) {
        // Using an error code keeps remove from throwing. A file that is already gone is not a
        // failure, so this can be called when nothing is cached.
        std::error_code error;
        std::filesystem::remove(*path, error);
    }
}

} // namespace vl
