/*
 * Gets the account's site icons by host and its recent bookmarks or mentions, and hands the
 * outcome to the main queue. Icons go through a shared cache: a caller is answered from memory
 * once it has loaded, or else joins the flight under way, and the caller that opens a flight sends
 * the request for all who wait on it. Bookmarks and mentions have no such cache and share one
 * path, fetchPostItems, which checks the answer, parses and converts it on a worker, then
 * delivers. Tokens are checked before anything is looked up or sent.
 */
#include "platform/JsonText.h"
#include "platform/Text.h"
#include "service/FeedIcons.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

// The list requests have no code of their own for a base URL that cannot be used; they fail
// with their usual message instead.
Error unusableListEndpointError(const char* message)
{
    return Error{client::kErrorDomain, 0, message};
}

} // namespace

// Site icons

VLFeedIconsByHostMap VLClient::cachedFeedIconsByHost() const
{
    return m_feedIcons.map();
}

// The map is normalized before it is stored, so what later callers read has the same form whatever
// the source of the map was.
void VLClient::primeFeedIconsCacheWithMap(const VLFeedIconsByHostMap& map)
{
    m_feedIcons.prime(service::icons::normalizedIconURLByHostFromMap(map));
}

void VLClient::primeFeedIconsCacheWithMap(const nlohmann::json& map)
{
    // The JSON becomes a typed map first, so this call goes to the overload above and not back to
    // itself. That overload normalizes once more and fills the cache.
    primeFeedIconsCacheWithMap(service::icons::normalizedIconURLByHostFromMap(map));
}

void VLClient::invalidateFeedIconsCache()
{
    m_feedIcons.invalidate();
}

void VLClient::fetchFeedIconsWithToken(service::RequestOwner& owner, const std::string& token,
                                       IconsByHostCompletion completion)
{
    // This check comes before the cache is looked at, so an empty token gives an error even when
    // the icons are already in memory.
    if (token.empty()) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingTokenForIcons));
        return;
    }
    if (m_feedIcons.hasLoaded()) {
        deliver(*m_mainQueue, completion, m_feedIcons.map(), std::nullopt);
        return;
    }
    // Each waiter is answered for its own owner; the shared request belongs to none of them,
    // so one caller's going cannot leave the others waiting.
    IconsByHostCompletion owned;
    // An empty completion joins as an empty function. Wrapping it would make a function that looks
    // callable and throws when its inner call is made. The cancelled flag is read when the waiter
    // is answered, so an owner cancelled while the request runs is still respected.
    if (completion) {
        owned = [owner = owner.state(), completion = std::move(completion)](
                    std::optional<VLFeedIconsByHostMap> iconsByHost, OptionalError error) {
            if (!owner->cancelled) {
                completion(std::move(iconsByHost), std::move(error));
            }
        };
    }
    auto flight = m_feedIcons.join(std::move(owned));
    // No flight back means there is nothing to send here: the completion waits with a request that
    // another caller started.
    if (!flight) {
        return;
    }
    auto url = endpointURL("/feeds/v2/icons.json");
    if (!url) {
        // The flight is open by now and others may have joined it. It has to be finished even
        // though no request goes out, as a plain return would leave its waiters without an answer.
        finishFeedIconsFlight(flight, std::nullopt,
                              unusableListEndpointError(client::kIconsFailedMessage));
        return;
    }
    std::weak_ptr<VLClient> weakSelf = weak_from_this();
    // The request runs under the client's own request state and not the caller's owner. The
    // handler holds the client weakly, so a pending request does not keep it alive; if the client
    // is gone, the answer is dropped.
    sendCounted(m_ownRequests.state(), http::makeAuthorizedRequest("GET", *url, token),
                [weakSelf, flight](const Result<platform::HttpResponse>& answer) {
                    auto self = weakSelf.lock();
                    if (!self) {
                        return;
                    }
                    if (auto error = http::errorFromAnswer(answer, client::kIconsFailedMessage)) {
                        self->finishFeedIconsFlight(flight, std::nullopt, error);
                        return;
                    }
                    // A body that does not parse and one that parses but yields no icon map end in
                    // the same error.
                    auto payload = lenient::fromBody(answer->body);
                    auto map =
                        payload ? service::icons::iconsByHostFromPayload(*payload) : std::nullopt;
                    if (!map) {
                        self->finishFeedIconsFlight(
                            flight, std::nullopt, client::makeError(client::kIconsResponseInvalid));
                        return;
                    }
                    self->finishFeedIconsFlight(flight, map, std::nullopt);
                });
}

// Closes the flight and gives one outcome to all the waiters the cache hands back: the map without
// an error, or nullopt with one. Passing nullopt to the cache tells it that this flight brought no
// icons.
void VLClient::finishFeedIconsFlight(
    const std::shared_ptr<service::icons::FeedIconsCache::Flight>& flight,
    const std::optional<VLFeedIconsByHostMap>& iconsByHost, const OptionalError& error)
{
    // A list fetched for an account that has since signed out goes to those who waited for
    // it but is not kept for the next account.
    for (const auto& waiter : m_feedIcons.finish(flight, iconsByHost)) {
        deliver(*m_mainQueue, waiter, iconsByHost, error);
    }
}

// Bookmarks and mentions

void VLClient::fetchRecentBookmarksWithToken(service::RequestOwner& owner, const std::string& token,
                                             PostItemsCompletion completion)
{
    // The maker returns the items unchanged, which lets plain dictionaries take the same typed
    // route as callers who want their own item type.
    fetchRecentBookmarksWithToken<std::vector<VLPostItemDictionary>>(
        owner, token, [](std::vector<VLPostItemDictionary> items) { return items; },
        std::move(completion));
}

void VLClient::fetchRecentMentionsWithToken(service::RequestOwner& owner, const std::string& token,
                                            PostItemsCompletion completion)
{
    fetchRecentMentionsWithToken<std::vector<VLPostItemDictionary>>(
        owner, token, [](std::vector<VLPostItemDictionary> items) { return items; },
        std::move(completion));
}

// Shared by bookmarks and mentions: the flag picks the path, the media type, the messages and the
// error codes together. With mentions set, the path is "/posts/mentions" and the type
// "application/feed+json". The items travel as std::any, so this body need not be a template; make
// must produce the type that completion expects.
void VLClient::fetchPostItems(service::RequestOwner& owner, bool mentions, const std::string& token,
                              AnyPostItemsMaker make, const AnyPostItemsCompletion& completion)
{
    const char* failedMessage =
        mentions ? client::kMentionsFailedMessage : client::kBookmarksFailedMessage;
    auto request = accountRequest("GET", mentions ? "/posts/mentions" : "/posts/bookmarks", token,
                                  client::makeError(mentions ? client::kMissingTokenForMentions
                                                             : client::kMissingTokenForBookmarks),
                                  unusableListEndpointError(failedMessage), {},
                                  mentions ? "application/feed+json" : "application/json");
    if (!request) {
        deliver(*m_mainQueue, completion, std::nullopt, request.error());
        return;
    }
    // Held strongly by the handler, so the client and its worker are still there when the answer
    // arrives.
    auto self = shared_from_this();
    sendCounted(owner.state(), std::move(*request),
                [self, owner = owner.state(), failedMessage, mentions, make = std::move(make),
                 completion](Result<platform::HttpResponse>& answer) {
                    if (auto error = http::errorFromAnswer(answer, failedMessage)) {
                        deliver(*self->m_mainQueue, completion, std::nullopt, std::move(error));
                        return;
                    }
                    // A large answer is parsed, cut down and made into the caller's items off the
                    // main thread; its parsed form is freed there too.
                    struct Made
                    {
                        std::optional<std::any> items;
                        // Points at a namespace-level constant, so it stays valid after the worker
                        // is done. Null means that items is set.
                        const client::ErrorCode* error = nullptr;
                    };
                    // The body is moved out of the answer, so the answer must not be read for its
                    // text after this point.
                    self->inWorker(
                        owner,
                        [body = std::move(answer->body), mentions, make]() -> Made {
                            // Items past the limit are skipped as they are read: a flood
                            // never stands whole in memory.
                            auto payload =
                                platform::parseJSONKeepingFirstItems(body, "items", kPostItemLimit);
                            if (!payload || !payload->is_object()) {
                                return {std::nullopt, mentions
                                                          ? &client::kMentionsResponseInvalid
                                                          : &client::kBookmarksResponseInvalid};
                            }
                            // On a mutable object, operator[] adds a null for a missing key. A
                            // payload without "items" therefore fails the array check below, just
                            // like one whose "items" is a string.
                            nlohmann::json& items = (*payload)["items"];
                            if (!items.is_array()) {
                                return {std::nullopt, mentions ? &client::kMentionsItemsInvalid
                                                               : &client::kBookmarksItemsInvalid};
                            }
                            // Keeps the end iterator inside the array and within the limit: with 3
                            // items and a larger limit, kept is 3. The elements are moved, not
                            // copied, since the payload is dropped right after. make runs here on
                            // the worker, so it must not touch state that belongs to the main
                            // thread.
                            const auto kept = std::min(items.size(), kPostItemLimit);
                            return {make(std::vector<VLPostItemDictionary>(
                                        std::make_move_iterator(items.begin()),
                                        std::make_move_iterator(
                                            items.begin() + static_cast<std::ptrdiff_t>(kept)))),
                                    nullptr};
                        },
                        [mainQueue = self->m_mainQueue, completion](Made made) {
                            if (made.error) {
                                deliver(*mainQueue, completion, std::nullopt,
                                        client::makeError(*made.error));
                                return;
                            }
                            deliver(*mainQueue, completion, std::move(made.items), std::nullopt);
                        });
                });
}

std::optional<std::vector<VLSubscriptionPtr>> VLClient::cachedFeedSubscriptions() const
{
    // Although const, this can delete the cache file on disk when it has expired. The caller gets
    // copies, or nullopt when no usable list is cached.
    return loadCachedFeedSubscriptionsDeletingIfExpired();
}

} // namespace vl
