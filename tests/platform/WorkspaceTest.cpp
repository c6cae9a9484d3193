/*
 * Checks that the desktop workspace turns down addresses it must not pass on, looking only at the
 * returned values. One call is for web addresses, the other for addresses with an application's
 * own scheme.
 */
#include "platform/Workspace.h"

#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

// Only refusals run here: nothing may reach a real application.
TEST(DesktopWorkspaceTest, OpenURLRefusesEverythingButWebAddresses)
{
    auto workspace = makeDesktopWorkspace();
    for (const char* url :
         {"", "not a url", "https://", "http:///path", "mailto:someone@example.com",
          "file:///etc/passwd", "FILE:///etc/passwd", "javascript:alert(1)",
          "data:text/html,<script>alert(1)</script>", "ostrel://post?text=hi",
          "vesket://signin?code=1"}) {
        EXPECT_FALSE(workspace->openURL(url)) << url;
    }
}

TEST(DesktopWorkspaceTest, OpenSchemeURLRefusesLocalScriptAndUnhandledSchemes)
{
    auto workspace = makeDesktopWorkspace();
    // The mixed-case spellings matter because schemes are case-insensitive. The last address is
    // well formed and fails for want of a handler, which the lookup below confirms.
    for (const char* url :
         {"", "no scheme at all", "file:///etc/passwd", "File:///home", "javascript:alert(1)",
          "JavaScript:alert(1)", "data:text/plain,hi", "smb://host/share", "sftp://host/",
          "vesket-test-unhandled://post?text=hi"}) {
        EXPECT_FALSE(workspace->openSchemeURL(url)) << url;
    }
    EXPECT_EQ(workspace->handlerForScheme("vesket-test-unhandled"), std::nullopt);
    EXPECT_EQ(workspace->handlerForScheme("not a scheme"), std::nullopt);
    EXPECT_EQ(workspace->handlerForScheme(""), std::nullopt);
}

} // namespace
} // namespace vl::platform
