/*
 * Checks that the three XDG folders are worked out anew from the environment on each call, with
 * fallbacks below HOME, and that the service's base URL can be overridden and restored. The
 * environment and the override are shared by the whole process, so each test has to undo what it
 * sets.
 */
#include "platform/Xdg.h"

#include "platform/AppInfo.h"
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vl::platform {
namespace {

TEST(XdgTest, FoldersFollowTheEnvironmentOnEveryCall)
{
    test::ScopedXdgHome home;
    EXPECT_EQ(xdg::cacheHome(), home.root() / "cache");
    EXPECT_EQ(xdg::dataHome(), home.root() / "data");
    EXPECT_EQ(xdg::configHome(), home.root() / "config");

    // The first home is still in scope here; a folder remembered from the earlier calls would
    // still lie below home.root().
    test::ScopedXdgHome moved;
    EXPECT_EQ(xdg::cacheHome(), moved.root() / "cache");
}

TEST(XdgTest, UnsetEmptyOrRelativeValuesFallBackBelowHome)
{
    test::ScopedXdgHome home; // puts the variables back for later tests
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/ada", 1);
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/cache"}) {
        if (value) {
            setenv("XDG_CACHE_HOME", value, 1);
            setenv("XDG_DATA_HOME", value, 1);
            setenv("XDG_CONFIG_HOME", value, 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_CONFIG_HOME");
        }
        SCOPED_TRACE(value ? value : "(unset)");
        EXPECT_EQ(xdg::cacheHome(), "/home/ada/.cache");
        EXPECT_EQ(xdg::dataHome(), "/home/ada/.local/share");
        EXPECT_EQ(xdg::configHome(), "/home/ada/.config");
    }
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(AppInfoTest, ServiceBaseURLOverrideAndTrailingSlash)
{
    auto builtIn = serviceBaseURL();
    EXPECT_FALSE(builtIn.empty());
    EXPECT_NE(builtIn.back(), '/');

    setServiceBaseURLOverride("http://127.0.0.1:8123/");
    EXPECT_EQ(serviceBaseURL(), "http://127.0.0.1:8123");
    setServiceBaseURLOverride(std::nullopt);
    EXPECT_EQ(serviceBaseURL(), builtIn);
}

} // namespace
} // namespace vl::platform
