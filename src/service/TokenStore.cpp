#include "service/TokenStore.h"

#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"

#include <utility>

namespace vl::service {

namespace {

Error storeUnavailable()
{
    return Error{TokenStore::kErrorDomain, 1, TokenStore::kStoreUnavailableMessage};
}

Error removalFailed(const Error& keyringError)
{
    return Error{TokenStore::kErrorDomain, 2, keyringError.message};
}

// Runs a completion later on the main loop, as every completion here does.
template <typename Completion, typename Value>
void finish(platform::MainQueue& mainQueue, Completion completion, Value value)
{
    if (!completion) {
        return;
    }
    mainQueue.dispatch([completion = std::move(completion), value = std::move(value)]() mutable {
        completion(std::move(value));
    });
}

} // namespace

TokenStore::TokenStore(std::shared_ptr<platform::SecureStore> secureStore,
                       std::shared_ptr<platform::UserSettings> settings,
                       std::shared_ptr<platform::MainQueue> mainQueue)
    : m_secureStore(std::move(secureStore)), m_settings(std::move(settings)),
      m_mainQueue(std::move(mainQueue))
{}

std::optional<std::string> TokenStore::legacySettingsToken() const
{
    auto legacy = m_settings->objectForKey(kLegacyTokenKey);
    if (!legacy || !legacy->is_string() || legacy->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return legacy->get<std::string>();
}

void TokenStore::moveLegacySettingsToken() const
{
    if (!m_settings->objectForKey(kLegacyTokenKey)) {
        return;
    }
    if (auto legacy = legacySettingsToken()) {
        auto stored = m_secureStore->readToken();
        if (!stored.ok()) {
            // The keyring cannot say whether it already holds a token; try again next time
            // rather than risk overwriting it or losing the only copy.
            return;
        }
        if (!stored.value() || stored.value()->empty()) {
            if (!m_secureStore->writeToken(*legacy).ok()) {
                return;
            }
        }
    }
    m_settings->removeObjectForKey(kLegacyTokenKey);
}

void TokenStore::loadToken(TokenCompletion completion) const
{
    if (isTokenRemovalPending()) {
        // A token that sign-out could not remove must not sign the user back in.
        finish(*m_mainQueue, std::move(completion), std::optional<std::string>());
        return;
    }
    if (!m_settings->objectForKey(kLegacyTokenKey)) {
        readAfterLegacyMove(std::move(completion));
        return;
    }
    auto legacy = legacySettingsToken();
    if (!legacy) {
        m_settings->removeObjectForKey(kLegacyTokenKey);
        readAfterLegacyMove(std::move(completion));
        return;
    }
    // The same steps as the blocking move, one keyring answer at a time. The completions hold
    // what they use, not the token store.
    m_secureStore->readTokenAsync([store = m_secureStore, settings = m_settings, legacy = *legacy,
                                   completion = std::move(completion)](auto stored) mutable {
        if (!stored.ok()) {
            if (completion) {
                completion(std::nullopt);
            }
            return;
        }
        if (stored.value() && !stored.value()->empty()) {
            settings->removeObjectForKey(kLegacyTokenKey);
            if (completion) {
                completion(stored.value());
            }
            return;
        }
        store->writeTokenAsync(legacy, [settings, legacy, completion = std::move(completion)](
                                           const Result<void>& written) {
            if (written.ok()) {
                settings->removeObjectForKey(kLegacyTokenKey);
            }
            if (completion) {
                completion(written.ok() ? std::optional(legacy) : std::nullopt);
            }
        });
    });
}

void TokenStore::readAfterLegacyMove(TokenCompletion completion) const
{
    m_secureStore->readTokenAsync([completion = std::move(completion)](auto stored) {
        if (completion) {
            completion(stored.ok() ? stored.value() : std::nullopt);
        }
    });
}

std::optional<std::string> TokenStore::token() const
{
    if (isTokenRemovalPending()) {
        return std::nullopt;
    }
    // Once loadToken has run there is no legacy token left, and the keyring is not asked.
    moveLegacySettingsToken();
    if (const auto& known = m_secureStore->knownToken()) {
        return *known;
    }
    auto stored = m_secureStore->readToken();
    if (!stored.ok()) {
        return std::nullopt;
    }
    return stored.value();
}

void TokenStore::saveToken(const std::string& token, ResultCompletion completion) const
{
    if (token.empty()) {
        finish(*m_mainQueue, std::move(completion), Result<void>());
        return;
    }
    m_secureStore->writeTokenAsync(
        token,
        [settings = m_settings, completion = std::move(completion)](const Result<void>& written) {
            if (written.ok()) {
                // The new item replaced whatever an earlier removal left behind.
                settings->removeObjectForKey(kTokenRemovalPendingKey);
            }
            if (completion) {
                completion(written.ok() ? Result<void>() : Result<void>(storeUnavailable()));
            }
        });
}

Result<void> TokenStore::saveToken(const std::string& token) const
{
    if (token.empty()) {
        return {};
    }
    if (!m_secureStore->writeToken(token).ok()) {
        return storeUnavailable();
    }
    m_settings->removeObjectForKey(kTokenRemovalPendingKey);
    return {};
}

bool TokenStore::isTokenRemovalPending() const
{
    return m_settings->boolForKey(kTokenRemovalPendingKey);
}

void TokenStore::removeToken(ResultCompletion completion) const
{
    // Marked before the keyring is asked, so a run that ends before its answer still never
    // signs back in with the token.
    m_settings->setBool(kTokenRemovalPendingKey, true);
    m_settings->removeObjectForKey(kLegacyTokenKey);
    m_secureStore->deleteTokenAsync(
        [settings = m_settings, completion = std::move(completion)](const Result<void>& removed) {
            if (removed.ok()) {
                settings->removeObjectForKey(kTokenRemovalPendingKey);
            }
            if (completion) {
                completion(removed.ok() ? Result<void>()
                                        : Result<void>(removalFailed(removed.error())));
            }
        });
}

Result<void> TokenStore::removeToken() const
{
    m_settings->setBool(kTokenRemovalPendingKey, true);
    m_settings->removeObjectForKey(kLegacyTokenKey);
    auto removed = m_secureStore->deleteToken();
    if (!removed.ok()) {
        return removalFailed(removed.error());
    }
    m_settings->removeObjectForKey(kTokenRemovalPendingKey);
    return {};
}

} // namespace vl::service
