#pragma once

#include "platform/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace vl {

// The signed-in account's bearer token, kept in the Secret Service and nowhere else, and the
// sign-out that forgets the account. Holds no state: every instance sees the same token.
// Main thread only. The program uses the asynchronous forms, which never wait on the keyring;
// their completions run later on the main loop, never inside the call.
class VLSessionController
{
public:
    inline static const char* const kErrorDomain = "VLSessionControllerErrorDomain";
    inline static const char* const kStoreUnavailableMessage =
        "Vesket couldn't keep your sign-in because the system keyring is unavailable.";
    // Set while a token the keyring would not remove may still be in it.
    inline static const char* const kTokenRemovalPendingKey = "TokenRemovalPending";

    using TokenCompletion = std::function<void(std::optional<std::string> token)>;
    using ResultCompletion = std::function<void(Result<void> result)>;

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
    void moveLegacySettingsToken() const;
    void readAfterLegacyMove(TokenCompletion completion) const;
    void removeStoredToken(ResultCompletion completion) const;
    Result<void> removeStoredTokenNow() const;
    void forgetAccountLocally() const;
};

} // namespace vl
