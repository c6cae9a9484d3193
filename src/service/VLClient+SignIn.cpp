/*
 * Signs an account in with an authorization code and records who it is. The steps run in order:
 * the caller opens the authorization address, trades the code that comes back for a token, then
 * has that token verified. Verifying stores the user name, the avatar address and a returned token
 * on the main thread before the caller is told. An account generation taken when the check is sent
 * keeps a late answer from writing details after a sign-out.
 */
#include "BuildConfig.h"
#include "platform/UserSettings.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/TokenStore.h"
#include "service/VLClient.h"

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

std::string VLClient::clientID() const
{
    // IndieAuth identifies a client by a web address. The authorization address and the code
    // exchange both take it from here, so the two cannot differ.
    return vl::build::kWebsiteURL;
}

std::string VLClient::redirectURI() const
{
    // The exchange has to repeat the redirect address used for authorization, so both requests
    // read it from this method. Changing it also means changing whatever receives this scheme.
    return "vesket://signin";
}

// Gives nullopt when the service address cannot be used. The state goes into the query as given;
// it is neither made nor remembered here.
std::optional<std::string> VLClient::authorizationURLWithState(const std::string& state) const
{
    return endpointURL("/indieauth/auth", {
                                              {"client_id", clientID()},
                                              {"scope", "create"},
                                              {"state", state},
                                              {"response_type", "code"},
                                              {"redirect_uri", redirectURI()},
                                          });
}

// Ends with a non-empty token and no error, or with nullopt and an error. The token is only handed
// to the completion: nothing is stored at this step.
void VLClient::exchangeAuthorizationCode(service::RequestOwner& owner, const std::string& code,
                                         TokenCompletion completion)
{
    if (code.empty()) {
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingAuthorizationCode));
        return;
    }
    auto url = endpointURL("/indieauth/token");
    if (!url) {
        // The exchange has no code of its own for an unusable service address.
        deliver(*m_mainQueue, completion, std::nullopt,
                client::makeError(client::kTokenResponseInvalid,
                                  std::string(client::kTokenExchangeFailedMessage)));
        return;
    }
    platform::HttpRequest request = http::makeRequest("POST", *url);
    http::setFormBody(request, {
                                   {"code", code},
                                   {"client_id", clientID()},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", redirectURI()},
                               });
    // Holds the queue and the completion, not the client, so a sign-in answer can be delivered
    // without it.
    sendCounted(
        owner.state(), std::move(request),
        [mainQueue = m_mainQueue, completion](const auto& answer) {
            if (auto error = http::errorFromAnswer(answer, client::kTokenExchangeFailedMessage)) {
                deliver(*mainQueue, completion, std::nullopt, std::move(error));
                return;
            }
            auto json = lenient::fromBody(answer->body);
            if (!json || !json->is_object()) {
                deliver(*mainQueue, completion, std::nullopt,
                        client::makeError(client::kTokenResponseInvalid));
                return;
            }
            // A successful status is not enough, as the object may lack a token or carry an empty
            // one.
            std::string token = lenient::stringValue(lenient::valueForKey(*json, "access_token"));
            if (!token.empty()) {
                deliver(*mainQueue, completion, std::move(token), std::nullopt);
                return;
            }
            // The service's own explanation becomes the error text when there is one:
            // {"error_description": "expired"} gives kMissingAccessToken with "expired". Without
            // it, nullopt leaves the wording to makeError.
            std::string description =
                lenient::stringValue(lenient::valueForKey(*json, "error_description"));
            deliver(
                *mainQueue, completion, std::nullopt,
                client::makeError(client::kMissingAccessToken,
                                  description.empty() ? std::nullopt : std::optional(description)));
        });
}

// The token travels in the form body of the request, with no authorization header set here.
// Success is reported as true without an error, and failure as false with one.
void VLClient::verifyToken(service::RequestOwner& owner, const std::string& token,
                           VerifyCompletion completion)
{
    if (token.empty()) {
        deliver(*m_mainQueue, completion, false, client::makeError(client::kMissingTokenToVerify));
        return;
    }
    auto url = endpointURL("/account/verify");
    if (!url) {
        deliver(*m_mainQueue, completion, false,
                client::makeError(client::kVerifyResponseInvalid,
                                  std::string(client::kTokenVerificationFailedMessage)));
        return;
    }
    platform::HttpRequest request = http::makeRequest("POST", *url);
    http::setFormBody(request, {{"token", token}});
    // Taken when the request is sent, to be compared once the answer is handled. A sign-out in
    // between makes the two differ.
    const uint64_t generation = accountGeneration();
    sendCounted(
        owner.state(), std::move(request), [this, generation, completion](const auto& answer) {
            if (auto error =
                    http::errorFromAnswer(answer, client::kTokenVerificationFailedMessage)) {
                deliver(*m_mainQueue, completion, false, std::move(error));
                return;
            }
            auto json = lenient::fromBody(answer->body);
            if (!json || !json->is_object()) {
                // Tells two failures apart: a body that does not parse is unreadable, while one
                // that parses to something other than an object, such as [], is invalid.
                deliver(*m_mainQueue, completion, false,
                        client::makeError(json ? client::kVerifyResponseInvalid
                                               : client::kVerifyResponseUnreadable));
                return;
            }
            std::string username = lenient::stringValue(lenient::valueForKey(*json, "username"));
            std::string avatarURL = lenient::stringValue(lenient::valueForKey(*json, "avatar"));
            // The "photo" key is read only when "avatar" is missing or empty.
            if (avatarURL.empty()) {
                avatarURL = lenient::stringValue(lenient::valueForKey(*json, "photo"));
            }
            avatarURL = lenient::trimmed(avatarURL);
            std::string returnedToken =
                lenient::trimmed(lenient::stringValue(lenient::valueForKey(*json, "token")));

            // Settings and the token store live on the main thread; the completion runs right
            // after the writes, so callers see the account's name and avatar already stored.
            auto self = shared_from_this();
            // The check and the writes run in one main-queue task, so no other task on that queue
            // can sign the account out between them.
            m_mainQueue->dispatch(
                [self, generation, completion, username, avatarURL, returnedToken] {
                    // An answer to a request of a signed-out account must not bring its details
                    // back.
                    if (self->isCurrentAccountGeneration(generation)) {
                        self->storeVerifiedAccount(username, avatarURL, returnedToken);
                    }
                    // Called directly because this already runs on the main queue. It reports
                    // success even if the account has changed since: the token did verify, and
                    // only the storing was skipped.
                    if (completion) {
                        completion(true, std::nullopt);
                    }
                });
        });
}

// Must run on the main thread. An empty returned token leaves the stored one alone, whereas an
// empty name or avatar removes its setting.
void VLClient::storeVerifiedAccount(const std::string& username, const std::string& avatarURL,
                                    const std::string& returnedToken)
{
    if (m_tokenStore && !returnedToken.empty()) {
        // A store that cannot take it keeps the previous token; the caller still holds the one
        // it verified.
        m_tokenStore->saveToken(returnedToken, nullptr);
    }
    // The token is saved before this return, so a client without settings still keeps it.
    if (!m_settings) {
        return;
    }
    // The key is removed rather than left, or the name of an earlier account would stay beside the
    // new one. The avatar below follows the same rule.
    if (!username.empty()) {
        m_settings->setString("Username", username);
    } else {
        m_settings->removeObjectForKey("Username");
    }
    if (!avatarURL.empty()) {
        m_settings->setString("UserAvatarURL", avatarURL);
    } else {
        m_settings->removeObjectForKey("UserAvatarURL");
    }
}

} // namespace vl
