#pragma once

#include "platform/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

class MainQueue;

// Where the bearer token lives. One item only; there is never a plain-text fallback.
// Main thread only. The store remembers the token it last read or was given, so the program
// can ask for it without going to the keyring again.
class SecureStore
{
public:
    using ReadCompletion = std::function<void(Result<std::optional<std::string>> token)>;
    using WriteCompletion = std::function<void(Result<void> written)>;

    // Completions of the asynchronous forms run on the main queue.
    explicit SecureStore(std::shared_ptr<MainQueue> mainQueue) : m_mainQueue(std::move(mainQueue))
    {}
    virtual ~SecureStore() = default;

    // The stored token, none when there is no item, or the error that kept it from being read.
    // Blocks on the keyring; the program itself uses the asynchronous forms.
    Result<std::optional<std::string>> readToken();
    // Replaces the item.
    Result<void> writeToken(const std::string& token);
    // Removes the item; removing a missing item succeeds.
    Result<void> deleteToken();

    // The same, without waiting for the keyring: the completion runs later on the main loop,
    // never inside the call, and may be empty.
    void readTokenAsync(ReadCompletion completion);
    void writeTokenAsync(const std::string& token, WriteCompletion completion);
    void deleteTokenAsync(WriteCompletion completion);

    // Opens the way to the keyring, reading nothing, so that the first read waits less; the
    // program calls it at start, while its window is made. Nothing when the keyring is away.
    virtual void connectAhead() {}

    // The token as this process last read, wrote or removed it: an inner none for no token,
    // an outer none while nothing is known yet. A write or removal counts from its start.
    const std::optional<std::optional<std::string>>& knownToken() const { return m_known; }

protected:
    virtual Result<std::optional<std::string>> performRead() = 0;
    virtual Result<void> performWrite(const std::string& token) = 0;
    virtual Result<void> performDelete() = 0;
    // By default the blocking forms, with the completion posted to the main queue.
    virtual void performReadAsync(ReadCompletion completion);
    virtual void performWriteAsync(const std::string& token, WriteCompletion completion);
    virtual void performDeleteAsync(WriteCompletion completion);

    const std::shared_ptr<MainQueue> m_mainQueue;

private:
    struct Change
    {
        std::optional<std::optional<std::string>> previous;
        unsigned long number = 0;
    };
    Change beginChange(std::optional<std::string> token);
    void finishChange(const Change& change, bool succeeded);
    WriteCompletion finishingChange(Change change, WriteCompletion completion);

    std::optional<std::optional<std::string>> m_known;
    // Counts changes, so a read that started before a write cannot report the older token.
    unsigned long m_changes = 0;
    // Completions that outlive the store leave its memory alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The Secret Service through libsecret: one schema, one attribute naming the application.
std::shared_ptr<SecureStore> makeSecretServiceStore(const std::string& appID,
                                                    std::shared_ptr<MainQueue> mainQueue);

// Keeps the token in memory; for tests. failWrites makes every write and removal fail as a
// locked keyring would.
class MemorySecureStore : public SecureStore
{
public:
    using SecureStore::SecureStore;

    bool failReads = false;
    bool failWrites = false;

protected:
    Result<std::optional<std::string>> performRead() override;
    Result<void> performWrite(const std::string& token) override;
    Result<void> performDelete() override;

private:
    std::optional<std::string> m_token;
};

} // namespace vl::platform
