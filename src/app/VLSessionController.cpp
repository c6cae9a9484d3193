/*
 * Ties the saved sign-in token to the account data kept on this machine. Token work goes to the
 * token store, in a form that answers through a completion and one that returns its result.
 * Clearing the token also wipes the account's settings and cache files, whether or not the store
 * manages the removal, and a removal still pending can be tried again later.
 */
#include "app/VLSessionController.h"

#include "platform/MainQueue.h"
#include "platform/UserSettings.h"
#include "service/VLPathUtilities.h"

#include <memory>
#include <utility>

namespace vl {

VLSessionController::VLSessionController(std::shared_ptr<service::TokenStore> tokenStore,
                                         std::shared_ptr<platform::UserSettings> settings,
                                         std::shared_ptr<platform::MainQueue> mainQueue)
    : m_tokenStore(std::move(tokenStore)), m_settings(std::move(settings)),
      m_mainQueue(std::move(mainQueue))
{}

void VLSessionController::loadToken(TokenCompletion completion) const
{
    m_tokenStore->loadToken(std::move(completion));
}

std::optional<std::string> VLSessionController::token() const
{
    return m_tokenStore->token();
}

// An empty stored token counts as none.
bool VLSessionController::hasToken() const
{
    auto stored = token();
    return stored && !stored->empty();
}

void VLSessionController::saveToken(const std::string& token, ResultCompletion completion) const
{
    m_tokenStore->saveToken(token, std::move(completion));
}

Result<void> VLSessionController::saveToken(const std::string& token) const
{
    return m_tokenStore->saveToken(token);
}

bool VLSessionController::isTokenRemovalPending() const
{
    return m_tokenStore->isTokenRemovalPending();
}

void VLSessionController::retryPendingTokenRemoval(ResultCompletion completion) const
{
    // Without this check, a call with nothing pending would remove the token of the current
    // sign-in.
    if (!isTokenRemovalPending()) {
        if (completion) {
            // Later on the main loop, as every completion here runs.
            m_mainQueue->dispatch(
                [completion = std::move(completion)] { completion(Result<void>()); });
        }
        return;
    }
    // Only the token is removed here; settings and cache files are left alone.
    m_tokenStore->removeToken(std::move(completion));
}

Result<void> VLSessionController::retryPendingTokenRemoval() const
{
    if (!isTokenRemovalPending()) {
        return {};
    }
    return m_tokenStore->removeToken();
}

void VLSessionController::forgetAccountLocally() const
{
    for (const char* key :
         {"Username", "UserAvatarURL", "LookbackDayOfWeek", "CurrentDestination"}) {
        m_settings->removeObjectForKey(key);
    }
    VLPathUtilities::clearUserScopedCacheFiles();
}

void VLSessionController::clearToken(ResultCompletion completion) const
{
    m_tokenStore->removeToken(std::move(completion));
    // Runs without waiting for the store's answer, so the completion tells of the token alone.
    forgetAccountLocally();
}

Result<void> VLSessionController::clearToken() const
{
    // The result is held until the local data is gone, so a failed removal is reported but does
    // not keep the account's files.
    auto removed = m_tokenStore->removeToken();
    forgetAccountLocally();
    return removed;
}

} // namespace vl
