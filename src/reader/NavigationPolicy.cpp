/*
 * Decides what becomes of a navigation from its kind, its user gesture, its URL and the main
 * frame's state, and keeps no state of its own. The two exceptions for the reader's own pages are
 * tested first, since the rules by kind and scheme after them could refuse the same URLs.
 */
#include "reader/NavigationPolicy.h"

#include "platform/Navigation.h"

namespace vl::reader {

namespace {

std::string withoutFragment(const std::string& url)
{
    // Without a '#', find gives npos and substr keeps the whole text. "p?a=1#n2" becomes "p?a=1":
    // the query stays.
    return url.substr(0, url.find('#'));
}

bool isSameDocumentFragment(const std::string& url, const std::string& documentURL)
{
    if (documentURL.empty() || url.find('#') == std::string::npos) {
        return false;
    }
    return platform::isSameURL(withoutFragment(url), withoutFragment(documentURL));
}

bool isSubframeScheme(const std::string& url)
{
    auto scheme = platform::urlScheme(url);
    if (!scheme) {
        return false;
    }
    // about:srcdoc is an embedded frame's own text; the main frame can never be sent there.
    return platform::isBrowserURL(url) || *scheme == "data" || url == "about:srcdoc";
}

} // namespace

NavigationDecision decideNavigation(const platform::NavigationRequest& request,
                                    const MainFrameState& frame)
{
    // A user gesture rules this out, so a click on a link to the base URL is judged as a click.
    if (request.kind == platform::NavigationKind::Other && !request.isUserGesture &&
        !frame.ownLoadURL.empty() && platform::isSameURL(request.url, frame.ownLoadURL)) {
        return NavigationDecision::Allow;
    }
    if ((request.kind == platform::NavigationKind::LinkClicked ||
         request.kind == platform::NavigationKind::Other) &&
        isSameDocumentFragment(request.url, frame.documentURL)) {
        return NavigationDecision::Allow;
    }
    switch (request.kind) {
    case platform::NavigationKind::BackForward:
    case platform::NavigationKind::Reload:
        return NavigationDecision::Cancel;
    case platform::NavigationKind::LinkClicked:
        if (request.isUserGesture) {
            return platform::isBrowserURL(request.url)
                       ? NavigationDecision::OpenInBrowserIfMainFrameLink
                       : NavigationDecision::Cancel;
        }
        // A link followed without a gesture, as by a script, is judged by its scheme alone, like a
        // frame's load.
        break;
    default:
        break;
    }
    return isSubframeScheme(request.url) ? NavigationDecision::Allow : NavigationDecision::Cancel;
}

bool opensNewWindowRequestInBrowser(const std::string& url, bool isUserGesture)
{
    return isUserGesture && platform::isBrowserURL(url);
}

} // namespace vl::reader
