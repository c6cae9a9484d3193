/*
 * Checks which addresses count as ones for the browser, how a scheme is read off a string, and
 * when two differently written addresses count as the same one.
 */
#include "platform/Navigation.h"

#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

TEST(NavigationTest, OnlyHttpAndHttpsAddressesWithAHostLeaveForTheBrowser)
{
    for (const char* url : {"https://site.example/a", "HTTP://site.example/", "http://x.example"}) {
        EXPECT_TRUE(isBrowserURL(url)) << url;
    }
    for (const char* url : {"", "about:blank", "javascript:alert(1)", "mailto:someone@example.com",
                            "file:///tmp/x.html", "https:///no-host", "site.example/a"}) {
        EXPECT_FALSE(isBrowserURL(url)) << url;
    }
    EXPECT_EQ(urlScheme("DATA:text/plain,x"), "data");
    EXPECT_EQ(urlScheme("no scheme"), std::nullopt);
}

TEST(NavigationTest, SameURLComparesSchemeAndHostAsTheWebViewWritesThem)
{
    EXPECT_TRUE(isSameURL("https://Site.Example/", "https://site.example/"));
    EXPECT_TRUE(isSameURL("HTTPS://site.example", "https://site.example/"));
    // The xn-- spelling is the ASCII form of the same host name, so the two must compare equal
    // even though no letter case explains the difference.
    EXPECT_TRUE(isSameURL("https://bücher.example/", "https://xn--bcher-kva.example/"));
    // Case is ignored in scheme and host but not in the path, where /A and /a can be different
    // pages.
    EXPECT_FALSE(isSameURL("https://site.example/A", "https://site.example/a"));
    EXPECT_FALSE(isSameURL("https://site.example:444/", "https://site.example/"));
    EXPECT_FALSE(isSameURL("http://site.example/", "https://site.example/"));
    EXPECT_FALSE(isSameURL("https://site.example/?q=1", "https://site.example/"));
}

} // namespace
} // namespace vl::platform
