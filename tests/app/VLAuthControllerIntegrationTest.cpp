/*
 * Runs browser sign-in and the token requests behind it over HTTP against a local server, on a
 * live main loop. The fixture starts the server first, because the client is built from its base
 * URL, and then hands the client to the controller. Tests start an asynchronous call, spin the
 * main loop until the completion has set a flag or filled an optional, and then check the result,
 * the token store or the server's request log. Server behaviour is changed per test through token
 * rotation, revocation or a canned override for one path.
 */
#include "app/VLAuthController.h"
#include "platform/HttpTransport.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "platform/glib/ScopedConnection.h"
#include "standin/LoopbackClient.h"
#include "standin/StandIn.h"
#include "support/FakeWorkspace.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gio/gio.h>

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
        // callbackFromBrowser expects a redirect from its first and only GET, so the authorization
        // page must not wait for a person to approve.
        standIn.setAutoApprove(true);
        // A failed assertion returns from SetUp and skips the test body, but TearDown still runs.
        // It copes because resetting a null client or auth does nothing.
        ASSERT_TRUE(standIn.start().ok());
        client = std::make_shared<VLClient>(
            platform::makeSoupTransport(platform::makeGLibMainQueue()), standIn.baseURL(),
            std::make_shared<platform::SerialQueue>(), platform::makeGLibMainQueue(),
            services.settings, services.tokenStore);
        auth = std::make_unique<VLAuthController>(client, workspace, services.mainQueue);
    }
    void TearDown() override
    {
        // The controller goes before the client it was built on. Both resets come before the loop
        // is run, so what is still queued finishes without the fixture holding either object.
        auth.reset();
        client.reset();
        // Lets the last hops of finished requests run before the server goes.
        MainLoopRunner::runUntilSettled();
        standIn.stop();
    }

    // What the browser would do: load the authorization page, which answers with the callback.
    static std::string callbackFromBrowser(const std::string& authorizationURL)
    {
        test::LoopbackClient browser;
        test::Reply reply = browser.get(authorizationURL);
        // The redirect must come back unfollowed, since its target has the app's own scheme and
        // the header itself is the result. EXPECT is used because ASSERT needs a function that
        // returns void.
        EXPECT_EQ(reply.status, 302) << reply.body << reply.transportError;
        return reply.header("location");
    }

    // Members are built in this order and destroyed in reverse, so this is in place before the
    // services are created and outlives them.
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    // Tests read this store directly to see what the client saved through the token store it was
    // given in SetUp.
    std::shared_ptr<platform::MemorySecureStore> store = services.secureStore;
    std::shared_ptr<test::FakeWorkspace> workspace = services.workspace;
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    service::RequestOwner requestOwner;
    std::unique_ptr<VLAuthController> auth;
};

TEST_F(VLAuthControllerIntegrationTest, BrowserSignInEndsWithAVerifiedStoredAccount)
{
    std::vector<std::string> networking;
    // The returned slot copies name, because the parameter is gone once record returns. It refers
    // to networking, which is declared before both connections and so outlives them.
    auto record = [&](const char* name) {
        return [this, &networking, name] {
            EXPECT_TRUE(services.mainQueue->isCurrentThread());
            networking.push_back(name);
        };
    };
    glib::ScopedConnection started = client->signalNetworkingDidStart().connect(record("start"));
    glib::ScopedConnection stopped = client->signalNetworkingDidStop().connect(record("stop"));

    // The outer optional tells whether the completion ran and the inner one holds its error.
    // Success is a filled outer value with an empty inner one, which a plain OptionalError could
    // not tell from "not finished yet".
    std::optional<OptionalError> begun;
    auth->beginSignInWithCompletion([&](OptionalError error) { begun = error; });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return begun.has_value(); }));
    ASSERT_FALSE(*begun);
    ASSERT_EQ(workspace->openedURLs.size(), 1u);

    const std::string callbackURL = callbackFromBrowser(workspace->openedURLs[0]);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(callbackURL.rfind("vesket://signin?", 0), 0u) << callbackURL;

    bool done = false;
    std::optional<std::string> token;
    OptionalError error;
    // The return value says at once whether the URL was taken as a sign-in callback. The token or
    // error comes later through the completion.
    ASSERT_TRUE(
        auth->handleCallbackURL(callbackURL, [&](std::optional<std::string> t, OptionalError e) {
            EXPECT_TRUE(services.mainQueue->isCurrentThread());
            done = true;
            token = t;
            error = e;
        }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(token);
    EXPECT_TRUE(standIn.isIssuedToken(*token));
    EXPECT_FALSE(services.settings->stringForKey("Username").empty());
    // Both sides are optionals, so an empty store fails the comparison instead of throwing.
    EXPECT_EQ(store->readToken().value(), token);

    // The stop signal may come on the main loop after the last request ends.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        // The empty check must come before back(), which is undefined on an empty vector. Waiting
        // for both the zero count and the last "stop" covers a flow that makes several requests in
        // a row.
        return client->activeRequestCount() == 0 && !networking.empty() &&
               networking.back() == "stop";
    }));
    EXPECT_EQ(networking.front(), "start");

    // The code was used up by the exchange: the same callback cannot sign in again.
    bool replayed = false;
    OptionalError replayError;
    auth->handleCallbackURL(callbackURL, [&](auto, OptionalError e) {
        replayed = true;
        replayError = e;
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return replayed; }));
    ASSERT_TRUE(replayError);
    // This is the controller's own code for a state that doesn't match, not an HTTP status from
    // the server.
    EXPECT_EQ(replayError->code, 2004);
}

TEST_F(VLAuthControllerIntegrationTest, VerificationStoresARotatedTokenAndRejectsARevokedOne)
{
    standIn.setRotateTokenOnVerify(true);
    const std::string original = standIn.demoToken();

    std::optional<std::pair<bool, OptionalError>> result;
    client->verifyToken(requestOwner, original, [&](bool verified, OptionalError e) {
        result = {verified, e};
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->first);
    EXPECT_FALSE(result->second);
    const auto rotated = store->readToken().value();
    ASSERT_TRUE(rotated);
    // The store must hold the replacement from the server's answer, not the token that was sent
    // for verification.
    EXPECT_NE(*rotated, original);
    EXPECT_TRUE(standIn.isIssuedToken(*rotated));

    standIn.revokeToken(*rotated);
    // Without this reset the next wait would end at once on the first call's result.
    result.reset();
    client->verifyToken(requestOwner, *rotated, [&](bool verified, OptionalError e) {
        result = {verified, e};
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->first);
    ASSERT_TRUE(result->second);
    // A refusal by the server carries the HTTP status as its code, here with the text the server
    // gave.
    EXPECT_EQ(result->second->code, 401);
    EXPECT_EQ(result->second->message, "The token is not valid.");
}

// Cuts every request's deadline short, so a trickling answer runs out within the test.
class ShortDeadlineTransport : public platform::HttpTransport
{
public:
    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest request,
                                             platform::HttpCompletion completion) override
    {
        // Replaces whatever deadline the client chose. The request was taken by value, so only the
        // copy being passed on changes.
        request.deadlineSeconds = 1;
        return m_soup->send(std::move(request), std::move(completion));
    }

private:
    // Requests still go through the soup transport, so the timeout comes from real networking and
    // not from a made-up error.
    std::shared_ptr<platform::HttpTransport> m_soup =
        platform::makeSoupTransport(platform::makeGLibMainQueue());
};

TEST_F(VLAuthControllerIntegrationTest, SignInRequestsAreNotSentOnToAnotherOrigin)
{
    // "localhost" names the same stand-in under another origin: a request that got there
    // would show in its log.
    const std::string elsewhere = "http://localhost:" + std::to_string(standIn.port());
    struct Case
    {
        const char* path;
        int status;
    };
    // 307 and 308 ask for the same POST again with its body, which would carry the token or code
    // along. A 302 is commonly followed with a GET, and it must be refused as well.
    for (const Case& c : {Case{"/account/verify", 307}, Case{"/account/verify", 308},
                          Case{"/indieauth/token", 307}, Case{"/indieauth/token", 302}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
        // The log has to start empty for the count at the end of the loop to cover this case
        // alone.
        standIn.clearRequests();
        standin::Override redirect;
        redirect.status = c.status;
        redirect.body = "{}";
        redirect.headers = {{"Location", elsewhere + c.path}};
        redirect.times = 1;
        standIn.setOverride("POST", c.path, redirect);
        OptionalError error;
        bool done = false;
        if (std::string(c.path) == "/account/verify") {
            client->verifyToken(requestOwner, standIn.demoToken(),
                                [&](bool verified, OptionalError e) {
                                    EXPECT_FALSE(verified);
                                    error = e;
                                    done = true;
                                });
        } else {
            client->exchangeAuthorizationCode(requestOwner, "code-1",
                                              [&](auto token, OptionalError e) {
                                                  EXPECT_FALSE(token);
                                                  error = e;
                                                  done = true;
                                              });
        }
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        ASSERT_TRUE(error);
        // The refusal comes from the HTTP session and reaches the caller in that domain, not as a
        // client error. The message is checked too, because the domain covers other failures.
        EXPECT_EQ(error->domain, "soup-session-error-quark") << error->message;
        EXPECT_NE(error->message.find("another address"), std::string::npos) << error->message;
        // The one logged request is the original POST. A followed redirect would add a second, as
        // both host names lead to the same server.
        EXPECT_EQ(standIn.requests().size(), 1u)
            << "the token or code went on to " << standIn.requests().back().path;
    }
}

TEST_F(VLAuthControllerIntegrationTest, AVerificationThatTricklesFailsAtItsDeadline)
{
    // Takes the place of the client from SetUp for this test. The controller was built with the
    // earlier one and plays no part here.
    client = std::make_shared<VLClient>(
        std::make_shared<ShortDeadlineTransport>(), standIn.baseURL(),
        std::make_shared<platform::SerialQueue>(), platform::makeGLibMainQueue());
    standin::Override trickle;
    // Pieces 200 ms apart stay well within the one-second deadline, with about five fitting into
    // it. A timeout that restarted with each piece would never fire, so only a limit on the whole
    // request ends this one.
    trickle.dripIntervalMs = 200;
    trickle.times = 1;
    standIn.setOverride("POST", "/account/verify", trickle);

    std::optional<std::pair<bool, OptionalError>> result;
    client->verifyToken(requestOwner, standIn.demoToken(), [&](bool verified, OptionalError e) {
        result = {verified, e};
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return result.has_value(); }, 10))
        << "an answer that never stops trickling must still end";
    EXPECT_FALSE(result->first);
    ASSERT_TRUE(result->second);
    EXPECT_EQ(result->second->domain, "g-io-error-quark");
    EXPECT_EQ(result->second->code, G_IO_ERROR_TIMED_OUT) << result->second->message;
    // Checked straight after the completion with no further wait, so the count must already have
    // dropped by then.
    EXPECT_EQ(client->activeRequestCount(), 0) << "the request no longer counts as running";
    EXPECT_FALSE(store->readToken().value()) << "nothing of the answer was stored";
}

} // namespace
} // namespace vl
