/*
 * Pins down how the in-memory token store behaves, including its switches for simulated failures.
 * A manual queue stands in for the main loop, so asynchronous answers arrive only when a test
 * calls runUntilIdle, and the state between the call and its answer can be checked.
 */
#include "platform/SecureStore.h"

#include "support/ManualMainQueue.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

TEST(MemorySecureStoreTest, KeepsOneTokenUntilDeleted)
{
    MemorySecureStore store(std::make_shared<test::ManualMainQueue>());
    EXPECT_EQ(store.readToken().value(), std::nullopt);
    ASSERT_TRUE(store.writeToken(" token with spaces \n"));
    EXPECT_EQ(store.readToken().value(), " token with spaces \n") << "stored as given";
    ASSERT_TRUE(store.writeToken("second"));
    EXPECT_EQ(store.readToken().value(), "second");
    ASSERT_TRUE(store.deleteToken());
    EXPECT_EQ(store.readToken().value(), std::nullopt);
    EXPECT_TRUE(store.deleteToken()) << "deleting a missing item succeeds";
}

TEST(MemorySecureStoreTest, FailuresLeaveTheTokenAlone)
{
    MemorySecureStore store(std::make_shared<test::ManualMainQueue>());
    ASSERT_TRUE(store.writeToken("kept"));
    // The one switch makes both writes and deletes fail.
    store.failWrites = true;
    auto write = store.writeToken("lost");
    ASSERT_FALSE(write);
    EXPECT_FALSE(write.error().message.empty());
    EXPECT_FALSE(store.deleteToken());
    store.failReads = true;
    EXPECT_FALSE(store.readToken());
    store.failReads = false;
    EXPECT_EQ(store.readToken().value(), "kept");
}

TEST(MemorySecureStoreTest, RemembersTheTokenItLastReadOrWasGiven)
{
    using Known = std::optional<std::optional<std::string>>;
    // std::in_place is needed here: Known(std::nullopt) would be an empty outer optional, meaning
    // nothing is known, while this value means it is known that there is no token.
    const Known knownNone(std::in_place, std::nullopt);
    auto mainQueue = std::make_shared<test::ManualMainQueue>();
    MemorySecureStore store(mainQueue);
    EXPECT_FALSE(store.knownToken()) << "nothing is known before the first answer";

    std::optional<std::optional<std::string>> read;
    store.readTokenAsync([&](auto token) { read = token.value(); });
    EXPECT_FALSE(read) << "never inside the call";
    mainQueue->runUntilIdle();
    EXPECT_EQ(read, knownNone);
    EXPECT_EQ(store.knownToken(), knownNone);

    // A null callback is accepted; the write still takes effect.
    store.writeTokenAsync("t1", nullptr);
    EXPECT_EQ(store.knownToken(), Known("t1"));
    mainQueue->runUntilIdle();

    // A change that fails leaves what the keyring holds.
    store.failWrites = true;
    // Stays empty until the callback runs, which tells a missing answer from a failed one.
    std::optional<bool> removed;
    store.deleteTokenAsync([&](Result<void> r) { removed = r.ok(); });
    EXPECT_EQ(store.knownToken(), knownNone) << "a removal counts from its start";
    mainQueue->runUntilIdle();
    EXPECT_EQ(removed, false);
    // The removal was assumed at its start and is taken back on failure, so knownToken goes from
    // "t1" to none and back to "t1".
    EXPECT_EQ(store.knownToken(), Known("t1"));
    EXPECT_FALSE(store.writeToken("t2"));
    EXPECT_EQ(store.knownToken(), Known("t1"));
}

} // namespace
} // namespace vl::platform
