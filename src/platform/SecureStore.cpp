/*
 * Keeps one token per application in the keyring through libsecret, or in memory, and tracks in
 * m_known the value the store expects to be there. The public calls wrap the perform functions,
 * which do the actual storage work. A write or delete sets m_known first and puts the old value
 * back if the storage refuses; a read updates it only on success. The counter m_changes ties these
 * steps together, so an answer that arrives after a newer change began cannot overwrite what that
 * change set.
 */
#include "platform/SecureStore.h"

#include "platform/AppInfo.h"
#include "platform/Guarded.h"
#include "platform/MainQueue.h"
#include "platform/glib/Errors.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace vl::platform {

namespace {

// Used both in the schema and in every call's attribute list, and the two must agree. Items
// already saved are found by this name, so changing it would orphan them.
constexpr const char* kAttributeName = "app";
constexpr const char* kItemLabel = "Vesket token";

// Builds the error in libsecret's own domain and code, so a refusal that comes without a GError
// looks to callers like one that libsecret reported.
Error lockedKeyringError(const char* message)
{
    return Error{g_quark_to_string(SECRET_ERROR), SECRET_ERROR_IS_LOCKED, message};
}

// One item per application: the schema is named after the app id and carries it as the
// one attribute, so a lookup never finds another program's token.
class SecretServiceStore : public SecureStore
{
public:
    SecretServiceStore(std::string appID, std::shared_ptr<MainQueue> mainQueue)
        : SecureStore(std::move(mainQueue)), m_appID(std::move(appID)),
          m_schemaName(m_appID + ".Token")
    {
        // Clears the unused attribute slots and reserved fields too, before the few fields that
        // matter are set.
        std::memset(&m_schema, 0, sizeof m_schema);
        // The schema only borrows this pointer: m_schemaName must stay unchanged for as long as
        // m_schema is used.
        m_schema.name = m_schemaName.c_str();
        // With no flags, libsecret matches the schema name as well as the attribute when it
        // searches.
        m_schema.flags = SECRET_SCHEMA_NONE;
        m_schema.attributes[0] = {kAttributeName, SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        m_schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    ~SecretServiceStore() override
    {
        // Only asks the worker to stop and does not wait for it. That is enough, because the task
        // holds its own reference to the cancellable and the thread function uses nothing of this
        // object.
        if (m_connecting) {
            g_cancellable_cancel(m_connecting.get());
        }
    }

    void connectAhead() override
    {
        // The cancellable doubles as the mark that connecting has begun. It is not reset
        // afterwards, so a second call does nothing, even if the first attempt failed.
        if (m_connecting) {
            return;
        }
        // libsecret keeps the one service proxy, with its session, for every later call. The
        // session's key exchange is milliseconds of big-number arithmetic, which the
        // asynchronous form does on the main loop at start-up: a worker thread does it.
        m_connecting = glib::adopt(g_cancellable_new());
        GTask* task = g_task_new(nullptr, m_connecting.get(), nullptr, nullptr);
        g_task_run_in_thread(task, &SecretServiceStore::connectInThread);
        // The running thread holds its own reference to the task, so this one can go at once.
        g_object_unref(task);
    }

protected:
    Result<std::optional<std::string>> performRead() override
    {
        glib::ErrorPtr error;
        // Blocks the calling thread until the keyring answers. The attributes are name and value
        // pairs ended by a null pointer, and as variadic arguments they must be plain C strings.
        gchar* secret = secret_password_lookup_sync(&m_schema, nullptr, glib::out(error),
                                                    kAttributeName, m_appID.c_str(), nullptr);
        if (error) {
            return glib::toError(error.get());
        }
        // Null without an error means there is no item: a successful read of no token, which
        // callers can tell apart from a failed one.
        if (!secret) {
            return std::optional<std::string>();
        }
        std::string token = secret;
        secret_password_free(secret); // wipes the copy libsecret made
        return std::optional<std::string>(std::move(token));
    }

    Result<void> performWrite(const std::string& token) override
    {
        glib::ErrorPtr error;
        // Storing with the same attributes replaces the item instead of adding a second one.
        gboolean stored = secret_password_store_sync(
            &m_schema, SECRET_COLLECTION_DEFAULT, kItemLabel, token.c_str(), nullptr,
            glib::out(error), kAttributeName, m_appID.c_str(), nullptr);
        if (error) {
            return glib::toError(error.get());
        }
        if (!stored) {
            return lockedKeyringError("The token could not be saved in the keyring.");
        }
        return {};
    }

    Result<void> performDelete() override
    {
        glib::ErrorPtr error;
        // Answers false without an error when there was no item, which counts as success.
        secret_password_clear_sync(&m_schema, nullptr, glib::out(error), kAttributeName,
                                   m_appID.c_str(), nullptr);
        if (error) {
            return glib::toError(error.get());
        }
        return {};
    }

    void performReadAsync(ReadCompletion completion) override
    {
        // The C callback carries a single pointer, so the completion moves to the heap and
        // onLookedUp frees it. The store itself is not passed, so the answer does not depend on it
        // still existing.
        secret_password_lookup(&m_schema, nullptr, &SecretServiceStore::onLookedUp,
                               new ReadCompletion(std::move(completion)), kAttributeName,
                               m_appID.c_str(), nullptr);
    }

    void performWriteAsync(const std::string& token, WriteCompletion completion) override
    {
        secret_password_store(&m_schema, SECRET_COLLECTION_DEFAULT, kItemLabel, token.c_str(),
                              nullptr, &SecretServiceStore::onStored,
                              new WriteCompletion(std::move(completion)), kAttributeName,
                              m_appID.c_str(), nullptr);
    }

    void performDeleteAsync(WriteCompletion completion) override
    {
        secret_password_clear(&m_schema, nullptr, &SecretServiceStore::onCleared,
                              new WriteCompletion(std::move(completion)), kAttributeName,
                              m_appID.c_str(), nullptr);
    }

private:
    // libsecret answers on the main context, later, as the completions must run.
    static void onLookedUp(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        // Takes back ownership of the completion made in performReadAsync, so it is freed on every
        // path.
        std::unique_ptr<ReadCompletion> completion(static_cast<ReadCompletion*>(data));
        glib::ErrorPtr error;
        gchar* secret = secret_password_lookup_finish(result, glib::out(error));
        // Starts as a successful read of no token, which stands when libsecret gives neither an
        // error nor a secret.
        Result<std::optional<std::string>> token = std::optional<std::string>();
        if (error) {
            token = glib::toError(error.get());
        } else if (secret) {
            token = std::optional<std::string>(secret);
            secret_password_free(secret);
        }
        (*completion)(std::move(token));
    }

    static void connectInThread(GTask* task, gpointer, gpointer, GCancellable* cancellable) noexcept
    {
        // A failure shows again, and is answered, at the first read.
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, nullptr);
        if (service) {
            g_object_unref(service);
        }
        g_task_return_boolean(task, TRUE);
    }

    static void onStored(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        std::unique_ptr<WriteCompletion> completion(static_cast<WriteCompletion*>(data));
        glib::ErrorPtr error;
        gboolean stored = secret_password_store_finish(result, glib::out(error));
        if (error) {
            (*completion)(glib::toError(error.get()));
        } else if (!stored) {
            (*completion)(lockedKeyringError("The token could not be saved in the keyring."));
        } else {
            (*completion)(Result<void>());
        }
    }

    static void onCleared(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        std::unique_ptr<WriteCompletion> completion(static_cast<WriteCompletion*>(data));
        glib::ErrorPtr error;
        // False without an error: there was no item, which counts as success.
        secret_password_clear_finish(result, glib::out(error));
        if (error) {
            (*completion)(glib::toError(error.get()));
        } else {
            (*completion)(Result<void>());
        }
    }

    std::string m_appID;
    // Declared after m_appID because it is built from it, and members are initialised in
    // declaration order.
    std::string m_schemaName;
    SecretSchema m_schema;
    glib::ObjectPtr<GCancellable> m_connecting;
};

} // namespace

std::shared_ptr<SecureStore> makeSecretServiceStore(const std::string& appID,
                                                    std::shared_ptr<MainQueue> mainQueue)
{
    return std::make_shared<SecretServiceStore>(appID, std::move(mainQueue));
}

Result<std::optional<std::string>> SecureStore::readToken()
{
    // Remembers which change was the latest before reading. If another begins meanwhile, say 4
    // becomes 5, the token read is still returned but m_known is left to the newer change.
    const unsigned long changes = m_changes;
    auto token = performRead();
    if (token.ok() && changes == m_changes) {
        m_known = token.value();
    }
    return token;
}

// Sets m_known to the expected outcome before the storage is touched, and returns what
// finishChange needs to undo it: the former value and this change's number.
SecureStore::Change SecureStore::beginChange(std::optional<std::string> token)
{
    Change change{m_known, ++m_changes};
    m_known = std::move(token);
    return change;
}

void SecureStore::finishChange(const Change& change, bool succeeded)
{
    // A failed change leaves the keyring as it was, unless a later change has taken over.
    if (!succeeded && change.number == m_changes) {
        m_known = change.previous;
    }
}

Result<void> SecureStore::writeToken(const std::string& token)
{
    const Change change = beginChange(token);
    auto written = performWrite(token);
    finishChange(change, written.ok());
    return written;
}

Result<void> SecureStore::deleteToken()
{
    const Change change = beginChange(std::nullopt);
    auto removed = performDelete();
    finishChange(change, removed.ok());
    return removed;
}

void SecureStore::readTokenAsync(ReadCompletion completion)
{
    const unsigned long changes = m_changes;
    // The caller is answered also when the store went meanwhile; only what it knows needs it.
    auto remember =
        guarded(m_alive, [this, changes](const Result<std::optional<std::string>>& token) {
            if (token.ok() && changes == m_changes) {
                m_known = token.value();
            }
        });
    performReadAsync([remember = std::move(remember), completion = std::move(completion)](
                         Result<std::optional<std::string>> token) mutable {
        // Runs before the completion, so that a caller who asks the store from there meets the
        // updated m_known, and before the token is moved away.
        remember(token);
        if (completion) {
            completion(std::move(token));
        }
    });
}

// Wraps the caller's completion so that the change is settled first. Only the settling is tied to
// m_alive, since it alone uses the store; an empty completion is allowed.
SecureStore::WriteCompletion SecureStore::finishingChange(Change change, WriteCompletion completion)
{
    auto finish = guarded(m_alive, [this, change = std::move(change)](bool succeeded) {
        finishChange(change, succeeded);
    });
    return [finish = std::move(finish),
            completion = std::move(completion)](Result<void> done) mutable {
        finish(done.ok());
        if (completion) {
            completion(std::move(done));
        }
    };
}

void SecureStore::writeTokenAsync(const std::string& token, WriteCompletion completion)
{
    // The arguments are evaluated before the call, so m_known already holds the new token when the
    // storage work starts.
    performWriteAsync(token, finishingChange(beginChange(token), std::move(completion)));
}

void SecureStore::deleteTokenAsync(WriteCompletion completion)
{
    performDeleteAsync(finishingChange(beginChange(std::nullopt), std::move(completion)));
}

void SecureStore::performReadAsync(ReadCompletion completion)
{
    // The default for stores without an asynchronous form: the read itself happens here, in the
    // capture, on the calling thread, and only the answer goes through the queue. The completion
    // is called unchecked, so it must not be empty; readTokenAsync always passes a real one.
    m_mainQueue->dispatch([completion = std::move(completion), token = performRead()]() mutable {
        completion(std::move(token));
    });
}

void SecureStore::performWriteAsync(const std::string& token, WriteCompletion completion)
{
    // The write is finished before this returns, so the token reference need not outlive the call.
    m_mainQueue->dispatch(
        [completion = std::move(completion), written = performWrite(token)]() mutable {
            completion(std::move(written));
        });
}

void SecureStore::performDeleteAsync(WriteCompletion completion)
{
    m_mainQueue->dispatch(
        [completion = std::move(completion), removed = performDelete()]() mutable {
            completion(std::move(removed));
        });
}

Result<std::optional<std::string>> MemorySecureStore::performRead()
{
    if (failReads) {
        return lockedKeyringError("The keyring is locked.");
    }
    return m_token;
}

Result<void> MemorySecureStore::performWrite(const std::string& token)
{
    // Checked before m_token is touched, so a refused write leaves the old token in place, as
    // finishChange assumes.
    if (failWrites) {
        return lockedKeyringError("The keyring is locked.");
    }
    m_token = token;
    return {};
}

Result<void> MemorySecureStore::performDelete()
{
    // Deletes share the switch for writes. Without it, deleting when there is no token succeeds,
    // as it does with the keyring.
    if (failWrites) {
        return lockedKeyringError("The keyring is locked.");
    }
    m_token.reset();
    return {};
}

} // namespace vl::platform
