/*
 * Runs the libsoup transport against a real HTTP server on the loopback interface, with client and
 * server sharing one thread and one main loop. A test sends a request, then turns the loop until
 * the completion fills a captured optional; the server's handler runs during those same turns. The
 * path of the URL picks the server's behaviour and the query tunes it, while hit counters show
 * what really reached the server. That lets the tests tell a refused redirect or a cached answer
 * from one that went over the network.
 */
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/Timers.h"
#include "platform/glib/UniquePtr.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vl::platform {
namespace {

// The body /big sends: letters that change every kilobyte, so a part out of place shows.
std::string bigBody(size_t size)
{
    // Position 0 to 999 gives 'a', 1000 to 1999 gives 'b', and at 26000 the letters start again
    // with 'a'.
    std::string body(size, ' ');
    for (size_t at = 0; at < size; ++at) {
        body[at] = static_cast<char>('a' + (at / 1000) % 26);
    }
    return body;
}

using test::MainLoopRunner;

// A small server on 127.0.0.1 with the few answers these tests need.
class LoopbackServer
{
public:
    // The null path makes handle the default handler, so it also sees unknown paths and answers
    // them with 404. Port 0 lets the system pick a free port, which is then read back from the
    // server's own URI.
    LoopbackServer() : m_server(glib::adopt(soup_server_new(nullptr, nullptr)))
    {
        soup_server_add_handler(m_server.get(), nullptr, &LoopbackServer::handle, this, nullptr);
        glib::ErrorPtr error;
        EXPECT_TRUE(soup_server_listen_local(m_server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY,
                                             glib::out(error)))
            << (error ? error->message : "");
        // The list and its URIs belong to the caller, hence the full free. Listening on IPv4 alone
        // means the first entry is the one needed.
        GSList* uris = soup_server_get_uris(m_server.get());
        m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }

    ~LoopbackServer()
    {
        // The order matters. The drip timers stop first, since their callbacks use the Drip
        // objects and their messages. Then the paused answers are let go and the references taken
        // for them dropped, and the loop runs so these exchanges can end before the server
        // disconnects.
        for (auto& drip : m_drips) {
            drip->timer.cancel();
        }
        for (auto* message : m_paused) {
            soup_server_message_unpause(message);
            g_object_unref(message);
        }
        MainLoopRunner::runUntilSettled();
        soup_server_disconnect(m_server.get());
    }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return "http://" + host + ":" + std::to_string(m_port) + path;
    }

    // Counts each request that reaches the handler, so every followed redirect adds one more.
    int hits = 0;
    int photoHits = 0;

private:
    // Called from C code, through which no exception may pass; noexcept turns one into
    // termination. The routes that read numbers with std::stoi or std::stoul therefore need their
    // query parameters to be present and numeric.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                       gpointer data) noexcept
    {
        auto* self = static_cast<LoopbackServer*>(data);
        ++self->hits;
        std::string route = path;
        // The query table is null when the URL has no query; a missing parameter reads as an empty
        // string.
        auto param = [query](const char* name) -> std::string {
            const char* value =
                query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
            return value ? value : "";
        };
        SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
        SoupMessageHeaders* responseHeaders = soup_server_message_get_response_headers(message);
        auto reply = [&](guint status, const std::string& body) {
            soup_server_message_set_status(message, status, nullptr);
            soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, body.data(),
                                             body.size());
        };

        if (route == "/hello") {
            const char* authorization =
                soup_message_headers_get_one(requestHeaders, "Authorization");
            // A "-" marks a header that was not sent, here and in /echo.
            soup_message_headers_append(responseHeaders, "X-Seen-Authorization",
                                        authorization ? authorization : "-");
            soup_message_headers_append(responseHeaders, "X-Reply", "yes");
            reply(200, "hello body");
        } else if (route == "/unauthorized") {
            reply(401, R"({"error":"invalid_token"})");
        } else if (route == "/echo") {
            SoupMessageBody* body = soup_server_message_get_request_body(message);
            const char* type = soup_message_headers_get_content_type(requestHeaders, nullptr);
            const char* authorization =
                soup_message_headers_get_one(requestHeaders, "Authorization");
            // Joins method, content type, authorization and body with "|", so one string
            // comparison checks all that a request carried. A bare GET gives "GET|-|-|".
            reply(200, std::string(soup_server_message_get_method(message)) + "|" +
                           (type ? type : "-") + "|" + (authorization ? authorization : "-") + "|" +
                           std::string(body->data ? body->data : "", body->length));
        } else if (route == "/redirect") {
            soup_message_headers_append(responseHeaders, "Location", param("to").c_str());
            reply(static_cast<guint>(std::stoi(param("status"))), "moved");
        } else if (route == "/chain") {
            // Each step points to the next lower number and the last one to /hello. left=3 goes to
            // left=2, then left=1, then /hello, which makes three redirects.
            int left = std::stoi(param("left"));
            std::string next = left > 1 ? "/chain?left=" + std::to_string(left - 1) : "/hello";
            soup_message_headers_append(responseHeaders, "Location", next.c_str());
            reply(302, "");
        } else if (route == "/drip") {
            // Headers at once, then one byte per interval: never silent for long.
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_set_encoding(responseHeaders, SOUP_ENCODING_CHUNKED);
            auto drip = std::make_unique<Drip>();
            // A borrowed pointer without a reference. The "finished" handler below clears it, and
            // that is how the timer learns that the message may no longer be used.
            drip->message = message;
            Drip* raw = drip.get();
            raw->finished = g_signal_connect_swapped(message, "finished",
                                                     G_CALLBACK(+[](gpointer owner) noexcept {
                                                         auto* finished = static_cast<Drip*>(owner);
                                                         finished->message = nullptr;
                                                     }),
                                                     raw);
            raw->timer = glib::timeout(static_cast<guint>(std::stoi(param("interval"))), [raw] {
                // The client may have given up between two ticks, so this check has to come before
                // any use of the message.
                if (!raw->message) {
                    return false;
                }
                SoupMessageBody* body = soup_server_message_get_response_body(raw->message);
                soup_message_body_append(body, SOUP_MEMORY_COPY, "x", 1);
                // A server message whose data has run out waits; unpausing makes it send the byte
                // just appended.
                soup_server_message_unpause(raw->message);
                return true;
            });
            // The signal handler and the timer both hold the raw address. The vector stores
            // unique_ptrs, so a Drip stays where it is when the vector grows.
            self->m_drips.push_back(std::move(drip));
        } else if (route == "/big") {
            // A body of the asked size, announced by Content-Length or sent in chunks.
            const std::string body = bigBody(static_cast<size_t>(std::stoul(param("size"))));
            soup_server_message_set_status(message, 200, nullptr);
            // Chunked answers carry no Content-Length, so the client finds out the size only by
            // receiving the body.
            if (param("chunked") == "1") {
                soup_message_headers_set_encoding(responseHeaders, SOUP_ENCODING_CHUNKED);
                SoupMessageBody* responseBody = soup_server_message_get_response_body(message);
                // The last piece may be shorter: 100000 bytes make 24 pieces of 4096, which is
                // 98304, and one of 1696.
                for (size_t at = 0; at < body.size(); at += 4096) {
                    soup_message_body_append(responseBody, SOUP_MEMORY_COPY, body.data() + at,
                                             std::min<size_t>(4096, body.size() - at));
                }
                // Marks the end of the chunked body; without it the client would go on waiting for
                // more.
                soup_message_body_complete(responseBody);
            } else {
                soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY,
                                                 body.data(), body.size());
            }
        } else if (route == "/photo") {
            // Stale as soon as it is sent: only a request that takes any age is answered from
            // a cache.
            ++self->photoHits;
            soup_message_headers_append(responseHeaders, "Cache-Control", "max-age=0");
            // The running number in the body shows which visit produced an answer, so a cached
            // copy can be told from a fresh one.
            reply(200, "photo " + std::to_string(self->photoHits));
        } else if (route == "/slow") {
            // The answer is complete but held back by the pause, so the client sees silence. The
            // extra reference keeps the message alive until the destructor unpauses and releases
            // it.
            reply(200, "too late");
            self->m_paused.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            soup_server_message_pause(message);
        } else {
            reply(404, "not found");
        }
    }

    // State of one /drip answer, shared by the timer that appends bytes and the signal that
    // reports the end of the exchange.
    struct Drip
    {
        SoupServerMessage* message = nullptr; // none once the exchange is over
        gulong finished = 0;
        platform::TimerHandle timer;
    };

    glib::ObjectPtr<SoupServer> m_server;
    // Holds one reference per message, released in the destructor.
    std::vector<SoupServerMessage*> m_paused;
    std::vector<std::unique_ptr<Drip>> m_drips;
    int m_port = 0;
};

class SoupTransportTest : public ::testing::Test
{
protected:
    // Sends and waits for the one completion; fails the test when none comes.
    Result<HttpResponse> fetch(HttpRequest request, double waitSeconds = 10)
    {
        std::optional<Result<HttpResponse>> outcome;
        // Still true while send is on the stack; the callback copies it, which shows whether the
        // completion came before send returned.
        bool insideSend = true;
        bool calledInsideSend = false;
        transport->send(std::move(request), [&](Result<HttpResponse> result) {
            calledInsideSend = insideSend;
            outcome = std::move(result);
        });
        insideSend = false;
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return outcome.has_value(); }, waitSeconds));
        EXPECT_FALSE(calledInsideSend);
        // Gives the caller an error to look at instead of reading an empty optional; the failure
        // itself has already been recorded above.
        if (!outcome) {
            return Error{"test", -1, "no completion"};
        }
        return *outcome;
    }

    static HttpRequest get(const std::string& url)
    {
        HttpRequest request;
        request.url = url;
        return request;
    }

    // Declared before the transport and so destroyed after it: the client side is gone when the
    // server winds up its open exchanges.
    LoopbackServer server;
    std::shared_ptr<HttpTransport> transport = makeSoupTransport(makeGLibMainQueue());
};

TEST_F(SoupTransportTest, DeliversStatusHeadersBodyAndURL)
{
    auto result = fetch(get(server.url("/hello")));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->header("x-reply"), "yes");
    EXPECT_EQ(result->header("Content-Type"), "text/plain");
    EXPECT_EQ(result->body, "hello body");
    // The URL reported is the one that finally answered, which after redirects differs from the
    // one requested.
    EXPECT_EQ(result->url, server.url("/hello"));

    auto unauthorized = fetch(get(server.url("/unauthorized")));
    ASSERT_TRUE(unauthorized.ok()) << "an error status is an answer, not a transport failure";
    EXPECT_EQ(unauthorized->status, 401);
    EXPECT_EQ(unauthorized->body, R"({"error":"invalid_token"})");
}

TEST_F(SoupTransportTest, SendsMethodHeadersAndBody)
{
    HttpRequest request = get(server.url("/echo"));
    request.method = "POST";
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Authorization", "Bearer abc");
    request.body = "code=1&state=x%20y";
    auto result = fetch(request);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The body arrives byte for byte: "%20" and "&" are neither decoded nor escaped again.
    EXPECT_EQ(result->body, "POST|application/x-www-form-urlencoded|Bearer abc|code=1&state=x%20y");
}

TEST_F(SoupTransportTest, RedirectsTakeBodiesAndCredentialsOnlyToTheSameOrigin)
{
    struct Case
    {
        std::string name;
        std::string method;
        bool authorization;
        std::string status;
        std::string target;
        std::string expectedBody; // empty: the redirect is refused
    };
    // "localhost" reaches the same machine under another host name. It counts as another origin,
    // yet a redirect that was wrongly followed would still show up in the hit count.
    const std::string crossHost = server.url("/echo", "localhost");
    // Same origin means equal scheme, host and port. Within it, 307 and 308 keep method and body
    // while 302 and 303 turn a POST into a GET. Outside it, a request passes only when it carries
    // neither credentials nor a body. In the last case server.url("") ends in ":port", so the text
    // after its last colon is the port, and the target differs from the server in its scheme
    // alone.
    const Case cases[] = {
        {"same host, relative", "GET", true, "302", "/echo", "GET|-|Bearer secret|"},
        {"same host, absolute", "GET", true, "301", server.url("/echo"), "GET|-|Bearer secret|"},
        {"303 after POST becomes GET without body", "POST", true, "303", "/echo",
         "GET|-|Bearer secret|"},
        {"302 after POST becomes GET", "POST", true, "302", "/echo", "GET|-|Bearer secret|"},
        {"307 keeps method and body", "POST", true, "307", "/echo",
         "POST|application/json|Bearer secret|{\"a\":1}"},
        {"308 keeps method and body", "PUT", true, "308", "/echo",
         "PUT|application/json|Bearer secret|{\"a\":1}"},
        {"plain GET to another host", "GET", false, "302", crossHost, "GET|-|-|"},
        {"credentials to another host", "GET", true, "302", crossHost, ""},
        {"body to another host on 307", "POST", false, "307", crossHost, ""},
        {"body to another host on 308", "PUT", false, "308", crossHost, ""},
        {"body to another host even where it would become a GET", "POST", false, "303", crossHost,
         ""},
        {"credentials to another port", "GET", true, "302", "http://127.0.0.1:1/echo", ""},
        {"credentials to another scheme on the same host and port", "GET", true, "302",
         "https://127.0.0.1:" + server.url("").substr(server.url("").rfind(':') + 1) + "/echo", ""},
    };
    for (const auto& c : cases) {
        // With no characters exempted, "/echo" becomes "%2Fecho", so a full URL with its own ":"
        // and "/" fits into the query as one value. The server gets it back decoded.
        glib::CharPtr to(g_uri_escape_string(c.target.c_str(), nullptr, FALSE));
        HttpRequest request = get(server.url("/redirect?status=" + c.status + "&to=" + to.get()));
        request.method = c.method;
        if (c.authorization) {
            request.setHeader("Authorization", "Bearer secret");
        }
        if (c.method != "GET") {
            request.setHeader("Content-Type", "application/json");
            request.body = R"({"a":1})";
        }
        // One server serves the whole table, so the count starts anew for each case.
        server.hits = 0;
        auto result = fetch(request);
        if (c.expectedBody.empty()) {
            ASSERT_FALSE(result.ok()) << c.name << ": followed to " << result->url;
            EXPECT_EQ(result.error().domain, g_quark_to_string(SOUP_SESSION_ERROR)) << c.name;
            EXPECT_EQ(result.error().code, SOUP_SESSION_ERROR_REDIRECT_BAD_URI) << c.name;
            // Domain and code could also come from some other bad redirect; the wording ties the
            // error to the change of address.
            EXPECT_NE(result.error().message.find("another address"), std::string::npos)
                << c.name << ": " << result.error().message;
            // The one hit is the /redirect request itself.
            EXPECT_EQ(server.hits, 1) << c.name << ": nothing is sent on";
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
        EXPECT_EQ(result->status, 200) << c.name;
        EXPECT_EQ(result->body, c.expectedBody) << c.name;
        EXPECT_NE(result->url.find("/echo"), std::string::npos)
            << c.name << ": final URL " << result->url;
    }
}

TEST_F(SoupTransportTest, ARequestThatReadsItsOwnRedirectsGetsThe3xxAnswer)
{
    glib::CharPtr to(g_uri_escape_string("/echo", nullptr, FALSE));
    HttpRequest request = get(server.url(std::string("/redirect?status=302&to=") + to.get()));
    request.method = "POST";
    request.body = "{}";
    // With following left on, this POST would end at /echo as a GET, as the table in the test
    // before shows.
    request.followRedirects = false;
    auto result = fetch(request);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->header("Location"), "/echo");
    EXPECT_EQ(result->body, "moved");
    EXPECT_EQ(server.hits, 1);
}

TEST_F(SoupTransportTest, FollowsTenRedirectsButNotEleven)
{
    // left=10 makes ten redirects and eleven requests, the last of them to /hello.
    auto ten = fetch(get(server.url("/chain?left=10")));
    ASSERT_TRUE(ten.ok()) << ten.error().message;
    EXPECT_EQ(ten->body, "hello body");
    EXPECT_EQ(ten->url, server.url("/hello"));

    server.hits = 0;
    auto eleven = fetch(get(server.url("/chain?left=11")));
    ASSERT_FALSE(eleven.ok());
    EXPECT_EQ(eleven.error().domain, g_quark_to_string(SOUP_SESSION_ERROR));
    EXPECT_EQ(eleven.error().code, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS);
    // The first request and ten followed redirects make eleven hits, left=11 down to left=1. The
    // answer to left=1 is the eleventh redirect, and /hello is not asked for.
    EXPECT_EQ(server.hits, 11) << "the eleventh redirect is not followed";
}

TEST_F(SoupTransportTest, TimesOutAfterTheRequestsOwnTimeout)
{
    HttpRequest request = get(server.url("/slow"));
    request.timeoutSeconds = 1;
    gint64 start = g_get_monotonic_time();
    auto result = fetch(request, 15);
    // The monotonic clock counts microseconds, and clock changes do not disturb it.
    double elapsed = (g_get_monotonic_time() - start) / 1e6;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, "g-io-error-quark");
    EXPECT_EQ(result.error().code, G_IO_ERROR_TIMED_OUT) << result.error().message;
    // Just under the one second asked for, to allow for timer rounding. The upper bound stays well
    // below the 15 seconds fetch would wait.
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 5);
}

TEST_F(SoupTransportTest, AnAnswerThatDripsFailsAtTheRequestsDeadline)
{
    HttpRequest request = get(server.url("/drip?interval=100"));
    // A byte every 100 ms keeps restarting the wait for silence, so the timeout cannot end this
    // request. The deadline counts from the start whatever arrives, and has to do it.
    request.timeoutSeconds = 30; // never silent that long
    request.deadlineSeconds = 1;
    gint64 start = g_get_monotonic_time();
    auto result = fetch(request, 15);
    double elapsed = (g_get_monotonic_time() - start) / 1e6;
    ASSERT_FALSE(result.ok()) << "got " << result->body.size() << " bytes";
    EXPECT_EQ(result.error().domain, "g-io-error-quark");
    EXPECT_EQ(result.error().code, G_IO_ERROR_TIMED_OUT) << result.error().message;
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 5);

    // Within its deadline the same kind of request completes as usual.
    HttpRequest quick = get(server.url("/hello"));
    // An unused deadline must not disturb a request that finishes in time.
    quick.deadlineSeconds = 1;
    auto answered = fetch(quick);
    ASSERT_TRUE(answered.ok()) << answered.error().message;
    EXPECT_EQ(answered->body, "hello body");
}

TEST_F(SoupTransportTest, BodiesOverTheRequestsCapFailWhileTheyArrive)
{
    struct Case
    {
        const char* name;
        size_t size;
        bool chunked;
        size_t cap;
        bool fits;
    };
    // The cap is inclusive: 100000 bytes pass a cap of 100000 and 100001 do not. Both forms are
    // tried because an announced size can be judged from the headers, while a chunked body has to
    // be counted as it comes in.
    const Case cases[] = {
        {"announced, at the cap", 100000, false, 100000, true},
        {"announced, one byte over", 100001, false, 100000, false},
        {"chunked, at the cap", 100000, true, 100000, true},
        {"chunked, over the cap", 300000, true, 100000, false},
        {"the default cap takes a few megabytes", 3000000, true, kServiceAnswerBodyLimit, true},
        {"announced, a few megabytes", 3000000, false, kServiceAnswerBodyLimit, true},
    };
    for (const auto& c : cases) {
        HttpRequest request = get(server.url("/big?size=" + std::to_string(c.size) +
                                             "&chunked=" + (c.chunked ? "1" : "0")));
        request.maxBodyBytes = c.cap;
        auto result = fetch(request);
        if (c.fits) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
            EXPECT_EQ(result->body.size(), c.size) << c.name;
            // Whole and in order, however it was kept while it arrived.
            EXPECT_TRUE(result->body == bigBody(c.size)) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().domain, "g-io-error-quark") << c.name;
            EXPECT_EQ(result.error().code, G_IO_ERROR_MESSAGE_TOO_LARGE) << c.name;
        }
    }
}

TEST_F(SoupTransportTest, DownloadsWriteTheBodyAsItArrivesAndLeaveNoFileWhenTheyFail)
{
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string path = (dir.path() / "episode.part").string();
    // Like fetch, but the body goes to the file at path, so the response carries only status and
    // headers.
    const auto download = [&](HttpRequest request) {
        std::optional<Result<HttpResponse>> outcome;
        transport->download(std::move(request), path,
                            [&](Result<HttpResponse> result) { outcome = std::move(result); });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return outcome.has_value(); }, 10));
        return outcome.value_or(Error{"test", -1, "no completion"});
    };
    // Opens the file anew on each call. A file that does not exist reads as empty, so this can be
    // polled before the download has created it.
    const auto fileText = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const struct
    {
        const char* name;
        size_t size;
        bool chunked;
        size_t cap;
        bool fits;
    } cases[] = {
        {"announced", 300000, false, 1000000, true},
        {"chunked, at the cap", 300000, true, 300000, true},
        {"chunked, past the cap", 3000000, true, 100000, false},
        {"announced past the cap", 300001, false, 300000, false},
    };
    for (const auto& c : cases) {
        // A success must replace this text completely, and a refusal based on the headers must
        // leave the file in place.
        std::ofstream(path) << "an older file";
        HttpRequest request = get(server.url("/big?size=" + std::to_string(c.size) +
                                             "&chunked=" + (c.chunked ? "1" : "0")));
        request.maxBodyBytes = c.cap;
        auto result = download(request);
        if (c.fits) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
            EXPECT_EQ(result->status, 200) << c.name;
            EXPECT_TRUE(result->body.empty()) << c.name << ": the body stays out of memory";
            // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes.
            EXPECT_TRUE(fileText() == bigBody(c.size)) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().code, G_IO_ERROR_MESSAGE_TOO_LARGE) << c.name;
            // Cut off while it arrived, the partial file is removed; refused before its body,
            // nothing was written over the older file.
            EXPECT_EQ(fs::exists(path), !c.chunked) << c.name;
        }
        // The last case leaves the older file behind. Its 13 characters would at once satisfy the
        // wait for three bytes in the cancel check below.
        fs::remove(path);
    }

    // A body that keeps coming is in the file before it ends, and a cancelled download
    // removes what it wrote before it completes.
    std::optional<Result<HttpResponse>> outcome;
    // The file is checked inside the callback because the removal has to be done by the time the
    // completion runs, not merely soon after.
    auto task = transport->download(get(server.url("/drip?interval=5")), path,
                                    [&](Result<HttpResponse> result) {
                                        outcome = std::move(result);
                                        EXPECT_FALSE(fs::exists(path));
                                    });
    // The answer has no end, so bytes on disk at this point prove that the body is written as it
    // arrives.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return fileText().size() >= 3; }, 10));
    EXPECT_FALSE(outcome.has_value());
    task->cancel();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return outcome.has_value(); }, 10));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, G_IO_ERROR_CANCELLED);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SoupTransportTest, CancelCompletesOnceWithTheCancelledError)
{
    int calls = 0;
    std::optional<Result<HttpResponse>> outcome;
    auto task = transport->send(get(server.url("/slow")), [&](Result<HttpResponse> result) {
        ++calls;
        outcome = std::move(result);
    });
    // Waits until the server holds the request, so that cancel meets an exchange under way and not
    // one still being set up.
    MainLoopRunner::runUntil([&] { return server.hits > 0; });
    task->cancel();
    EXPECT_EQ(calls, 0) << "never inside cancel()";
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return calls > 0; }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().domain, "g-io-error-quark");
    EXPECT_EQ(outcome->error().code, G_IO_ERROR_CANCELLED);
    // Cancelling after completion must do nothing; the loop then settles, so a second callback
    // would be counted.
    task->cancel();
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    EXPECT_EQ(calls, 1);
}

TEST_F(SoupTransportTest, RefusesBadRequestsAsErrorValues)
{
    // One has no scheme, one a scheme other than HTTP, one no host. All three still answer through
    // the callback, as fetch checks.
    for (const char* url : {"not a url", "ftp://127.0.0.1/file", "http:///nohost"}) {
        auto result = fetch(get(url));
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_EQ(result.error().code, G_IO_ERROR_INVALID_ARGUMENT) << url;
    }
    HttpRequest injected = get(server.url("/hello"));
    // The line break would end the header and begin a second one on the wire, so the value has to
    // be turned down before anything is sent.
    injected.setHeader("Authorization", "Bearer a\r\nX-Evil: 1");
    auto result = fetch(injected);
    ASSERT_FALSE(result.ok());
    // No request before this point may have reached the server, so the count covers the bad URLs
    // as well.
    EXPECT_EQ(server.hits, 0) << "nothing reaches the network";

    // Relies on nothing listening on port 1 of this machine, so the connection is refused at once.
    auto refused = fetch(get("http://127.0.0.1:1/"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, "g-io-error-quark");
    EXPECT_EQ(refused.error().code, G_IO_ERROR_CONNECTION_REFUSED);
}

TEST_F(SoupTransportTest, ACachingTransportAnswersFromItsCacheWhateverTheAgeAcrossRuns)
{
    test::TempDir folder;
    auto anyAge = [&] {
        HttpRequest request = get(server.url("/photo"));
        request.cachedAnswerOfAnyAge = true;
        return request;
    };
    auto run = [&] {
        // The reset has to come first: the assignment alone would build the new transport on the
        // same folder while the old one still existed.
        transport.reset(); // the run before finishes writing its cache
        transport = makeCachingSoupTransport(makeGLibMainQueue(), folder.path() / "Photos");
    };
    run();
    auto first = fetch(anyAge());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->body, "photo 1");

    run();
    // The answer went stale with max-age=0 and the transport that fetched it is gone, so "photo 1"
    // can come only from the folder on disk.
    auto cached = fetch(anyAge());
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached->status, 200);
    EXPECT_EQ(cached->body, "photo 1");
    EXPECT_EQ(server.photoHits, 1) << "the stale answer comes from the cache";

    // A request that does not take any age follows the answer's own rule and asks again.
    run();
    // max-age=0 sends an ordinary request back to the server, which raises the count to 2.
    auto plain = fetch(get(server.url("/photo")));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->body, "photo 2");
    run();
    // The newer answer has replaced the first in the cache, and reading it adds no hit.
    EXPECT_EQ(fetch(anyAge())->body, "photo 2");
    EXPECT_EQ(server.photoHits, 2);

    // The plain transport keeps nothing.
    transport = makeSoupTransport(makeGLibMainQueue());
    // Even a request that takes any age reaches the server here, which makes the third hit.
    EXPECT_EQ(fetch(anyAge())->body, "photo 3");
}

TEST_F(SoupTransportTest, DiscardingTheCacheCancelsWaitsAndLeavesNoAnswerBehind)
{
    namespace fs = std::filesystem;
    test::TempDir folder;
    const fs::path photos = folder.path() / "Photos";
    transport = makeCachingSoupTransport(makeGLibMainQueue(), photos);
    HttpRequest anyAge = get(server.url("/photo"));
    anyAge.cachedAnswerOfAnyAge = true;
    ASSERT_EQ(fetch(anyAge)->body, "photo 1");
    const auto filesIn = [&] {
        // Counts the stored answers. The error code makes a missing folder count as zero files
        // instead of throwing.
        size_t files = 0;
        std::error_code error;
        for (const auto& item : fs::recursive_directory_iterator(photos, error)) {
            // The index of what is cached stays, naming nothing.
            const bool index = item.path().filename().string().starts_with("soup.cache");
            files += item.is_regular_file() && !index ? 1 : 0;
        }
        return files;
    };
    // The cache writes the answer down after it has been delivered.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return filesIn() > 0; }, 30));
    // An earlier run's folder of another time-out goes too.
    fs::create_directories(photos / "600s");
    // Planted by hand, to show that the whole folder is cleared and not just the part this
    // transport uses.
    std::ofstream(photos / "600s" / "12345") << "an earlier account's photo";

    // A request still under way at sign-out is cancelled, and answered so.
    std::optional<Result<HttpResponse>> slow;
    transport->send(get(server.url("/slow")), [&](Result<HttpResponse> result) { slow = result; });
    // The photo was the first hit, so a second one means that /slow has arrived and is being held.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return server.hits > 1; }, 10));
    transport->discardCache();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return slow.has_value(); }, 10));
    EXPECT_FALSE(slow->ok());
    EXPECT_FALSE(fs::exists(photos / "600s"));

    // Nothing of the photo is left; the next answer is fetched, and cached again.
    transport.reset();
    // Counted after the transport is destroyed, so that anything it writes on its way out is
    // included.
    EXPECT_EQ(filesIn(), 0u);
    transport = makeCachingSoupTransport(makeGLibMainQueue(), photos);
    EXPECT_EQ(fetch(anyAge)->body, "photo 2");
    transport = makeCachingSoupTransport(makeGLibMainQueue(), photos);
    // Still "photo 2" from a new transport: the cache works again after being discarded. Another
    // trip to the server would have brought "photo 3".
    EXPECT_EQ(fetch(anyAge)->body, "photo 2");
    EXPECT_EQ(server.photoHits, 2);
}

} // namespace
} // namespace vl::platform
