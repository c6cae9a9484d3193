#pragma once

#include "platform/Error.h"

#include <optional>
#include <string>

namespace vl {

// The signed-in account's bearer token, kept in the Secret Service and nowhere else, and the
// sign-out that forgets the account. Holds no state: every instance sees the same token.
// Main thread only.
class VLSessionController
{
public:
    inline static const char* const kErrorDomain = "VLSessionControllerErrorDomain";
    inline static const char* const kStoreUnavailableMessage =
        "Vesket couldn't keep your sign-in because the system keyring is unavailable.";

    // The stored token, none when there is none or it cannot be read. Moves a token left in
    // the settings by an earlier version into the keyring first.
    std::optional<std::string> token() const;
    // Whether token() has a length other than 0 (spaces count; verification decides).
    bool hasToken() const;
    // Stores a non-empty token; an empty one changes nothing. Fails when the keyring cannot
    // take it, and then the token is kept nowhere.
    Result<void> saveToken(const std::string& token) const;
    // Removes the token, the account's settings and the per-account cache files.
    void clearToken() const;

private:
    void moveLegacySettingsToken() const;
};

} // namespace vl
