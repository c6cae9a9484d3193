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

TEST(WorkspaceSharedTest, TestsInstallAFakeAndGetTheDesktopBack)
{
    auto fake = std::make_shared<test::FakeWorkspace>();
    fake->schemeHandlers["ostrel"] = "Ostrel";
    Workspace::setShared(fake);
    EXPECT_TRUE(Workspace::shared().openURL("https://ostrel.net/post"));
    EXPECT_FALSE(Workspace::shared().openURL("javascript:alert(1)"));
    EXPECT_TRUE(Workspace::shared().openSchemeURL("ostrel://post?text=hi"));
    EXPECT_FALSE(Workspace::shared().openSchemeURL("other://x"));
    EXPECT_EQ(Workspace::shared().handlerForScheme("OSTREL"), "Ostrel");
    EXPECT_EQ(fake->openedURLs,
              (std::vector<std::string>{"https://ostrel.net/post", "javascript:alert(1)",
                                        "ostrel://post?text=hi", "other://x"}));
    fake->acceptOpen = false;
    EXPECT_FALSE(Workspace::shared().openURL("https://ostrel.net/"));

    Workspace::setShared(nullptr);
    EXPECT_NE(&Workspace::shared(), fake.get());
}

} // namespace
} // namespace vl::platform
