#include "service/HighlightStore.h"
#include "service/VLClient.h"

#include <utility>

namespace vl {

namespace {

using service::HighlightStore;

// One path segment: everything but letters, digits and "-._~" is percent-encoded, so an
// identifier can never reach another path. "." and ".." would still move up the path and
// are refused.
std::optional<std::string> encodedPathSegment(const std::string& text)
{
    if (text.empty() || text == "." || text == "..") {
        return std::nullopt;
    }
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string entryHighlightsPath(int64_t entryID)
{
    return "/feeds/" + std::to_string(entryID) + "/highlights";
}

// The highlight requests have no code of their own for a base URL that cannot be used; they
// fail with their usual message instead.
Error unusableEndpointError(const char* message)
{
    return Error{client::kErrorDomain, 0, message};
}

} // namespace

// Highlight store

std::vector<VLHighlight> VLClient::cachedHighlightsForEntryID(int64_t entryID) const
{
    if (entryID < 1) {
        return {};
    }
    auto lock = lockClient();
    return HighlightStore::highlightsForEntryID(m_cachedHighlights, entryID);
}

std::vector<VLHighlight> VLClient::cachedAllHighlights() const
{
    auto lock = lockClient();
    return HighlightStore::sortedHighlightsFromHighlights(m_cachedHighlights);
}

std::optional<VLHighlight>
VLClient::saveLocalHighlightForEntryID(int64_t entryID, const std::string& postTitle,
                                       const std::string& postURL, const std::string& selectionText,
                                       int64_t selectionStart, int64_t selectionEnd)
{
    auto lock = lockClient();
    return HighlightStore(m_cachedHighlights)
        .saveLocalHighlight(entryID, postTitle, postURL, selectionText, selectionStart,
                            selectionEnd);
}

void VLClient::assignRemoteHighlightID(const std::string& remoteHighlightID,
                                       const std::string& toLocalHighlightID, int64_t entryID)
{
    auto lock = lockClient();
    HighlightStore(m_cachedHighlights)
        .assignRemoteHighlightID(remoteHighlightID, toLocalHighlightID, entryID);
}

void VLClient::mergeRemoteHighlightsIntoCache(const std::vector<VLHighlight>& highlights)
{
    if (highlights.empty()) {
        return;
    }
    auto lock = lockClient();
    HighlightStore(m_cachedHighlights).mergeRemoteHighlights(highlights);
}

void VLClient::removeHighlightFromCache(const VLHighlight& highlight)
{
    auto lock = lockClient();
    HighlightStore(m_cachedHighlights).removeHighlight(highlight);
}

std::vector<VLHighlight> VLClient::pendingHighlights() const
{
    auto lock = lockClient();
    return HighlightStore::pendingHighlights(m_cachedHighlights);
}

std::vector<VLHighlight> VLClient::loadCachedHighlights() const
{
    return HighlightStore::load();
}

std::vector<VLHighlight> VLClient::highlightsFromFeedPayload(const nlohmann::json& payload,
                                                             int64_t defaultEntryID)
{
    return HighlightStore::highlightsFromFeedPayload(payload, defaultEntryID);
}

// Highlight requests

void VLClient::fetchHighlightsForEntryID(int64_t entryID, const std::string& token,
                                         HighlightsCompletion completion)
{
    if (entryID < 1) {
        finishWithHighlights(std::nullopt, client::makeError(client::kMissingEntryIDForHighlights),
                             completion);
        return;
    }
    if (token.empty()) {
        finishWithHighlights(std::nullopt, client::makeError(client::kMissingTokenForHighlights),
                             completion);
        return;
    }
    auto url = endpointURL(entryHighlightsPath(entryID));
    if (!url) {
        finishWithHighlights(std::nullopt, unusableEndpointError(client::kHighlightsFailedMessage),
                             completion);
        return;
    }
    trackedDataTaskWithRequest(
        makeAuthorizedRequest("GET", *url, token),
        [entryID, completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, client::kHighlightsFailedMessage)) {
                finishWithHighlights(std::nullopt, std::move(error), completion);
                return;
            }
            auto payload = jsonFromBody(answer->body);
            if (!payload || !payload->is_object()) {
                finishWithHighlights(std::nullopt,
                                     client::makeError(client::kHighlightsResponseInvalid),
                                     completion);
                return;
            }
            finishWithHighlights(highlightsFromFeedPayload(*payload, entryID), std::nullopt,
                                 completion);
        });
}

void VLClient::fetchAllHighlightsWithToken(const std::string& token,
                                           HighlightsCompletion completion)
{
    if (token.empty()) {
        finishWithHighlights(std::nullopt, client::makeError(client::kMissingTokenForAllHighlights),
                             completion);
        return;
    }
    auto url = endpointURL("/feeds/highlights");
    if (!url) {
        finishWithHighlights(
            std::nullopt, unusableEndpointError(client::kAllHighlightsFailedMessage), completion);
        return;
    }
    // The sync after every refresh runs this in the background, so it leaves the spinner alone.
    dataTaskWithRequest(
        makeAuthorizedRequest("GET", *url, token),
        [completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, client::kAllHighlightsFailedMessage)) {
                finishWithHighlights(std::nullopt, std::move(error), completion);
                return;
            }
            auto payload = jsonFromBody(answer->body);
            if (!payload || !payload->is_object()) {
                finishWithHighlights(std::nullopt,
                                     client::makeError(client::kAllHighlightsResponseInvalid),
                                     completion);
                return;
            }
            finishWithHighlights(highlightsFromFeedPayload(*payload, 0), std::nullopt, completion);
        });
}

void VLClient::createHighlightForEntryID(int64_t entryID, const std::string& selectionText,
                                         int64_t selectionStart, int64_t selectionEnd,
                                         const std::string& token, HighlightIDCompletion completion)
{
    if (entryID < 1) {
        finishWithHighlightID(
            std::nullopt, client::makeError(client::kMissingEntryIDForCreateHighlight), completion);
        return;
    }
    std::string text = trimmedString(selectionText);
    if (text.empty()) {
        finishWithHighlightID(
            std::nullopt, client::makeError(client::kMissingTextForCreateHighlight), completion);
        return;
    }
    if (token.empty()) {
        finishWithHighlightID(
            std::nullopt, client::makeError(client::kMissingTokenForCreateHighlight), completion);
        return;
    }
    auto url = endpointURL(entryHighlightsPath(entryID));
    if (!url) {
        finishWithHighlightID(
            std::nullopt, unusableEndpointError(client::kCreateHighlightFailedMessage), completion);
        return;
    }
    platform::HttpRequest request = makeAuthorizedRequest("POST", *url, token);
    setFormBody(request, {{"text", text},
                          {"start", std::to_string(selectionStart)},
                          {"end", std::to_string(selectionEnd)}});
    trackedDataTaskWithRequest(
        std::move(request), [completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, client::kCreateHighlightFailedMessage)) {
                finishWithHighlightID(std::nullopt, std::move(error), completion);
                return;
            }
            // Any 2xx counts as created; an answer without a usable "id" gives the empty text.
            std::string highlightID;
            if (auto payload = jsonFromBody(answer->body); payload && payload->is_object()) {
                highlightID = stringValueFromObjectOrNumber(valueForKey(*payload, "id"));
            }
            finishWithHighlightID(std::move(highlightID), std::nullopt, completion);
        });
}

void VLClient::deleteHighlight(const VLHighlight& highlight, const std::string& token,
                               SimpleCompletion completion)
{
    if (highlight.entryID < 1) {
        finishWithSimpleError(client::makeError(client::kMissingHighlightForDelete), completion);
        return;
    }
    std::string remoteID = HighlightStore::acknowledgedRemoteHighlightID(highlight);
    {
        auto lock = lockClient();
        if (remoteID.empty()) {
            // The caller's copy may predate the service's answer; the stored record knows.
            remoteID = HighlightStore::acknowledgedRemoteIDOfMatchingHighlight(highlight,
                                                                               m_cachedHighlights);
        }
        if (remoteID.empty()) {
            // The service never acknowledged it, so there is nothing to delete there and no
            // identifier a request could honestly carry: it only leaves this computer.
            HighlightStore(m_cachedHighlights).removeHighlight(highlight);
            lock.unlock();
            finishWithSimpleError(std::nullopt, completion);
            return;
        }
    }
    auto segment = encodedPathSegment(remoteID);
    if (!segment) {
        finishWithSimpleError(client::makeError(client::kMissingHighlightForDelete), completion);
        return;
    }
    if (token.empty()) {
        finishWithSimpleError(client::makeError(client::kMissingTokenForDeleteHighlight),
                              completion);
        return;
    }
    auto url = endpointURL(entryHighlightsPath(highlight.entryID) + "/" + *segment);
    if (!url) {
        finishWithSimpleError(unusableEndpointError(client::kDeleteHighlightFailedMessage),
                              completion);
        return;
    }
    uint64_t generation = accountGeneration();
    // The request frame holds the client until this handler has run.
    trackedDataTaskWithRequest(
        makeAuthorizedRequest("DELETE", *url, token),
        [this, highlight, generation, completion](const Result<platform::HttpResponse>& answer) {
            if (auto error = errorFromAnswer(answer, client::kDeleteHighlightFailedMessage)) {
                finishWithSimpleError(std::move(error), completion);
                return;
            }
            {
                // After a sign-out the store belongs to the next account.
                auto lock = lockClient();
                if (isCurrentAccountGeneration(generation)) {
                    HighlightStore(m_cachedHighlights).removeHighlight(highlight);
                }
            }
            finishWithSimpleError(std::nullopt, completion);
        });
}

} // namespace vl
