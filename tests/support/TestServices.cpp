/*
 * Wires a set of services over fakes around one main queue. The default constructor makes a manual
 * queue and hands it to the other constructor, which builds everything else. services() copies the
 * pointers, so a test and the code it drives work on the same objects. Avatar requests go to a
 * separate transport that always fails, and so never touch the test's script.
 */
#include "support/TestServices.h"

#include "platform/MainQueue.h"
#include "service/SubscriptionsFileMemo.h"

#include <gio/gio.h>

namespace vl::test {

namespace {

// Answers every request later with the error of an unreachable network.
class OfflineTransport : public platform::HttpTransport
{
public:
    explicit OfflineTransport(std::shared_ptr<platform::MainQueue> mainQueue)
        : m_mainQueue(std::move(mainQueue))
    {}

    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest,
                                             platform::HttpCompletion completion) override
    {
        m_mainQueue->dispatch([completion = std::move(completion)] {
            if (completion) {
                completion(Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_NETWORK_UNREACHABLE,
                                 "Network is unreachable"});
            }
        });
        // There is no task to hand out, so a caller has to accept null here; the error arrives
        // regardless.
        return nullptr;
    }

private:
    std::shared_ptr<platform::MainQueue> m_mainQueue;
};

} // namespace

TestServices::TestServices() : TestServices(std::make_shared<ManualMainQueue>())
{
    // A delegating constructor cannot initialise members itself, so this is set afterwards. The
    // static cast holds because the queue was made as a ManualMainQueue just above.
    manualQueue = std::static_pointer_cast<ManualMainQueue>(mainQueue);
}

// Members are initialised in the order the struct declares them, so those used by others must stay
// declared first. The later ones read the member mainQueue, as the parameter has been moved from.
TestServices::TestServices(std::shared_ptr<platform::MainQueue> queue)
    : mainQueue(std::move(queue)),
      settings(std::make_shared<platform::UserSettings>(platform::UserSettings::defaultFile())),
      secureStore(std::make_shared<platform::MemorySecureStore>(mainQueue)),
      tokenStore(std::make_shared<service::TokenStore>(secureStore, settings, mainQueue)),
      workspace(std::make_shared<FakeWorkspace>()),
      transport(std::make_shared<ScriptedTransport>(mainQueue)),
      avatarLoader(std::make_shared<VLAvatarLoader>(std::make_shared<OfflineTransport>(mainQueue),
                                                    std::make_shared<platform::SerialQueue>(),
                                                    mainQueue)),
      subscriptionsFile(std::make_shared<service::SubscriptionsFileMemo>()),
      cacheFiles(std::make_shared<service::CacheFiles>(mainQueue))
{}

Services TestServices::services() const
{
    Services made;
    made.mainQueue = mainQueue;
    made.settings = settings;
    made.secureStore = secureStore;
    made.tokenStore = tokenStore;
    made.workspace = workspace;
    made.transport = transport;
    made.avatarLoader = avatarLoader;
    // File work shares the main queue, so a test that turns the manual queue turns this too.
    made.fileQueue = mainQueue;
    // Null unless the test has set it before this call.
    made.setAsideFiles = setAsideFiles;
    made.subscriptionsFile = subscriptionsFile;
    made.cacheFiles = cacheFiles;
    return made;
}

} // namespace vl::test
