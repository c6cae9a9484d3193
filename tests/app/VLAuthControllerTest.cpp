/*
 * Checks how the controller opens the browser, filters callback URLs, matches the state and passes
 * errors on, using canned HTTP answers and a main queue run by hand. begin() starts a flow and
 * reads the state from the opened URL, and callback() feeds a URL back and runs the queued work.
 * Completions are queued, so results can be read only after that work has run. One state is
 * pending at a time: a new flow replaces it, a successful sign-in clears it, and a callback with a
 * different state leaves it in place.
 */
#include "app/VLAuthController.h"

#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "support/ClientFixture.h"
#include "support/ErrorPrinting.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace vl {

namespace {

using Token = std::optional<std::string>;

class VLAuthControllerTest : public ::testing::Test, protected test::ClientFixture
{
protected:
    // Runs completions that are still queued while the controller and the other members they may
    // use exist.
    void TearDown() override { mainQueue->runUntilIdle(); }

    // Starts a flow and answers the state the browser was sent with.
    std::string begin()
    {
        auth.beginSignInWithCompletion([](OptionalError error) { EXPECT_FALSE(error); });
        mainQueue->runUntilIdle();
        EXPECT_FALSE(workspace->openedURLs.empty());
        // Opened URLs pile up over repeated calls, so the last one belongs to this flow. A URL
        // without a state gives an empty string.
        return test::queryItem(workspace->openedURLs.back(), "state").value_or("");
    }

    bool callback(const std::string& url, const test::ResultRecorder& outcome)
    {
        const bool accepted = auth.handleCallbackURL(url, outcome.completion());
        // Has to be checked before run(), which is what lets the queued completion through.
        EXPECT_FALSE(outcome.ran()) << "completion ran inside the call";
        run();
        // Zero calls are allowed, because a URL that isn't accepted never reaches its completion.
        EXPECT_LE(outcome.calls(), 1) << "completion ran twice";
        return accepted;
    }

    void answerSignInRequests()
    {
        transport->onJSON("POST", "/indieauth/token", 200, R"({"access_token":"tok-1"})");
        transport->onJSON("POST", "/account/verify", 200, R"({"username":"ana"})");
    }

    // Covers the controller's own errors: 2001 for no URL, 2002 for the browser, 2003 for missing
    // data and 2004 for the state. Errors from the client keep their own domain and are written
    // out where expected.
    static Error authError(long code, const std::string& message)
    {
        return Error{"VLAuthControllerErrorDomain", code, message};
    }

    std::shared_ptr<test::FakeWorkspace> workspace = services.workspace;
    // Must stay below workspace, because members are initialised in declaration order. The client
    // and mainQueue come from the base class, which is built earlier.
    VLAuthController auth{client, workspace, mainQueue};
};

TEST_F(VLAuthControllerTest, BeginOpensTheAuthorizationPageWithAFreshState)
{
    EXPECT_EQ(auth.callbackScheme(), "vesket");
    EXPECT_EQ(auth.callbackHost(), "signin");
    EXPECT_FALSE(auth.pendingState());

    const std::string first = begin();
    ASSERT_EQ(workspace->openedURLs.size(), 1u);
    EXPECT_EQ(workspace->openedURLs[0], client->authorizationURLWithState(first));
    EXPECT_EQ(auth.pendingState(), first);
    EXPECT_GE(first.size(), 32u);

    // Starting again without finishing drops the first state, so a late callback from the first
    // browser page would no longer match.
    const std::string second = begin();
    EXPECT_NE(first, second);
    EXPECT_EQ(auth.pendingState(), second);
}

TEST_F(VLAuthControllerTest, BeginReportsAnUnbuildableURLOrARefusingBrowser)
{
    workspace->acceptOpen = false;
    OptionalError refused;
    auth.beginSignInWithCompletion([&](OptionalError error) { refused = error; });
    // Even a failure known at once is reported through the queue, never inside the call.
    EXPECT_FALSE(refused);
    mainQueue->runUntilIdle();
    EXPECT_EQ(refused, authError(2002, "Couldn't open your default browser."));

    // The browser is still set to refuse, so getting 2001 and not 2002, with no URL opened, shows
    // that the flow stops before the browser is asked.
    auto unusable = makeClient("");
    VLAuthController unbuildable{unusable, workspace, mainQueue};
    workspace->openedURLs.clear();
    OptionalError noURL;
    unbuildable.beginSignInWithCompletion([&](OptionalError error) { noURL = error; });
    mainQueue->runUntilIdle();
    EXPECT_EQ(noURL, authError(2001, "Couldn't build sign in URL."));
    EXPECT_TRUE(workspace->openedURLs.empty());
}

TEST_F(VLAuthControllerTest, OnlyTheSignInCallbackIsAccepted)
{
    struct Case
    {
        std::string url;
        bool accepted;
    };
    // Scheme and host are compared without regard to case, while path and fragment are ignored.
    // "vesket:signin" has no "//" and therefore no host. The third URL is accepted without a code
    // or state: acceptance only means the URL is a sign-in callback, and the completion then
    // reports the error.
    const Case cases[] = {
        {"vesket://signin?code=c&state=s", true},
        {"VESKET://SignIn?code=c&state=s", true},
        {"vesket://signin/any/path#fragment", true},
        {"vesket://other?code=c&state=s", false},
        {"https://signin?code=c&state=s", false},
        {"vesket:signin?code=c", false},
        {"", false},
    };
    for (const auto& c : cases) {
        test::ResultRecorder outcome;
        EXPECT_EQ(callback(c.url, outcome), c.accepted) << c.url;
        // For a rejected URL the return value is the only answer, so a caller must not wait for
        // the completion.
        EXPECT_EQ(outcome.ran(), c.accepted) << c.url;
    }
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(VLAuthControllerTest, CallbacksWithoutDataOrWithAStrangeStateFail)
{
    answerSignInRequests();
    // With no flow begun there is no state to match, so even a complete callback fails.
    test::ResultRecorder beforeBegin;
    callback("vesket://signin?code=c&state=s", beforeBegin);
    EXPECT_EQ(beforeBegin.error(),
              authError(2004, "Sign in state didn't match. Please try again."));

    const std::string state = begin();
    // An empty value counts as missing. The data check comes before the state comparison, so
    // "state=" gives 2003 and not 2004. None of these failures ends the pending flow.
    const std::string missing[] = {
        "vesket://signin?code=c",
        "vesket://signin?state=" + state,
        "vesket://signin?code=&state=" + state,
        "vesket://signin?code=c&state=",
        "vesket://signin",
    };
    for (const auto& url : missing) {
        test::ResultRecorder outcome;
        callback(url, outcome);
        EXPECT_EQ(outcome.error(), authError(2003, "Missing sign in response data.")) << url;
    }

    test::ResultRecorder wrong;
    // One extra character after the correct state must fail, which rules out a comparison of the
    // beginning only.
    callback("vesket://signin?code=c&state=" + state + "x", wrong);
    EXPECT_EQ(wrong.error(), authError(2004, "Sign in state didn't match. Please try again."));
    EXPECT_EQ(auth.pendingState(), state);
    EXPECT_TRUE(transport->requests().empty());

    // The flow is still open for the right callback.
    test::ResultRecorder right;
    callback("vesket://signin?code=c&state=" + state, right);
    EXPECT_EQ(right.get<Token>(), "tok-1");
    EXPECT_FALSE(right.error());
}

TEST_F(VLAuthControllerTest, ASuccessfulCallbackExchangesVerifiesAndUsesUpTheState)
{
    answerSignInRequests();
    const std::string state = begin();
    // The code decodes to "first+code" and must be encoded again when sent, since a bare "+" means
    // a space in form data. With two code items the first one counts.
    const std::string url = "vesket://signin?code=first%2Bcode&state=" + state + "&code=second";

    test::ResultRecorder outcome;
    EXPECT_TRUE(callback(url, outcome));
    EXPECT_EQ(outcome.get<Token>(), "tok-1");
    EXPECT_FALSE(outcome.error());
    EXPECT_FALSE(auth.pendingState());
    EXPECT_EQ(services.settings->stringForKey("Username"), "ana");

    const auto exchanges = transport->requestsTo("/indieauth/token");
    ASSERT_EQ(exchanges.size(), 1u);
    // The trailing "&" in the prefix proves that the value ends there, with nothing of the second
    // code added.
    EXPECT_EQ(exchanges[0].body.rfind("code=first%2Bcode&", 0), 0u) << exchanges[0].body;
    const auto verifications = transport->requestsTo("/account/verify");
    ASSERT_EQ(verifications.size(), 1u);
    // The token from the exchange answer is the one sent for verification.
    EXPECT_EQ(verifications[0].body, "token=tok-1");

    // The same callback again is a replay.
    test::ResultRecorder replay;
    callback(url, replay);
    EXPECT_EQ(replay.error(), authError(2004, "Sign in state didn't match. Please try again."));
    EXPECT_EQ(transport->requestsTo("/indieauth/token").size(), 1u);
}

TEST_F(VLAuthControllerTest, ExchangeAndVerificationErrorsArePassedOn)
{
    struct Case
    {
        const char* name;
        long exchangeStatus;
        std::string exchangeBody;
        long verifyStatus; // 0: the flow must not get that far
        Error expected;
    };
    const Case cases[] = {
        {"exchange refused", 400, R"({"error":"invalid_grant"})", 0,
         Error{"VLClientErrorDomain", 400, "invalid_grant"}},
        {"no access token", 200, "{}", 0,
         Error{"VLClientErrorDomain", 1003, "Missing access token in response."}},
        {"verification refused", 200, R"({"access_token":"tok-1"})", 401,
         Error{"VLClientErrorDomain", 401, "Token verification failed."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport->onJSON("POST", "/indieauth/token", c.exchangeStatus, c.exchangeBody, true);
        // No verification answer is set up for the cases that should end at the exchange.
        if (c.verifyStatus != 0) {
            transport->onJSON("POST", "/account/verify", c.verifyStatus, "", true);
        }
        const std::string state = begin();
        test::ResultRecorder outcome;
        callback("vesket://signin?code=c&state=" + state, outcome);
        EXPECT_FALSE(outcome.get<Token>());
        EXPECT_EQ(outcome.error(), c.expected);
    }
    // The count runs over all three cases, so only the last one got as far as verification.
    EXPECT_EQ(transport->requestsTo("/account/verify").size(), 1u);
    // The last case did receive "tok-1", so an empty store shows that a token is not kept when its
    // verification fails.
    EXPECT_FALSE(services.secureStore->readToken().value());
}

} // namespace
} // namespace vl
