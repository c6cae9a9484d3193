/*
 * Checks two helpers against a fake desktop: one turns the name of the default https handler into
 * a menu title, the other passes a link on to be opened. Both tests walk a table, set or clear the
 * fake's fields before the call, and read the outcome from the returned value and the fake's list
 * of opened URLs.
 */
#include "service/VLBrowserHelpers.h"

#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

class VLBrowserHelpersTest : public ::testing::Test
{
protected:
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
};

TEST_F(VLBrowserHelpersTest, TheMenuTitleNamesAKnownDefaultBrowser)
{
    struct Case
    {
        const char* handler;
        const char* title;
    };
    // Matching looks for a known name anywhere in the handler name and ignores case, so
    // VIVALDI-STABLE gives Vivaldi. Chromium Web Browser does not contain "chrome" and falls back
    // to the general title, as unknown and empty names do.
    const Case cases[] = {
        {"Firefox Web Browser", "Open in Firefox"},
        {"Google Chrome", "Open in Chrome"},
        {"Microsoft Edge", "Open in Edge"},
        {"Brave Web Browser", "Open in Brave"},
        {"Vivaldi", "Open in Vivaldi"},
        {"Opera", "Open in Opera"},
        // Desktop names vary in case between distributions.
        {"firefox", "Open in Firefox"},
        {"VIVALDI-STABLE", "Open in Vivaldi"},
        // Two known names: the first in table order wins.
        {"Arc Chrome Bridge", "Open in Chrome"},
        {"Chromium Web Browser", "Open in Browser"},
        {"GNOME Web", "Open in Browser"},
        {"", "Open in Browser"},
    };
    for (const auto& c : cases) {
        workspace->httpsHandlerName = c.handler;
        EXPECT_EQ(openInBrowserString(*workspace), c.title) << c.handler;
    }
}

TEST_F(VLBrowserHelpersTest, OnlyWebLinksReachTheBrowserAndTheyGoTrimmed)
{
    struct Case
    {
        const char* text;
        const char* opened; // none: the desktop is not asked
    };
    const Case cases[] = {
        {"https://example.com/post", "https://example.com/post"},
        {" \n\thttp://example.com/a?b=c#d \r\n", "http://example.com/a?b=c#d"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"https://user@[::1]:8080/x", "https://user@[::1]:8080/x"},
        {"   \n", nullptr},
        {"", nullptr},
        {"example.com/post", nullptr},
        {"https:example.com", nullptr},
        {"https://", nullptr},
        {"https://:8080/x", nullptr},
        {"https://example.com/a b", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"vesket://signin?code=c", nullptr},
        {"mailto:someone@example.com", nullptr},
    };
    for (const auto& c : cases) {
        // One fake serves the whole table, so a URL left from an earlier case would spoil the
        // emptiness check of a refused one.
        workspace->openedURLs.clear();
        const bool opened = openURLStringInBrowser(*workspace, c.text);
        if (c.opened) {
            EXPECT_TRUE(opened) << c.text;
            // Comparing the whole list proves a single request as well as the exact text: outer
            // whitespace goes, the case of the scheme and host stays.
            EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{c.opened}) << c.text;
        } else {
            EXPECT_FALSE(opened) << c.text;
            EXPECT_TRUE(workspace->openedURLs.empty()) << c.text;
        }
    }

    // The desktop's answer is the answer.
    workspace->acceptOpen = false;
    EXPECT_FALSE(openURLStringInBrowser(*workspace, "https://example.com"));
    // The last table case left the list empty, so this one entry shows that the desktop was asked
    // even though the result is false.
    EXPECT_EQ(workspace->openedURLs.size(), 1u);
}

} // namespace
} // namespace vl
