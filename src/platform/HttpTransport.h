#pragma once

#include "platform/Error.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::platform {

class MainQueue;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Whole-answer deadlines: a service answer is small, an episode's audio is not.
inline constexpr double kServiceAnswerDeadlineSeconds = 60;
inline constexpr double kAudioDeadlineSeconds = 60 * 60;
// Body caps, checked while the body arrives.
inline constexpr std::size_t kServiceAnswerBodyLimit = 64 * 1024 * 1024;
inline constexpr std::size_t kImageBodyLimit = 20 * 1024 * 1024;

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
    // Seconds from send() until the whole answer must be in, however steadily it trickles;
    // past it the request fails with G_IO_ERROR_TIMED_OUT. Zero or less means the default.
    double deadlineSeconds = kServiceAnswerDeadlineSeconds;
    // A larger body (announced or received) fails the request with G_IO_ERROR_MESSAGE_TOO_LARGE.
    std::size_t maxBodyBytes = kServiceAnswerBodyLimit;
    // Off for a request whose caller reads the 3xx answer itself.
    bool followRedirects = true;
    // A GET answered from the transport's cache whatever the age of what it holds there, and
    // fetched only when nothing is held (a transport without a cache fetches it).
    bool cachedAnswerOfAnyAge = false;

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

    // As send(), but the body goes into the file at the path (made or replaced) as it
    // arrives, and the answer's body stays empty, so a long body never waits whole in memory.
    // A request that fails (the cap, the deadline, the network, cancelled) removes what it
    // wrote before its completion runs. This form writes the file only once the whole answer
    // is in, on the queue the completion runs on: enough for transports of small answers.
    virtual std::shared_ptr<HttpTask> download(HttpRequest request, std::string path,
                                               HttpCompletion completion);

    // Sign-out: cancels every request under way, waits for the answers still being written
    // to the transport's cache on disk, then empties that cache. The cancelled requests are
    // answered later with the cancelled error. A transport without a cache does nothing.
    virtual void discardCache() {}
};

// libsoup 3 on the GLib main context: the request's time-out, deadline and body cap, TLS
// verified, no cookie jar. A download writes each chunk as it is read, through GIO's
// asynchronous file calls. Follows up to 10 redirects (303, and 301/302 after a POST, continue
// as GET without body). A request with a body or credentials ("Authorization", "Cookie") is
// never sent on to another scheme, host or port: such a redirect fails with
// SOUP_SESSION_ERROR_REDIRECT_BAD_URI. Requests are started on the main thread.
std::shared_ptr<HttpTransport> makeSoupTransport(std::shared_ptr<MainQueue> mainQueue);

// The same with libsoup's HTTP cache in the folder, kept across runs: a request that takes a
// cached answer of any age gets one from there; others follow the answers' own cache rules.
// Keeps answers on disk: not for the service's requests.
std::shared_ptr<HttpTransport> makeCachingSoupTransport(std::shared_ptr<MainQueue> mainQueue,
                                                        std::filesystem::path cacheFolder);

// Whether a base URL may be used for the service: https anywhere, plain http only on loopback.
bool isAcceptableServiceURL(const std::string& url);

} // namespace vl::platform
