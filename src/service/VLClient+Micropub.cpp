#include "platform/Text.h"
#include "service/VLClient.h"

#include <utility>

namespace vl {

namespace micropub = service::micropub;

namespace {

// The answer of a create or an update: success, or the error with the request's message.
VLClient::DataTaskHandler postAnswerHandler(std::shared_ptr<platform::MainQueue> mainQueue,
                                            const char* defaultMessage,
                                            VLClient::SimpleCompletion completion)
{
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
    const OwnerScope scope(*this, owner);
    auto url = micropubPostEndpoint(token, micropub::kPostEndpointInvalid, completion);
    if (!url) {
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token);
    setFormBody(request, micropub::createFormFields(content));
    sendUncounted(
        std::move(request),
        postAnswerHandler(m_mainQueue, micropub::kPostingFailedMessage, std::move(completion)));
}

void VLClient::updateMicropubPost(service::RequestOwner& owner, const std::string& postURL,
                                  const micropub::PostContent& content, const std::string& token,
                                  SimpleCompletion completion)
{
    const OwnerScope scope(*this, owner);
    auto url = micropubPostEndpoint(token, micropub::kUpdateEndpointInvalid, completion);
    if (!url) {
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token);
    if (!setJSONBody(request, micropub::updateBody(postURL, content))) {
        deliver(*m_mainQueue, completion,
                OptionalError(micropub::makeError(micropub::kUpdateNotEncodable)));
        return;
    }
    sendUncounted(
        std::move(request),
        postAnswerHandler(m_mainQueue, micropub::kUpdatingFailedMessage, std::move(completion)));
}

std::optional<std::string> VLClient::micropubPostEndpoint(const std::string& token,
                                                          const client::ErrorCode& invalidCode,
                                                          const SimpleCompletion& completion)
{
    std::optional<std::string> url;
    if (token.empty()) {
        deliver(*m_mainQueue, completion,
                OptionalError(micropub::makeError(micropub::kMissingTokenForPosting)));
    } else if (url = endpointURL("/micropub"); !url) {
        deliver(*m_mainQueue, completion, OptionalError(micropub::makeError(invalidCode)));
    }
    return url;
}

void VLClient::fetchMicropubSourceForURL(service::RequestOwner& owner, const std::string& postURL,
                                         const std::string& destinationUID,
                                         const std::string& token,
                                         MicropubSourceCompletion completion)
{
    const OwnerScope scope(*this, owner);
    auto fail = [this, &completion](const client::ErrorCode& code) {
        deliver(*m_mainQueue, completion, std::string(), std::string(),
                OptionalError(micropub::makeError(code)));
    };
    if (token.empty()) {
        fail(micropub::kMissingTokenForSource);
        return;
    }
    if (trimmedString(postURL).empty()) {
        fail(micropub::kMissingPostURLForSource);
        return;
    }
    auto url = endpointURL("/micropub", micropub::sourceQueryItems(postURL, destinationUID));
    if (!url) {
        fail(micropub::kSourceEndpointInvalid);
        return;
    }
    auto handler = [mainQueue = m_mainQueue,
                    completion](const Result<platform::HttpResponse>& answer) {
        if (auto error = micropub::errorFromAnswer(answer, micropub::kSourceFailedMessage)) {
            deliver(*mainQueue, completion, std::string(), std::string(), std::move(error));
            return;
        }
        auto payload = jsonFromBody(answer->body);
        if (!payload || !payload->is_object()) {
            deliver(*mainQueue, completion, std::string(), std::string(),
                    OptionalError(micropub::makeError(micropub::kSourceResponseInvalid)));
            return;
        }
        deliver(*mainQueue, completion, micropub::markdownTextFromMicropubSourcePayload(*payload),
                micropub::titleTextFromMicropubSourcePayload(*payload), OptionalError());
    };
    sendUncounted(makeAuthorizedRequest("GET", *url, token), std::move(handler));
}

void VLClient::fetchMicropubPreviewForContent(service::RequestOwner& owner,
                                              const std::string& markdown, const std::string& token,
                                              MicropubPreviewCompletion completion)
{
    const OwnerScope scope(*this, owner);
    auto fail = [this, &completion](const client::ErrorCode& code) {
        deliver(*m_mainQueue, completion, std::optional<std::string>(),
                OptionalError(micropub::makeError(code)));
    };
    if (token.empty()) {
        fail(micropub::kMissingTokenForPreview);
        return;
    }
    auto url = endpointURL("/pages/preview");
    if (!url) {
        fail(micropub::kPreviewEndpointInvalid);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token, "text/html");
    setFormBody(request, {{"content", markdown}});
    auto handler = [mainQueue = m_mainQueue,
                    completion](const Result<platform::HttpResponse>& answer) {
        if (auto error = micropub::errorFromAnswer(answer, micropub::kPreviewFailedMessage)) {
            deliver(*mainQueue, completion, std::optional<std::string>(), std::move(error));
            return;
        }
        std::string html = platform::isValidUTF8(answer->body) ? answer->body : std::string();
        deliver(*mainQueue, completion, std::optional<std::string>(std::move(html)),
                OptionalError());
    };
    sendUncounted(std::move(request), std::move(handler));
}

} // namespace vl
