#include "app/VLSessionController.h"

#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "service/VLPathUtilities.h"

namespace vl {

namespace {

constexpr const char* kLegacyTokenKey = "Token";

} // namespace

void VLSessionController::moveLegacySettingsToken() const
{
    auto& settings = platform::UserSettings::standard();
    auto legacy = settings.objectForKey(kLegacyTokenKey);
    if (!legacy) {
        return;
    }
    auto& store = platform::SecureStore::shared();
    if (legacy->is_string() && !legacy->get_ref<const std::string&>().empty()) {
        auto stored = store.readToken();
        if (!stored.ok()) {
            // The keyring cannot say whether it already holds a token; try again next time
            // rather than risk overwriting it or losing the only copy.
            return;
        }
        if (!stored.value() || stored.value()->empty()) {
            if (!store.writeToken(legacy->get<std::string>()).ok()) {
                return;
            }
        }
    }
    settings.removeObjectForKey(kLegacyTokenKey);
}

std::optional<std::string> VLSessionController::token() const
{
    moveLegacySettingsToken();
    auto stored = platform::SecureStore::shared().readToken();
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

Result<void> VLSessionController::saveToken(const std::string& token) const
{
    if (token.empty()) {
        return {};
    }
    if (!platform::SecureStore::shared().writeToken(token).ok()) {
        return Error{kErrorDomain, 1, kStoreUnavailableMessage};
    }
    return {};
}

void VLSessionController::clearToken() const
{
    (void)platform::SecureStore::shared().deleteToken();
    auto& settings = platform::UserSettings::standard();
    settings.removeObjectForKey(kLegacyTokenKey);
    for (const char* key :
         {"Username", "UserAvatarURL", "LookbackDayOfWeek", "CurrentDestination"}) {
        settings.removeObjectForKey(key);
    }
    VLPathUtilities::clearUserScopedCacheFiles();
}

} // namespace vl
