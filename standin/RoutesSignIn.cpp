// Browser sign-in: the authorization page, the code exchange and the token check.

#include "platform/Url.h"
#include "standin/RouteGroups.h"
#include "standin/StandIn.h"

namespace vl::standin {

namespace {

// Signs a user in through the browser and trades the result for an access token. An authorization
// request is checked by problemWith, then approved on a page or automatically; issueCode stores a
// pending code, and the redirect carries it back to the client with the client's own state value.
// The token route takes that code out of the shared sign-in state, checks its age against this
// limit and its client details, and issues a token. The verify route then turns a token into the
// account's details. The steps depend on this order, since each needs what the one before handed
// out.
constexpr auto kCodeLifetime = std::chrono::minutes(10);

// The redirect address with the items added to its query; it was checked to parse.
std::string withQuery(const std::string& uri, const platform::Url::QueryItems& items)
{
    // If parsing or appending fails, the address is returned unchanged, so the caller still has
    // somewhere to redirect to but the items are lost.
    auto url = platform::Url::parse(uri);
    auto withItems = url ? url->appendingQueryItems(items) : std::nullopt;
    return withItems ? withItems->toString() : uri;
}

// Shown in place instead of redirecting, because the redirect address may be the very thing that
// is wrong. The message is escaped here, so callers pass plain text.
Response errorPage(int status, const std::string& message)
{
    return Response::html(status, "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                  "<title>Sign-in problem</title></head><body><h1>Sign-in "
                                  "problem</h1><p>" +
                                      escapeHTML(message) + "</p></body></html>");
}

// One authorization request as the client sent it. Between the approval page and the answer it
// lives in the page's hidden fields, not on the server. The state value goes back to the client
// untouched, and an empty scope is later read as "create".
struct AuthorizationAsk
{
    std::string clientID;
    std::string redirectURI;
    std::string state;
    std::string scope;
};

// The checks an authorization request must pass before anything can redirect to it.
std::optional<std::string> problemWith(const std::map<std::string, std::string>& items,
                                       AuthorizationAsk& ask)
{
    // The map is const, so operator[] is not available; a missing item reads as empty and fails
    // the same checks as an empty one.
    auto get = [&](const char* name) {
        auto it = items.find(name);
        return it == items.end() ? std::string() : it->second;
    };
    // Filled before the checks, in the order the struct declares its fields. After a returned
    // problem the contents must not be used.
    ask = {get("client_id"), get("redirect_uri"), get("state"), get("scope")};
    if (get("response_type") != "code") {
        return "The response_type must be \"code\".";
    }
    if (ask.clientID.empty()) {
        return "The client_id is missing.";
    }
    if (ask.redirectURI.empty() || !platform::Url::parse(ask.redirectURI)) {
        return "The redirect_uri is missing or not an absolute address.";
    }
    if (ask.state.empty()) {
        return "The state is missing.";
    }
    return std::nullopt;
}

// Remembers the client and redirect address because the token route compares them with what the
// client repeats there, and the time because the code expires. The state value is not kept, as the
// redirect already returns it.
std::string issueCode(ServiceState& state, const AuthorizationAsk& ask)
{
    std::string code = randomToken("code_");
    state.signIn.codes[code] = PendingCode{ask.clientID, ask.redirectURI, ask.scope, Clock::now()};
    return code;
}

std::string approvalPage(const StandIn& standIn, const AuthorizationAsk& ask)
{
    const Account& account = standIn.state().account;
    auto hidden = [](const char* name, const std::string& value) {
        return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
               escapeHTML(value) + "\">";
    };
    // These fields carry the request through the browser to the approve route. The response type
    // is not among them, which is why that route sets it to "code" itself before calling
    // problemWith.
    std::string fields = hidden("client_id", ask.clientID) +
                         hidden("redirect_uri", ask.redirectURI) + hidden("state", ask.state) +
                         hidden("scope", ask.scope);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in to Ostrel</title>"
           "<style>body{font-family:sans-serif;max-width:28em;margin:4em auto;padding:0 1em;"
           "color:#222}img{border-radius:50%;vertical-align:middle;margin-right:.6em}"
           "button{font-size:1em;padding:.5em 1.4em;margin-right:.6em}"
           ".client{color:#555;word-break:break-all}</style></head><body>"
           "<h1>Sign in to Ostrel</h1><p><img src=\"" +
           escapeHTML(account.avatarURL) + "\" width=\"48\" height=\"48\" alt=\"\"><strong>@" +
           escapeHTML(account.username) + "</strong> (" + escapeHTML(account.fullName) +
           ")</p><p>The application <span class=\"client\">" + escapeHTML(ask.clientID) +
           "</span> asks to use your account with the permission <strong>" +
           escapeHTML(ask.scope.empty() ? std::string("create") : ask.scope) +
           "</strong>.</p><form method=\"post\" action=\"/indieauth/auth/approve\">" + fields +
           "<button type=\"submit\" name=\"decision\" value=\"approve\">Approve</button>"
           "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button></form>"
           "<p class=\"client\">You will return to " +
           escapeHTML(ask.redirectURI) + "</p></body></html>";
}

} // namespace

void addSignInRoutes(StandIn& standIn)
{
    standIn.addRoute("GET", "/indieauth/auth", Access::Public, [&standIn](const Request& request) {
        AuthorizationAsk ask;
        if (auto problem = problemWith(request.query, ask)) {
            return errorPage(400, *problem);
        }
        // Skips the approval page and ends in the same redirect as a click on Approve.
        if (standIn.state().signIn.autoApprove) {
            std::string code = issueCode(standIn.state(), ask);
            return Response::redirect(
                withQuery(ask.redirectURI, {{"code", code}, {"state", ask.state}}));
        }
        return Response::html(200, approvalPage(standIn, ask));
    });

    standIn.addRoute(
        "POST", "/indieauth/auth/approve", Access::Public, [&standIn](const Request& request) {
            auto form = request.form();
            form["response_type"] = "code";
            AuthorizationAsk ask;
            // The fields have come back from the browser, so they go through the same checks as
            // the first request.
            if (auto problem = problemWith(form, ask)) {
                return errorPage(400, *problem);
            }
            // Any answer but "approve", a missing one included, counts as a refusal and is
            // reported to the client by redirect.
            if (form["decision"] != "approve") {
                return Response::redirect(
                    withQuery(ask.redirectURI, {{"error", "access_denied"}, {"state", ask.state}}));
            }
            std::string code = issueCode(standIn.state(), ask);
            return Response::redirect(
                withQuery(ask.redirectURI, {{"code", code}, {"state", ask.state}}));
        });

    standIn.addRoute(
        "POST", "/indieauth/token", Access::Public, [&standIn](const Request& request) {
            auto form = request.form();
            if (form["grant_type"] != "authorization_code") {
                return Response::error(400, "unsupported_grant_type",
                                       "Only the authorization_code grant is supported.");
            }
            auto& codes = standIn.state().signIn.codes;
            auto it = codes.find(form["code"]);
            if (form["code"].empty() || it == codes.end()) {
                return Response::error(400, "invalid_grant",
                                       "The authorization code is not valid or was already used.");
            }
            // A code is good for one exchange only, whatever the outcome.
            PendingCode code = it->second;
            // The copy has to be taken before this, since erasing invalidates the iterator.
            // Because the checks follow, a try with a wrong client_id uses the code up and the
            // sign-in must start again.
            codes.erase(it);
            // A code exactly ten minutes old still passes.
            if (Clock::now() - code.issuedAt > kCodeLifetime) {
                return Response::error(400, "invalid_grant", "The authorization code has expired.");
            }
            // Compared as plain text, so even an added trailing slash in the redirect address is a
            // mismatch.
            if (form["client_id"] != code.clientID || form["redirect_uri"] != code.redirectURI) {
                return Response::error(400, "invalid_grant",
                                       "The client_id or redirect_uri does not match the request.");
            }
            std::string token = standIn.issueToken();
            return Response::json(200, {{"access_token", token},
                                        {"token_type", "Bearer"},
                                        {"scope", code.scope.empty() ? "create" : code.scope},
                                        {"me", standIn.state().account.defaultSite}});
        });

    standIn.addRoute("POST", "/account/verify", Access::Public, [&standIn](const Request& request) {
        // The token comes as a form field, not as a bearer header, so the route is public and
        // checks the token itself.
        std::string token = request.form()["token"];
        if (token.empty()) {
            return Response::error(400, "invalid_request", "The token is missing.");
        }
        if (!standIn.isIssuedToken(token)) {
            return Response::error(401, "invalid_token", "The token is not valid.");
        }
        // With rotation on, the answer holds a new token instead of the one sent, so the client
        // has to store what it gets back.
        if (standIn.state().signIn.rotateTokenOnVerify) {
            token = standIn.issueToken();
        }
        const Account& account = standIn.state().account;
        return Response::json(200, {{"token", token},
                                    {"username", account.username},
                                    {"full_name", account.fullName},
                                    {"avatar", account.avatarURL},
                                    {"default_site", account.defaultSite},
                                    {"has_site", true}});
    });
}

} // namespace vl::standin
