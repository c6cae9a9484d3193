#include "support/TestServices.h"

#include "platform/MainQueue.h"

#include <gio/gio.h>

namespace vl::test {

namespace {

// Answers every request later with the error of an unreachable network.
class OfflineTransport : public platform::HttpTransport
{
public:
    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest,
                                             platform::HttpCompletion completion) override
    {
        platform::MainQueue::shared().dispatch([completion = std::move(completion)] {
            if (completion) {
                completion(Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_NETWORK_UNREACHABLE,
                                 "Network is unreachable"});
            }
        });
        return nullptr;
    }
};

} // namespace

TestServices::TestServices()
    : settings(std::make_shared<platform::UserSettings>(platform::UserSettings::defaultFile())),
      secureStore(std::make_shared<platform::MemorySecureStore>()),
      tokenStore(std::make_shared<service::TokenStore>(secureStore, settings)),
      workspace(std::make_shared<FakeWorkspace>()),
      transport(std::make_shared<ScriptedTransport>()),
      avatarLoader(std::make_shared<VLAvatarLoader>(std::make_shared<OfflineTransport>(),
                                                    std::make_shared<platform::SerialQueue>()))
{}

Services TestServices::services() const
{
    Services made;
    made.settings = settings;
    made.secureStore = secureStore;
    made.tokenStore = tokenStore;
    made.workspace = workspace;
    made.transport = transport;
    made.avatarLoader = avatarLoader;
    return made;
}

} // namespace vl::test
