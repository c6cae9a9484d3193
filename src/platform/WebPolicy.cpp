/*
 * Translates WebKit's navigation action into a plain request and settles policy decisions by
 * calling use or ignore on them. No state is kept between calls.
 */
#include "platform/WebPolicy.h"

namespace vl::platform {

namespace {

// The default also takes navigation types that WebKit may add later, so an unknown one comes out
// as Other and not as a link click.
NavigationKind kindOf(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationKind::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationKind::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationKind::FormResubmitted;
    default:
        return NavigationKind::Other;
    }
}

} // namespace

NavigationRequest navigationRequestOf(WebKitNavigationAction* action)
{
    NavigationRequest request;
    request.kind = kindOf(webkit_navigation_action_get_navigation_type(action));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    // The request or its URI may be null, and a std::string cannot be built from null, so the URL
    // is then left empty.
    const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
    request.url = uri ? uri : "";
    request.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    return request;
}

void openInBrowserInstead(WebKitPolicyDecision* decision, Workspace& workspace,
                          const std::string& url)
{
    webkit_policy_decision_ignore(decision);
    workspace.openURL(url);
}

void decideOwnDocumentResponse(WebKitResponsePolicyDecision* decision, bool isOwnDocument)
{
    // The own-document test applies to the main frame alone: an answer for a subframe passes with
    // isOwnDocument false, as long as its MIME type can be shown.
    if ((webkit_response_policy_decision_is_main_frame_main_resource(decision) && !isOwnDocument) ||
        !webkit_response_policy_decision_is_mime_type_supported(decision)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
}

} // namespace vl::platform
