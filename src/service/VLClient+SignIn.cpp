#include "BuildConfig.h"
#include "platform/UserSettings.h"
#include "service/TokenStore.h"
#include "service/VLClient.h"

namespace vl {

std::string VLClient::clientID() const
{
    return vl::build::kWebsiteURL;
}

std::string VLClient::redirectURI() const
{
    return "vesket://signin";
}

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

void VLClient::exchangeAuthorizationCode(service::RequestOwner& owner, const std::string& code,
                                         TokenCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (code.empty()) {
        finishWithToken(*m_mainQueue, std::nullopt,
                        client::makeError(client::kMissingAuthorizationCode), completion);
        return;
    }
    auto url = endpointURL("/indieauth/token");
    if (!url) {
        // The exchange has no code of its own for an unusable service address.
        finishWithToken(*m_mainQueue, std::nullopt,
                        client::makeError(client::kTokenResponseInvalid,
                                          std::string(client::kTokenExchangeFailedMessage)),
                        completion);
        return;
    }
    platform::HttpRequest request = makeRequest("POST", *url);
    setFormBody(request, {
                             {"code", code},
                             {"client_id", clientID()},
                             {"grant_type", "authorization_code"},
                             {"redirect_uri", redirectURI()},
                         });
    sendCounted(std::move(request), [mainQueue = m_mainQueue, completion](const auto& answer) {
        if (auto error = errorFromAnswer(answer, client::kTokenExchangeFailedMessage)) {
            finishWithToken(*mainQueue, std::nullopt, std::move(error), completion);
            return;
        }
        auto json = jsonFromBody(answer->body);
        if (!json || !json->is_object()) {
            finishWithToken(*mainQueue, std::nullopt,
                            client::makeError(client::kTokenResponseInvalid), completion);
            return;
        }
        std::string token = stringValueFromObject(valueForKey(*json, "access_token"));
        if (!token.empty()) {
            finishWithToken(*mainQueue, std::move(token), std::nullopt, completion);
            return;
        }
        std::string description = stringValueFromObject(valueForKey(*json, "error_description"));
        finishWithToken(
            *mainQueue, std::nullopt,
            client::makeError(client::kMissingAccessToken,
                              description.empty() ? std::nullopt : std::optional(description)),
            completion);
    });
}

void VLClient::verifyToken(service::RequestOwner& owner, const std::string& token,
                           VerifyCompletion completion)
{
    const OwnerScope scope(*this, owner);
    if (token.empty()) {
        finishVerify(*m_mainQueue, false, client::makeError(client::kMissingTokenToVerify),
                     completion);
        return;
    }
    auto url = endpointURL("/account/verify");
    if (!url) {
        finishVerify(*m_mainQueue, false,
                     client::makeError(client::kVerifyResponseInvalid,
                                       std::string(client::kTokenVerificationFailedMessage)),
                     completion);
        return;
    }
    platform::HttpRequest request = makeRequest("POST", *url);
    setFormBody(request, {{"token", token}});
    const uint64_t generation = accountGeneration();
    sendCounted(std::move(request), [this, generation, completion](const auto& answer) {
        if (auto error = errorFromAnswer(answer, client::kTokenVerificationFailedMessage)) {
            finishVerify(*m_mainQueue, false, std::move(error), completion);
            return;
        }
        auto json = jsonFromBody(answer->body);
        if (!json || !json->is_object()) {
            finishVerify(*m_mainQueue, false,
                         client::makeError(json ? client::kVerifyResponseInvalid
                                                : client::kVerifyResponseUnreadable),
                         completion);
            return;
        }
        std::string username = stringValueFromObject(valueForKey(*json, "username"));
        std::string avatarURL = stringValueFromObject(valueForKey(*json, "avatar"));
        if (avatarURL.empty()) {
            avatarURL = stringValueFromObject(valueForKey(*json, "photo"));
        }
        avatarURL = trimmedString(avatarURL);
        std::string returnedToken =
            trimmedString(stringValueFromObject(valueForKey(*json, "token")));

        // Settings and the token store live on the main thread; the completion runs right
        // after the writes, so callers see the account's name and avatar already stored.
        auto self = shared_from_this();
        m_mainQueue->dispatch([self, generation, completion, username, avatarURL, returnedToken] {
            // An answer to a request of a signed-out account must not bring its details
            // back.
            if (self->isCurrentAccountGeneration(generation)) {
                self->storeVerifiedAccount(username, avatarURL, returnedToken);
            }
            if (completion) {
                completion(true, std::nullopt);
            }
        });
    });
}

void VLClient::storeVerifiedAccount(const std::string& username, const std::string& avatarURL,
                                    const std::string& returnedToken)
{
    if (m_tokenStore && !returnedToken.empty()) {
        // A store that cannot take it keeps the previous token; the caller still holds the one
        // it verified.
        m_tokenStore->saveToken(returnedToken, nullptr);
    }
    if (!m_settings) {
        return;
    }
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
