/*
 * Fetches the public conversation around a post, sends replies, and reads or sets the Lookback
 * page and the weekday of its e-mail. Each method checks its input, builds a request, and reports
 * an early failure through the same completion that a later answer would use. Completions go
 * through deliver with the main queue, whichever step ends the call. The account requests are
 * counted and carry the caller's token; the conversation is sent uncounted and unsigned, and its
 * answer takes a detour through a worker for parsing.
 */
#include "platform/JsonText.h"
#include "platform/Text.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"

#include <cstddef>
#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

// Every byte is the character of the same number.
std::string utf8FromLatin1(const std::string& bytes)
{
    // A byte from 0x80 up becomes two: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9, which
    // is the UTF-8 form of U+00E9.
    std::string text;
    // Two bytes for each input byte is the upper bound, so the loop never has to grow the string.
    text.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Where char is signed, 0xE9 would be negative, pass the test below and be copied
        // unchanged, leaving invalid UTF-8.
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

// The Lookback page as text: UTF-8, or Latin-1 when the bytes are no UTF-8.
std::string lookbackPageText(const std::string& data)
{
    // The UTF-8 test has to come first: any bytes can be read as Latin-1, so converting without it
    // would encode valid UTF-8 a second time.
    return platform::isValidUTF8(data) ? data : utf8FromLatin1(data);
}

} // namespace

void VLClient::fetchConversationForURLString(service::RequestOwner& owner,
                                             const std::string& urlString,
                                             ConversationCompletion completion)
{
    const std::string postURL = lenient::trimmed(urlString);
    if (postURL.empty()) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingURLForConversation));
        return;
    }
    auto url = endpointURL("/conversation.js", {{"url", postURL}, {"format", "jsonfeed"}});
    if (!url) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kConversationEndpointInvalid));
        return;
    }
    // The conversation is public: the request is not signed, so no token reaches it.
    auto self = shared_from_this();
    sendUncounted(
        owner.state(), http::makeRequest("GET", *url),
        [self, owner = owner.state(), completion](Result<platform::HttpResponse>& answer) {
            // The body may be touched only after this test, since a failed answer has none. The
            // answer is taken by non-const reference so that its body can be moved into the worker
            // rather than copied.
            if (auto error = http::errorFromAnswer(answer, client::kConversationFailedMessage)) {
                deliver(*self->m_mainQueue, completion, std::nullopt, std::move(error));
                return;
            }
            // A large answer is parsed and cut down off the main thread.
            self->inWorker(
                owner,
                [body = std::move(answer->body)]() -> std::optional<nlohmann::json> {
                    // A flood of replies keeps its first ones, and the rest are skipped as they
                    // are read.
                    auto payload =
                        platform::parseJSONKeepingFirstItems(body, "items", kConversationItemLimit);
                    // A well-formed array or bare value counts as invalid too. The worker only
                    // returns an empty optional; the step after it turns that into the error.
                    if (!payload || !payload->is_object()) {
                        return std::nullopt;
                    }
                    return payload;
                },
                [mainQueue = self->m_mainQueue, completion](std::optional<nlohmann::json> payload) {
                    if (!payload) {
                        deliver(*mainQueue, completion, std::nullopt,
                                client::makeError(client::kConversationResponseInvalid));
                        return;
                    }
                    deliver(*mainQueue, completion, std::move(*payload), std::nullopt);
                });
        });
}

// Sends the reply as a form and reports nothing but success or an error; the body of a successful
// answer is not read.
void VLClient::createReplyForPostID(service::RequestOwner& owner, const std::string& postID,
                                    const std::string& content, const std::string& token,
                                    SimpleCompletion completion)
{
    // Built, not assigned: GCC 12 warns falsely about assigning a short literal to a string.
    const std::string trimmedID = lenient::trimmed(postID);
    // A blank post ID does not fail the call: "  " is trimmed to nothing and sent as "0".
    const std::string identifier = trimmedID.empty() ? std::string("0") : trimmedID;
    // Only a text of length zero is refused, and the content is sent untrimmed. This test precedes
    // the token's, so an empty reply without a token reports the missing content.
    if (content.empty()) {
        deliver(*m_mainQueue, completion, client::makeError(client::kMissingContentForReply));
        return;
    }
    // The two errors are for a missing token and for an unusable address; the one that applies
    // comes back in request.error().
    auto request = accountRequest("POST", "/posts/reply", token,
                                  client::makeError(client::kMissingTokenForReply),
                                  client::makeError(client::kReplyEndpointInvalid));
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }

    http::setFormBody(*request, {{"id", identifier}, {"content", content}});
    sendCounted(
        owner.state(), std::move(*request),
        [mainQueue = m_mainQueue, completion](const Result<platform::HttpResponse>& answer) {
            deliver(*mainQueue, completion,
                    http::errorFromAnswer(answer, client::kReplyFailedMessage));
        });
}

// Completes with a status, a page and an error. Status 0 means that no HTTP answer was had, 202
// comes with neither page nor error, 200 comes with the page, and any other status comes with an
// error that carries it as its code.
void VLClient::fetchLookbackForEntryIDs(service::RequestOwner& owner,
                                        const nlohmann::json& entryIDs, const std::string& token,
                                        RecapCompletion completion)
{
    // Built before the IDs are looked at, so a missing token is reported ahead of an empty list.
    auto request = accountRequest(
        "POST", "/feeds/recap", token, client::makeError(client::kMissingTokenForRecap),
        client::makeError(client::kRecapEndpointInvalid), {}, "text/html");
    if (!request) {
        deliver(*m_mainQueue, completion, 0, std::nullopt, request.error());
        return;
    }
    // Keeps the positive IDs in their order, duplicates included: [12, 0, -3, 12] is sent as [12,
    // 12]. Input that is not an array leaves the list empty and ends in the error below.
    nlohmann::json kept = nlohmann::json::array();
    if (entryIDs.is_array()) {
        for (const auto& element : entryIDs) {
            const int64_t entryID = lenient::integerValue(element);
            if (entryID > 0) {
                kept.push_back(entryID);
            }
        }
    }
    if (kept.empty()) {
        deliver(*m_mainQueue, completion, 0, std::nullopt,
                client::makeError(client::kMissingEntryIDsForRecap));
        return;
    }
    // The body is tested after setJSONBody has filled it, so the order of the two conditions
    // matters.
    if (!http::setJSONBody(*request, kept) || request->body.empty()) {
        deliver(*m_mainQueue, completion, 0, std::nullopt,
                client::makeError(client::kRecapBodyInvalid));
        return;
    }
    sendCounted(
        owner.state(), std::move(*request),
        [mainQueue = m_mainQueue, completion](const Result<platform::HttpResponse>& answer) {
            // A request that got no answer has no status to read, so this must come before
            // answer->status.
            if (!answer.ok()) {
                deliver(*mainQueue, completion, 0, std::nullopt, answer.error());
                return;
            }
            const long status = answer->status;
            // HTTP uses 202 for work accepted but not finished; callers must recognise it by the
            // status, as the page and the error are both empty.
            if (status == 202) {
                deliver(*mainQueue, completion, 202, std::nullopt, std::nullopt);
                return;
            }
            if (status == 200) {
                deliver(*mainQueue, completion, 200, lookbackPageText(answer->body), std::nullopt);
                return;
            }
            // Every other status fails, the other 2xx ones too: only 200 carries a page.
            deliver(*mainQueue, completion, status, std::nullopt,
                    Error{client::kErrorDomain, status,
                          responseDescriptionForData(answer->body, client::kRecapFailedMessage)});
        });
}

void VLClient::fetchLookbackEmailDayOfWeekWithToken(service::RequestOwner& owner,
                                                    const std::string& token,
                                                    LookbackDayOfWeekCompletion completion)
{
    auto request = accountRequest("GET", "/feeds/recap/email", token,
                                  client::makeError(client::kMissingTokenForRecapEmail),
                                  client::makeError(client::kRecapEmailEndpointInvalid));
    if (!request) {
        deliver(*m_mainQueue, completion, std::nullopt, request.error());
        return;
    }
    sendCounted(
        owner.state(), std::move(*request),
        [mainQueue = m_mainQueue, completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = http::errorFromAnswer(answer, client::kRecapEmailFailedMessage)) {
                deliver(*mainQueue, completion, std::nullopt, std::move(error));
                return;
            }
            // An answer with a good status can still fail here: a body that is no JSON object gets
            // its own error, apart from the one for a failed request.
            auto payload = lenient::fromBody(answer->body);
            if (!payload || !payload->is_object()) {
                deliver(*mainQueue, completion, std::nullopt,
                        client::makeError(client::kRecapEmailResponseInvalid));
                return;
            }
            // The text is handed on as read, without a check that it names a weekday.
            deliver(*mainQueue, completion,
                    lenient::stringValue(lenient::valueForKey(*payload, "dayofweek")),
                    std::nullopt);
        });
}

void VLClient::updateLookbackEmailDayOfWeek(service::RequestOwner& owner,
                                            const std::string& dayOfWeek, const std::string& token,
                                            SimpleCompletion completion)
{
    auto request = accountRequest("POST", "/feeds/recap/email", token,
                                  client::makeError(client::kMissingTokenForRecapEmailUpdate),
                                  client::makeError(client::kRecapEmailUpdateEndpointInvalid));
    if (!request) {
        deliver(*m_mainQueue, completion, request.error());
        return;
    }

    // Surrounding blanks are dropped, but the value is not checked otherwise; an empty one is sent
    // as an empty field.
    http::setFormBody(*request, {{"dayofweek", lenient::trimmed(dayOfWeek)}});
    sendCounted(
        owner.state(), std::move(*request),
        [mainQueue = m_mainQueue, completion](const Result<platform::HttpResponse>& answer) {
            deliver(*mainQueue, completion,
                    http::errorFromAnswer(answer, client::kRecapEmailUpdateFailedMessage));
        });
}

} // namespace vl
