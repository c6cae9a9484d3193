#include "BuildConfig.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/glib/Errors.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace vl::platform {

namespace {

constexpr int kMaxRedirects = 10;
constexpr double kDefaultTimeoutSeconds = 60;
constexpr auto kURIFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

Error invalidRequest(const char* message)
{
    return Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_INVALID_ARGUMENT, message};
}

bool isWebScheme(const char* scheme)
{
    return scheme &&
           (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

int effectivePort(GUri* uri)
{
    int port = g_uri_get_port(uri);
    if (port > 0) {
        return port;
    }
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

bool sameOrigin(GUri* a, GUri* b)
{
    const char* hostA = g_uri_get_host(a);
    const char* hostB = g_uri_get_host(b);
    return g_ascii_strcasecmp(g_uri_get_scheme(a), g_uri_get_scheme(b)) == 0 && hostA && hostB &&
           g_ascii_strcasecmp(hostA, hostB) == 0 && effectivePort(a) == effectivePort(b);
}

bool isToken(const std::string& name)
{
    static constexpr const char* kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && !std::strchr(kSeparators, c);
    });
}

bool isHeaderValue(const std::string& value)
{
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool isRedirectStatus(guint status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpHeaders copyHeaders(SoupMessageHeaders* headers)
{
    HttpHeaders result;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        result.emplace_back(name, value);
    }
    return result;
}

// One request from send() to its completion, across its redirects.
struct Exchange
{
    glib::ObjectPtr<SoupSession> session;
    glib::ObjectPtr<GCancellable> cancellable;
    glib::ObjectPtr<SoupMessage> message;
    HttpRequest request; // what the next hop sends
    HttpCompletion completion;
    int redirects = 0;
};

void deliver(const std::shared_ptr<Exchange>& exchange, Result<HttpResponse> result)
{
    if (!exchange->completion) {
        return;
    }
    MainQueue::shared().dispatch(
        [completion = std::move(exchange->completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    exchange->completion = nullptr;
    exchange->message.reset();
}

void startHop(const std::shared_ptr<Exchange>& exchange, GUri* uri);

void onHopFinished(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::unique_ptr<std::shared_ptr<Exchange>> holder(
        static_cast<std::shared_ptr<Exchange>*>(data));
    std::shared_ptr<Exchange> exchange = *holder;

    glib::ErrorPtr error;
    glib::BytesPtr bytes(
        soup_session_send_and_read_finish(SOUP_SESSION(source), asyncResult, glib::out(error)));
    if (!bytes) {
        deliver(exchange, glib::toError(error.get()));
        return;
    }

    SoupMessage* message = exchange->message.get();
    guint status = soup_message_get_status(message);
    GUri* current = soup_message_get_uri(message);
    SoupMessageHeaders* responseHeaders = soup_message_get_response_headers(message);

    const char* location = soup_message_headers_get_one(responseHeaders, "Location");
    if (isRedirectStatus(status) && location) {
        if (exchange->redirects >= kMaxRedirects) {
            deliver(exchange, Error{g_quark_to_string(SOUP_SESSION_ERROR),
                                    SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, "Too many redirects"});
            return;
        }
        glib::UriPtr next(g_uri_parse_relative(current, location, kURIFlags, nullptr));
        if (!next || !isWebScheme(g_uri_get_scheme(next.get())) || !g_uri_get_host(next.get())) {
            deliver(exchange, Error{g_quark_to_string(SOUP_SESSION_ERROR),
                                    SOUP_SESSION_ERROR_REDIRECT_BAD_URI, "Invalid redirect URL"});
            return;
        }
        ++exchange->redirects;
        HttpRequest& request = exchange->request;
        // As browsers do: 303 always, and 301/302 after a POST, continue as a GET without body.
        bool becomesGet = (status == 303 && request.method != "HEAD") ||
                          ((status == 301 || status == 302) && request.method == "POST");
        if (becomesGet) {
            request.method = "GET";
            request.body.clear();
            std::erase_if(request.headers, [](const auto& header) {
                return g_ascii_strcasecmp(header.first.c_str(), "Content-Type") == 0;
            });
        }
        // Credentials meant for one origin never travel to another.
        if (!sameOrigin(current, next.get())) {
            std::erase_if(request.headers, [](const auto& header) {
                return g_ascii_strcasecmp(header.first.c_str(), "Authorization") == 0;
            });
        }
        startHop(exchange, next.get());
        return;
    }

    HttpResponse response;
    response.status = status;
    response.headers = copyHeaders(responseHeaders);
    gsize size = 0;
    const auto* body = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    response.body.assign(body ? body : "", size);
    glib::CharPtr url(g_uri_to_string(current));
    response.url = url.get();
    deliver(exchange, std::move(response));
}

void startHop(const std::shared_ptr<Exchange>& exchange, GUri* uri)
{
    const HttpRequest& request = exchange->request;
    exchange->message = glib::adopt(soup_message_new_from_uri(request.method.c_str(), uri));
    SoupMessage* message = exchange->message.get();
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);

    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers) {
        // libsoup computes the length of the body itself.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
        GBytes* body = g_bytes_new(request.body.data(), request.body.size());
        soup_message_set_request_body_from_bytes(message, nullptr, body);
        g_bytes_unref(body);
    }

    soup_session_send_and_read_async(exchange->session.get(), message, G_PRIORITY_DEFAULT,
                                     exchange->cancellable.get(), &onHopFinished,
                                     new std::shared_ptr<Exchange>(exchange));
}

class SoupTask : public HttpTask
{
public:
    explicit SoupTask(glib::ObjectPtr<GCancellable> cancellable)
        : m_cancellable(std::move(cancellable))
    {}
    void cancel() override { g_cancellable_cancel(m_cancellable.get()); }

private:
    glib::ObjectPtr<GCancellable> m_cancellable;
};

class SoupTransport : public HttpTransport
{
public:
    std::shared_ptr<HttpTask> send(HttpRequest request, HttpCompletion completion) override
    {
        assertMainThread();
        auto exchange = std::make_shared<Exchange>();
        exchange->cancellable = glib::adopt(g_cancellable_new());
        exchange->completion = std::move(completion);
        auto task = std::make_shared<SoupTask>(exchange->cancellable);

        glib::UriPtr uri(g_uri_parse(request.url.c_str(), kURIFlags, nullptr));
        if (!uri || !isWebScheme(g_uri_get_scheme(uri.get())) || !g_uri_get_host(uri.get()) ||
            *g_uri_get_host(uri.get()) == '\0') {
            deliver(exchange, invalidRequest("The URL is not a valid web address."));
            return task;
        }
        if (!isToken(request.method)) {
            deliver(exchange, invalidRequest("The request method is invalid."));
            return task;
        }
        for (const auto& [name, value] : request.headers) {
            if (!isToken(name) || !isHeaderValue(value)) {
                // Refused here, before libsoup would print the offending value.
                deliver(exchange, invalidRequest("A request header is invalid."));
                return task;
            }
        }

        exchange->session = sessionForTimeout(request.timeoutSeconds);
        exchange->request = std::move(request);
        startHop(exchange, uri.get());
        return task;
    }

private:
    // libsoup's time-out belongs to the session and, as the platform's request time-out,
    // counts the time without any progress; one session per time-out value keeps it per request.
    glib::ObjectPtr<SoupSession> sessionForTimeout(double timeoutSeconds)
    {
        if (!std::isfinite(timeoutSeconds) || timeoutSeconds <= 0) {
            timeoutSeconds = kDefaultTimeoutSeconds;
        }
        auto seconds = static_cast<guint>(std::ceil(std::min(timeoutSeconds, 86400.0)));
        auto& session = m_sessions[seconds];
        if (!session) {
            std::string userAgent = std::string("Vesket/") + build::kVersion + " ";
            session = glib::adopt(
                soup_session_new_with_options("timeout", seconds, "user-agent", userAgent.c_str(),
                                              "accept-language-auto", TRUE, nullptr));
        }
        return session;
    }

    std::map<guint, glib::ObjectPtr<SoupSession>> m_sessions;
};

} // namespace

std::shared_ptr<HttpTransport> makeSoupTransport()
{
    return std::make_shared<SoupTransport>();
}

} // namespace vl::platform
