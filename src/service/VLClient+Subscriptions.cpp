#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "service/JsonReaders.h"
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

namespace {

constexpr const char* kSubscriptionsPath = "/feeds/v2/subscriptions.json";
constexpr const char* kSubscriptionsCacheFilename = "Subscriptions.json";
constexpr auto kSubscriptionsCacheMaxAge = std::chrono::seconds(1'209'600);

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

bool isFeedChoice(const nlohmann::json& element)
{
    return element.is_object() && !feedURLOfChoice(element).empty();
}

bool isSuccessStatus(long status)
{
    return status >= 200 && status < 300;
}

// Whether the text, lower-cased, mentions JSON.
bool mentionsJSON(const nlohmann::json& value)
{
    return platform::lowercase(VLClient::stringValueFromObject(value)).find("json") !=
           std::string::npos;
}

bool hasJSONPathExtension(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    return dot != std::string::npos && dot > 0 && last.substr(dot + 1) == "json";
}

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
    const OwnerScope scope(*this, owner);
    if (token.empty()) {
        finishWithFeedSubscriptions(*m_mainQueue, std::nullopt,
                                    client::makeError(client::kMissingTokenForSubscriptions),
                                    completion);
        return;
    }
    fetchFeedSubscriptionsWithAuthorizationValue(authorizationValueForToken(token),
                                                 std::move(completion));
}

void VLClient::fetchFeedSubscriptionsWithAuthorizationValue(const std::string& authorizationValue,
                                                            FeedSubscriptionsCompletion completion)
{
    auto url = endpointURL(kSubscriptionsPath);
    if (!url) {
        // The list has no endpoint code of its own; the subscriptions code says enough.
        finishWithFeedSubscriptions(*m_mainQueue, std::nullopt,
                                    client::makeError(client::kSubscriptionsEndpointInvalid),
                                    completion);
        return;
    }
    platform::HttpRequest request = makeRequest("GET", *url);
    request.setHeader("Authorization", authorizationValue);
    const uint64_t generation = accountGeneration();
    auto self = shared_from_this();
    sendCounted(std::move(request), [mainQueue = m_mainQueue, self, generation,
                                     completion](const auto& answer) {
        if (auto error = errorFromAnswer(answer, client::kSubscriptionsFailedMessage)) {
            finishWithFeedSubscriptions(*mainQueue, std::nullopt, std::move(error), completion);
            return;
        }
        auto json = jsonFromBody(answer->body);
        if (!json || !json->is_array()) {
            finishWithFeedSubscriptions(*mainQueue, std::nullopt,
                                        client::makeError(client::kSubscriptionsResponseInvalid),
                                        completion);
            return;
        }
        // A list asked for by a signed-out account must not become the next account's cache.
        if (self->isCurrentAccountGeneration(generation)) {
            cacheFeedSubscriptionsData(answer->body);
            if (!self->m_feedSubscriptionsFetched.empty()) {
                self->m_feedSubscriptionsFetched.emit(subscriptionsFromPayload(*json));
            }
        }
        finishWithFeedSubscriptions(*mainQueue, subscriptionsFromPayload(*json), std::nullopt,
                                    completion);
    });
}

void VLClient::createFeedSubscriptionWithURLString(service::RequestOwner& owner,
                                                   const std::string& urlString,
                                                   const std::string& token,
                                                   CreateFeedSubscriptionCompletion completion)
{
    const OwnerScope scope(*this, owner);
    const std::string feedURL = trimmedString(urlString);
    auto fail = [mainQueue = m_mainQueue, &completion](const client::ErrorCode& code) {
        finishCreateFeedSubscriptionWithStatusCode(*mainQueue, 0, nullptr, std::nullopt,
                                                   client::makeError(code), completion);
    };
    if (feedURL.empty()) {
        fail(client::kMissingFeedURLForSubscribe);
        return;
    }
    if (token.empty()) {
        fail(client::kMissingTokenForSubscribe);
        return;
    }
    auto url = endpointURL(kSubscriptionsPath);
    if (!url) {
        fail(client::kSubscriptionsEndpointInvalid);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token);
    request.followRedirects = false; // a 302 names the subscription the account already has
    if (!setJSONBody(request, nlohmann::json{{"feed_url", feedURL}})) {
        fail(client::kSubscriptionBodyInvalid);
        return;
    }
    auto self = shared_from_this();
    sendCounted(
        std::move(request), [self, mainQueue = m_mainQueue, completion](const auto& answer) {
            if (!answer.ok()) {
                finishCreateFeedSubscriptionWithStatusCode(*mainQueue, 0, nullptr, std::nullopt,
                                                           answer.error(), completion);
                return;
            }
            const long status = answer->status;
            if (status == 302 || isSuccessStatus(status)) {
                auto json = jsonFromBody(answer->body);
                if (!json || !json->is_object()) {
                    finishCreateFeedSubscriptionWithStatusCode(
                        *mainQueue, status, nullptr, std::nullopt,
                        client::makeError(client::kSubscriptionResponseInvalid), completion);
                    return;
                }
                // The sync would otherwise take the old list for up to two weeks.
                removeCachedFeedSubscriptions();
                finishCreateFeedSubscriptionWithStatusCode(*mainQueue, status,
                                                           subscriptionFromDictionary(*json),
                                                           std::nullopt, std::nullopt, completion);
                return;
            }
            if (status == 300) {
                // A long list of choices is parsed and cut down off the main thread; the
                // choices past the limit are skipped as they are read, so a flood never stands
                // whole in memory.
                self->inWorker(
                    [body = answer->body]() -> std::optional<nlohmann::json> {
                        auto json = platform::parseJSONArrayKeepingFirst(
                            body, kFeedChoiceLimit,
                            [](const nlohmann::json& element) { return isFeedChoice(element); });
                        if (!json || !json->is_array()) {
                            return std::nullopt;
                        }
                        return subscriptionChoicesFromPayload(*json);
                    },
                    [mainQueue, completion](std::optional<nlohmann::json> choices) {
                        if (!choices) {
                            finishCreateFeedSubscriptionWithStatusCode(
                                *mainQueue, 300, nullptr, std::nullopt,
                                client::makeError(client::kSubscriptionChoicesInvalid), completion);
                            return;
                        }
                        finishCreateFeedSubscriptionWithStatusCode(
                            *mainQueue, 300, nullptr, std::move(choices), std::nullopt, completion);
                    });
                return;
            }
            finishCreateFeedSubscriptionWithStatusCode(
                *mainQueue, status, nullptr, std::nullopt,
                errorFromAnswer(answer, client::kSubscribeFailedMessage), completion);
        });
}

void VLClient::deleteFeedSubscription(service::RequestOwner& owner,
                                      const VLSubscriptionPtr& subscription,
                                      const std::string& token, SimpleCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (!subscription || subscription->subscriptionID <= 0) {
        finishWithSimpleError(*m_mainQueue,
                              client::makeError(client::kMissingSubscriptionForDelete), completion);
        return;
    }
    if (token.empty()) {
        finishWithSimpleError(*m_mainQueue,
                              client::makeError(client::kMissingTokenForDeleteSubscription),
                              completion);
        return;
    }
    auto url = endpointURL(oneSubscriptionPath(subscription->subscriptionID));
    if (!url) {
        finishWithSimpleError(*m_mainQueue,
                              client::makeError(client::kSubscriptionsEndpointInvalid), completion);
        return;
    }
    sendCounted(makeAuthorizedRequest("DELETE", *url, token),
                [mainQueue = m_mainQueue, completion](const auto& answer) {
                    auto error = errorFromAnswer(answer, client::kDeleteSubscriptionFailedMessage);
                    if (!error) {
                        removeCachedFeedSubscriptions();
                    }
                    finishWithSimpleError(*mainQueue, std::move(error), completion);
                });
}

void VLClient::updateFeedSubscription(service::RequestOwner& owner,
                                      const VLSubscriptionPtr& subscription,
                                      const std::string& title, const std::string& token,
                                      SimpleCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (!subscription || subscription->subscriptionID <= 0) {
        finishWithSimpleError(*m_mainQueue,
                              client::makeError(client::kMissingSubscriptionForRename), completion);
        return;
    }
    if (token.empty()) {
        finishWithSimpleError(*m_mainQueue, client::makeError(client::kMissingTokenForRename),
                              completion);
        return;
    }
    auto url = endpointURL(oneSubscriptionPath(subscription->subscriptionID));
    if (!url) {
        finishWithSimpleError(*m_mainQueue,
                              client::makeError(client::kSubscriptionsEndpointInvalid), completion);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("PATCH", *url, token);
    if (!setJSONBody(request, nlohmann::json{{"title", trimmedString(title)}})) {
        finishWithSimpleError(*m_mainQueue, client::makeError(client::kSubscriptionBodyInvalid),
                              completion);
        return;
    }
    sendCounted(std::move(request), [mainQueue = m_mainQueue, completion](const auto& answer) {
        auto error = errorFromAnswer(answer, client::kRenameSubscriptionFailedMessage);
        if (!error) {
            removeCachedFeedSubscriptions();
        }
        finishWithSimpleError(*mainQueue, std::move(error), completion);
    });
}

std::optional<std::vector<VLSubscriptionPtr>>
VLClient::loadCachedFeedSubscriptionsDeletingIfExpired() const
{
    auto path = feedSubscriptionsCacheURL();
    if (!path) {
        return std::nullopt;
    }
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(*path, error);
    if (error) {
        return std::nullopt;
    }
    if (std::filesystem::file_time_type::clock::now() - modified > kSubscriptionsCacheMaxAge) {
        std::filesystem::remove(*path, error);
        return std::nullopt;
    }
    struct stat info = {};
    const bool known = ::stat(path->c_str(), &info) == 0;
    if (known) {
        if (auto remembered = m_subscriptionsFile->find(*path, info)) {
            return remembered;
        }
    }
    auto data = platform::readFile(*path);
    if (!data || data->empty()) {
        return std::nullopt;
    }
    auto json = jsonFromBody(*data);
    if (!json || !json->is_array()) {
        std::filesystem::remove(*path, error);
        return std::nullopt;
    }
    auto subscriptions = subscriptionsFromPayload(*json);
    if (known) {
        m_subscriptionsFile->remember(*path, info, subscriptions);
    }
    return subscriptions;
}

std::vector<VLSubscriptionPtr> VLClient::subscriptionsFromPayload(const nlohmann::json& payload)
{
    std::vector<VLSubscriptionPtr> subscriptions;
    if (!payload.is_array()) {
        return subscriptions;
    }
    subscriptions.reserve(payload.size());
    for (const auto& element : payload) {
        if (auto subscription = subscriptionFromDictionary(element)) {
            subscriptions.push_back(std::move(subscription));
        }
    }
    return subscriptions;
}

VLSubscriptionPtr VLClient::subscriptionFromDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object()) {
        return nullptr;
    }
    auto subscription = std::make_shared<VLSubscription>();
    subscription->subscriptionID = integerValueFromObject(valueForKey(dictionary, "id"));
    subscription->createdAt =
        dateFromISO8601String(stringValueFromObject(valueForKey(dictionary, "created_at")));
    subscription->feedID = integerValueFromObject(valueForKey(dictionary, "feed_id"));
    subscription->title = stringValueFromObject(valueForKey(dictionary, "title"));
    subscription->feedURL = stringValueFromObject(valueForKey(dictionary, "feed_url"));
    subscription->siteURL = stringValueFromObject(valueForKey(dictionary, "site_url"));
    subscription->avatarURL = avatarURLFromSubscriptionDictionary(dictionary);
    return subscription;
}

std::string VLClient::avatarURLFromSubscriptionDictionary(const nlohmann::json& dictionary)
{
    for (const char* key : {"avatar", "avatar_url", "icon", "favicon"}) {
        std::string value = stringValueFromObject(valueForKey(dictionary, key));
        if (!value.empty()) {
            return value;
        }
    }
    const auto& jsonFeed = valueForKey(dictionary, "json_feed");
    if (jsonFeed.is_object()) {
        for (const char* key : {"icon", "favicon"}) {
            std::string value = stringValueFromObject(valueForKey(jsonFeed, key));
            if (!value.empty()) {
                return value;
            }
        }
    }
    return {};
}

nlohmann::json VLClient::subscriptionChoicesFromPayload(const nlohmann::json& payload)
{
    nlohmann::json choices = nlohmann::json::array();
    if (!payload.is_array()) {
        return choices;
    }
    for (const auto& element : payload) {
        if (choices.size() >= kFeedChoiceLimit) {
            break;
        }
        if (!isFeedChoice(element)) {
            continue;
        }
        choices.push_back({
            {"title", stringValueFromObject(valueForKey(element, "title"))},
            {"feed_url", feedURLOfChoice(element)},
            {"is_json_feed", isJSONFeedDictionary(element)},
        });
    }
    return choices;
}

bool VLClient::isJSONFeedDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object()) {
        return false;
    }
    if (valueForKey(dictionary, "json_feed").is_object()) {
        return true;
    }
    for (const char* key :
         {"feed_type", "type", "format", "mime_type", "content_type", "version"}) {
        if (mentionsJSON(valueForKey(dictionary, key))) {
            return true;
        }
    }
    std::string url =
        platform::lowercase(stringValueFromObject(valueForKey(dictionary, "feed_url")));
    if (url.empty()) {
        url = platform::lowercase(stringValueFromObject(valueForKey(dictionary, "url")));
    }
    if (url.find("jsonfeed") != std::string::npos) {
        return true;
    }
    auto parsed = platform::Url::parse(url);
    return parsed && hasJSONPathExtension(parsed->path());
}

void VLClient::cacheFeedSubscriptionsData(const std::string& data)
{
    if (data.empty()) {
        return;
    }
    if (auto path = feedSubscriptionsCacheURL()) {
        platform::writeFileAtomically(*path, data);
    }
}

void VLClient::removeCachedFeedSubscriptions()
{
    auto path = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, kSubscriptionsCacheFilename, false);
    if (path) {
        std::error_code error;
        std::filesystem::remove(*path, error);
    }
}

} // namespace vl
