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
    double timeoutSeconds = 60;

    void setHeader(const std::string& name, const std::string& value);
    std::optional<std::string> header(const std::string& name) const { return headerValue(headers, name); }
};

struct HttpResponse
{
    long status = 0;
    HttpHeaders headers;
    std::string body;
    std::string url; // after redirects

    std::optional<std::string> header(const std::string& name) const { return headerValue(headers, name); }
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

// libsoup 3 on the GLib main context: 60-second time-out, TLS verified, no cookie jar,
// and a redirect to another host never carries "Authorization" along.
std::shared_ptr<HttpTransport> makeSoupTransport();

// Whether a base URL may be used for the service: https anywhere, plain http only on loopback.
bool isAcceptableServiceURL(const std::string& url);

} // namespace vl::platform
