/*
 * Checks the wrapper guarded() makes from a shared owner and a callable. While the owner lives, a
 * call passes its arguments through and hands back the result; once the owner is gone, the
 * callable is skipped and an empty or false value comes back. The second test covers the case
 * between, where the callable itself drops the owner.
 */
#include "platform/Guarded.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::platform {
namespace {

TEST(GuardedTest, RunsWithItsArgumentsWhileTheOwnerLivesAndAnswersDefaultsAfter)
{
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> seen;
    std::function<void(const std::string&)> note =
        guarded(owner, [&seen](const std::string& text) { seen.push_back(text); });
    std::function<bool()> focus = guarded(owner, [] { return true; });
    std::function<std::vector<int>(int)> list =
        guarded(owner, [](int n) { return std::vector<int>(static_cast<size_t>(n), 7); });
    std::function<std::optional<int>()> value = guarded(owner, [] { return std::optional(3); });

    note("first");
    EXPECT_TRUE(focus());
    EXPECT_EQ(list(2), (std::vector<int>{7, 7}));
    EXPECT_EQ(value(), 3);

    // This is the last strong reference, so the owner ends here; had a wrapper kept one, the calls
    // below would still run.
    owner.reset();
    note("second");
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    EXPECT_FALSE(focus());
    EXPECT_TRUE(list(2).empty());
    EXPECT_FALSE(value());
}

TEST(GuardedTest, TheOwnerOutlivesACallThatDropsIt)
{
    // A callback that ends its owner part-way finishes with what it captured.
    auto owner = std::make_shared<std::string>("kept");
    std::weak_ptr<std::string> watched = owner;
    std::string read;
    auto callback = guarded(owner, [&] {
        owner.reset();
        // The lock succeeds only because the running call holds the owner.
        read = *watched.lock();
    });
    callback();
    EXPECT_EQ(read, "kept");
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace vl::platform
