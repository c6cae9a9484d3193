#include "platform/SecureStore.h"

#include "platform/AppInfo.h"
#include "platform/glib/Errors.h"
#include "platform/glib/UniquePtr.h"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>

namespace vl::platform {

namespace {

constexpr const char* kAttributeName = "app";
constexpr const char* kItemLabel = "Vesket token";

Error lockedKeyringError(const char* message)
{
    return Error{g_quark_to_string(SECRET_ERROR), SECRET_ERROR_IS_LOCKED, message};
}

// One item per application: the schema is named after the app id and carries it as the
// one attribute, so a lookup never finds another program's token.
class SecretServiceStore : public SecureStore
{
public:
    explicit SecretServiceStore(std::string appID)
        : m_appID(std::move(appID)), m_schemaName(m_appID + ".Token")
    {
        std::memset(&m_schema, 0, sizeof m_schema);
        m_schema.name = m_schemaName.c_str();
        m_schema.flags = SECRET_SCHEMA_NONE;
        m_schema.attributes[0] = {kAttributeName, SECRET_SCHEMA_ATTRIBUTE_STRING};
        m_schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    Result<std::optional<std::string>> readToken() override
    {
        glib::ErrorPtr error;
        gchar* secret = secret_password_lookup_sync(&m_schema, nullptr, glib::out(error),
                                                    kAttributeName, m_appID.c_str(), nullptr);
        if (error) {
            return glib::toError(error.get());
        }
        if (!secret) {
            return std::optional<std::string>();
        }
        std::string token = secret;
        secret_password_free(secret); // wipes the copy libsecret made
        return std::optional<std::string>(std::move(token));
    }

    Result<void> writeToken(const std::string& token) override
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

    Result<void> deleteToken() override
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

private:
    std::string m_appID;
    std::string m_schemaName;
    SecretSchema m_schema;
};

struct SharedStore
{
    std::mutex mutex;
    std::shared_ptr<SecureStore> store;
};

SharedStore& sharedStore()
{
    static SharedStore shared;
    return shared;
}

} // namespace

SecureStore& SecureStore::shared()
{
    auto& shared = sharedStore();
    std::lock_guard lock(shared.mutex);
    if (!shared.store) {
        shared.store = makeSecretServiceStore(appID());
    }
    return *shared.store;
}

void SecureStore::setShared(std::shared_ptr<SecureStore> store)
{
    auto& shared = sharedStore();
    std::lock_guard lock(shared.mutex);
    shared.store = std::move(store);
}

std::shared_ptr<SecureStore> makeSecretServiceStore(const std::string& appID)
{
    return std::make_shared<SecretServiceStore>(appID);
}

Result<std::optional<std::string>> MemorySecureStore::readToken()
{
    if (failReads) {
        return lockedKeyringError("The keyring is locked.");
    }
    return m_token;
}

Result<void> MemorySecureStore::writeToken(const std::string& token)
{
    if (failWrites) {
        return lockedKeyringError("The keyring is locked.");
    }
    m_token = token;
    return {};
}

Result<void> MemorySecureStore::deleteToken()
{
    if (failWrites) {
        return lockedKeyringError("The keyring is locked.");
    }
    m_token.reset();
    return {};
}

} // namespace vl::platform
