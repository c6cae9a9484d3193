#include "reader/NavigationPolicy.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::reader {
namespace {

using Kind = platform::NavigationKind;
using Decision = NavigationDecision;

const MainFrameState kShowingEntry{"https://site.example/", "https://site.example/"};

const char* nameOf(Decision decision)
{
    switch (decision) {
    case Decision::Allow:
        return "Allow";
    case Decision::Cancel:
        return "Cancel";
    case Decision::OpenInBrowser:
        return "OpenInBrowser";
    case Decision::OpenInBrowserIfMainFrameLink:
        return "OpenInBrowserIfMainFrameLink";
    }
    return "?";
}

TEST(NavigationPolicyTest, DecidesEveryNavigationOfThePage)
{
    struct Case
    {
        const char* what;
        Kind kind;
        const char* url;
        bool gesture;
        MainFrameState frame;
        Decision decision;
    };
    const std::vector<Case> cases = {
        // The reader's own loads, also of another site and before any page was shown.
        {"own load", Kind::Other, "https://site.example/", false, kShowingEntry, Decision::Allow},
        {"first own load",
         Kind::Other,
         "https://next.example/",
         false,
         {"", "https://next.example/"},
         Decision::Allow},
        {"own load, host in capitals",
         Kind::Other,
         "https://Next.Example/",
         false,
         {"", "https://next.example/"},
         Decision::Allow},

        // Footnotes and other links within the page scroll it.
        {"footnote click", Kind::LinkClicked, "https://site.example/#fn1", true, kShowingEntry,
         Decision::Allow},
        {"script sets the hash", Kind::Other, "https://site.example/#top", false, kShowingEntry,
         Decision::Allow},
        {"empty fragment", Kind::LinkClicked, "https://site.example/#", true, kShowingEntry,
         Decision::Allow},
        {"fragment of another page", Kind::LinkClicked, "https://site.example/about#fn1", true,
         kShowingEntry, Decision::OpenInBrowserIfMainFrameLink},
        {"same page without fragment", Kind::LinkClicked, "https://site.example/", true,
         kShowingEntry, Decision::OpenInBrowserIfMainFrameLink},

        // A user's click on a web link goes to the browser when it is the main frame's; other
        // links go nowhere.
        {"link click", Kind::LinkClicked, "https://elsewhere.example/post", true, kShowingEntry,
         Decision::OpenInBrowserIfMainFrameLink},
        {"http link click", Kind::LinkClicked, "http://elsewhere.example/", true, kShowingEntry,
         Decision::OpenInBrowserIfMainFrameLink},
        {"mail link", Kind::LinkClicked, "mailto:ana@site.example", true, kShowingEntry,
         Decision::Cancel},
        {"file link", Kind::LinkClicked, "file:///etc/passwd", true, kShowingEntry,
         Decision::Cancel},
        {"custom scheme link", Kind::LinkClicked, "vesket://signin?code=x", true, kShowingEntry,
         Decision::Cancel},
        // A script's click is no user's: the frame's answer is refused later, nothing opens.
        {"scripted link click", Kind::LinkClicked, "https://evil.example/", false, kShowingEntry,
         Decision::Allow},

        // History and reloads would bring back an earlier page.
        {"history back", Kind::BackForward, "https://site.example/", false, kShowingEntry,
         Decision::Cancel},
        {"reload", Kind::Reload, "https://site.example/", false, kShowingEntry, Decision::Cancel},
        {"history back by fragment", Kind::BackForward, "https://site.example/#fn1", false,
         kShowingEntry, Decision::Cancel},

        // Frames of the page (embedded players, comment widgets) load web and data; the main
        // frame's document requests are blocked where they would be made.
        {"frame load", Kind::Other, "https://player.example/embed/1", false, kShowingEntry,
         Decision::Allow},
        // about: would blank the main frame with no request to block.
        {"script blanks the page", Kind::Other, "about:blank", false, kShowingEntry,
         Decision::Cancel},
        {"blank link", Kind::LinkClicked, "about:blank", false, kShowingEntry, Decision::Cancel},
        {"frame of its own text", Kind::Other, "about:srcdoc", false, kShowingEntry,
         Decision::Allow},
        {"data frame", Kind::Other, "data:text/html,<p>hi</p>", false, kShowingEntry,
         Decision::Allow},
        {"form post in a frame", Kind::FormSubmitted, "https://widget.example/comment", true,
         kShowingEntry, Decision::Allow},
        {"file frame", Kind::Other, "file:///home/ana/.ssh/id_rsa", false, kShowingEntry,
         Decision::Cancel},
        {"blob frame", Kind::Other, "blob:https://site.example/1234", false, kShowingEntry,
         Decision::Cancel},
        {"custom scheme frame", Kind::Other, "ostrel://post?text=x", false, kShowingEntry,
         Decision::Cancel},
        {"garbage", Kind::Other, "::not a url", false, kShowingEntry, Decision::Cancel},
    };
    for (const auto& c : cases) {
        Decision decision = decideNavigation({c.kind, c.url, c.gesture}, c.frame);
        EXPECT_STREQ(nameOf(decision), nameOf(c.decision)) << c.what << ": " << c.url;
    }
}

TEST(NavigationPolicyTest, NewWindowsOpenInTheBrowserOnlyForAUsersWebLink)
{
    EXPECT_TRUE(opensNewWindowRequestInBrowser("https://site.example/a", true));
    EXPECT_TRUE(opensNewWindowRequestInBrowser("HTTP://site.example/a", true));
    EXPECT_FALSE(opensNewWindowRequestInBrowser("https://popup.example/", false));
    EXPECT_FALSE(opensNewWindowRequestInBrowser("", true));
    EXPECT_FALSE(opensNewWindowRequestInBrowser("about:blank", true));
    EXPECT_FALSE(opensNewWindowRequestInBrowser("javascript:alert(1)", true));
    EXPECT_FALSE(opensNewWindowRequestInBrowser("file:///tmp/x.html", true));
    EXPECT_FALSE(opensNewWindowRequestInBrowser("https:///no-host", true));
}

} // namespace
} // namespace vl::reader
