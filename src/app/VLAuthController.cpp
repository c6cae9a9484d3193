#include "app/VLAuthController.h"

#include "platform/Crypto.h"
#include "platform/MainQueue.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace vl {

namespace signin {

// The parts of a URL that sign-in looks at.
struct URLParts
{
    std::string scheme;                                          // lower-cased
    std::string host;                                            // lower-cased
    std::vector<std::pair<std::string, std::string>> queryItems; // decoded, in order
};

std::string lowercasedASCII(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent forms become their bytes; "+" stays "+", as in a URL's query items.
std::string percentDecoded(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

URLParts parseURL(const std::string& url)
{
    URLParts parts;
    const size_t colon = url.find(':');
    const size_t firstDelimiter = url.find_first_of("/?#");
    if (colon == std::string::npos || colon == 0 ||
        (firstDelimiter != std::string::npos && firstDelimiter < colon)) {
        return parts;
    }
    parts.scheme = lowercasedASCII(url.substr(0, colon));
    std::string rest = url.substr(colon + 1);

    const size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        rest.erase(hash);
    }
    std::string query;
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        query = rest.substr(question + 1);
        rest.erase(question);
    }
    if (rest.rfind("//", 0) == 0) {
        const size_t pathStart = rest.find('/', 2);
        std::string authority =
            rest.substr(2, pathStart == std::string::npos ? std::string::npos : pathStart - 2);
        const size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            authority.erase(0, at + 1);
        }
        const size_t port = authority.rfind(':');
        if (port != std::string::npos && authority.find(']') == std::string::npos) {
            authority.erase(port);
        }
        parts.host = lowercasedASCII(percentDecoded(authority));
    }
    if (question != std::string::npos) {
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            if (end == std::string::npos) {
                end = query.size();
            }
            const std::string item = query.substr(start, end - start);
            const size_t equals = item.find('=');
            if (equals == std::string::npos) {
                parts.queryItems.emplace_back(percentDecoded(item), std::string());
            } else {
                parts.queryItems.emplace_back(percentDecoded(item.substr(0, equals)),
                                              percentDecoded(item.substr(equals + 1)));
            }
            start = end + 1;
        }
    }
    return parts;
}

// The first item with exactly that name; none when there is none.
std::optional<std::string> valueForQueryItem(const std::string& name, const URLParts& components)
{
    for (const auto& [itemName, value] : components.queryItems) {
        if (itemName == name) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace signin

VLAuthController::VLAuthController(std::shared_ptr<VLClient> client) : m_client(std::move(client))
{
    if (m_client) {
        const auto parts = signin::parseURL(m_client->redirectURI());
        m_callbackScheme = parts.scheme;
        m_callbackHost = parts.host;
    }
}

Error VLAuthController::errorWithCode(long code, const std::string& message)
{
    return Error{kErrorDomain, code, message};
}

void VLAuthController::finishBeginWithError(OptionalError error, const BeginCompletion& completion)
{
    VLClient::deliver(completion, std::move(error));
}

void VLAuthController::finishWithToken(std::optional<std::string> token, OptionalError error,
                                       const CallbackCompletion& completion)
{
    VLClient::deliver(completion, std::move(token), std::move(error));
}

void VLAuthController::beginSignInWithCompletion(BeginCompletion completion)
{
    // The state only has to be unguessable and used once; 128 random bits are plenty.
    m_pendingState = platform::secureRandomHex(16);
    auto url = m_client ? m_client->authorizationURLWithState(*m_pendingState) : std::nullopt;
    if (!url) {
        finishBeginWithError(errorWithCode(2001, "Couldn't build sign in URL."), completion);
        return;
    }
    if (!platform::Workspace::shared().openURL(*url)) {
        finishBeginWithError(errorWithCode(2002, "Couldn't open your default browser."),
                             completion);
        return;
    }
    finishBeginWithError(std::nullopt, completion);
}

bool VLAuthController::isCallbackURL(const std::string& url) const
{
    if (m_callbackScheme.empty() || m_callbackHost.empty()) {
        return false;
    }
    const auto parts = signin::parseURL(url);
    return parts.scheme == m_callbackScheme && parts.host == m_callbackHost;
}

bool VLAuthController::handleCallbackURL(const std::string& url, CallbackCompletion completion)
{
    if (!isCallbackURL(url)) {
        return false;
    }
    const auto components = signin::parseURL(url);
    const auto code = signin::valueForQueryItem("code", components);
    const auto state = signin::valueForQueryItem("state", components);
    if (!code || code->empty() || !state || state->empty()) {
        finishWithToken(std::nullopt, errorWithCode(2003, "Missing sign in response data."),
                        completion);
        return true;
    }
    if (!m_pendingState || m_pendingState->empty() || *m_pendingState != *state) {
        finishWithToken(std::nullopt,
                        errorWithCode(2004, "Sign in state didn't match. Please try again."),
                        completion);
        return true;
    }
    // A state answers one callback only, so a replayed callback cannot sign in again.
    m_pendingState.reset();

    auto client = m_client;
    client->exchangeAuthorizationCode(*code, [client, completion](std::optional<std::string> token,
                                                                  OptionalError error) {
        if (error) {
            finishWithToken(std::nullopt, std::move(error), completion);
            return;
        }
        if (!token || token->empty()) {
            finishWithToken(std::nullopt, errorWithCode(2005, "Couldn't request an access token."),
                            completion);
            return;
        }
        const std::string exchanged = *token;
        client->verifyToken(
            exchanged, [exchanged, completion](bool verified, OptionalError verifyError) {
                if (verifyError) {
                    finishWithToken(std::nullopt, std::move(verifyError), completion);
                } else if (!verified) {
                    finishWithToken(std::nullopt, errorWithCode(2006, "Token verification failed."),
                                    completion);
                } else {
                    finishWithToken(exchanged, std::nullopt, completion);
                }
            });
    });
    return true;
}

} // namespace vl
