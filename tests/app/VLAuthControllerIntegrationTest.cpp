#include "app/VLAuthController.h"
#include "platform/HttpTransport.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "standin/LoopbackClient.h"
#include "standin/StandIn.h"
#include "support/FakeWorkspace.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MainLoopRunner;

// Sign-in over real HTTP against the local stand-in: the soup transport on the main
// context, answers handled on a background session queue, completions back on the main thread.
class VLAuthControllerIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::UserSettings::resetStandard();
        platform::SecureStore::setShared(store);
        platform::Workspace::setShared(workspace);
        standIn.setAutoApprove(true);
        ASSERT_TRUE(standIn.start().ok());
        client = std::make_shared<VLClient>(platform::makeSoupTransport(), standIn.baseURL(),
                                            std::make_shared<platform::SerialQueue>());
        auth = std::make_unique<VLAuthController>(client);
    }
    void TearDown() override
    {
        auth.reset();
        client.reset();
        // Lets the last hops of finished requests run before the server goes.
        MainLoopRunner::runFor(0.1);
        standIn.stop();
        platform::Workspace::setShared(nullptr);
        platform::SecureStore::setShared(nullptr);
    }

    // What the browser would do: load the authorization page, which answers with the callback.
    static std::string callbackFromBrowser(const std::string& authorizationURL)
    {
        test::LoopbackClient browser;
        test::Reply reply = browser.get(authorizationURL);
        EXPECT_EQ(reply.status, 302) << reply.body << reply.transportError;
        return reply.header("location");
    }

    test::ScopedXdgHome xdg;
    std::shared_ptr<platform::MemorySecureStore> store =
        std::make_shared<platform::MemorySecureStore>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    std::unique_ptr<VLAuthController> auth;
};

TEST_F(VLAuthControllerIntegrationTest, BrowserSignInEndsWithAVerifiedStoredAccount)
{
    std::vector<std::string> networking;
    std::vector<platform::ObserverToken> observers;
    for (const char* name :
         {kVLClientNetworkingDidStartNotification, kVLClientNetworkingDidStopNotification}) {
        observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, client.get(), [&](const platform::Notification& note) {
                EXPECT_TRUE(platform::MainQueue::shared().isCurrentThread());
                networking.push_back(note.name);
            }));
    }

    std::optional<OptionalError> begun;
    auth->beginSignInWithCompletion([&](OptionalError error) { begun = error; });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return begun.has_value(); }));
    ASSERT_FALSE(*begun);
    ASSERT_EQ(workspace->openedURLs.size(), 1u);

    const std::string callbackURL = callbackFromBrowser(workspace->openedURLs[0]);
    ASSERT_EQ(callbackURL.rfind("vesket://signin?", 0), 0u) << callbackURL;

    bool done = false;
    std::optional<std::string> token;
    OptionalError error;
    ASSERT_TRUE(
        auth->handleCallbackURL(callbackURL, [&](std::optional<std::string> t, OptionalError e) {
            EXPECT_TRUE(platform::MainQueue::shared().isCurrentThread());
            done = true;
            token = t;
            error = e;
        }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(token);
    EXPECT_TRUE(standIn.isIssuedToken(*token));
    EXPECT_FALSE(platform::UserSettings::standard().stringForKey("Username").empty());
    EXPECT_EQ(store->readToken().value(), token);

    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return client->activeRequestCount() == 0; }));
    MainLoopRunner::runFor(0.05);
    ASSERT_FALSE(networking.empty());
    EXPECT_EQ(networking.front(), kVLClientNetworkingDidStartNotification);
    EXPECT_EQ(networking.back(), kVLClientNetworkingDidStopNotification);

    // The code was used up by the exchange: the same callback cannot sign in again.
    bool replayed = false;
    OptionalError replayError;
    auth->handleCallbackURL(callbackURL, [&](auto, OptionalError e) {
        replayed = true;
        replayError = e;
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return replayed; }));
    ASSERT_TRUE(replayError);
    EXPECT_EQ(replayError->code, 2004);
}

TEST_F(VLAuthControllerIntegrationTest, VerificationStoresARotatedTokenAndRejectsARevokedOne)
{
    standIn.setRotateTokenOnVerify(true);
    const std::string original = standIn.demoToken();

    std::optional<std::pair<bool, OptionalError>> result;
    client->verifyToken(original, [&](bool verified, OptionalError e) { result = {verified, e}; });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->first);
    EXPECT_FALSE(result->second);
    const auto rotated = store->readToken().value();
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, original);
    EXPECT_TRUE(standIn.isIssuedToken(*rotated));

    standIn.revokeToken(*rotated);
    result.reset();
    client->verifyToken(*rotated, [&](bool verified, OptionalError e) { result = {verified, e}; });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->first);
    ASSERT_TRUE(result->second);
    EXPECT_EQ(result->second->code, 401);
    EXPECT_EQ(result->second->message, "The token is not valid.");
}

} // namespace
} // namespace vl
