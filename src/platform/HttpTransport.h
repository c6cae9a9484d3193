#pragma once

#include "platform/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive look-up of the first header with that name.
std::optional<std::string> headerValue(const HttpHeaders& headers, const std::string& name);

struct HttpRequest
{
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Seconds without progress before the request fails with G_IO_ERROR_TIMED_OUT
    // (whole seconds, rounded up; zero or less means 60).
    double timeoutSeconds = 60;

    void setHeader(const std::string& name, const std::string& value);
    std::optional<std::string> header(const std::string& name) const
    {
        return headerValue(headers, name);
    }
};

struct HttpResponse
{
    long status = 0;
    HttpHeaders headers;
    std::string body;
    std::string url; // after redirects

    std::optional<std::string> header(const std::string& name) const
    {
        return headerValue(headers, name);
    }
};

// An answer, or the transport's own failure (no network, time-out, TLS, cancelled) in
// the transport's error domain ("g-io-error-quark", "g-tls-error-quark", "soup-...").
using HttpCompletion = std::function<void(Result<HttpResponse>)>;

// A request under way; cancelling completes it with a cancelled error.
class HttpTask
{
public:
    virtual ~HttpTask() = default;
    virtual void cancel() = 0;
};

class HttpTransport
{
public:
    virtual ~HttpTransport() = default;

    // Starts the request now. The completion runs once, later, on the queue the
    // transport delivers on (the main queue unless said otherwise), never inside this call.
    virtual std::shared_ptr<HttpTask> send(HttpRequest request, HttpCompletion completion) = 0;
};

// libsoup 3 on the GLib main context: 60-second time-out, TLS verified, no cookie jar.
// Follows up to 10 redirects (303, and 301/302 after a POST, continue as GET without body);
// a redirect to another scheme, host or port never carries "Authorization" along.
// Requests are started on the main thread.
std::shared_ptr<HttpTransport> makeSoupTransport();

// Whether a base URL may be used for the service: https anywhere, plain http only on loopback.
bool isAcceptableServiceURL(const std::string& url);

} // namespace vl::platform
