#include "platform/Text.h"
#include "service/VLClient.h"

#include <utility>

namespace vl {

namespace {

// The list requests have no code of their own for a base URL that cannot be used; they fail
// with their usual message instead.
Error unusableEndpointError(const char* message)
{
    return Error{client::kErrorDomain, 0, message};
}

} // namespace

// Site icons

std::string VLClient::normalizedHostString(const std::string& host)
{
    std::string normalized = platform::trimWhitespaceAndNewlines(platform::lowercase(host));
    if (normalized.rfind("www.", 0) == 0) {
        normalized.erase(0, 4);
    }
    if (!normalized.empty() && normalized.back() == '.') {
        normalized.pop_back();
    }
    return normalized;
}

VLFeedIconsByHostMap VLClient::normalizedIconURLByHostFromMap(const VLFeedIconsByHostMap& map)
{
    VLFeedIconsByHostMap normalized;
    for (const auto& [key, value] : map) {
        std::string host = normalizedHostString(key);
        std::string url = trimmedString(value);
        if (host.empty() || url.empty()) {
            continue;
        }
        // Of two keys that meet in one host, the later in key order wins.
        normalized[std::move(host)] = std::move(url);
    }
    return normalized;
}

VLFeedIconsByHostMap VLClient::normalizedIconURLByHostFromMap(const nlohmann::json& map)
{
    VLFeedIconsByHostMap raw;
    if (map.is_object()) {
        for (const auto& [key, value] : map.items()) {
            raw[key] = stringValueFromObject(value);
        }
    }
    return normalizedIconURLByHostFromMap(raw);
}

std::optional<VLFeedIconsByHostMap> VLClient::iconsByHostFromPayload(const nlohmann::json& payload)
{
    if (!payload.is_array()) {
        return std::nullopt;
    }
    VLFeedIconsByHostMap raw;
    for (const auto& element : payload) {
        std::string host = stringValueFromObject(valueForKey(element, "host"));
        std::string url = stringValueFromObject(valueForKey(element, "url"));
        if (host.empty() || url.empty()) {
            continue;
        }
        raw[std::move(host)] = std::move(url);
    }
    return normalizedIconURLByHostFromMap(raw);
}

VLFeedIconsByHostMap VLClient::cachedFeedIconsByHost() const
{
    auto lock = lockClient();
    return m_cachedFeedIconsByHostMap;
}

void VLClient::primeFeedIconsCacheWithMap(const VLFeedIconsByHostMap& map)
{
    VLFeedIconsByHostMap normalized = normalizedIconURLByHostFromMap(map);
    if (normalized.empty()) {
        return;
    }
    auto lock = lockClient();
    for (auto& [host, url] : normalized) {
        m_cachedFeedIconsByHostMap[host] = std::move(url);
    }
}

void VLClient::primeFeedIconsCacheWithMap(const nlohmann::json& map)
{
    primeFeedIconsCacheWithMap(normalizedIconURLByHostFromMap(map));
}

void VLClient::invalidateFeedIconsCache()
{
    auto lock = lockClient();
    m_cachedFeedIconsByHostMap.clear();
    m_hasLoadedFeedIcons = false;
}

void VLClient::fetchFeedIconsWithToken(const std::string& token, IconsByHostCompletion completion)
{
    if (token.empty()) {
        finishWithIconsByHost(std::nullopt, client::makeError(client::kMissingTokenForIcons),
                              completion);
        return;
    }
    uint64_t generation = 0;
    {
        auto lock = lockClient();
        if (m_hasLoadedFeedIcons) {
            VLFeedIconsByHostMap map = m_cachedFeedIconsByHostMap;
            lock.unlock();
            finishWithIconsByHost(std::move(map), std::nullopt, completion);
            return;
        }
        if (completion) {
            m_pendingFeedIconsCompletions.push_back(std::move(completion));
        }
        if (m_isFetchingFeedIcons) {
            return;
        }
        m_isFetchingFeedIcons = true;
        generation = m_accountGeneration;
    }

    auto url = endpointURL("/feeds/v2/icons.json");
    if (!url) {
        finishPendingFeedIconsWithIconsByHost(std::nullopt,
                                              unusableEndpointError(client::kIconsFailedMessage));
        return;
    }
    std::weak_ptr<VLClient> weakSelf = weak_from_this();
    trackedDataTaskWithRequest(
        makeAuthorizedRequest("GET", *url, token),
        [weakSelf, generation](const Result<platform::HttpResponse>& answer) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            if (auto error = errorFromAnswer(answer, client::kIconsFailedMessage)) {
                self->finishPendingFeedIconsWithIconsByHost(std::nullopt, std::move(error));
                return;
            }
            auto payload = jsonFromBody(answer->body);
            auto map = payload ? iconsByHostFromPayload(*payload) : std::nullopt;
            if (!map) {
                self->finishPendingFeedIconsWithIconsByHost(
                    std::nullopt, client::makeError(client::kIconsResponseInvalid));
                return;
            }
            {
                // A list fetched for the account that has since signed out is handed to the
                // callers that waited for it but not kept for the next account.
                auto lock = self->lockClient();
                if (self->m_accountGeneration == generation) {
                    self->m_cachedFeedIconsByHostMap = *map;
                    self->m_hasLoadedFeedIcons = true;
                }
            }
            self->finishPendingFeedIconsWithIconsByHost(std::move(map), std::nullopt);
        });
}

void VLClient::finishPendingFeedIconsWithIconsByHost(
    std::optional<VLFeedIconsByHostMap> iconsByHost, OptionalError error)
{
    std::vector<IconsByHostCompletion> waiting;
    {
        auto lock = lockClient();
        m_isFetchingFeedIcons = false;
        waiting.swap(m_pendingFeedIconsCompletions);
    }
    for (const auto& completion : waiting) {
        finishWithIconsByHost(iconsByHost, error, completion);
    }
}

// Bookmarks and mentions

void VLClient::fetchRecentBookmarksWithToken(const std::string& token,
                                             PostItemsCompletion completion)
{
    fetchPostItems("/posts/bookmarks", "application/json", token, false, std::move(completion));
}

void VLClient::fetchRecentMentionsWithToken(const std::string& token,
                                            PostItemsCompletion completion)
{
    fetchPostItems("/posts/mentions", "application/feed+json", token, true, std::move(completion));
}

void VLClient::fetchPostItems(const std::string& path, const std::string& accept,
                              const std::string& token, bool mentions,
                              PostItemsCompletion completion)
{
    const auto finish = mentions ? &VLClient::finishWithMentions : &VLClient::finishWithBookmarks;
    const char* failedMessage =
        mentions ? client::kMentionsFailedMessage : client::kBookmarksFailedMessage;
    if (token.empty()) {
        finish(std::nullopt,
               client::makeError(mentions ? client::kMissingTokenForMentions
                                          : client::kMissingTokenForBookmarks),
               completion);
        return;
    }
    auto url = endpointURL(path);
    if (!url) {
        finish(std::nullopt, unusableEndpointError(failedMessage), completion);
        return;
    }
    trackedDataTaskWithRequest(
        makeAuthorizedRequest("GET", *url, token, accept),
        [finish, failedMessage, mentions,
         completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, failedMessage)) {
                finish(std::nullopt, std::move(error), completion);
                return;
            }
            auto payload = jsonFromBody(answer->body);
            if (!payload || !payload->is_object()) {
                finish(std::nullopt,
                       client::makeError(mentions ? client::kMentionsResponseInvalid
                                                  : client::kBookmarksResponseInvalid),
                       completion);
                return;
            }
            const nlohmann::json& items = valueForKey(*payload, "items");
            if (!items.is_array()) {
                finish(std::nullopt,
                       client::makeError(mentions ? client::kMentionsItemsInvalid
                                                  : client::kBookmarksItemsInvalid),
                       completion);
                return;
            }
            finish(std::vector<VLPostItemDictionary>(items.begin(), items.end()), std::nullopt,
                   completion);
        });
}

std::optional<std::vector<VLSubscriptionPtr>> VLClient::cachedFeedSubscriptions() const
{
    return loadCachedFeedSubscriptionsDeletingIfExpired();
}

} // namespace vl
