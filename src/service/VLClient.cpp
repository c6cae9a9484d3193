#include "service/VLClient.h"

#include "platform/AppInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "service/VLPathUtilities.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vl {

namespace client {

const std::vector<ErrorCode>& allErrorCodes()
{
    static const std::vector<ErrorCode> codes = {
        kMissingAuthorizationCode,
        kTokenResponseInvalid,
        kMissingAccessToken,
        kMissingTokenToVerify,
        kMissingTokenForEntries,
        kSubscriptionsResponseInvalid,
        kEntriesEndpointInvalid,
        kEntriesResponseInvalid,
        kMissingTokenForIcons,
        kIconsResponseInvalid,
        kMissingEntryIDForReadState,
        kMissingTokenForReadState,
        kMissingEntryIDForHighlights,
        kMissingEntryIDForBookmark,
        kMissingTokenForHighlights,
        kMissingTokenForBookmark,
        kHighlightsResponseInvalid,
        kMissingTokenForRecap,
        kMissingEntryIDsForRecap,
        kRecapEndpointInvalid,
        kRecapBodyInvalid,
        kMissingTokenForAllHighlights,
        kAllHighlightsResponseInvalid,
        kMissingEntryIDForCreateHighlight,
        kMissingTextForCreateHighlight,
        kMissingTokenForCreateHighlight,
        kVerifyResponseInvalid,
        kMissingURLForConversation,
        kConversationEndpointInvalid,
        kConversationResponseInvalid,
        kMissingHighlightForDelete,
        kHighlightNotSynced,
        kMissingTokenForDeleteHighlight,
        kMissingTokenForSubscriptions,
        kMissingSubscriptionForDelete,
        kMissingTokenForDeleteSubscription,
        kMissingFeedURLForSubscribe,
        kMissingTokenForSubscribe,
        kMissingSubscriptionForRename,
        kSubscriptionsEndpointInvalid,
        kMissingTokenForRename,
        kSubscriptionBodyInvalid,
        kSubscriptionChoicesInvalid,
        kSubscriptionResponseInvalid,
        kMissingTokenForBookmarks,
        kBookmarksResponseInvalid,
        kBookmarksItemsInvalid,
        kMissingFeedIDForEntries,
        kMissingTokenForRecapEmail,
        kMissingTokenForFeedEntries,
        kRecapEmailEndpointInvalid,
        kFeedEntriesEndpointInvalid,
        kFeedEntriesResponseInvalid,
        kRecapEmailResponseInvalid,
        kMissingTokenForRecapEmailUpdate,
        kRecapEmailUpdateEndpointInvalid,
        kMissingContentForReply,
        kMissingTokenForReply,
        kReplyEndpointInvalid,
        kMissingTokenForMicropubConfig,
        kMicropubConfigEndpointInvalid,
        kMicropubConfigResponseInvalid,
        kMicropubConfigMissingDestination,
        kMissingTokenForMentions,
        kMentionsResponseInvalid,
        kMentionsItemsInvalid,
    };
    return codes;
}

Error makeError(const ErrorCode& code, std::optional<std::string> message)
{
    return Error{kErrorDomain, code.code,
                 message ? std::move(*message) : std::string(code.message)};
}

} // namespace client

namespace {

bool isUnreservedForForm(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '@':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

// The notification goes out through the main queue while the count's lock is still held, so
// two changes on different threads reach observers in the order the count changed.
void postNetworkingNotification(const char* name, const void* object)
{
    std::string notificationName = name;
    platform::MainQueue::shared().dispatch([notificationName, object] {
        platform::NotificationCenter::defaultCenter().post(notificationName, object);
    });
}

// A task whose request may start a moment later on the main thread.
class ForwardingTask : public platform::HttpTask
{
public:
    void cancel() override
    {
        std::shared_ptr<platform::HttpTask> inner;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_cancelled = true;
            inner = m_inner;
        }
        if (inner) {
            inner->cancel();
        }
    }

    // Answers false when the task was cancelled before its request started.
    bool attach(std::shared_ptr<platform::HttpTask> inner)
    {
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_inner = inner;
            cancelled = m_cancelled;
        }
        if (cancelled && inner) {
            inner->cancel();
        }
        return !cancelled;
    }

    bool isCancelled() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_cancelled;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<platform::HttpTask> m_inner;
    bool m_cancelled = false;
};

std::shared_ptr<platform::TaskQueue> makeSessionQueue()
{
    return std::make_shared<platform::SerialQueue>();
}

} // namespace

VLClient::VLClient()
    : VLClient(platform::makeSoupTransport(), platform::serviceBaseURL(), makeSessionQueue())
{}

VLClient::VLClient(std::shared_ptr<platform::HttpTransport> transport, std::string baseURL,
                   std::shared_ptr<platform::TaskQueue> sessionQueue)
    : m_transport(std::move(transport)), m_baseURL(std::move(baseURL)),
      m_sessionQueue(std::move(sessionQueue))
{
    VLPathUtilities::cleanupLegacyFiles();
    VLEntryIDSet unreadEntryIDs = loadCachedUnreadEntryIDs();
    std::vector<VLHighlight> highlights = loadCachedHighlights();
    auto lock = lockClient();
    m_cachedUnreadEntryIDs = std::move(unreadEntryIDs);
    m_cachedHighlights = std::move(highlights);
}

VLClient::~VLClient() = default;

void VLClient::resetAccountState()
{
    auto lock = lockClient();
    ++m_accountGeneration;
    m_cachedUnreadEntryIDs.clear();
    m_unreadStateOverridesByEntryID.clear();
    m_cachedHighlights.clear();
    m_cachedFeedIconsByHostMap.clear();
    m_hasLoadedFeedIcons = false;
}

uint64_t VLClient::accountGeneration() const
{
    auto lock = lockClient();
    return m_accountGeneration;
}

bool VLClient::isCurrentAccountGeneration(uint64_t generation) const
{
    auto lock = lockClient();
    return generation == m_accountGeneration;
}

std::shared_ptr<platform::HttpTask>
VLClient::trackedDataTaskWithRequest(platform::HttpRequest request,
                                     DataTaskHandler completionHandler)
{
    return sendRequest(std::move(request), true, std::move(completionHandler));
}

std::shared_ptr<platform::HttpTask> VLClient::dataTaskWithRequest(platform::HttpRequest request,
                                                                  DataTaskHandler completionHandler)
{
    return sendRequest(std::move(request), false, std::move(completionHandler));
}

std::shared_ptr<platform::HttpTask> VLClient::sendRequest(platform::HttpRequest request,
                                                          bool counted,
                                                          DataTaskHandler completionHandler)
{
    // The request keeps the client alive until its answer has been handled; the last
    // reference is always dropped on the main queue, never on the session queue's thread.
    std::shared_ptr<VLClient> self = shared_from_this();
    if (counted) {
        beginNetworkingActivity();
    }
    logAPIRequest(request);

    auto task = std::make_shared<ForwardingTask>();
    auto handleAnswer = [self, counted, handler = std::move(completionHandler)](
                            Result<platform::HttpResponse> answer) {
        self->m_sessionQueue->dispatch(
            [self, counted, handler, answer = std::move(answer)]() mutable {
                DataTaskHandler run = std::move(handler);
                if (run) {
                    try {
                        run(answer);
                    } catch (...) {
                        // A handler that fails part-way still ends its count below, so the
                        // spinner cannot stay on because of one bad answer.
                    }
                }
                // Whatever the handler holds goes now, while this frame still holds the client.
                run = nullptr;
                if (counted) {
                    self->endNetworkingActivity();
                }
                platform::MainQueue::shared().dispatch([keep = std::move(self)] {});
            });
    };

    auto start = [self, task, request = std::move(request), handleAnswer]() mutable {
        if (task->isCancelled()) {
            handleAnswer(Error{"g-io-error-quark", 19, "Operation was cancelled"});
            return;
        }
        task->attach(self->m_transport->send(std::move(request), handleAnswer));
    };
    auto& mainQueue = platform::MainQueue::shared();
    if (mainQueue.isCurrentThread()) {
        start();
    } else {
        mainQueue.dispatch(std::move(start));
    }
    return task;
}

void VLClient::beginNetworkingActivity()
{
    auto lock = lockClient();
    m_activeRequestCount += 1;
    if (m_activeRequestCount == 1) {
        postNetworkingNotification(kVLClientNetworkingDidStartNotification, this);
    }
}

void VLClient::endNetworkingActivity()
{
    auto lock = lockClient();
    if (m_activeRequestCount > 0) {
        m_activeRequestCount -= 1;
    }
    if (m_activeRequestCount == 0) {
        postNetworkingNotification(kVLClientNetworkingDidStopNotification, this);
    }
}

void VLClient::beginManualNetworkingActivity()
{
    beginNetworkingActivity();
}

void VLClient::endManualNetworkingActivity()
{
    endNetworkingActivity();
}

int64_t VLClient::activeRequestCount() const
{
    auto lock = lockClient();
    return m_activeRequestCount;
}

void VLClient::logAPIRequest(const platform::HttpRequest&) const {}

void VLClient::logRefreshEntriesStopReason(const std::string&, int64_t, int64_t, int64_t, int64_t,
                                           int64_t, OptionalDate, Date) const
{}

std::string VLClient::urlEncodedString(const std::string& text)
{
    if (!platform::isValidUTF8(text)) {
        return {};
    }
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreservedForForm(c)) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string VLClient::responseDescriptionForData(const std::string& data,
                                                 const std::string& defaultMessage)
{
    if (data.empty()) {
        return defaultMessage;
    }
    if (auto json = jsonFromBody(data); json && json->is_object()) {
        std::string description = stringValueFromObject(valueForKey(*json, "error_description"));
        if (!description.empty()) {
            return description;
        }
        std::string error = stringValueFromObject(valueForKey(*json, "error"));
        if (!error.empty()) {
            return error;
        }
    }
    if (platform::isValidUTF8(data)) {
        return data;
    }
    return defaultMessage;
}

const nlohmann::json& VLClient::valueForKey(const nlohmann::json& object, const std::string& key)
{
    static const nlohmann::json null;
    if (!object.is_object()) {
        return null;
    }
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

OptionalDate VLClient::dateValueFromEntry(const nlohmann::json& entry)
{
    // The first key with a non-empty text decides, even when that text is no date.
    for (const char* key : {"date_published", "published", "date"}) {
        const auto& value = valueForKey(entry, key);
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
            return dateFromISO8601String(value.get<std::string>());
        }
    }
    return std::nullopt;
}

int64_t VLClient::integerValueFromObject(const nlohmann::json& object)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    switch (object.type()) {
    case nlohmann::json::value_t::boolean:
        return object.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
        return object.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto value = object.get<uint64_t>();
        return value > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(value);
    }
    case nlohmann::json::value_t::number_float: {
        const double value = object.get<double>();
        if (std::isnan(value)) {
            return 0;
        }
        if (value >= 9223372036854775807.0) {
            return kMax;
        }
        if (value <= -9223372036854775808.0) {
            return kMin;
        }
        return static_cast<int64_t>(value);
    }
    case nlohmann::json::value_t::string: {
        const auto& text = object.get_ref<const std::string&>();
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
            ++i;
        }
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        // Accumulate towards the sign so the smallest value reads without overflow.
        int64_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            const int digit = text[i] - '0';
            if (negative) {
                if (value < (kMin + digit) / 10) {
                    return kMin;
                }
                value = value * 10 - digit;
            } else {
                if (value > (kMax - digit) / 10) {
                    return kMax;
                }
                value = value * 10 + digit;
            }
        }
        return value;
    }
    default:
        return 0;
    }
}

bool VLClient::boolValueFromObject(const nlohmann::json& object, bool defaultValue)
{
    if (object.is_boolean()) {
        return object.get<bool>();
    }
    if (object.is_number()) {
        return object.get<double>() != 0.0;
    }
    if (object.is_string()) {
        const std::string text =
            platform::lowercase(platform::trimWhitespaceAndNewlines(object.get<std::string>()));
        if (text == "1" || text == "true" || text == "yes") {
            return true;
        }
        if (text == "0" || text == "false" || text == "no") {
            return false;
        }
    }
    return defaultValue;
}

std::string VLClient::stringValueFromObject(const nlohmann::json& object)
{
    return object.is_string() ? object.get<std::string>() : std::string();
}

std::string VLClient::stringValueFromObjectOrNumber(const nlohmann::json& object)
{
    switch (object.type()) {
    case nlohmann::json::value_t::string:
        return object.get<std::string>();
    case nlohmann::json::value_t::boolean:
        return object.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer:
        return std::to_string(object.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return std::to_string(object.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
        const double value = object.get<double>();
        // Whole numbers read as the service means them ("42", not "42.0").
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
            return std::to_string(static_cast<int64_t>(value));
        }
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }
    default:
        return {};
    }
}

OptionalDate VLClient::dateFromISO8601String(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return platform::parseInternetDate(text);
}

std::string VLClient::trimmedString(const std::string& text)
{
    return platform::trimWhitespaceAndNewlines(text);
}

std::optional<std::string> VLClient::endpointURL(const std::string& path,
                                                 const client::QueryItems& queryItems) const
{
    if (!platform::isAcceptableServiceURL(m_baseURL)) {
        return std::nullopt;
    }
    std::string url = m_baseURL;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    if (!path.empty() && path.front() != '/') {
        url.push_back('/');
    }
    url += path;
    if (!platform::isValidUTF8(path)) {
        return std::nullopt;
    }
    char separator = '?';
    for (const auto& [name, value] : queryItems) {
        if (!platform::isValidUTF8(name) || !platform::isValidUTF8(value)) {
            return std::nullopt;
        }
        url.push_back(separator);
        url += urlEncodedString(name);
        url.push_back('=');
        url += urlEncodedString(value);
        separator = '&';
    }
    return url;
}

std::string VLClient::authorizationValueForToken(const std::string& token)
{
    return "Bearer " + token;
}

platform::HttpRequest VLClient::makeRequest(const std::string& method, const std::string& url,
                                            const std::string& accept)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.setHeader("Accept", accept);
    return request;
}

platform::HttpRequest VLClient::makeAuthorizedRequest(const std::string& method,
                                                      const std::string& url,
                                                      const std::string& token,
                                                      const std::string& accept)
{
    platform::HttpRequest request = makeRequest(method, url, accept);
    request.setHeader("Authorization", authorizationValueForToken(token));
    return request;
}

void VLClient::setFormBody(platform::HttpRequest& request, const client::QueryItems& pairs)
{
    std::string body;
    for (const auto& [name, value] : pairs) {
        if (!body.empty()) {
            body.push_back('&');
        }
        body += name;
        body.push_back('=');
        body += urlEncodedString(value);
    }
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);
}

bool VLClient::setJSONBody(platform::HttpRequest& request, const nlohmann::json& body)
{
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be sent as JSON.
        return false;
    }
    request.setHeader("Content-Type", "application/json");
    return true;
}

OptionalError VLClient::errorFromAnswer(const Result<platform::HttpResponse>& answer,
                                        const std::string& defaultMessage)
{
    if (!answer.ok()) {
        return answer.error();
    }
    const long status = answer->status;
    if (status < 200 || status >= 300) {
        return Error{client::kErrorDomain, status,
                     responseDescriptionForData(answer->body, defaultMessage)};
    }
    return std::nullopt;
}

std::optional<nlohmann::json> VLClient::jsonFromBody(const std::string& body)
{
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

void VLClient::finishWithToken(std::optional<std::string> token, OptionalError error,
                               const TokenCompletion& completion)
{
    deliver(completion, std::move(token), std::move(error));
}

void VLClient::finishVerify(bool verified, OptionalError error, const VerifyCompletion& completion)
{
    deliver(completion, verified, std::move(error));
}

void VLClient::finishWithSubscriptions(std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
                                       std::optional<std::vector<VLFeedEntryDictionary>> entries,
                                       std::optional<VLEntryIDSet> unreadEntryIDs, bool isFinished,
                                       OptionalError error, const FeedEntriesCompletion& completion)
{
    deliver(completion, std::move(subscriptions), std::move(entries), std::move(unreadEntryIDs),
            isFinished, std::move(error));
}

void VLClient::finishWithAllEntries(std::optional<std::vector<VLFeedEntryDictionary>> entries,
                                    std::optional<VLEntryIDSet> unreadEntryIDs, bool isFinished,
                                    OptionalError error, const AllEntriesCompletion& completion)
{
    deliver(completion, std::move(entries), std::move(unreadEntryIDs), isFinished,
            std::move(error));
}

void VLClient::finishWithPagedEntries(std::optional<std::vector<VLFeedEntryDictionary>> entries,
                                      OptionalError error, const PagedEntriesCompletion& completion)
{
    deliver(completion, std::move(entries), std::move(error));
}

void VLClient::finishWithPagedEntriesUpdate(
    std::optional<std::vector<VLFeedEntryDictionary>> entries, const PagedEntriesUpdate& update)
{
    deliver(update, entries ? std::move(*entries) : std::vector<VLFeedEntryDictionary>());
}

void VLClient::finishWithFeedSubscriptions(
    std::optional<std::vector<VLSubscriptionPtr>> subscriptions, OptionalError error,
    const FeedSubscriptionsCompletion& completion)
{
    deliver(completion, std::move(subscriptions), std::move(error));
}

void VLClient::finishCreateFeedSubscriptionWithStatusCode(
    long statusCode, VLSubscriptionPtr subscription, std::optional<nlohmann::json> choices,
    OptionalError error, const CreateFeedSubscriptionCompletion& completion)
{
    deliver(completion, statusCode, std::move(subscription), std::move(choices), std::move(error));
}

void VLClient::finishWithIconsByHost(std::optional<VLFeedIconsByHostMap> iconsByHost,
                                     OptionalError error, const IconsByHostCompletion& completion)
{
    deliver(completion, std::move(iconsByHost), std::move(error));
}

void VLClient::finishWithBookmarks(std::optional<std::vector<VLPostItemDictionary>> items,
                                   OptionalError error, const PostItemsCompletion& completion)
{
    deliver(completion, std::move(items), std::move(error));
}

void VLClient::finishWithMentions(std::optional<std::vector<VLPostItemDictionary>> items,
                                  OptionalError error, const PostItemsCompletion& completion)
{
    deliver(completion, std::move(items), std::move(error));
}

void VLClient::finishWithMicropubDestinations(
    std::optional<std::vector<VLMicropubDestinationDictionary>> destinations, OptionalError error,
    const MicropubDestinationsCompletion& completion)
{
    deliver(completion, std::move(destinations), std::move(error));
}

void VLClient::finishWithConversationPayload(std::optional<VLConversationPayload> payload,
                                             OptionalError error,
                                             const ConversationCompletion& completion)
{
    deliver(completion, std::move(payload), std::move(error));
}

void VLClient::finishWithRecapStatusCode(long statusCode, std::optional<std::string> html,
                                         OptionalError error, const RecapCompletion& completion)
{
    deliver(completion, statusCode, std::move(html), std::move(error));
}

void VLClient::finishWithLookbackDayOfWeek(std::optional<std::string> dayOfWeek,
                                           OptionalError error,
                                           const LookbackDayOfWeekCompletion& completion)
{
    deliver(completion, std::move(dayOfWeek), std::move(error));
}

void VLClient::finishWithHighlights(std::optional<std::vector<VLHighlight>> highlights,
                                    OptionalError error, const HighlightsCompletion& completion)
{
    deliver(completion, std::move(highlights), std::move(error));
}

void VLClient::finishWithHighlightID(std::optional<std::string> highlightID, OptionalError error,
                                     const HighlightIDCompletion& completion)
{
    deliver(completion, std::move(highlightID), std::move(error));
}

void VLClient::finishWithSimpleError(OptionalError error, const SimpleCompletion& completion)
{
    deliver(completion, std::move(error));
}

} // namespace vl
