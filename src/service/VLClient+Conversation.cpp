#include "platform/JsonText.h"
#include "platform/Text.h"
#include "service/VLClient.h"

#include <cstddef>
#include <utility>

namespace vl {

namespace {

// Every byte is the character of the same number.
std::string utf8FromLatin1(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text.push_back(ch);
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

} // namespace

std::string VLClient::lookbackPageTextFromData(const std::string& data)
{
    return platform::isValidUTF8(data) ? data : utf8FromLatin1(data);
}

void VLClient::fetchConversationForURLString(service::RequestOwner& owner,
                                             const std::string& urlString,
                                             ConversationCompletion completion)
{
    const OwnerScope scope(*this, owner);
    const std::string postURL = trimmedString(urlString);
    if (postURL.empty()) {
        finishWithConversationPayload(*m_mainQueue, std::nullopt,
                                      client::makeError(client::kMissingURLForConversation),
                                      completion);
        return;
    }
    auto url = endpointURL("/conversation.js", {{"url", postURL}, {"format", "jsonfeed"}});
    if (!url) {
        finishWithConversationPayload(*m_mainQueue, std::nullopt,
                                      client::makeError(client::kConversationEndpointInvalid),
                                      completion);
        return;
    }
    // The conversation is public: the request is not signed, so no token reaches it.
    auto self = shared_from_this();
    sendUncounted(
        makeRequest("GET", *url), [self, completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, client::kConversationFailedMessage)) {
                finishWithConversationPayload(*self->m_mainQueue, std::nullopt, std::move(error),
                                              completion);
                return;
            }
            // A large answer is parsed and cut down off the main thread.
            self->inWorker(
                [body = answer->body]() -> std::optional<nlohmann::json> {
                    // A flood of replies keeps its first ones, and the rest are skipped as they
                    // are read.
                    auto payload =
                        platform::parseJSONKeepingFirstItems(body, "items", kConversationItemLimit);
                    if (!payload || !payload->is_object()) {
                        return std::nullopt;
                    }
                    return payload;
                },
                [mainQueue = self->m_mainQueue, completion](std::optional<nlohmann::json> payload) {
                    if (!payload) {
                        finishWithConversationPayload(
                            *mainQueue, std::nullopt,
                            client::makeError(client::kConversationResponseInvalid), completion);
                        return;
                    }
                    finishWithConversationPayload(*mainQueue, std::move(*payload), std::nullopt,
                                                  completion);
                });
        });
}

void VLClient::createReplyForPostID(service::RequestOwner& owner, const std::string& postID,
                                    const std::string& content, const std::string& token,
                                    SimpleCompletion completion)
{
    const OwnerScope scope(*this, owner);
    // Built, not assigned: GCC 12 warns falsely about assigning a short literal to a string.
    const std::string trimmedID = trimmedString(postID);
    const std::string identifier = trimmedID.empty() ? std::string("0") : trimmedID;
    if (content.empty()) {
        finishWithSimpleError(*m_mainQueue, client::makeError(client::kMissingContentForReply),
                              completion);
        return;
    }
    if (token.empty()) {
        finishWithSimpleError(*m_mainQueue, client::makeError(client::kMissingTokenForReply),
                              completion);
        return;
    }
    auto url = endpointURL("/posts/reply");
    if (!url) {
        finishWithSimpleError(*m_mainQueue, client::makeError(client::kReplyEndpointInvalid),
                              completion);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token);
    setFormBody(request, {{"id", identifier}, {"content", content}});
    sendCounted(std::move(request), [mainQueue = m_mainQueue,
                                     completion](const Result<platform::HttpResponse>& answer) {
        finishWithSimpleError(*mainQueue, errorFromAnswer(answer, client::kReplyFailedMessage),
                              completion);
    });
}

void VLClient::fetchLookbackForEntryIDs(service::RequestOwner& owner,
                                        const nlohmann::json& entryIDs, const std::string& token,
                                        RecapCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (token.empty()) {
        finishWithRecapStatusCode(*m_mainQueue, 0, std::nullopt,
                                  client::makeError(client::kMissingTokenForRecap), completion);
        return;
    }
    nlohmann::json kept = nlohmann::json::array();
    if (entryIDs.is_array()) {
        for (const auto& element : entryIDs) {
            const int64_t entryID = integerValueFromObject(element);
            if (entryID > 0) {
                kept.push_back(entryID);
            }
        }
    }
    if (kept.empty()) {
        finishWithRecapStatusCode(*m_mainQueue, 0, std::nullopt,
                                  client::makeError(client::kMissingEntryIDsForRecap), completion);
        return;
    }
    auto url = endpointURL("/feeds/recap");
    if (!url) {
        finishWithRecapStatusCode(*m_mainQueue, 0, std::nullopt,
                                  client::makeError(client::kRecapEndpointInvalid), completion);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token, "text/html");
    if (!setJSONBody(request, kept) || request.body.empty()) {
        finishWithRecapStatusCode(*m_mainQueue, 0, std::nullopt,
                                  client::makeError(client::kRecapBodyInvalid), completion);
        return;
    }
    sendCounted(std::move(request), [mainQueue = m_mainQueue,
                                     completion](const Result<platform::HttpResponse>& answer) {
        if (!answer.ok()) {
            finishWithRecapStatusCode(*mainQueue, 0, std::nullopt, answer.error(), completion);
            return;
        }
        const long status = answer->status;
        if (status == 202) {
            finishWithRecapStatusCode(*mainQueue, 202, std::nullopt, std::nullopt, completion);
            return;
        }
        if (status == 200) {
            finishWithRecapStatusCode(*mainQueue, 200, lookbackPageTextFromData(answer->body),
                                      std::nullopt, completion);
            return;
        }
        // Every other status fails, the other 2xx ones too: only 200 carries a page.
        finishWithRecapStatusCode(
            *mainQueue, status, std::nullopt,
            Error{client::kErrorDomain, status,
                  responseDescriptionForData(answer->body, client::kRecapFailedMessage)},
            completion);
    });
}

void VLClient::fetchLookbackEmailDayOfWeekWithToken(service::RequestOwner& owner,
                                                    const std::string& token,
                                                    LookbackDayOfWeekCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (token.empty()) {
        finishWithLookbackDayOfWeek(*m_mainQueue, std::nullopt,
                                    client::makeError(client::kMissingTokenForRecapEmail),
                                    completion);
        return;
    }
    auto url = endpointURL("/feeds/recap/email");
    if (!url) {
        finishWithLookbackDayOfWeek(*m_mainQueue, std::nullopt,
                                    client::makeError(client::kRecapEmailEndpointInvalid),
                                    completion);
        return;
    }
    sendCounted(
        makeAuthorizedRequest("GET", *url, token),
        [mainQueue = m_mainQueue, completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, client::kRecapEmailFailedMessage)) {
                finishWithLookbackDayOfWeek(*mainQueue, std::nullopt, std::move(error), completion);
                return;
            }
            auto payload = jsonFromBody(answer->body);
            if (!payload || !payload->is_object()) {
                finishWithLookbackDayOfWeek(*mainQueue, std::nullopt,
                                            client::makeError(client::kRecapEmailResponseInvalid),
                                            completion);
                return;
            }
            finishWithLookbackDayOfWeek(*mainQueue,
                                        stringValueFromObject(valueForKey(*payload, "dayofweek")),
                                        std::nullopt, completion);
        });
}

void VLClient::updateLookbackEmailDayOfWeek(service::RequestOwner& owner,
                                            const std::string& dayOfWeek, const std::string& token,
                                            SimpleCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (token.empty()) {
        finishWithSimpleError(
            *m_mainQueue, client::makeError(client::kMissingTokenForRecapEmailUpdate), completion);
        return;
    }
    auto url = endpointURL("/feeds/recap/email");
    if (!url) {
        finishWithSimpleError(
            *m_mainQueue, client::makeError(client::kRecapEmailUpdateEndpointInvalid), completion);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token);
    setFormBody(request, {{"dayofweek", trimmedString(dayOfWeek)}});
    sendCounted(std::move(request), [mainQueue = m_mainQueue,
                                     completion](const Result<platform::HttpResponse>& answer) {
        finishWithSimpleError(*mainQueue,
                              errorFromAnswer(answer, client::kRecapEmailUpdateFailedMessage),
                              completion);
    });
}

} // namespace vl
