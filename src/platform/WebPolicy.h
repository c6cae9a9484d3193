#pragma once

#include "platform/Navigation.h"
#include "platform/Workspace.h"

#include <webkit/webkit.h>

#include <string>

// The policy the program's web views share: they show their own documents only, and a link
// that leaves them goes to the browser. Main thread only.
namespace vl::platform {

// The navigation as the web view reports it.
NavigationRequest navigationRequestOf(WebKitNavigationAction* action);

// Cancels the navigation here and hands its URL to the workspace's browser.
void openInBrowserInstead(WebKitPolicyDecision* decision, Workspace& workspace,
                          const std::string& url);

// A view's main frame shows only the documents it loads itself: an answer for the main frame
// that is not one of them (isOwnDocument) is refused, as is anything the view cannot show, so
// no download starts.
void decideOwnDocumentResponse(WebKitResponsePolicyDecision* decision, bool isOwnDocument);

} // namespace vl::platform
