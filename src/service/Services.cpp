/*
 * Makes the shared services in the order of their dependencies: the main queue comes first because
 * the secure store, token store, transports and cache files are all given it. The print setup,
 * appearance and content filters stay null here, for the program to fill in.
 */
#include "service/Services.h"

#include "platform/AppInfo.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/SetAsideFiles.h"
#include "platform/UserSettings.h"
#include "platform/Workspace.h"
#include "service/CacheFiles.h"
#include "service/SubscriptionsFileMemo.h"
#include "service/TokenStore.h"
#include "service/VLAvatarLoader.h"
#include "service/VLPathUtilities.h"

namespace vl {

Services makeStandardServices()
{
    Services services;
    services.mainQueue = platform::makeGLibMainQueue();
    services.setAsideFiles = std::make_shared<platform::SetAsideFiles>();
    // The settings are handed a plain pointer to the set-aside list, so the list has to be made
    // before them; otherwise they would be given null.
    services.settings = std::make_shared<platform::UserSettings>(
        platform::UserSettings::defaultFile(), services.setAsideFiles.get());
    services.secureStore = platform::makeSecretServiceStore(platform::appID(), services.mainQueue);
    // The token store is handed the pointers as they are now, so the secure store and the settings
    // must both be in place by this line.
    services.tokenStore = std::make_shared<service::TokenStore>(
        services.secureStore, services.settings, services.mainQueue);
    services.workspace = platform::makeDesktopWorkspace();
    services.transport = platform::makeSoupTransport(services.mainQueue);
    // Avatars come over a transport of their own, which never carries the service's token.
    services.avatarLoader = std::make_shared<VLAvatarLoader>(
        platform::makeSoupTransport(services.mainQueue), std::make_shared<platform::SerialQueue>(),
        services.mainQueue);
    // So are episode downloads.
    services.audioTransport = platform::makeSoupTransport(services.mainQueue);
    // And photos, kept in a cache of their own under the application's cache folder.
    auto photoCache = VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "Photos", true);
    // Without a cache folder the photos still load, over a plain transport that is given no folder
    // to keep them in.
    services.photoTransport =
        photoCache ? platform::makeCachingSoupTransport(services.mainQueue, *photoCache)
                   : platform::makeSoupTransport(services.mainQueue);
    // A worker separate from the avatar loader's, so a long file write does not hold up avatars
    // waiting in their own queue.
    services.fileQueue = std::make_shared<platform::SerialQueue>();
    services.subscriptionsFile = std::make_shared<service::SubscriptionsFileMemo>();
    services.cacheFiles = std::make_shared<service::CacheFiles>(services.mainQueue);
    return services;
}

} // namespace vl
