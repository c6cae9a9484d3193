#pragma once

#include <string>

namespace vl::reader {

// Where a navigation came from, as the web view reports it.
enum class NavigationKind
{
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other,
};

struct NavigationRequest
{
    NavigationKind kind = NavigationKind::Other;
    std::string url;
    bool isUserGesture = false;
};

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
};

// Decides a navigation of any frame. The web view cannot say which frame a navigation is for,
// so the main frame is guarded once more where its answer arrives: the reader's own pages are
// given to the web view as text and never come from the network, so the web view refuses every
// main-frame answer, and no page can take the reader's place.
// In order: the reader's own load and same-document fragment links (footnotes) are allowed; a
// history or reload step is cancelled (it would bring back an earlier page); a user's click
// on an http or https link opens the browser, a click on any other link is cancelled; any
// other navigation (a sub-frame's load, a script's) may load http, https, about and data.
NavigationDecision decideNavigation(const NavigationRequest& request, const MainFrameState& frame);

// Whether a request for a new window opens its URL in the browser (no window is ever made):
// only on a user gesture, only for http and https.
bool opensNewWindowRequestInBrowser(const std::string& url, bool isUserGesture);

// An absolute http or https URL with a host: the only kind that leaves the program.
bool isBrowserURL(const std::string& url);

// Whether two URLs name the same resource, with scheme and host compared as the web view
// writes them (lower case, ASCII host), the fragment included.
bool isSameURL(const std::string& first, const std::string& second);

} // namespace vl::reader
