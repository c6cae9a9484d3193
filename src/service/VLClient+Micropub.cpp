/*
 * Creates and updates posts over Micropub, reads back a post's source for editing, and asks the
 * service to render a Markdown preview. Each call builds an authorized request first and reports a
 * missing token or unusable address without sending anything. It then adds its query or body,
 * sends the request uncounted, and turns the answer into a completion on the main queue. The
 * answer handlers hold the queue and the completion but not the client.
 */
#include "platform/Text.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"

#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace micropub = service::micropub;

namespace {

// The answer of a create or an update: success, or the error with the request's message.
VLClient::DataTaskHandler postAnswerHandler(std::shared_ptr<platform::MainQueue> mainQueue,
                                            const char* defaultMessage,
                                            VLClient::SimpleCompletion completion)
{
    // An answer without an error passes an empty error to the completion, which is how success is
    // told. The default message is kept as a bare pointer, so it must outlive the request; the
    // callers pass constants.
    return [mainQueue = std::move(mainQueue), defaultMessage,
            completion = std::move(completion)](const Result<platform::HttpResponse>& answer) {
        VLClient::deliver(*mainQueue, completion,
                          micropub::errorFromAnswer(answer, defaultMessage));
    };
}

} // namespace

void VLClient::createMicropubPost(service::RequestOwner& owner,
                                  const micropub::PostContent& content, const std::string& token,
                                  SimpleCompletion completion)
{
    // Built before the content is encoded, so a missing token or unusable address is reported
    // first.
    auto request = micropubPostRequest(token, micropub::kPostEndpointInvalid);
    if (!request) {
        deliver(*m_mainQueue, completion, OptionalError(request.error()));
        return;
    }
    // A new post goes out as form fields, while an update is sent as JSON.
    http::setFormBody(*request, micropub::createFormFields(content));
    sendUncounted(
        owner.state(), std::move(*request),
        postAnswerHandler(m_mainQueue, micropub::kPostingFailedMessage, std::move(completion)));
}

void VLClient::updateMicropubPost(service::RequestOwner& owner, const std::string& postURL,
                                  const micropub::PostContent& content, const std::string& token,
                                  SimpleCompletion completion)
{
    auto request = micropubPostRequest(token, micropub::kUpdateEndpointInvalid);
    if (!request) {
        deliver(*m_mainQueue, completion, OptionalError(request.error()));
        return;
    }
    // Encoding can fail, and then nothing is sent. The error has its own code, so it can be told
    // apart from a refusal by the service.
    if (!http::setJSONBody(*request, micropub::updateBody(postURL, content))) {
        deliver(*m_mainQueue, completion,
                OptionalError(micropub::makeError(micropub::kUpdateNotEncodable)));
        return;
    }
    sendUncounted(
        owner.state(), std::move(*request),
        postAnswerHandler(m_mainQueue, micropub::kUpdatingFailedMessage, std::move(completion)));
}

Result<platform::HttpRequest>
VLClient::micropubPostRequest(const std::string& token, const client::ErrorCode& invalidCode) const
{
    // Creating and updating share the missing-token error; the caller chooses the code for an
    // unusable address alone.
    return accountRequest("POST", "/micropub", token,
                          micropub::makeError(micropub::kMissingTokenForPosting),
                          micropub::makeError(invalidCode));
}

void VLClient::fetchMicropubSourceForURL(service::RequestOwner& owner, const std::string& postURL,
                                         const std::string& destinationUID,
                                         const std::string& token,
                                         MicropubSourceCompletion completion)
{
    // Holds the completion by reference, so it may be used only before this method returns. The
    // answer handler below keeps its own copy.
    auto fail = [this, &completion](Error error) {
        deliver(*m_mainQueue, completion, std::string(), std::string(), std::move(error));
    };
    auto request = accountRequest("GET", "/micropub", token,
                                  micropub::makeError(micropub::kMissingTokenForSource),
                                  micropub::makeError(micropub::kSourceEndpointInvalid),
                                  micropub::sourceQueryItems(postURL, destinationUID));
    if (!request) {
        fail(request.error());
        return;
    }
    // Checked after the request is built, so token and address errors win: with no token and a
    // blank post address, the caller hears about the token. An address of spaces alone counts as
    // missing.
    if (lenient::trimmed(postURL).empty()) {
        fail(micropub::makeError(micropub::kMissingPostURLForSource));
        return;
    }
    auto handler = [mainQueue = m_mainQueue,
                    completion](const Result<platform::HttpResponse>& answer) {
        if (auto error = micropub::errorFromAnswer(answer, micropub::kSourceFailedMessage)) {
            deliver(*mainQueue, completion, std::string(), std::string(), std::move(error));
            return;
        }
        // The source must be a JSON object. An array or a bare string parses, but is reported as
        // an invalid response.
        auto payload = lenient::fromBody(answer->body);
        if (!payload || !payload->is_object()) {
            deliver(*mainQueue, completion, std::string(), std::string(),
                    OptionalError(micropub::makeError(micropub::kSourceResponseInvalid)));
            return;
        }
        // The text comes first and the title second. On failure both are empty strings, so the
        // caller has to look at the error to tell a failed fetch from an empty post.
        deliver(*mainQueue, completion, micropub::markdownTextFromMicropubSourcePayload(*payload),
                micropub::titleTextFromMicropubSourcePayload(*payload), OptionalError());
    };
    sendUncounted(owner.state(), std::move(*request), std::move(handler));
}

// Sends the Markdown as the form field "content" and asks for HTML back. The completion gets the
// HTML, or nullopt with an error.
void VLClient::fetchMicropubPreviewForContent(service::RequestOwner& owner,
                                              const std::string& markdown, const std::string& token,
                                              MicropubPreviewCompletion completion)
{
    auto fail = [this, &completion](Error error) {
        deliver(*m_mainQueue, completion, std::nullopt, std::move(error));
    };
    auto request = accountRequest(
        "POST", "/pages/preview", token, micropub::makeError(micropub::kMissingTokenForPreview),
        micropub::makeError(micropub::kPreviewEndpointInvalid), {}, "text/html");
    if (!request) {
        fail(request.error());
        return;
    }
    http::setFormBody(*request, {{"content", markdown}});
    auto handler = [mainQueue = m_mainQueue,
                    completion](const Result<platform::HttpResponse>& answer) {
        if (auto error = micropub::errorFromAnswer(answer, micropub::kPreviewFailedMessage)) {
            deliver(*mainQueue, completion, std::optional<std::string>(), std::move(error));
            return;
        }
        // A body that is not valid UTF-8 becomes an empty string and not an error. The optional is
        // still set in that case: nullopt marks a failed request, while an empty string marks a
        // successful one with nothing to show.
        std::string html = platform::isValidUTF8(answer->body) ? answer->body : std::string();
        deliver(*mainQueue, completion, std::optional<std::string>(std::move(html)),
                OptionalError());
    };
    sendUncounted(owner.state(), std::move(*request), std::move(handler));
}

} // namespace vl
