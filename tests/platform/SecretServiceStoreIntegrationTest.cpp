#include "platform/SecureStore.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

// Runs against the throw-away keyring of the private test session.
TEST(SecretServiceStoreTest, WritesReadsReplacesAndDeletesTheToken)
{
    auto store = makeSecretServiceStore("net.vesket.Test.RoundTrip");
    ASSERT_TRUE(store->deleteToken()) << store->deleteToken().error().message;
    auto empty = store->readToken();
    ASSERT_TRUE(empty) << empty.error().domain << ": " << empty.error().message;
    EXPECT_EQ(*empty, std::nullopt);

    ASSERT_TRUE(store->writeToken("first-token"));
    EXPECT_EQ(store->readToken().value(), "first-token");
    ASSERT_TRUE(store->writeToken("second token\n"));
    EXPECT_EQ(store->readToken().value(), "second token\n");

    ASSERT_TRUE(store->deleteToken());
    EXPECT_EQ(store->readToken().value(), std::nullopt);
    EXPECT_TRUE(store->deleteToken());
}

TEST(SecretServiceStoreTest, ApplicationsDoNotSeeEachOthersTokens)
{
    auto vesket = makeSecretServiceStore("net.vesket.Test.One");
    auto other = makeSecretServiceStore("net.vesket.Test.Two");
    ASSERT_TRUE(vesket->writeToken("one"));
    ASSERT_TRUE(other->writeToken("two"));
    EXPECT_EQ(vesket->readToken().value(), "one");
    ASSERT_TRUE(other->deleteToken());
    EXPECT_EQ(vesket->readToken().value(), "one");
    ASSERT_TRUE(vesket->deleteToken());
}

} // namespace
} // namespace vl::platform
