/*
 * Exercises the Secret Service token store against a real keyring, through its blocking calls and
 * its asynchronous ones. A store is tied to the name passed to makeSecretServiceStore: two stores
 * made with one name share the keyring item, yet each remembers for itself what it knows of the
 * token. The asynchronous cases start a call and then turn the main loop until a captured optional
 * is filled. Because the item outlives the store object, the cases use different names and delete
 * their tokens at the end.
 */
#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "support/MainLoopRunner.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

// Runs against the throw-away keyring of the private test session.
TEST(SecretServiceStoreTest, WritesReadsReplacesAndDeletesTheToken)
{
    auto store = makeSecretServiceStore("net.vesket.Test.RoundTrip", makeGLibMainQueue());
    // Starts from a known state; a token left under this name would make the empty read below
    // fail.
    ASSERT_TRUE(store->deleteToken()) << store->deleteToken().error().message;
    auto empty = store->readToken();
    ASSERT_TRUE(empty) << empty.error().domain << ": " << empty.error().message;
    // A missing token is a successful read that holds nullopt, not an error.
    EXPECT_EQ(*empty, std::nullopt);

    ASSERT_TRUE(store->writeToken("first-token"));
    EXPECT_EQ(store->readToken().value(), "first-token");
    // The space and the trailing newline must come back unchanged, so nothing may trim the value
    // on its way.
    ASSERT_TRUE(store->writeToken("second token\n"));
    EXPECT_EQ(store->readToken().value(), "second token\n");

    ASSERT_TRUE(store->deleteToken());
    EXPECT_EQ(store->readToken().value(), std::nullopt);
    EXPECT_TRUE(store->deleteToken());
}

TEST(SecretServiceStoreTest, ApplicationsDoNotSeeEachOthersTokens)
{
    auto vesket = makeSecretServiceStore("net.vesket.Test.One", makeGLibMainQueue());
    auto other = makeSecretServiceStore("net.vesket.Test.Two", makeGLibMainQueue());
    ASSERT_TRUE(vesket->writeToken("one"));
    ASSERT_TRUE(other->writeToken("two"));
    EXPECT_EQ(vesket->readToken().value(), "one");
    ASSERT_TRUE(other->deleteToken());
    EXPECT_EQ(vesket->readToken().value(), "one");
    ASSERT_TRUE(vesket->deleteToken());
}

// The asynchronous forms over D-Bus: answers come on the main loop, never inside the call.
TEST(SecretServiceStoreTest, TheAsynchronousFormsAnswerLaterOnTheMainLoop)
{
    auto store = makeSecretServiceStore("net.vesket.Test.Async", makeGLibMainQueue());
    ASSERT_TRUE(store->deleteToken());

    // Cleared only after writeTokenAsync has returned, so a callback run within the call would
    // still see true and fail.
    bool inside = true;
    std::optional<Result<void>> written;
    store->writeTokenAsync("async-token", [&](Result<void> r) {
        EXPECT_FALSE(inside);
        written = std::move(r);
    });
    inside = false;
    // The outer optional says whether anything is known, the inner one whether a token exists.
    EXPECT_EQ(store->knownToken(), std::optional<std::optional<std::string>>("async-token"))
        << "a write counts from its start";
    ASSERT_TRUE(test::MainLoopRunner::runUntil([&] { return written.has_value(); }));
    ASSERT_TRUE(*written) << written->error().message;

    // A fresh store knows nothing until the keyring has answered.
    auto fresh = makeSecretServiceStore("net.vesket.Test.Async", makeGLibMainQueue());
    EXPECT_FALSE(fresh->knownToken());
    // Three layers: the callback has run, the read succeeded, a token was found.
    std::optional<Result<std::optional<std::string>>> read;
    fresh->readTokenAsync([&](auto r) { read = std::move(r); });
    ASSERT_TRUE(test::MainLoopRunner::runUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(*read) << read->error().message;
    EXPECT_EQ(read->value(), "async-token");
    EXPECT_EQ(fresh->knownToken(), std::optional<std::optional<std::string>>("async-token"));

    std::optional<Result<void>> removed;
    fresh->deleteTokenAsync([&](Result<void> r) { removed = std::move(r); });
    ASSERT_TRUE(test::MainLoopRunner::runUntil([&] { return removed.has_value(); }));
    ASSERT_TRUE(*removed);
    // This store last knew "async-token", so nullopt shows that the blocking read asks the keyring
    // instead of repeating what it remembers.
    EXPECT_EQ(store->readToken().value(), std::nullopt);
}

// Connecting ahead reads nothing and changes no answer; a store gone while it connects is
// left alone.
TEST(SecretServiceStoreTest, ConnectingAheadReadsNothingAndTheReadAfterItAnswersAsBefore)
{
    auto store = makeSecretServiceStore("net.vesket.Test.Ahead", makeGLibMainQueue());
    ASSERT_TRUE(store->writeToken("ahead-token"));
    {
        // The scope ends right after connectAhead, so the store is destroyed before the loop has
        // turned.
        auto gone = makeSecretServiceStore("net.vesket.Test.Ahead", makeGLibMainQueue());
        gone->connectAhead();
    }
    auto fresh = makeSecretServiceStore("net.vesket.Test.Ahead", makeGLibMainQueue());
    fresh->connectAhead();
    fresh->connectAhead();
    EXPECT_FALSE(fresh->knownToken());
    std::optional<Result<std::optional<std::string>>> read;
    fresh->readTokenAsync([&](auto r) { read = std::move(r); });
    ASSERT_TRUE(test::MainLoopRunner::runUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(*read) << read->error().message;
    EXPECT_EQ(read->value(), "ahead-token");
    // Turns the loop further, so that anything still pending from the connects runs inside this
    // test.
    ASSERT_TRUE(test::MainLoopRunner::runUntilSettled());
    ASSERT_TRUE(store->deleteToken());
}

} // namespace
} // namespace vl::platform
