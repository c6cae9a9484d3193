#pragma once

#include "platform/Error.h"
#include "platform/Workspace.h"
#include "service/VLClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

// Browser sign-in: opens the service's authorization page and turns the "vesket://signin"
// callback into a verified bearer token. Main thread only; every completion runs later on
// the main queue, exactly once, never inside the call.
class VLAuthController
{
public:
    inline static const char* const kErrorDomain = "VLAuthControllerErrorDomain";

    using BeginCompletion = std::function<void(OptionalError error)>;
    using CallbackCompletion =
        std::function<void(std::optional<std::string> token, OptionalError error)>;

    // The authorization page opens in the workspace's browser.
    // Completions run later on the main queue.
    VLAuthController(std::shared_ptr<VLClient> client,
                     std::shared_ptr<platform::Workspace> workspace,
                     std::shared_ptr<platform::MainQueue> mainQueue);

    // Makes a fresh state and opens the authorization page in the default browser.
    void beginSignInWithCompletion(const BeginCompletion& completion);
    // True when the URL is the sign-in callback; its completion then runs once with the
    // verified token or the error. False otherwise, and the completion never runs.
    bool handleCallbackURL(const std::string& url, const CallbackCompletion& completion);

    const std::shared_ptr<VLClient>& client() const { return m_client; }
    // The state of the flow in progress; none before a flow and once a callback has used it.
    const std::optional<std::string>& pendingState() const { return m_pendingState; }
    const std::string& callbackScheme() const { return m_callbackScheme; }
    const std::string& callbackHost() const { return m_callbackHost; }

private:
    bool isCallbackURL(const std::string& url) const;
    static Error errorWithCode(long code, const std::string& message);
    static void finishBeginWithError(platform::MainQueue& mainQueue, OptionalError error,
                                     const BeginCompletion& completion);
    static void finishWithToken(platform::MainQueue& mainQueue, std::optional<std::string> token,
                                OptionalError error, const CallbackCompletion& completion);

    std::shared_ptr<VLClient> m_client;
    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    std::optional<std::string> m_pendingState;
    std::string m_callbackScheme;
    std::string m_callbackHost;
    // The code's exchange and the token's verification; a controller that goes cancels them.
    service::RequestOwner m_requests;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace vl
