/*
 * Runs a browser sign-in in two halves joined by one stored random state. The first half stores
 * the state and opens the authorization page. The second takes the URL handed back, checks its
 * address and state, exchanges the code for a token and has that token verified before passing it
 * on. Outcomes of both go through two static helpers that queue the completion, so it does not run
 * inside the caller's own call. Starting another sign-in replaces the state, so a callback from
 * the earlier page no longer matches.
 */
#include "app/VLAuthController.h"

#include "platform/Crypto.h"
#include "platform/Guarded.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/Workspace.h"

#include <utility>

namespace vl {

VLAuthController::VLAuthController(std::shared_ptr<VLClient> client,
                                   std::shared_ptr<platform::Workspace> workspace,
                                   std::shared_ptr<platform::MainQueue> mainQueue)
    : m_client(std::move(client)), m_workspace(std::move(workspace)),
      m_mainQueue(std::move(mainQueue))
{
    // With no client, or a redirect URI that does not parse, scheme and host stay empty and
    // isCallbackURL turns down every URL.
    if (auto redirect = m_client ? platform::Url::parse(m_client->redirectURI()) : std::nullopt) {
        m_callbackScheme = redirect->scheme();
        m_callbackHost = platform::lowercase(redirect->host());
    }
}

Error VLAuthController::errorWithCode(long code, const std::string& message)
{
    return Error{kErrorDomain, code, message};
}

void VLAuthController::finishBeginWithError(platform::MainQueue& mainQueue, OptionalError error,
                                            const BeginCompletion& completion)
{
    if (completion) {
        mainQueue.dispatch(
            [completion, error = std::move(error)]() mutable { completion(std::move(error)); });
    }
}

// Static, with the queue passed in, so the verification's answer can report without using the
// controller. An empty completion queues nothing.
void VLAuthController::finishWithToken(platform::MainQueue& mainQueue,
                                       std::optional<std::string> token, OptionalError error,
                                       const CallbackCompletion& completion)
{
    if (completion) {
        mainQueue.dispatch(
            [completion, token = std::move(token), error = std::move(error)]() mutable {
                completion(std::move(token), std::move(error));
            });
    }
}

void VLAuthController::beginSignInWithCompletion(const BeginCompletion& completion)
{
    // The state only has to be unguessable and used once; 128 random bits are plenty.
    m_pendingState = platform::secureRandomHex(16);
    // The state is stored before the browser opens, so it is already there to compare when the
    // callback arrives.
    auto url = m_client ? m_client->authorizationURLWithState(*m_pendingState) : std::nullopt;
    if (!url) {
        finishBeginWithError(*m_mainQueue, errorWithCode(2001, "Couldn't build sign in URL."),
                             completion);
        return;
    }
    if (!m_workspace->openURL(*url)) {
        finishBeginWithError(
            *m_mainQueue, errorWithCode(2002, "Couldn't open your default browser."), completion);
        return;
    }
    // No error here means only that the browser took the URL; the token comes later, through
    // handleCallbackURL.
    finishBeginWithError(*m_mainQueue, std::nullopt, completion);
}

bool VLAuthController::isCallbackURL(const std::string& url) const
{
    if (m_callbackScheme.empty() || m_callbackHost.empty()) {
        return false;
    }
    const auto parts = platform::Url::parse(url);
    return parts && parts->scheme() == m_callbackScheme &&
           platform::lowercase(parts->host()) == m_callbackHost;
}

// The result says whether the URL was a callback, not whether sign-in worked: a bad state also
// returns true and reports through the completion.
bool VLAuthController::handleCallbackURL(const std::string& url,
                                         const CallbackCompletion& completion)
{
    if (!isCallbackURL(url)) {
        return false;
    }
    // Dereferenced without a check because isCallbackURL has just parsed the same string.
    const auto components = platform::Url::parse(url);
    const auto code = components->queryItemValue("code");
    const auto state = components->queryItemValue("state");
    // This return and the next leave the pending state in place, so a stray callback does not end
    // the flow and the right one can still follow.
    if (!code || code->empty() || !state || state->empty()) {
        finishWithToken(*m_mainQueue, std::nullopt,
                        errorWithCode(2003, "Missing sign in response data."), completion);
        return true;
    }
    if (!m_pendingState || m_pendingState->empty() || *m_pendingState != *state) {
        finishWithToken(*m_mainQueue, std::nullopt,
                        errorWithCode(2004, "Sign in state didn't match. Please try again."),
                        completion);
        return true;
    }
    // A state answers one callback only, so a replayed callback cannot sign in again.
    m_pendingState.reset();

    // The verification is sent from the exchange's answer, for the same owner.
    m_client->exchangeAuthorizationCode(
        m_requests, *code,
        platform::guarded(m_lifetime, [this, mainQueue = m_mainQueue, completion](
                                          std::optional<std::string> token, OptionalError error) {
            if (error) {
                finishWithToken(*mainQueue, std::nullopt, std::move(error), completion);
                return;
            }
            if (!token || token->empty()) {
                finishWithToken(*mainQueue, std::nullopt,
                                errorWithCode(2005, "Couldn't request an access token."),
                                completion);
                return;
            }
            // Kept because the verification answers only yes or no, and the token itself must
            // reach the completion.
            const std::string exchanged = *token;
            m_client->verifyToken(
                m_requests, exchanged,
                [exchanged, mainQueue, completion](bool verified, OptionalError verifyError) {
                    // An error outranks the verdict, so the caller can tell a failed check from a
                    // token turned down, which gets code 2006.
                    if (verifyError) {
                        finishWithToken(*mainQueue, std::nullopt, std::move(verifyError),
                                        completion);
                    } else if (!verified) {
                        finishWithToken(*mainQueue, std::nullopt,
                                        errorWithCode(2006, "Token verification failed."),
                                        completion);
                    } else {
                        finishWithToken(*mainQueue, exchanged, std::nullopt, completion);
                    }
                });
        }));
    return true;
}

} // namespace vl
