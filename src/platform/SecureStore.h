#pragma once

#include "platform/Error.h"

#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

// Where the bearer token lives. One item only; there is never a plain-text fallback.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    // The stored token, none when there is no item, or the error that kept it from being read.
    virtual Result<std::optional<std::string>> readToken() = 0;
    // Replaces the item.
    virtual Result<void> writeToken(const std::string& token) = 0;
    // Removes the item; removing a missing item succeeds.
    virtual Result<void> deleteToken() = 0;

    // The store the program uses: the Secret Service unless a test installed another.
    static SecureStore& shared();
    static void setShared(std::shared_ptr<SecureStore> store);
};

// The Secret Service through libsecret: one schema, one attribute naming the application.
std::shared_ptr<SecureStore> makeSecretServiceStore(const std::string& appID);

// Keeps the token in memory; for tests. failWrites makes every write fail as a locked keyring
// would.
class MemorySecureStore : public SecureStore
{
public:
    Result<std::optional<std::string>> readToken() override;
    Result<void> writeToken(const std::string& token) override;
    Result<void> deleteToken() override;

    bool failReads = false;
    bool failWrites = false;

private:
    std::optional<std::string> m_token;
};

} // namespace vl::platform
