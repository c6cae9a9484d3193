#pragma once

#include "platform/Error.h"
#include "standin/Http.h"
#include "standin/Router.h"
#include "standin/ServiceState.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace vl::standin {

// A canned or slowed answer for one method and path, set by tests.
struct Override
{
    // With a status the stand-in answers status, body and content type instead of the route;
    // without one the route answers as usual (after the delay).
    std::optional<int> status;
    std::string body;
    std::string contentType = "application/json";
    Headers headers;
    int delayMs = 0;
    // With an interval (the delay then does not apply) the status and headers go after one
    // interval and the body follows one byte per interval, as a trickling service sends it.
    int dripIntervalMs = 0;
    // Whether the body never ends: the status and headers go at once, then the body, then
    // spaces, a large chunk each millisecond, until the client goes (with a status: the canned
    // answer; without one: the route's).
    bool endless = false;
    // How many requests it applies to before it is dropped; none: every request.
    std::optional<int> times;
    // Whether the answer waits, however long, until releaseHeldAnswers() (the delay then does
    // not apply), so a test decides when it arrives.
    bool held = false;
};

// The local stand-in of the service: an HTTP server on 127.0.0.1 that runs on the main
// context of the thread that starts it, with the demo account's seed data.
class StandIn
{
public:
    struct Options
    {
        std::string token = "demo-token"; // the demo account's long-lived token
        bool autoApprove = false;         // the authorization page redirects at once
        // The moment the seed data counts back from; none: the time of start().
        std::optional<TimePoint> seedTime;
        // Where what the user changed is kept between runs (see StateFile.h); empty: nowhere.
        std::string stateFile;
    };

    StandIn();
    explicit StandIn(Options options);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Listens on 127.0.0.1 (port 0 picks a free one) and builds the seed data on first start,
    // with the state file's changes over it. A taken port fails with the error
    // isAddressInUse() recognises; a state file that cannot be read fails too.
    Result<void> start(uint16_t port = 0);
    // Closes the listener and drops delayed answers; the state stays for a later start.
    void stop();
    bool isRunning() const;
    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>", no trailing slash; empty before start().
    std::string baseURL() const;
    // baseURL() followed by a path (and query).
    std::string url(const std::string& pathAndQuery) const;

    // Adds a route; route groups call this once, from the constructor. The handler runs on
    // the main context, after the bearer check when access is Bearer.
    void addRoute(std::string method, std::string pattern, Access access, Handler handler);

    // The route patterns of a method, in the order the groups added them.
    std::vector<std::string> routePatterns(const std::string& method) const
    {
        return m_router.patterns(method);
    }

    // Every request in arrival order, answered or not.
    const std::vector<Request>& requests() const { return m_log; }
    // The requests with that method and path (the path without query).
    std::vector<Request> requests(const std::string& method, const std::string& path) const;
    void clearRequests() { m_log.clear(); }

    // path is the request path or a route pattern ("/feeds/v2/subscriptions/{id}.json").
    void setOverride(const std::string& method, const std::string& path, Override answer);
    void removeOverride(const std::string& method, const std::string& path);
    void clearOverrides() { m_overrides.clear(); }
    // Sends the answers an override held, in arrival order; how many there were.
    int releaseHeldAnswers();

    // When on, every GET answered by a route with a 2xx status is remembered by its target
    // (path and query as sent) and Authorization header, and the same request later gets the
    // same bytes without running the route again. Benchmarks turn it on so that after one
    // untimed round they time the client, not the stand-in making its pages. For read-only
    // runs: a write does not change what is remembered.
    void setRemembersAnswers(bool on);
    // How many answers were sent again from what was remembered.
    int rememberedAnswersSent() const { return m_rememberedSent; }

    // The account and everything it holds; built by the first start().
    ServiceState& state() { return m_state; }
    const ServiceState& state() const { return m_state; }

    const std::string& demoToken() const { return m_state.signIn.demoToken; }
    // Whether the bearer check and the verification accept the token.
    bool isIssuedToken(const std::string& token) const;
    // Makes a new token the stand-in accepts, as a finished sign-in would.
    std::string issueToken();
    // The token is no longer accepted.
    void revokeToken(const std::string& token);
    void setAutoApprove(bool on) { m_state.signIn.autoApprove = on; }
    // Each verification answers a new token (the old one stays valid), as a rotating
    // service would.
    void setRotateTokenOnVerify(bool on) { m_state.signIn.rotateTokenOnVerify = on; }

    struct PendingAnswer;

private:
    friend struct Glue;
    void handle(SoupServerMessage* message, Request request);
    Response answer(Request& request);
    std::optional<Override> takeOverride(const Request& request);
    void sendDelayed(SoupServerMessage* message, Response response, int delayMs,
                     int dripIntervalMs = 0, bool endless = false);
    // Sends the next byte of a trickling answer; false once it is all sent.
    bool dripNext(PendingAnswer* pending);
    void finishDelayed(PendingAnswer* pending, bool send);
    // Writes the state file, if there is one, after a request that may have changed the account.
    void saveState();

    Options m_options;
    Router m_router;
    ServiceState m_state;
    bool m_seeded = false;
    SoupServer* m_server = nullptr;
    uint16_t m_port = 0;
    std::vector<Request> m_log;
    struct OverrideSlot
    {
        std::string method;
        std::string path;
        Override answer;
    };
    std::vector<OverrideSlot> m_overrides;
    bool m_remembersAnswers = false;
    std::map<std::string, Response> m_remembered;
    int m_rememberedSent = 0;
    std::list<std::unique_ptr<PendingAnswer>> m_pending;
};

// Whether a start() failure means the port is taken.
bool isAddressInUse(const Error& error);

} // namespace vl::standin
