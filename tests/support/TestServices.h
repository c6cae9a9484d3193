#pragma once

#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "service/CacheFiles.h"
#include "service/Services.h"
#include "service/TokenStore.h"
#include "service/VLAvatarLoader.h"
#include "support/FakeWorkspace.h"
#include "support/ManualMainQueue.h"
#include "support/ScriptedTransport.h"

#include <memory>

namespace vl::test {

// The program's services over fakes, for one test: settings in the file the program would
// use under the test's XDG config home (make the ScopedXdgHome first), a keyring in memory,
// a workspace that records, a scripted service transport, and an avatar loader whose own
// transport is offline, as on a machine without network. Everything runs on a manual main
// queue the test turns by hand, or on the queue given (the GLib one for tests that spin the
// loop).
struct TestServices
{
    TestServices();
    explicit TestServices(std::shared_ptr<platform::MainQueue> queue);

    // The manual queue when the test did not give one; none otherwise.
    std::shared_ptr<ManualMainQueue> manualQueue;
    std::shared_ptr<platform::MainQueue> mainQueue;

    std::shared_ptr<platform::UserSettings> settings;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<service::TokenStore> tokenStore;
    std::shared_ptr<FakeWorkspace> workspace;
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<VLAvatarLoader> avatarLoader;
    std::shared_ptr<platform::SetAsideFiles> setAsideFiles;
    std::shared_ptr<service::SubscriptionsFileMemo> subscriptionsFile;
    std::shared_ptr<service::CacheFiles> cacheFiles;

    // The services value the program's constructors take.
    Services services() const;
    operator Services() const { return services(); }
};

} // namespace vl::test
