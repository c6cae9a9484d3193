#include "platform/Url.h"
#include "standin/LoopbackClient.h"
#include "standin/PageText.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace vl::standin {
namespace {

using test::LoopbackClient;
using test::Reply;

// A query or form value, and a path segment, as the client writes them.
std::string encoded(const std::string& text)
{
    // A text that cannot be encoded becomes an empty value, so the request is still sent and the
    // test fails on the reply.
    return platform::Url::encodeQueryComponent(text).value_or("");
}

// Lets a whole URL stand as one segment of a path, as the image proxy test needs; its slashes must
// not be read as separators.
std::string segment(const std::string& text)
{
    return platform::Url::encodePathSegment(text).value_or("");
}

// GoogleTest builds a new fixture object for each test, so tokens, overrides, logged requests and
// changed entries do not carry over from one test to the next.
class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
    }

    std::string url(const std::string& path) const { return standIn.url(path); }

    // Members are destroyed in reverse order, so the client goes before the service it talks to.
    StandIn standIn;
    LoopbackClient client;
};

TEST_F(StandInTest, ListensOnLoopbackAndStopsListening)
{
    EXPECT_GT(standIn.port(), 0);
    // The base URL has no slash at its end; the paths added to it bring their own.
    EXPECT_EQ(standIn.baseURL(), "http://127.0.0.1:" + std::to_string(standIn.port()));
    EXPECT_EQ(client.get(url("/feeds/v2/subscriptions.json"), "demo-token").status, 200);

    // Taken before stop(), so that the later request goes to the very address that has just
    // answered.
    std::string address = url("/feeds/v2/subscriptions.json");
    standIn.stop();
    EXPECT_FALSE(standIn.isRunning());
    Reply after = client.get(address, "demo-token");
    // Status 0 is how the client reports that no HTTP answer came at all; the cause is then in
    // transportError.
    EXPECT_EQ(after.status, 0);
    EXPECT_FALSE(after.transportError.empty());
}

TEST_F(StandInTest, StartOnATakenPortFailsAsAddressInUse)
{
    StandIn second;
    auto result = second.start(standIn.port());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isAddressInUse(result.error())) << result.error().message;
    EXPECT_FALSE(second.isRunning());
}

TEST_F(StandInTest, BearerCheckAnswers401WithTheServiceErrorShape)
{
    // The name is printed with a failed check, since the loop reports the same source line for
    // each case.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // The last two cases carry the valid demo token in the wrong form, so they fail on the scheme
    // alone and not on the token.
    const std::vector<Case> cases = {
        {"no header", {}},
        {"empty bearer", {{"Authorization", "Bearer "}}},
        {"unknown token", {{"Authorization", "Bearer not-a-token"}}},
        {"other scheme", {{"Authorization", "Basic demo-token"}}},
        {"token without scheme", {{"Authorization", "demo-token"}}},
    };
    for (const auto& c : cases) {
        Reply reply = client.send("GET", url("/feeds/v2/unread_entries.json"), c.headers);
        EXPECT_EQ(reply.status, 401) << c.name;
        auto body = reply.json();
        // Fatal, because value() on something other than a JSON object throws and would hide which
        // case went wrong.
        ASSERT_TRUE(body.is_object()) << c.name << ": " << reply.body;
        EXPECT_EQ(body.value("error", ""), "invalid_token") << c.name;
        EXPECT_FALSE(body.value("error_description", "").empty()) << c.name;
    }
    // The same path with a proper header succeeds, which ties the refusals above to the
    // credentials and not to the route.
    EXPECT_EQ(client.get(url("/feeds/v2/unread_entries.json"), "demo-token").status, 200);
}

TEST_F(StandInTest, IssuedAndRevokedTokensAndAConfiguredDemoToken)
{
    // The same request is sent before and after the revocation, so the token's standing is the one
    // thing that differs between 200 and 401.
    std::string issued = standIn.issueToken();
    EXPECT_EQ(client.get(url("/feeds/v2/starred_entries.json"), issued).status, 200);
    standIn.revokeToken(issued);
    EXPECT_EQ(client.get(url("/feeds/v2/starred_entries.json"), issued).status, 401);

    StandIn other(StandIn::Options{"other-token", false, std::nullopt, {}});
    ASSERT_TRUE(other.start().ok());
    EXPECT_EQ(client.get(other.url("/feeds/v2/starred_entries.json"), "demo-token").status, 401);
    EXPECT_EQ(client.get(other.url("/feeds/v2/starred_entries.json"), "other-token").status, 200);
}

TEST_F(StandInTest, RequestLogKeepsMethodPathQueryHeadersAndBody)
{
    // The query holds an escaped space to show that the log keeps decoded values, and that the
    // logged path ends before the question mark.
    client.send("POST", url("/feeds/v2/unread_entries.json?trace=a%20b&x=1"),
                {{"Authorization", "Bearer demo-token"}, {"X-Probe", "one"}},
                R"({"unread_entries":[1]})", "application/json");
    // Has neither a route nor a token, yet it must be logged too: the log records what arrived,
    // not what succeeded.
    client.get(url("/no/such/place"));

    ASSERT_EQ(standIn.requests().size(), 2u);
    const Request& first = standIn.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/feeds/v2/unread_entries.json");
    EXPECT_EQ(first.query.at("trace"), "a b");
    EXPECT_EQ(first.query.at("x"), "1");
    // Sent as X-Probe and looked up in lower case: header names are matched without regard to
    // case.
    EXPECT_EQ(first.header("x-probe").value_or(""), "one");
    EXPECT_EQ(first.header("Authorization").value_or(""), "Bearer demo-token");
    EXPECT_EQ(first.body, R"({"unread_entries":[1]})");
    EXPECT_EQ(standIn.requests()[1].path, "/no/such/place");
    // The filtered form needs both method and path to match, so the POST is found once and a GET
    // on the same path not at all.
    EXPECT_EQ(standIn.requests("POST", "/feeds/v2/unread_entries.json").size(), 1u);
    EXPECT_TRUE(standIn.requests("GET", "/feeds/v2/unread_entries.json").empty());

    standIn.clearRequests();
    EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(StandInTest, UnknownPathsAndMethodsAnswer404And405)
{
    EXPECT_EQ(client.get(url("/feeds/v2/nothing.json"), "demo-token").status, 404);
    // Sent without a token, yet the expected answer is 405 and not 401: a method the path does not
    // know is reported whatever the credentials.
    EXPECT_EQ(client.send("PUT", url("/feeds/v2/entries.json")).status, 405);
}

TEST_F(StandInTest, OverrideAnswersCannedStatusAndBodyForItsCount)
{
    const std::string path = "/feeds/v2/unread_entries.json";
    Override canned;
    canned.status = 503;
    canned.body = R"({"error":"busy","error_description":"Try later."})";
    // With a count of 2, the first two requests get the canned 503 and the third reaches the real
    // route again.
    canned.times = 2;
    standIn.setOverride("GET", path, canned);

    for (int i = 0; i < 2; ++i) {
        Reply reply = client.get(url(path), "demo-token");
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.body, canned.body);
        // No content type was set on the override, so this is its default.
        EXPECT_EQ(reply.header("content-type"), "application/json");
    }
    EXPECT_EQ(client.get(url(path), "demo-token").status, 200);
    // Other methods on the same path are not touched.
    standIn.setOverride("GET", path, canned);
    EXPECT_EQ(client.sendJSON("POST", url(path), "demo-token", {{"unread_entries", {1}}}).status,
              200);
    // The POST spent nothing of this second override, so both of its canned answers are still due.
    // The 200 that follows therefore comes from the removal and not from a count that ran out.
    standIn.removeOverride("GET", path);
    EXPECT_EQ(client.get(url(path), "demo-token").status, 200);
}

TEST_F(StandInTest, OverrideByRoutePatternAndPlainTextBody)
{
    Override canned;
    canned.status = 500;
    canned.body = "upstream trouble";
    canned.contentType = "text/plain";
    // The key may be a route pattern instead of a concrete path; the request for 9001 below
    // matches it through {id}.
    standIn.setOverride("DELETE", "/feeds/v2/subscriptions/{id}.json", canned);

    Reply reply = client.send("DELETE", url("/feeds/v2/subscriptions/9001.json"),
                              {{"Authorization", "Bearer demo-token"}});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "upstream trouble");
    EXPECT_EQ(reply.header("content-type"), "text/plain");
    // The canned answer changed nothing.
    EXPECT_NE(standIn.state().findSubscription(9001), nullptr);
}

TEST_F(StandInTest, DelayOverrideHoldsTheRealAnswer)
{
    Override slow;
    // Only a delay is set, with no status or body, so the real route still answers, just later.
    slow.delayMs = 300;
    slow.times = 1;
    standIn.setOverride("GET", "/feeds/v2/subscriptions.json", slow);

    Reply delayed = client.get(url("/feeds/v2/subscriptions.json"), "demo-token");
    EXPECT_EQ(delayed.status, 200);
    // Ten milliseconds below the delay, to leave room for rounding between the timer and the
    // client's clock.
    EXPECT_GE(delayed.elapsedMs, 290);
    EXPECT_EQ(delayed.json().size(), static_cast<size_t>(kSeedFeedCount));

    Reply prompt = client.get(url("/feeds/v2/subscriptions.json"), "demo-token");
    // The single use is spent, so this answer must come sooner than the 300 ms delay would allow.
    EXPECT_LT(prompt.elapsedMs, 250);
}

TEST_F(StandInTest, RememberedAnswersRepeatTheFirstBytesOfTheSameRequestOnly)
{
    const std::string path = "/feeds/v2/starred_entries.json";
    // Looks for an entry that is not starred yet. Starring one that already is would leave the
    // list as it was, and a remembered answer could not be told from a new one. Zero stands for
    // none found.
    int64_t id = 0;
    for (const auto& entry : standIn.state().entries) {
        if (!standIn.state().starredEntryIDs.count(entry.id)) {
            id = entry.id;
            break;
        }
    }
    ASSERT_NE(id, 0);
    // Must be on before the first request, whose answer is the one to be repeated.
    standIn.setRemembersAnswers(true);
    const std::string first = client.get(url(path), "demo-token").body;
    ASSERT_EQ(client.sendJSON("POST", url(path), "demo-token", {{"starred_entries", {id}}}).status,
              200);

    // The same target and credentials: the bytes of the first answer, not the changed list.
    EXPECT_EQ(client.get(url(path), "demo-token").body, first);
    // Counts repeats only: the first GET filled the memory and ran its route, the second was
    // served from it.
    EXPECT_EQ(standIn.rememberedAnswersSent(), 1);
    // Another query, another token, a refused request: each runs its route.
    const std::string other = standIn.issueToken();
    // Each pair differs from the remembered request in its query or its token. The first two get
    // the list with the new star, the last a refusal, so none may equal the first body.
    for (const auto& [target, token] : std::vector<std::pair<std::string, std::string>>{
             {path + "?page=1", "demo-token"}, {path, other}, {path, "not-a-token"}}) {
        Reply reply = client.get(url(target), token);
        EXPECT_NE(reply.body, first) << target << " " << token;
    }
    // Sends the refused request a second time. Had the refusal been kept, this would count as a
    // repeat and the total below would be 2.
    EXPECT_EQ(client.get(url(path), "not-a-token").status, 401) << "a refusal is not remembered";
    EXPECT_EQ(standIn.rememberedAnswersSent(), 1);

    // Switching the setting off brings the current list back for the very request that was being
    // repeated.
    standIn.setRemembersAnswers(false);
    EXPECT_NE(client.get(url(path), "demo-token").body, first);
}

TEST_F(StandInTest, StopDropsADelayedAnswerCleanly)
{
    Override slow;
    // Far longer than the limit checked at the end, so a reply that returns in under 4000 ms can
    // only have been cut short by stop().
    slow.delayMs = 5000;
    standIn.setOverride("GET", "/feeds/v2/subscriptions.json", slow);
    // Stops the stand-in once the request is in and its answer held; the client sees the
    // connection close.
    GSource* stopper = g_timeout_source_new(5);
    g_source_set_callback(
        stopper,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<StandIn*>(data);
            // The request is logged before its delayed answer goes out, so an entry in the log
            // means the answer is now being held. Stopping earlier would test a refused connection
            // instead.
            if (held->requests("GET", "/feeds/v2/subscriptions.json").empty()) {
                return G_SOURCE_CONTINUE;
            }
            held->stop();
            return G_SOURCE_REMOVE;
        },
        &standIn, nullptr);
    g_source_attach(stopper, nullptr);
    Reply reply = client.get(url("/feeds/v2/subscriptions.json"), "demo-token");
    // Harmless if the callback has already removed itself. If it never saw the request, the source
    // is still attached with a pointer to standIn and must not outlive this test. The unref gives
    // up the reference that creating the source returned.
    g_source_destroy(stopper);
    g_source_unref(stopper);
    EXPECT_EQ(reply.status, 0);
    EXPECT_LT(reply.elapsedMs, 4000);
}

// Sign-in

std::string authQuery(const std::string& state, const std::string& redirect = "vesket://signin")
{
    // The values are encoded one by one, so a state that contains an ampersand or a quote remains
    // a single parameter.
    return "/indieauth/auth?client_id=" + encoded("https://vesket.net/") +
           "&scope=create&state=" + encoded(state) +
           "&response_type=code&redirect_uri=" + encoded(redirect);
}

// Returns an empty map when the address does not parse. Of repeated names the last one wins, and
// callers that index a missing name read an empty string.
std::map<std::string, std::string> queryOf(const std::string& location)
{
    std::map<std::string, std::string> items;
    if (auto url = platform::Url::parse(location)) {
        for (auto& [name, value] : url->queryItems()) {
            items[name] = value;
        }
    }
    return items;
}

// The client and redirect must be those of authQuery's default, since a code is tied to the
// redirect it was asked for with. A test that signs in with another redirect cannot use this form.
std::string exchangeForm(const std::string& code)
{
    return "code=" + encoded(code) + "&client_id=" + encoded("https://vesket.net/") +
           "&grant_type=authorization_code&redirect_uri=" + encoded("vesket://signin");
}

TEST_F(StandInTest, AutoApprovedSignInRedirectsExchangesOnceAndVerifies)
{
    // Makes the authorization address answer with the redirect at once instead of showing the
    // approval page.
    standIn.setAutoApprove(true);
    Reply auth = client.get(url(authQuery("7D3F-STATE")));
    ASSERT_EQ(auth.status, 302) << auth.body;
    std::string location = auth.header("location");
    // rfind from position 0 can match only at the start, so this is a test for the prefix,
    // question mark included.
    EXPECT_EQ(location.rfind("vesket://signin?", 0), 0u) << location;
    auto items = queryOf(location);
    EXPECT_EQ(items["state"], "7D3F-STATE");
    ASSERT_FALSE(items["code"].empty());

    Reply token = client.postForm(url("/indieauth/token"), exchangeForm(items["code"]));
    ASSERT_EQ(token.status, 200) << token.body;
    std::string accessToken = token.json().value("access_token", "");
    ASSERT_FALSE(accessToken.empty());
    EXPECT_NE(accessToken, "demo-token");

    // Exactly the same form as before: a code is good for one exchange, and the second must fail
    // even though everything in it is right.
    Reply again = client.postForm(url("/indieauth/token"), exchangeForm(items["code"]));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json().value("error", ""), "invalid_grant");

    Reply verify = client.postForm(url("/account/verify"), "token=" + encoded(accessToken));
    ASSERT_EQ(verify.status, 200) << verify.body;
    auto account = verify.json();
    EXPECT_EQ(account.value("username", ""), kDemoUsername);
    EXPECT_EQ(account.value("avatar", ""), url(avatarPath(kDemoUsername)));
    EXPECT_EQ(account.value("token", ""), accessToken);
    EXPECT_EQ(client.get(url("/feeds/v2/subscriptions.json"), accessToken).status, 200);
    EXPECT_EQ(client.get(account.value("avatar", "")).status, 200);
}

TEST_F(StandInTest, ApprovalPageCarriesStateThroughTheButton)
{
    // A state with characters that need escaping in the page must come back unchanged.
    const std::string state = "a\"b<c>&d";
    // Auto-approval is off here, so the same address answers with a page to be confirmed.
    Reply page = client.get(url(authQuery(state)));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
    // The state sits in an attribute, where a bare quote would end the value early. The next check
    // makes sure the unescaped text appears nowhere else in the page.
    EXPECT_NE(page.body.find("value=\"a&quot;b&lt;c&gt;&amp;d\""), std::string::npos);
    EXPECT_EQ(page.body.find(state), std::string::npos);

    // Holds the fields common to both buttons, so that the approving and the denying request
    // differ in the decision alone.
    std::string form = "client_id=" + encoded("https://vesket.net/") +
                       "&scope=create&state=" + encoded(state) +
                       "&redirect_uri=" + encoded("vesket://signin");
    Reply approved = client.send("POST", url("/indieauth/auth/approve"), {},
                                 form + "&decision=approve", "application/x-www-form-urlencoded");
    ASSERT_EQ(approved.status, 302);
    auto items = queryOf(approved.header("location"));
    EXPECT_EQ(items["state"], state);
    // The code given after a click must be as good as one from auto-approval.
    EXPECT_EQ(client.postForm(url("/indieauth/token"), exchangeForm(items["code"])).status, 200);

    // Refusing also redirects to the client, with an error in place of the code.
    Reply denied = client.send("POST", url("/indieauth/auth/approve"), {}, form + "&decision=deny",
                               "application/x-www-form-urlencoded");
    ASSERT_EQ(denied.status, 302);
    auto deniedItems = queryOf(denied.header("location"));
    EXPECT_EQ(deniedItems["error"], "access_denied");
    EXPECT_EQ(deniedItems.count("code"), 0u);
}

TEST_F(StandInTest, AuthorizationRequestsMissingPartsAreRefusedWithoutRedirect)
{
    // With auto-approval on, a complete request would be redirected, so each 400 below is due to
    // the part that is missing or wrong.
    standIn.setAutoApprove(true);
    const std::string client_id = "client_id=" + encoded("https://vesket.net/");
    const std::string redirect = "redirect_uri=" + encoded("vesket://signin");
    // Each case leaves out or spoils one part and keeps the others valid. The fault must be
    // answered directly: without a usable redirect there is nowhere to send it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no state", client_id + "&response_type=code&" + redirect},
        {"no redirect", client_id + "&response_type=code&state=s"},
        {"relative redirect", client_id + "&response_type=code&state=s&redirect_uri=signin"},
        {"token response type", client_id + "&response_type=token&state=s&" + redirect},
        {"no client", "response_type=code&state=s&" + redirect},
    };
    for (const auto& [name, query] : cases) {
        Reply reply = client.get(url("/indieauth/auth?" + query));
        EXPECT_EQ(reply.status, 400) << name;
        EXPECT_TRUE(reply.header("location").empty()) << name;
    }
}

TEST_F(StandInTest, TokenExchangeRefusesForeignCodesAndMismatchedRedirects)
{
    standIn.setAutoApprove(true);
    auto items = queryOf(client.get(url(authQuery("s1"))).header("location"));
    // Right in everything but the redirect, which differs from the one the code was issued for.
    std::string wrongRedirect =
        "code=" + encoded(items["code"]) + "&client_id=" + encoded("https://vesket.net/") +
        "&grant_type=authorization_code&redirect_uri=" + encoded("vesket://elsewhere");
    EXPECT_EQ(client.postForm(url("/indieauth/token"), wrongRedirect).status, 400);
    // The failed try used the code up.
    EXPECT_EQ(client.postForm(url("/indieauth/token"), exchangeForm(items["code"])).status, 400);
    // An unknown code and an unsupported grant type are both plain 400s, as with a spent code.
    EXPECT_EQ(client.postForm(url("/indieauth/token"), exchangeForm("made-up")).status, 400);
    EXPECT_EQ(client.postForm(url("/indieauth/token"), "grant_type=password").status, 400);
}

TEST_F(StandInTest, VerifyAcceptsOnlyIssuedTokensAndCanRotate)
{
    Reply unknown = client.postForm(url("/account/verify"), "token=never-issued");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.json().value("error", ""), "invalid_token");
    // A form without a token is a malformed request, 400, while a token nobody issued is a
    // refusal, 401.
    EXPECT_EQ(client.postForm(url("/account/verify"), "").status, 400);

    standIn.setRotateTokenOnVerify(true);
    Reply rotated = client.postForm(url("/account/verify"), "token=demo-token");
    ASSERT_EQ(rotated.status, 200);
    std::string next = rotated.json().value("token", "");
    EXPECT_FALSE(next.empty());
    EXPECT_NE(next, "demo-token");
    EXPECT_TRUE(standIn.isIssuedToken(next));
    // Rotation adds a token and does not withdraw the old one, so a client that has not yet stored
    // the new one stays signed in.
    EXPECT_TRUE(standIn.isIssuedToken("demo-token"));
    EXPECT_EQ(client.get(url("/feeds/v2/unread_entries.json"), next).status, 200);
}

// Entries

std::string pageURL(const StandIn& standIn, int page, bool enclosures = true)
{
    // The enclosure switch is always written out, as true or false, so the tests do not lean on
    // the service's default.
    return standIn.url(
        "/feeds/v2/entries.json?page=" + std::to_string(page) +
        "&per_page=75&mode=extended&include_enclosure=" + (enclosures ? "true" : "false"));
}

TEST_F(StandInTest, EntriesPagesCoverTheSeedNewestFirstWithoutRepeats)
{
    std::set<int64_t> seen;
    // Sorts after any date with a four-digit year below 9999, so the first entry passes the
    // comparison.
    std::string previousDate = "9999";
    int pages = 0;
    size_t starred = 0;
    // The bound only keeps a service that never sends an empty page from looping forever; normally
    // the empty page after the last full one ends the loop.
    for (int page = 1; page < 10; ++page) {
        Reply reply = client.get(pageURL(standIn, page), "demo-token");
        ASSERT_EQ(reply.status, 200);
        auto list = reply.json();
        ASSERT_TRUE(list.is_array());
        if (list.empty()) {
            break;
        }
        ++pages;
        EXPECT_LE(list.size(), 75u);
        for (const auto& entry : list) {
            // insert() reports false for an id already seen, on this page or an earlier one.
            EXPECT_TRUE(seen.insert(entry.at("id").get<int64_t>()).second);
            std::string date = entry.at("published").get<std::string>();
            EXPECT_LE(date, previousDate); // ISO dates in UTC sort as text
            previousDate = date;
            EXPECT_TRUE(entry.contains("summary"));
            // Adds 1 for true and 0 for false, for comparison with the size of the starred set.
            starred += entry.value("is_starred", false);
        }
    }
    // Four pages of 75 hold at most 300 entries. A larger seed fails here, and the loops to page 4
    // in other tests would then miss the rest.
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kSeedEntryCount));
    EXPECT_EQ(starred, standIn.state().starredEntryIDs.size());
}

TEST_F(StandInTest, ABookmarkCarriesTheDateOfItsPost)
{
    Reply reply = client.get(url("/posts/bookmarks"), "demo-token");
    ASSERT_EQ(reply.status, 200);
    const auto items = reply.json().at("items");
    ASSERT_FALSE(items.empty());
    for (const auto& item : items) {
        // A bookmark is matched to its entry by URL, and the match is asserted before the iterator
        // is used.
        const auto found = std::find_if(
            standIn.state().entries.begin(), standIn.state().entries.end(),
            [&](const auto& entry) { return entry.url == item.at("url").get<std::string>(); });
        ASSERT_NE(found, standIn.state().entries.end());
        // The same post, the same moment, in every list.
        EXPECT_EQ(item.at("date_published").get<std::string>(), isoDate(found->published));
    }
}

TEST_F(StandInTest, EntriesCarryEnclosuresOnlyWhenAskedAndTheAudioIsServed)
{
    // Walks the pages in order and returns the first enclosure found, or a JSON null when no entry
    // on the four pages has one. The explicit return type is what turns nullptr into that null.
    auto findEnclosure = [&](bool asked) -> nlohmann::json {
        for (int page = 1; page <= 4; ++page) {
            for (const auto& entry :
                 client.get(pageURL(standIn, page, asked), "demo-token").json()) {
                if (entry.contains("enclosure")) {
                    return entry["enclosure"];
                }
            }
        }
        return nullptr;
    };
    EXPECT_TRUE(findEnclosure(false).is_null());
    auto enclosure = findEnclosure(true);
    ASSERT_TRUE(enclosure.is_object());
    EXPECT_EQ(enclosure.value("enclosure_type", ""), "audio/wav");

    Reply audio = client.get(enclosure.value("enclosure_url", ""));
    ASSERT_EQ(audio.status, 200);
    EXPECT_EQ(audio.body.substr(0, 4), "RIFF");
    // The length travels as text in the JSON, hence the comparison of strings.
    EXPECT_EQ(std::to_string(audio.body.size()), enclosure.value("enclosure_length", ""));
    // Both ends of a byte range are included, so 0-11 asks for 12 bytes.
    Reply part =
        client.send("GET", enclosure.value("enclosure_url", ""), {{"Range", "bytes=0-11"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, audio.body.substr(0, 12));
}

TEST_F(StandInTest, OneFeedEntriesAndUnknownFeeds)
{
    const Subscription& feed = standIn.state().subscriptions.front();
    // The path takes the feed's id, which is a different field from the subscription's own id used
    // by the subscription routes.
    Reply reply = client.get(url("/v2/feeds/" + std::to_string(feed.feedID) +
                                 "/entries.json?page=1&per_page=75&mode=extended"),
                             "demo-token");
    ASSERT_EQ(reply.status, 200);
    ASSERT_FALSE(reply.json().empty());
    for (const auto& entry : reply.json()) {
        EXPECT_EQ(entry.at("feed_id").get<int64_t>(), feed.feedID);
    }
    EXPECT_EQ(client.get(url("/v2/feeds/999999/entries.json"), "demo-token").status, 404);
}

TEST_F(StandInTest, UnreadAndStarredChangesPersistAndBadBodiesAreRefused)
{
    // Both lists follow the same contract and differ only in path and in the key of the request
    // body.
    struct Case
    {
        const char* path;
        const char* key;
    };
    for (const Case c : {Case{"/feeds/v2/unread_entries.json", "unread_entries"},
                         Case{"/feeds/v2/starred_entries.json", "starred_entries"}}) {
        int64_t id = standIn.state().entries.front().id;
        // Asks the service anew on each call, so it shows what was stored and not merely what a
        // reply claimed.
        auto listed = [&] {
            for (const auto& value : client.get(url(c.path), "demo-token").json()) {
                if (value.get<int64_t>() == id) {
                    return true;
                }
            }
            return false;
        };
        // The nested braces make a JSON object with an array under the key. The unknown id does
        // not fail the request; it is left out of the answer, so [id, 1] comes back as [id].
        Reply added = client.sendJSON("POST", url(c.path), "demo-token", {{c.key, {id, 1}}});
        EXPECT_EQ(added.status, 200) << c.path;
        EXPECT_EQ(added.json(), nlohmann::json::array({id})) << c.path; // 1 is no entry
        EXPECT_TRUE(listed()) << c.path;
        EXPECT_EQ(client.sendJSON("DELETE", url(c.path), "demo-token", {{c.key, {id}}}).status,
                  200);
        EXPECT_FALSE(listed()) << c.path;

        // Valid JSON under the wrong key is refused just like a body that is no JSON at all.
        EXPECT_EQ(client.sendJSON("POST", url(c.path), "demo-token", {{"entries", {id}}}).status,
                  400)
            << c.path;
        EXPECT_EQ(client
                      .send("DELETE", url(c.path), {{"Authorization", "Bearer demo-token"}},
                            "not json", "application/json")
                      .status,
                  400)
            << c.path;
    }
}

// Subscriptions

TEST_F(StandInTest, SubscribingAnswersChoicesNewAndExistingFeeds)
{
    const std::string list = url("/feeds/v2/subscriptions.json");
    // A site with several feeds answers 300 with the candidates and subscribes to none; the count
    // of one added feed further down would be off otherwise.
    Reply choices = client.sendJSON("POST", list, "demo-token", {{"feed_url", kSeedChoiceSiteURL}});
    ASSERT_EQ(choices.status, 300);
    ASSERT_EQ(choices.json().size(), 2u);
    for (const auto& choice : choices.json()) {
        EXPECT_FALSE(choice.value("feed_url", "").empty());
        EXPECT_FALSE(choice.value("title", "").empty());
    }

    Reply created =
        client.sendJSON("POST", list, "demo-token", {{"feed_url", kSeedSingleFeedSiteURL}});
    ASSERT_EQ(created.status, 201) << created.body;
    int64_t feedID = created.json().at("feed_id").get<int64_t>();
    EXPECT_EQ(client.get(list, "demo-token").json().size(),
              static_cast<size_t>(kSeedFeedCount + 1));
    Reply newEntries =
        client.get(url("/v2/feeds/" + std::to_string(feedID) + "/entries.json"), "demo-token");
    EXPECT_FALSE(newEntries.json().empty());

    // Taken only after the new feed was added, since growing the list could leave an earlier
    // reference pointing at nothing.
    const Subscription& existing = standIn.state().subscriptions.front();
    Reply again = client.sendJSON("POST", list, "demo-token", {{"feed_url", existing.feedURL}});
    // Here 302 carries the existing subscription as JSON, and the client hands it over without
    // following a redirect.
    EXPECT_EQ(again.status, 302);
    EXPECT_EQ(again.json().at("id").get<int64_t>(), existing.id);

    // An address where no feed is found gives 404, while a body without feed_url gives 400.
    EXPECT_EQ(
        client.sendJSON("POST", list, "demo-token", {{"feed_url", "https://nowhere.example/about"}})
            .status,
        404);
    EXPECT_EQ(client.sendJSON("POST", list, "demo-token", {{"url", "x"}}).status, 400);
}

TEST_F(StandInTest, RenamingAndUnsubscribingChangeListAndEntries)
{
    // A copy, because the title and the subscription itself change below and the original values
    // are needed up to the end.
    const Subscription feed = standIn.state().subscriptions.front();
    const std::string one = url("/feeds/v2/subscriptions/" + std::to_string(feed.id) + ".json");

    Reply renamed = client.sendJSON("PATCH", one, "demo-token", {{"title", "  Evening Reading "}});
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.json().value("title", ""), "Evening Reading");
    // Also shows that a renamed feed keeps its place at the head of the list.
    EXPECT_EQ(
        client.get(url("/feeds/v2/subscriptions.json"), "demo-token").json()[0].value("title", ""),
        "Evening Reading");
    // An empty title undoes the renaming and does not store an empty name.
    EXPECT_EQ(
        client.sendJSON("PATCH", one, "demo-token", {{"title", ""}}).json().value("title", ""),
        feed.title);

    Reply removed = client.send("DELETE", one, {{"Authorization", "Bearer demo-token"}});
    EXPECT_EQ(removed.status, 204);
    auto remaining = client.get(url("/feeds/v2/subscriptions.json"), "demo-token").json();
    EXPECT_EQ(remaining.size(), static_cast<size_t>(kSeedFeedCount - 1));
    // Unsubscribing must hide the feed's entries on all the pages, not just drop the feed from the
    // list.
    for (int page = 1; page <= 4; ++page) {
        for (const auto& entry : client.get(pageURL(standIn, page), "demo-token").json()) {
            EXPECT_NE(entry.at("feed_id").get<int64_t>(), feed.feedID);
        }
    }
    EXPECT_EQ(client.send("DELETE", one, {{"Authorization", "Bearer demo-token"}}).status, 404);
    // An id that is not a number is treated as an unknown subscription and not as a bad request.
    EXPECT_EQ(client
                  .sendJSON("PATCH", url("/feeds/v2/subscriptions/abc.json"), "demo-token",
                            {{"title", "x"}})
                  .status,
              404);

    // Following the feed again brings its entries back.
    Reply back = client.sendJSON("POST", url("/feeds/v2/subscriptions.json"), "demo-token",
                                 {{"feed_url", feed.feedURL}});
    EXPECT_EQ(back.status, 201);
    EXPECT_EQ(back.json().at("feed_id").get<int64_t>(), feed.feedID);
}

// Images

TEST_F(StandInTest, IconsAvatarsAndPhotosDecodeAsImages)
{
    struct Case
    {
        std::string path;
        int width;
        int height;
    };
    // The full address of another photo, packed into one segment. The proxy must return it at the
    // same 800 by 500 as a photo fetched directly.
    std::string proxied = "/photos/1200x/" + segment(url(photoPath(4)));
    const std::vector<Case> cases = {
        {siteIconPath(101), 64, 64},
        {avatarPath(kDemoUsername), 128, 128},
        {photoPath(3), 800, 500},
        {proxied, 800, 500},
    };
    for (const auto& c : cases) {
        Reply reply = client.get(url(c.path));
        ASSERT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.header("content-type"), "image/png") << c.path;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        GError* error = nullptr;
        // Real decoding catches damaged data that a look at the status and content type would
        // miss.
        bool written = gdk_pixbuf_loader_write(
            loader, reinterpret_cast<const guchar*>(reply.body.data()), reply.body.size(), &error);
        // Closing also reports data that ended too early. After a failed write the error is
        // already set, and GLib wants an empty one, so none is passed then.
        bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
        EXPECT_TRUE(written && closed) << c.path << ": " << (error ? error->message : "");
        if (error) {
            g_error_free(error);
        }
        // The loader owns the pixbuf, so it is not released here and must be read before the
        // loader is.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
            EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.width) << c.path;
            EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.height) << c.path;
        } else {
            ADD_FAILURE() << c.path << " gave no image";
        }
        g_object_unref(loader);
    }
    // The proxy serves the stand-in's own images only.
    EXPECT_EQ(client.get(url("/photos/1200x/" + segment("https://elsewhere.example/a.png"))).status,
              404);
}

TEST_F(StandInTest, SeededHighlightsCoverTheirTextInTheClientsUnits)
{
    Reply reply = client.get(url("/feeds/highlights"), "demo-token");
    ASSERT_EQ(reply.status, 200);
    const auto items = reply.json().at("items");
    ASSERT_FALSE(items.empty());
    for (const auto& item : items) {
        const Entry* entry = standIn.state().findEntry(item["_ostrel"]["entry_id"].get<int64_t>());
        ASSERT_NE(entry, nullptr);
        // The page's offsets count UTF-16 units.
        const std::string text = pageText(entry->contentHTML);
        // A character outside the basic plane takes two units: a letter, an emoji and a letter are
        // 3 characters but 4 units. Offsets counted in characters or UTF-8 bytes would drift after
        // the first such character.
        glong units = 0;
        glib::MallocPtr<gunichar2> utf16(
            g_utf8_to_utf16(text.c_str(), -1, nullptr, &units, nullptr));
        ASSERT_TRUE(utf16);
        const auto start = item["_ostrel"]["selection_start"].get<glong>();
        const auto end = item["_ostrel"]["selection_end"].get<glong>();
        // Fatal, because the offsets are used next for pointer arithmetic in the converted text.
        // An empty highlight is refused as well.
        ASSERT_TRUE(0 <= start && start < end && end <= units) << item.dump();
        // Cuts the range out of the UTF-16 text and converts it back. A range that splits a
        // surrogate pair cannot be converted and gives null.
        glib::CharPtr covered(
            g_utf16_to_utf8(utf16.get() + start, end - start, nullptr, nullptr, nullptr));
        ASSERT_TRUE(covered);
        EXPECT_EQ(covered.get(), item["content_text"].get<std::string>());
    }
}

} // namespace
} // namespace vl::standin
