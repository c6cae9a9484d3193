#include "app/VLSessionController.h"

#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "service/VLPathUtilities.h"

#include <memory>
#include <utility>

namespace vl {

namespace {

constexpr const char* kLegacyTokenKey = "Token";

std::optional<std::string> legacySettingsToken()
{
    auto legacy = platform::UserSettings::standard().objectForKey(kLegacyTokenKey);
    if (!legacy || !legacy->is_string() || legacy->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return legacy->get<std::string>();
}

Error storeUnavailable()
{
    return Error{VLSessionController::kErrorDomain, 1,
                 VLSessionController::kStoreUnavailableMessage};
}

Error removalFailed(const Error& keyringError)
{
    return Error{VLSessionController::kErrorDomain, 2, keyringError.message};
}

// Runs a completion later on the main loop, as every completion here does.
template <typename Completion, typename Value> void finish(Completion completion, Value value)
{
    if (!completion) {
        return;
    }
    platform::MainQueue::shared().dispatch(
        [completion = std::move(completion), value = std::move(value)]() mutable {
            completion(std::move(value));
        });
}

} // namespace

void VLSessionController::moveLegacySettingsToken() const
{
    auto& settings = platform::UserSettings::standard();
    if (!settings.objectForKey(kLegacyTokenKey)) {
        return;
    }
    auto& store = platform::SecureStore::shared();
    if (auto legacy = legacySettingsToken()) {
        auto stored = store.readToken();
        if (!stored.ok()) {
            // The keyring cannot say whether it already holds a token; try again next time
            // rather than risk overwriting it or losing the only copy.
            return;
        }
        if (!stored.value() || stored.value()->empty()) {
            if (!store.writeToken(*legacy).ok()) {
                return;
            }
        }
    }
    settings.removeObjectForKey(kLegacyTokenKey);
}

void VLSessionController::loadToken(TokenCompletion completion) const
{
    if (isTokenRemovalPending()) {
        // A token that sign-out could not remove must not sign the user back in.
        finish(std::move(completion), std::optional<std::string>());
        return;
    }
    auto& settings = platform::UserSettings::standard();
    if (!settings.objectForKey(kLegacyTokenKey)) {
        readAfterLegacyMove(std::move(completion));
        return;
    }
    auto legacy = legacySettingsToken();
    if (!legacy) {
        settings.removeObjectForKey(kLegacyTokenKey);
        readAfterLegacyMove(std::move(completion));
        return;
    }
    // The same steps as the blocking move, one keyring answer at a time.
    platform::SecureStore::shared().readTokenAsync(
        [legacy = *legacy, completion = std::move(completion)](auto stored) mutable {
            if (!stored.ok()) {
                if (completion) {
                    completion(std::nullopt);
                }
                return;
            }
            if (stored.value() && !stored.value()->empty()) {
                platform::UserSettings::standard().removeObjectForKey(kLegacyTokenKey);
                if (completion) {
                    completion(stored.value());
                }
                return;
            }
            platform::SecureStore::shared().writeTokenAsync(
                legacy, [legacy, completion = std::move(completion)](Result<void> written) {
                    if (written.ok()) {
                        platform::UserSettings::standard().removeObjectForKey(kLegacyTokenKey);
                    }
                    if (completion) {
                        completion(written.ok() ? std::optional(legacy) : std::nullopt);
                    }
                });
        });
}

void VLSessionController::readAfterLegacyMove(TokenCompletion completion) const
{
    platform::SecureStore::shared().readTokenAsync(
        [completion = std::move(completion)](auto stored) {
            if (completion) {
                completion(stored.ok() ? stored.value() : std::nullopt);
            }
        });
}

std::optional<std::string> VLSessionController::token() const
{
    if (isTokenRemovalPending()) {
        return std::nullopt;
    }
    // Once loadToken has run there is no legacy token left, and the keyring is not asked.
    moveLegacySettingsToken();
    auto& store = platform::SecureStore::shared();
    if (const auto& known = store.knownToken()) {
        return *known;
    }
    auto stored = store.readToken();
    if (!stored.ok()) {
        return std::nullopt;
    }
    return stored.value();
}

bool VLSessionController::hasToken() const
{
    auto stored = token();
    return stored && !stored->empty();
}

void VLSessionController::saveToken(const std::string& token, ResultCompletion completion) const
{
    if (token.empty()) {
        finish(std::move(completion), Result<void>());
        return;
    }
    platform::SecureStore::shared().writeTokenAsync(
        token, [completion = std::move(completion)](Result<void> written) {
            if (written.ok()) {
                // The new item replaced whatever an earlier removal left behind.
                platform::UserSettings::standard().removeObjectForKey(kTokenRemovalPendingKey);
            }
            if (completion) {
                completion(written.ok() ? Result<void>() : Result<void>(storeUnavailable()));
            }
        });
}

Result<void> VLSessionController::saveToken(const std::string& token) const
{
    if (token.empty()) {
        return {};
    }
    if (!platform::SecureStore::shared().writeToken(token).ok()) {
        return storeUnavailable();
    }
    platform::UserSettings::standard().removeObjectForKey(kTokenRemovalPendingKey);
    return {};
}

bool VLSessionController::isTokenRemovalPending() const
{
    return platform::UserSettings::standard().boolForKey(kTokenRemovalPendingKey);
}

void VLSessionController::removeStoredToken(ResultCompletion completion) const
{
    // Marked before the keyring is asked, so a run that ends before its answer still never
    // signs back in with the token.
    platform::UserSettings::standard().setBool(kTokenRemovalPendingKey, true);
    platform::SecureStore::shared().deleteTokenAsync(
        [completion = std::move(completion)](Result<void> removed) {
            if (removed.ok()) {
                platform::UserSettings::standard().removeObjectForKey(kTokenRemovalPendingKey);
            }
            if (completion) {
                completion(removed.ok() ? Result<void>()
                                        : Result<void>(removalFailed(removed.error())));
            }
        });
}

void VLSessionController::retryPendingTokenRemoval(ResultCompletion completion) const
{
    if (!isTokenRemovalPending()) {
        finish(std::move(completion), Result<void>());
        return;
    }
    removeStoredToken(std::move(completion));
}

Result<void> VLSessionController::retryPendingTokenRemoval() const
{
    if (!isTokenRemovalPending()) {
        return {};
    }
    return removeStoredTokenNow();
}

Result<void> VLSessionController::removeStoredTokenNow() const
{
    auto& settings = platform::UserSettings::standard();
    settings.setBool(kTokenRemovalPendingKey, true);
    auto removed = platform::SecureStore::shared().deleteToken();
    if (!removed.ok()) {
        return removalFailed(removed.error());
    }
    settings.removeObjectForKey(kTokenRemovalPendingKey);
    return {};
}

void VLSessionController::forgetAccountLocally() const
{
    auto& settings = platform::UserSettings::standard();
    settings.removeObjectForKey(kLegacyTokenKey);
    for (const char* key :
         {"Username", "UserAvatarURL", "LookbackDayOfWeek", "CurrentDestination"}) {
        settings.removeObjectForKey(key);
    }
    VLPathUtilities::clearUserScopedCacheFiles();
}

void VLSessionController::clearToken(ResultCompletion completion) const
{
    removeStoredToken(std::move(completion));
    forgetAccountLocally();
}

Result<void> VLSessionController::clearToken() const
{
    auto removed = removeStoredTokenNow();
    forgetAccountLocally();
    return removed;
}

} // namespace vl
