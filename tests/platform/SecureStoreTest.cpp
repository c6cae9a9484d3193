#include "platform/SecureStore.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

TEST(MemorySecureStoreTest, KeepsOneTokenUntilDeleted)
{
    MemorySecureStore store;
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
    MemorySecureStore store;
    ASSERT_TRUE(store.writeToken("kept"));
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

TEST(SecureStoreSharedTest, TestsInstallTheirOwnStore)
{
    auto memory = std::make_shared<MemorySecureStore>();
    SecureStore::setShared(memory);
    ASSERT_TRUE(SecureStore::shared().writeToken("t"));
    EXPECT_EQ(memory->readToken().value(), "t");
    SecureStore::setShared(nullptr);
}

} // namespace
} // namespace vl::platform
