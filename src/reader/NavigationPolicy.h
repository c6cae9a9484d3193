#pragma once

#include "platform/Navigation.h"

#include <string>

namespace vl::reader {

// What the reader knows of its main frame when a navigation is decided.
struct MainFrameState
{
    std::string documentURL; // the page shown, empty before the first load
    std::string ownLoadURL;  // base URL of the reader's latest own load, empty before it
};

enum class NavigationDecision
{
    Allow,
    Cancel,
    OpenInBrowser, // cancel here and hand the URL to the default browser
    // A user's click on a web link, in the main frame or in an embedded one: the main frame's
    // link goes to the browser, a frame's link is the frame's own navigation and proceeds.
    OpenInBrowserIfMainFrameLink,
};

// Decides a navigation of any frame. The web view cannot say which frame a navigation is for,
// so the main frame is guarded where its request would be made: the reader's own pages are
// given to the web view as text and never come from the network, so the web view blocks every
// main-frame document request before it leaves, and no page can take the reader's place.
// In order: the reader's own load and same-document fragment links (footnotes) are allowed; a
// history or reload step is cancelled (it would bring back an earlier page); a user's click
// on an http or https link is OpenInBrowserIfMainFrameLink, a click on any other link is
// cancelled; any other navigation (a sub-frame's load, a script's) may load http, https, data
// and about:srcdoc. Any other about: is refused: an embedded frame stays empty without it, and in
// the main frame it would blank the page without any request for the web view to block.
NavigationDecision decideNavigation(const platform::NavigationRequest& request,
                                    const MainFrameState& frame);

// Whether a request for a new window opens its URL in the browser (no window is ever made):
// only on a user gesture, only for http and https.
bool opensNewWindowRequestInBrowser(const std::string& url, bool isUserGesture);

} // namespace vl::reader
