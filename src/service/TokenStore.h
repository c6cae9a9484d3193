#pragma once

#include "platform/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

namespace platform {
class SecureStore;
class MainQueue;
class UserSettings;
} // namespace platform

namespace service {

// The one owner of the signed-in account's bearer token: every read and write of the stored
// token goes through here. The token lives in the secure store and nowhere else; the settings
// only remember that a removal has not gone through yet. Main thread only. The program uses
// the asynchronous forms, which never wait on the keyring; their completions run later on the
// main loop, never inside the call.
class TokenStore
{
public:
    inline static const char* const kErrorDomain = "VLSessionControllerErrorDomain";
    inline static const char* const kStoreUnavailableMessage =
        "Vesket couldn't keep your sign-in because the system keyring is unavailable.";
    // Set while a token the keyring would not remove may still be in it.
    inline static const char* const kTokenRemovalPendingKey = "TokenRemovalPending";
    // Where an earlier version kept the token in plain text.
    inline static const char* const kLegacyTokenKey = "Token";

    using TokenCompletion = std::function<void(std::optional<std::string> token)>;
    using ResultCompletion = std::function<void(Result<void> result)>;

    // Completions run later on the main queue.
    TokenStore(std::shared_ptr<platform::SecureStore> secureStore,
               std::shared_ptr<platform::UserSettings> settings,
               std::shared_ptr<platform::MainQueue> mainQueue);
    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    // Reads the token from the keyring, after moving a token left in the settings by an
    // earlier version into it; none when there is none, it cannot be read, or an earlier
    // removal has not gone through.
    void loadToken(TokenCompletion completion) const;
    // The token as this run last loaded, saved or removed it (the keyring is read, blocking,
    // only when nothing is known yet); none as for loadToken.
    std::optional<std::string> token() const;
    // Stores a non-empty token; an empty one changes nothing. Fails when the keyring cannot
    // take it, and then the previous token stays.
    void saveToken(const std::string& token, ResultCompletion completion) const;
    Result<void> saveToken(const std::string& token) const; // blocking
    // Removes the stored token and the legacy copy; when the keyring keeps the token, the
    // removal stays pending and the completion gets the keyring's message.
    void removeToken(ResultCompletion completion) const;
    Result<void> removeToken() const; // blocking
    // Whether a token the keyring would not remove may still be stored.
    bool isTokenRemovalPending() const;

private:
    std::optional<std::string> legacySettingsToken() const;
    void moveLegacySettingsToken() const;
    void readAfterLegacyMove(TokenCompletion completion) const;

    std::shared_ptr<platform::SecureStore> m_secureStore;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
};

} // namespace service
} // namespace vl
