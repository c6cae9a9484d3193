#include "BuildConfig.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/glib/Errors.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/Timers.h"
#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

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

// A request that would carry these to another origin is not sent on.
bool carriesSecrets(const HttpRequest& request)
{
    return !request.body.empty() || request.header("Authorization") || request.header("Cookie");
}

Error timedOutError()
{
    return Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_TIMED_OUT, "The request timed out."};
}

Error tooLargeError()
{
    return Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_MESSAGE_TOO_LARGE,
                 "The server's answer is too large."};
}

constexpr gsize kReadChunkBytes = 64 * 1024;
// A body of unknown length grows in one buffer up to this much; past it the chunks that come
// are kept as they are and joined once the body is complete. A buffer that doubles copies all
// that came before it in one turn, which for a body that never ends (it fails at its cap) is
// work for nothing, and soon longer than a frame.
constexpr std::size_t kGrowingBodyBytes = 1024 * 1024;

// One request from send() to its completion, across its redirects.
struct Exchange
{
    std::shared_ptr<MainQueue> mainQueue; // where the completion runs
    glib::ObjectPtr<SoupSession> session;
    glib::ObjectPtr<GCancellable> cancellable;
    glib::ObjectPtr<SoupMessage> message;
    glib::ObjectPtr<GInputStream> stream;
    HttpRequest request; // what the next hop sends
    HttpCompletion completion;
    int redirects = 0;
    std::string body;
    std::vector<glib::BytesPtr> laterChunks; // what came past kGrowingBodyBytes, in order
    std::size_t received = 0;                // bytes of the body so far, in memory or in the file
    platform::TimerHandle deadline;
    bool deadlinePassed = false;
    // A download's file, and its stream once the final answer's body starts.
    std::string sinkPath;
    glib::ObjectPtr<GOutputStream> sink;
    bool sinkMade = false;
    glib::BytesPtr writingChunk;                 // held until GIO has written it
    std::optional<Result<HttpResponse>> failure; // waits while a failed download's file goes
};

// The data of a pending libsoup or GIO call: the exchange stays alive until it answers.
using ExchangeHolder = std::unique_ptr<std::shared_ptr<Exchange>>;

gpointer hold(const std::shared_ptr<Exchange>& exchange)
{
    return new std::shared_ptr<Exchange>(exchange);
}

std::shared_ptr<Exchange> release(gpointer data)
{
    ExchangeHolder holder(static_cast<std::shared_ptr<Exchange>*>(data));
    return *holder;
}

void complete(const std::shared_ptr<Exchange>& exchange, Result<HttpResponse> result)
{
    exchange->mainQueue->dispatch(
        [completion = std::move(exchange->completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    exchange->completion = nullptr;
    exchange->deadline.cancel();
    exchange->stream.reset();
    exchange->message.reset();
    exchange->body.clear();
    exchange->laterChunks.clear();
}

void onPartialFileDeleted(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    // A file that is already gone is as good as removed.
    g_file_delete_finish(G_FILE(source), asyncResult, nullptr);
    Result<HttpResponse> failure = std::move(*exchange->failure);
    exchange->failure.reset();
    complete(exchange, std::move(failure));
}

void deletePartialFile(const std::shared_ptr<Exchange>& exchange)
{
    // GIO removes it on its worker, as freeing a large file's blocks can take a while.
    glib::ObjectPtr<GFile> file = glib::adopt(g_file_new_for_path(exchange->sinkPath.c_str()));
    g_file_delete_async(file.get(), G_PRIORITY_DEFAULT, nullptr, &onPartialFileDeleted,
                        hold(exchange));
}

void onFailedSinkClosed(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    // Cancelled on purpose: the close fails, and drops a replacement's temporary file.
    g_output_stream_close_finish(G_OUTPUT_STREAM(source), asyncResult, nullptr);
    exchange->sink.reset();
    deletePartialFile(exchange);
}

void deliver(const std::shared_ptr<Exchange>& exchange, Result<HttpResponse> result)
{
    if (!exchange->completion || exchange->failure) {
        return;
    }
    // A request cut off by its deadline reports the time-out, not the cancellation used for it.
    if (!result.ok() && exchange->deadlinePassed) {
        result = timedOutError();
    }
    exchange->writingChunk.reset();
    if (!result.ok() && exchange->sinkMade) {
        // The part written so far goes before the caller hears of the failure.
        exchange->sinkMade = false;
        exchange->failure = std::move(result);
        exchange->deadline.cancel();
        if (!exchange->sink) {
            deletePartialFile(exchange);
            return;
        }
        // The stream is closed before the delete, and cancelled: a replacing stream closed
        // plainly renames its temporary file over the path, and one left to close as its last
        // reference goes (a GIO worker can hold one a while) could do so after the delete.
        glib::ObjectPtr<GCancellable> abandoned = glib::adopt(g_cancellable_new());
        g_cancellable_cancel(abandoned.get());
        g_output_stream_close_async(exchange->sink.get(), G_PRIORITY_DEFAULT, abandoned.get(),
                                    &onFailedSinkClosed, hold(exchange));
        return;
    }
    exchange->sink.reset();
    complete(exchange, std::move(result));
}

void deliverError(const std::shared_ptr<Exchange>& exchange, const GError* error)
{
    deliver(exchange, glib::toError(error));
}

void startHop(const std::shared_ptr<Exchange>& exchange, GUri* uri);
void readMore(const std::shared_ptr<Exchange>& exchange);
void onChunkWritten(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept;
void onSinkClosed(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept;

void finishBody(const std::shared_ptr<Exchange>& exchange)
{
    SoupMessage* message = exchange->message.get();
    HttpResponse response;
    response.status = soup_message_get_status(message);
    response.headers = copyHeaders(soup_message_get_response_headers(message));
    response.body = std::move(exchange->body);
    if (!exchange->laterChunks.empty()) {
        response.body.reserve(exchange->received);
        for (const glib::BytesPtr& chunk : exchange->laterChunks) {
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
            response.body.append(bytes, size);
        }
        exchange->laterChunks.clear();
    }
    glib::CharPtr url(g_uri_to_string(soup_message_get_uri(message)));
    response.url = url.get();
    deliver(exchange, std::move(response));
}

void onChunkRead(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    glib::ErrorPtr error;
    glib::BytesPtr chunk(
        g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), asyncResult, glib::out(error)));
    if (!chunk) {
        deliverError(exchange, error.get());
        return;
    }
    if (!exchange->completion) {
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) {
        if (exchange->sink) {
            g_output_stream_close_async(exchange->sink.get(), G_PRIORITY_DEFAULT,
                                        exchange->cancellable.get(), &onSinkClosed, hold(exchange));
            return;
        }
        finishBody(exchange);
        return;
    }
    if (size > exchange->request.maxBodyBytes - exchange->received) {
        // Stop reading at once: the rest of a hostile body never reaches memory or the disk.
        g_cancellable_cancel(exchange->cancellable.get());
        deliver(exchange, tooLargeError());
        return;
    }
    exchange->received += size;
    if (exchange->sink) {
        exchange->writingChunk = std::move(chunk);
        g_output_stream_write_all_async(exchange->sink.get(), bytes, size, G_PRIORITY_DEFAULT,
                                        exchange->cancellable.get(), &onChunkWritten,
                                        hold(exchange));
        return;
    }
    // A body of announced length has its whole buffer already.
    std::string& body = exchange->body;
    if (exchange->laterChunks.empty() &&
        body.size() + size <= std::max(body.capacity(), kGrowingBodyBytes)) {
        body.append(bytes, size);
    } else {
        exchange->laterChunks.push_back(std::move(chunk));
    }
    readMore(exchange);
}

void onChunkWritten(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    glib::ErrorPtr error;
    exchange->writingChunk.reset();
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), asyncResult, nullptr,
                                          glib::out(error))) {
        deliverError(exchange, error.get());
        return;
    }
    if (exchange->completion) {
        readMore(exchange);
    }
}

void onSinkClosed(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    glib::ErrorPtr error;
    if (!g_output_stream_close_finish(G_OUTPUT_STREAM(source), asyncResult, glib::out(error))) {
        deliverError(exchange, error.get());
        return;
    }
    if (exchange->completion) {
        exchange->sink.reset();
        finishBody(exchange);
    }
}

void onSinkOpened(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    glib::ErrorPtr error;
    GFileOutputStream* stream =
        g_file_replace_finish(G_FILE(source), asyncResult, glib::out(error));
    if (!stream) {
        deliverError(exchange, error.get());
        return;
    }
    exchange->sink = glib::adopt(G_OUTPUT_STREAM(stream));
    exchange->sinkMade = true;
    if (exchange->completion) {
        readMore(exchange);
    } else {
        // Delivered meanwhile; what was made goes too.
        exchange->sink.reset();
        g_file_delete_async(G_FILE(source), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    }
}

void readMore(const std::shared_ptr<Exchange>& exchange)
{
    g_input_stream_read_bytes_async(exchange->stream.get(), kReadChunkBytes, G_PRIORITY_DEFAULT,
                                    exchange->cancellable.get(), &onChunkRead, hold(exchange));
}

// Fails the exchange, or starts the next hop; answers false when the answer is to be read.
bool followRedirect(const std::shared_ptr<Exchange>& exchange, guint status, const char* location)
{
    if (!exchange->request.followRedirects || !isRedirectStatus(status) || !location) {
        return false;
    }
    if (exchange->redirects >= kMaxRedirects) {
        deliver(exchange, Error{g_quark_to_string(SOUP_SESSION_ERROR),
                                SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, "Too many redirects"});
        return true;
    }
    GUri* current = soup_message_get_uri(exchange->message.get());
    glib::UriPtr next(g_uri_parse_relative(current, location, kURIFlags, nullptr));
    if (!next || !isWebScheme(g_uri_get_scheme(next.get())) || !g_uri_get_host(next.get())) {
        deliver(exchange, Error{g_quark_to_string(SOUP_SESSION_ERROR),
                                SOUP_SESSION_ERROR_REDIRECT_BAD_URI, "Invalid redirect URL"});
        return true;
    }
    HttpRequest& request = exchange->request;
    // A body or credentials meant for one origin never travel to another, nor from https to
    // plain http; dropping them silently would change what the request means.
    if (!sameOrigin(current, next.get()) && carriesSecrets(request)) {
        deliver(exchange,
                Error{g_quark_to_string(SOUP_SESSION_ERROR), SOUP_SESSION_ERROR_REDIRECT_BAD_URI,
                      "The server sent the request on to another address, which Vesket does not "
                      "follow for a request with sign-in details or data."});
        return true;
    }
    ++exchange->redirects;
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
    // The redirect's own body is not wanted; dropping the stream closes it.
    exchange->stream.reset();
    startHop(exchange, next.get());
    return true;
}

void onHopSent(GObject* source, GAsyncResult* asyncResult, gpointer data) noexcept
{
    std::shared_ptr<Exchange> exchange = release(data);
    glib::ErrorPtr error;
    exchange->stream =
        glib::adopt(soup_session_send_finish(SOUP_SESSION(source), asyncResult, glib::out(error)));
    if (!exchange->stream) {
        deliverError(exchange, error.get());
        return;
    }
    if (!exchange->completion) {
        return;
    }
    SoupMessage* message = exchange->message.get();
    guint status = soup_message_get_status(message);
    SoupMessageHeaders* responseHeaders = soup_message_get_response_headers(message);
    if (followRedirect(exchange, status,
                       soup_message_headers_get_one(responseHeaders, "Location"))) {
        return;
    }
    // An announced length over the cap fails before anything of the body is read.
    if (soup_message_headers_get_encoding(responseHeaders) == SOUP_ENCODING_CONTENT_LENGTH &&
        static_cast<guint64>(soup_message_headers_get_content_length(responseHeaders)) >
            exchange->request.maxBodyBytes) {
        g_cancellable_cancel(exchange->cancellable.get());
        deliver(exchange, tooLargeError());
        return;
    }
    exchange->body.clear();
    exchange->laterChunks.clear();
    exchange->received = 0;
    // A body of announced length is taken in one buffer, so that no chunk's turn copies all
    // that came before it into a larger one (it is under the cap, checked above).
    if (exchange->sinkPath.empty() &&
        soup_message_headers_get_encoding(responseHeaders) == SOUP_ENCODING_CONTENT_LENGTH) {
        exchange->body.reserve(
            static_cast<std::size_t>(soup_message_headers_get_content_length(responseHeaders)));
    }
    if (!exchange->sinkPath.empty()) {
        glib::ObjectPtr<GFile> file = glib::adopt(g_file_new_for_path(exchange->sinkPath.c_str()));
        g_file_replace_async(file.get(), nullptr, FALSE, G_FILE_CREATE_PRIVATE, G_PRIORITY_DEFAULT,
                             exchange->cancellable.get(), &onSinkOpened, hold(exchange));
        return;
    }
    readMore(exchange);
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
    // libsoup's cache serves a stale answer to a request that accepts any staleness.
    if (request.cachedAnswerOfAnyAge && !request.header("Cache-Control")) {
        soup_message_headers_append(headers, "Cache-Control", "max-stale");
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
        GBytes* body = g_bytes_new(request.body.data(), request.body.size());
        soup_message_set_request_body_from_bytes(message, nullptr, body);
        g_bytes_unref(body);
    }

    soup_session_send_async(exchange->session.get(), message, G_PRIORITY_DEFAULT,
                            exchange->cancellable.get(), &onHopSent, hold(exchange));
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

// Large enough that a photo up to the image cap is kept: libsoup keeps no entry above a tenth.
constexpr guint kCacheBytes = 256 * 1024 * 1024;

class SoupTransport : public HttpTransport
{
public:
    explicit SoupTransport(std::shared_ptr<MainQueue> mainQueue,
                           std::optional<std::filesystem::path> cacheFolder = std::nullopt)
        : m_mainQueue(std::move(mainQueue)), m_cacheFolder(std::move(cacheFolder))
    {}

    ~SoupTransport() override
    {
        // The answers still being written are finished (the loop turns only while one is), and
        // the index of what is cached is written for the next run.
        for (auto& [seconds, cache] : m_caches) {
            soup_cache_flush(cache.get());
            soup_cache_dump(cache.get());
        }
    }

    std::shared_ptr<HttpTask> send(HttpRequest request, HttpCompletion completion) override
    {
        return start(std::move(request), {}, std::move(completion));
    }

    void discardCache() override
    {
        assertMainThread();
        if (!m_cacheFolder) {
            return;
        }
        // Cancel, then wait, then delete: an answer still arriving would otherwise write its
        // entry into the emptied folder.
        for (auto& [seconds, session] : m_sessions) {
            soup_session_abort(session.get());
        }
        for (auto& [seconds, cache] : m_caches) {
            soup_cache_flush(cache.get());
            soup_cache_clear(cache.get());
            soup_cache_dump(cache.get());
        }
        // What libsoup does not know of (another time-out's folder of an earlier run) goes too;
        // the folders of this run's caches stay for their next entries.
        std::error_code error;
        for (std::filesystem::directory_iterator it(*m_cacheFolder, error), end;
             !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            const bool inUse =
                std::any_of(m_caches.begin(), m_caches.end(), [&](const auto& cache) {
                    return name == std::to_string(cache.first) + "s";
                });
            std::error_code ignored;
            if (!inUse) {
                std::filesystem::remove_all(it->path(), ignored);
            }
        }
    }

    std::shared_ptr<HttpTask> download(HttpRequest request, std::string path,
                                       HttpCompletion completion) override
    {
        return start(std::move(request), std::move(path), std::move(completion));
    }

private:
    std::shared_ptr<HttpTask> start(HttpRequest request, std::string sinkPath,
                                    HttpCompletion completion)
    {
        assertMainThread();
        auto exchange = std::make_shared<Exchange>();
        exchange->mainQueue = m_mainQueue;
        exchange->cancellable = glib::adopt(g_cancellable_new());
        exchange->completion = std::move(completion);
        exchange->sinkPath = std::move(sinkPath);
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
        double deadline = request.deadlineSeconds;
        if (!std::isfinite(deadline) || deadline <= 0) {
            deadline = kServiceAnswerDeadlineSeconds;
        }
        std::weak_ptr<Exchange> weakExchange = exchange;
        exchange->deadline = glib::timeout(
            static_cast<guint>(std::ceil(std::min(deadline, 86400.0) * 1000)), [weakExchange] {
                if (auto expired = weakExchange.lock()) {
                    expired->deadlinePassed = true;
                    g_cancellable_cancel(expired->cancellable.get());
                }
                return false;
            });
        exchange->request = std::move(request);
        startHop(exchange, uri.get());
        // What earlier requests cached is written to the index now, so a run that ends without
        // tidying up still finds it next time.
        for (auto& [seconds, cache] : m_caches) {
            soup_cache_dump(cache.get());
        }
        return task;
    }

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
            if (m_cacheFolder) {
                addCache(session.get(), seconds);
            }
        }
        return session;
    }

    // A cache belongs to one session: each time-out's session keeps its own folder.
    void addCache(SoupSession* session, guint seconds)
    {
        std::filesystem::path folder = *m_cacheFolder / (std::to_string(seconds) + "s");
        auto cache = glib::adopt(soup_cache_new(folder.c_str(), SOUP_CACHE_SINGLE_USER));
        soup_cache_set_max_size(cache.get(), kCacheBytes);
        soup_cache_load(cache.get());
        soup_session_add_feature(session, SOUP_SESSION_FEATURE(cache.get()));
        m_caches[seconds] = std::move(cache);
    }

    std::shared_ptr<MainQueue> m_mainQueue;
    std::optional<std::filesystem::path> m_cacheFolder;
    std::map<guint, glib::ObjectPtr<SoupSession>> m_sessions;
    std::map<guint, glib::ObjectPtr<SoupCache>> m_caches;
};

} // namespace

std::shared_ptr<HttpTransport> makeSoupTransport(std::shared_ptr<MainQueue> mainQueue)
{
    return std::make_shared<SoupTransport>(std::move(mainQueue));
}

std::shared_ptr<HttpTransport> makeCachingSoupTransport(std::shared_ptr<MainQueue> mainQueue,
                                                        std::filesystem::path cacheFolder)
{
    return std::make_shared<SoupTransport>(std::move(mainQueue), std::move(cacheFolder));
}

} // namespace vl::platform
