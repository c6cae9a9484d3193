#pragma once

#include "platform/Error.h"
#include "service/TokenStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

namespace platform {
class MainQueue;
class UserSettings;
} // namespace platform

// The signed-in account's session: its bearer token, asked of the token store (which keeps it
// in the Secret Service and nowhere else), and the sign-out that forgets the account.
// Every instance over the same token store sees the same token. Main thread only. The program uses
// the asynchronous forms, which never wait on the keyring; their completions run later on the main
// loop, never inside the call.
class VLSessionController
{
public:
    inline static const char* const kErrorDomain = service::TokenStore::kErrorDomain;
    inline static const char* const kStoreUnavailableMessage =
        service::TokenStore::kStoreUnavailableMessage;
    // Set while a token the keyring would not remove may still be in it.
    inline static const char* const kTokenRemovalPendingKey =
        service::TokenStore::kTokenRemovalPendingKey;

    using TokenCompletion = service::TokenStore::TokenCompletion;
    using ResultCompletion = service::TokenStore::ResultCompletion;

    VLSessionController(std::shared_ptr<service::TokenStore> tokenStore,
                        std::shared_ptr<platform::UserSettings> settings,
                        std::shared_ptr<platform::MainQueue> mainQueue);

    // Reads the token from the keyring, after moving a token left in the settings by an
    // earlier version into it; none when there is none, it cannot be read, or an earlier
    // removal has not gone through.
    void loadToken(TokenCompletion completion) const;
    // The token as this run last loaded, saved or cleared it (the keyring is read, blocking,
    // only when nothing is known yet); none as for loadToken.
    std::optional<std::string> token() const;
    // Whether token() has a length other than 0 (spaces count; verification decides).
    bool hasToken() const;
    // Stores a non-empty token; an empty one changes nothing. Fails when the keyring cannot
    // take it, and then the token is kept nowhere.
    void saveToken(const std::string& token, ResultCompletion completion) const;
    Result<void> saveToken(const std::string& token) const; // blocking
    // Removes the token, the account's settings and the per-account cache files. The settings
    // and files go at once; when the keyring keeps the token, the removal stays pending and the
    // completion gets the keyring's message.
    void clearToken(ResultCompletion completion) const;
    Result<void> clearToken() const; // blocking
    // Whether a token the keyring would not remove may still be stored.
    bool isTokenRemovalPending() const;
    // Tries a pending removal again; succeeds at once when none is pending.
    void retryPendingTokenRemoval(ResultCompletion completion) const;
    Result<void> retryPendingTokenRemoval() const; // blocking

private:
    void forgetAccountLocally() const;

    std::shared_ptr<service::TokenStore> m_tokenStore;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
};

} // namespace vl
