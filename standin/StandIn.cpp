/*
 * Runs a local HTTP server that plays the service from state in memory. A request is copied out of
 * libsoup, logged, and then answered by an override, a remembered answer or the handler of its
 * route. The answer goes out at once, or the message is paused and parked in m_pending until a
 * timer, releaseHeldAnswers() or the end of the connection settles it. Parked answers all leave
 * through finishDelayed(), which undoes what sendDelayed() set up. start() must listen before it
 * seeds, because the seed's addresses contain the port.
 */
#include "standin/StandIn.h"

#include "platform/glib/Errors.h"
#include "platform/glib/UniquePtr.h"
#include "standin/RouteGroups.h"
#include "standin/SeedData.h"
#include "standin/StateFile.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace vl::standin {

namespace {

constexpr std::size_t kEndlessChunkBytes = 256 * 1024;

} // namespace

// An answer that is not sent at once. m_pending owns it, while the timer and the signal handlers
// hold bare pointers to it, so both must be disconnected before it is freed; finishDelayed() does
// that.
struct StandIn::PendingAnswer
{
    StandIn* owner = nullptr;
    SoupServerMessage* message = nullptr; // one reference held
    Response response;
    GSource* timer = nullptr; // on the context the server runs on
    gulong finishedHandler = 0;
    int dripIntervalMs = 0;
    bool endless = false;
    gulong wroteChunkHandler = 0;
    bool chunkUnsent = false; // an endless answer's last chunk is not yet out
    bool held = false;        // no timer: waits for releaseHeldAnswers()
    bool headersSent = false;
    std::size_t bodySent = 0;
};

// The C side: libsoup calls these, and they hand over to the StandIn.
struct Glue
{
    static void onRequest(SoupServer*, SoupServerMessage* message, const char* path,
                          GHashTable* query, gpointer data) noexcept
    {
        auto* self = static_cast<StandIn*>(data);
        // An exception must not travel through libsoup's C frames, and out of a noexcept function
        // it would end the process. What handle() lets through becomes a plain 500 here.
        try {
            self->handle(message, readRequest(message, path, query));
        } catch (...) {
            soup_server_message_set_status(message, 500, nullptr);
        }
    }

    static gboolean onDelayOver(gpointer data) noexcept
    {
        auto* pending = static_cast<StandIn::PendingAnswer*>(data);
        // Once dripNext() returns false, or finishDelayed() has run, pending is freed, so nothing
        // here may touch it afterwards. G_SOURCE_REMOVE then agrees with the timer already being
        // destroyed.
        if (pending->dripIntervalMs > 0) {
            return pending->owner->dripNext(pending) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }
        pending->owner->finishDelayed(pending, /*send=*/true);
        return G_SOURCE_REMOVE;
    }

    static void onWroteChunk(SoupServerMessage*, gpointer data) noexcept
    {
        static_cast<StandIn::PendingAnswer*>(data)->chunkUnsent = false;
    }

    static void onFinished(SoupServerMessage*, gpointer data) noexcept
    {
        // The client went away before the delayed answer was due.
        auto* pending = static_cast<StandIn::PendingAnswer*>(data);
        pending->owner->finishDelayed(pending, /*send=*/false);
    }

    static Request readRequest(SoupServerMessage* message, const char* path, GHashTable* query)
    {
        Request request;
        request.method = soup_server_message_get_method(message);
        request.path = path ? path : "/";
        // The raw query is kept beside the parsed one because the hash table has neither the order
        // of the parameters nor their original escaping.
        if (const char* raw = g_uri_get_query(soup_server_message_get_uri(message))) {
            request.rawQuery = raw;
        }
        if (query) {
            GHashTableIter iter;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&iter, query);
            while (g_hash_table_iter_next(&iter, &key, &value)) {
                request.query[static_cast<const char*>(key)] =
                    value ? static_cast<const char*>(value) : "";
            }
        }
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
        const char* name = nullptr;
        const char* value = nullptr;
        // Headers go into a list, not a map, so a name sent twice keeps both values in order.
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            request.headers.emplace_back(name, value);
        }
        glib::BytesPtr body(
            soup_message_body_flatten(soup_server_message_get_request_body(message)));
        gsize size = 0;
        const void* data = g_bytes_get_data(body.get(), &size);
        if (data && size > 0) {
            request.body.assign(static_cast<const char*>(data), size);
        }
        return request;
    }

    static void apply(SoupServerMessage* message, const Response& response)
    {
        soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // libsoup 3.2 reads past the body for a range that ends beyond it, as players and
        // the pane ask; an open end means the same range.
        SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
        // For a body of 100 bytes the last valid position is 99, so "bytes=0-199" becomes
        // "bytes=0-" and "bytes=0-99" stays. Open-ended ranges fail the two-number scan and lists
        // of ranges have a comma, so both stay as they came. The logged request was copied earlier
        // and still shows the client's own header.
        if (const char* range = soup_message_headers_get_one(requestHeaders, "Range")) {
            unsigned long long first = 0;
            unsigned long long last = 0;
            if (std::strchr(range, ',') == nullptr &&
                std::sscanf(range, "bytes=%llu-%llu", &first, &last) == 2 &&
                last >= response.body.size()) {
                const std::string open = "bytes=" + std::to_string(first) + "-";
                soup_message_headers_replace(requestHeaders, "Range", open.c_str());
            }
        }
        // The body is copied because the response may be gone before libsoup has written it out.
        // With neither type nor body, just status and headers are set.
        if (!response.contentType.empty() || !response.body.empty()) {
            soup_server_message_set_response(
                message, response.contentType.empty() ? nullptr : response.contentType.c_str(),
                SOUP_MEMORY_COPY, response.body.data(), response.body.size());
        }
    }
};

StandIn::StandIn() : StandIn(Options{}) {}

StandIn::StandIn(Options options) : m_options(std::move(options))
{
    // Sign-in state is filled in before any seeding, so the demo token is known from construction
    // on; start() carries it over into the seeded state.
    m_state.signIn.demoToken = m_options.token;
    m_state.signIn.tokens.insert(m_options.token);
    m_state.signIn.autoApprove = m_options.autoApprove;
    addAllRoutes(*this);
}

StandIn::~StandIn()
{
    stop();
}

Result<void> StandIn::start(uint16_t port)
{
    if (m_server) {
        return Error{"StandIn", 1, "The stand-in is already running."};
    }
    SoupServer* server = soup_server_new("server-header", "vesket-standin ", nullptr);
    glib::ErrorPtr error;
    if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, glib::out(error))) {
        g_object_unref(server);
        return glib::toError(error.get());
    }
    // With port 0 the system picks a free port, so the real one has to be read back from the
    // server. baseURL() depends on it from here on.
    GSList* uris = soup_server_get_uris(server);
    m_port = uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : port;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    soup_server_add_handler(server, nullptr, &Glue::onRequest, this, nullptr);
    m_server = server;

    // Seeding happens once per object: a stop() followed by another start() goes on with the state
    // as it was left.
    if (!m_seeded) {
        ServiceState seeded = makeSeedState(baseURL(), m_options.seedTime.value_or(Clock::now()));
        if (!m_options.stateFile.empty()) {
            // The seed goes in first and the file is loaded on top of it. If that fails the server
            // is shut down again and m_seeded stays false, so a later start() seeds and loads
            // anew.
            if (auto loaded = loadStateFile(m_options.stateFile, seeded); !loaded) {
                stop();
                return loaded.error();
            }
        }
        // The sign-in state must be moved out before m_state is replaced, or tokens issued before
        // the start would be lost. It also overwrites any sign-in state that seeded holds.
        seeded.signIn = std::move(m_state.signIn);
        m_state = std::move(seeded);
        m_seeded = true;
    }
    return {};
}

void StandIn::saveState()
{
    if (m_options.stateFile.empty()) {
        return;
    }
    // A failed save is reported on stderr and goes no further, so the client still gets its
    // answer.
    if (auto saved = saveStateFile(m_options.stateFile, m_state); !saved) {
        std::fprintf(stderr, "vesket-standin: %s\n", saved.error().message.c_str());
    }
}

void StandIn::stop()
{
    // finishDelayed() takes the front element out of the list, which is what ends this loop. It
    // runs before the server is let go, so no timer or signal handler is left pointing at this
    // object. Clients still waiting get no answer.
    while (!m_pending.empty()) {
        finishDelayed(m_pending.front().get(), /*send=*/false);
    }
    if (m_server) {
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
        m_server = nullptr;
    }
}

bool StandIn::isRunning() const
{
    return m_server != nullptr;
}

std::string StandIn::baseURL() const
{
    // The port is not reset by stop(), so the address stays readable after the server has gone.
    return m_port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(m_port);
}

std::string StandIn::url(const std::string& pathAndQuery) const
{
    return baseURL() + pathAndQuery;
}

void StandIn::addRoute(std::string method, std::string pattern, Access access, Handler handler)
{
    m_router.add(Route{std::move(method), std::move(pattern), access, std::move(handler)});
}

std::vector<Request> StandIn::requests(const std::string& method, const std::string& path) const
{
    std::vector<Request> result;
    for (const auto& request : m_log) {
        // This compares the path the client asked for, not the route pattern, so a path with an
        // identifier in it must be given in full.
        if (request.method == method && request.path == path) {
            result.push_back(request);
        }
    }
    return result;
}

void StandIn::setOverride(const std::string& method, const std::string& path, Override answer)
{
    // Removing first leaves at most one slot per method and path, so a new override replaces the
    // old one along with what was left of its count.
    removeOverride(method, path);
    m_overrides.push_back({method, path, std::move(answer)});
}

void StandIn::removeOverride(const std::string& method, const std::string& path)
{
    std::erase_if(m_overrides, [&](const OverrideSlot& slot) {
        return slot.method == method && slot.path == path;
    });
}

bool StandIn::isIssuedToken(const std::string& token) const
{
    // An empty token is refused even if the set contains one, as it does when the options give an
    // empty token.
    return !token.empty() && m_state.signIn.tokens.count(token) > 0;
}

std::string StandIn::issueToken()
{
    std::string token = randomToken("vst_");
    m_state.signIn.tokens.insert(token);
    return token;
}

void StandIn::revokeToken(const std::string& token)
{
    m_state.signIn.tokens.erase(token);
}

void StandIn::setRemembersAnswers(bool on)
{
    m_remembersAnswers = on;
    // Switching off forgets the stored answers, so switching on again starts with fresh ones.
    if (!on) {
        m_remembered.clear();
    }
}

std::optional<Override> StandIn::takeOverride(const Request& request)
{
    // An exact path wins over the route pattern it matched.
    auto slot = std::find_if(m_overrides.begin(), m_overrides.end(), [&](const OverrideSlot& s) {
        return s.method == request.method && s.path == request.path;
    });
    if (slot == m_overrides.end() && !request.route.empty()) {
        slot = std::find_if(m_overrides.begin(), m_overrides.end(), [&](const OverrideSlot& s) {
            return s.method == request.method && s.path == request.route;
        });
    }
    if (slot == m_overrides.end()) {
        return std::nullopt;
    }
    // The copy comes first because the slot may be erased below. With times at 2, the first use
    // lowers it to 1 and the second to 0, which removes the slot; without a count the override
    // stays until removeOverride().
    Override answer = slot->answer;
    if (slot->answer.times) {
        if (--*slot->answer.times <= 0) {
            m_overrides.erase(slot);
        }
    }
    return answer;
}

void StandIn::handle(SoupServerMessage* message, Request request)
{
    if (auto match = m_router.find(request.method, request.path)) {
        request.route = match->route->pattern;
        request.params = match->params;
    }
    // Logging comes before any answer, so overridden, remembered and refused requests are recorded
    // too. The route and its parameters are filled in by now, but the token is not, since answer()
    // sets it later.
    m_log.push_back(request);

    std::optional<Override> override = takeOverride(request);
    // The Authorization value is part of the key, so one token's answers are not given to another.
    // An empty key means that this request takes no part in remembering.
    const std::string rememberedKey = m_remembersAnswers && request.method == "GET"
                                          ? request.path + "?" + request.rawQuery + "\n" +
                                                request.header("Authorization").value_or("")
                                          : std::string();
    if (!override && !rememberedKey.empty()) {
        auto remembered = m_remembered.find(rememberedKey);
        if (remembered != m_remembered.end()) {
            ++m_rememberedSent;
            Glue::apply(message, remembered->second);
            return;
        }
    }
    Response response;
    // An override with a status replaces the answer and the handler does not run. Without one, the
    // real answer is made and the override adds its headers or changes the timing.
    if (override && override->status) {
        response =
            Response{*override->status, override->contentType, override->body, override->headers};
    } else {
        response = answer(request);
        // Errors are not stored, so a failed GET reaches its handler again next time. Overridden
        // answers are left out as well, or they would outlive their override.
        if (!override && !rememberedKey.empty() && response.status / 100 == 2) {
            m_remembered[rememberedKey] = response;
        }
        // Saving follows the handler, so the file includes what it changed. It happens whatever
        // the status, but not when an override took the handler's place.
        if (request.method != "GET" && request.method != "HEAD") {
            saveState();
        }
        if (override) {
            for (const auto& header : override->headers) {
                response.headers.push_back(header);
            }
        }
    }
    // One way of sending applies, in this order: held, endless, then delayed or trickling. A delay
    // of -1 marks a held answer, and an endless one gets a 1 ms interval so that it takes the
    // dripping path.
    if (override && override->held) {
        sendDelayed(message, std::move(response), -1);
    } else if (override && override->endless) {
        sendDelayed(message, std::move(response), 0, 1, /*endless=*/true);
    } else if (override && (override->delayMs > 0 || override->dripIntervalMs > 0)) {
        sendDelayed(message, std::move(response), override->delayMs, override->dripIntervalMs);
    } else {
        Glue::apply(message, response);
    }
}

Response StandIn::answer(Request& request)
{
    bool pathMatched = false;
    auto match = m_router.find(request.method, request.path, &pathMatched);
    if (!match) {
        // pathMatched tells a known path with the wrong method, answered 405, from an unknown
        // path, answered 404.
        if (pathMatched) {
            return Response::error(405, "method_not_allowed",
                                   request.method + " is not supported for " + request.path + ".");
        }
        return Response::error(404, "not_found", "Nothing is found at " + request.path + ".");
    }
    if (match->route->access == Access::Bearer) {
        std::string value = request.header("Authorization").value_or("");
        const std::string scheme = "Bearer ";
        // The scheme must match exactly, capital and space included. The second test catches
        // "Bearer " with nothing after it; both cases answer like a missing header.
        if (value.compare(0, scheme.size(), scheme) != 0 || value.size() == scheme.size()) {
            Response response = Response::error(401, "invalid_token", "Missing access token.");
            response.headers.emplace_back("WWW-Authenticate", "Bearer");
            return response;
        }
        std::string token = value.substr(scheme.size());
        if (!isIssuedToken(token)) {
            Response response =
                Response::error(401, "invalid_token", "The access token is not valid.");
            response.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
            return response;
        }
        request.token = token;
    }
    // A handler's exception becomes a 500 with its message in the body. Types not derived from
    // std::exception pass on to the catch-all in Glue::onRequest().
    try {
        return match->route->handler(request);
    } catch (const std::exception& error) {
        return Response::error(500, "server_error", error.what());
    }
}

void StandIn::sendDelayed(SoupServerMessage* message, Response response, int delayMs,
                          int dripIntervalMs, bool endless)
{
    auto pending = std::make_unique<PendingAnswer>();
    PendingAnswer* raw = pending.get();
    raw->owner = this;
    raw->dripIntervalMs = dripIntervalMs;
    raw->endless = endless;
    // The extra reference keeps the message alive while it waits, even if the client disconnects;
    // finishDelayed() gives it back.
    raw->message = static_cast<SoupServerMessage*>(g_object_ref(message));
    raw->response = std::move(response);
    raw->finishedHandler =
        g_signal_connect(message, "finished", G_CALLBACK(&Glue::onFinished), raw);
    // Without the pause libsoup would send the message as soon as the request handler returns.
    soup_server_message_pause(message);
    if (delayMs < 0) {
        raw->held = true;
        m_pending.push_back(std::move(pending));
        return;
    }
    // The server answers on the thread-default context it was started on; so must the timer.
    // A trickling answer starts after its first interval and ticks at that pace.
    raw->timer =
        g_timeout_source_new(static_cast<guint>(dripIntervalMs > 0 ? dripIntervalMs : delayMs));
    g_source_set_callback(raw->timer, &Glue::onDelayOver, raw, nullptr);
    g_source_attach(raw->timer, g_main_context_get_thread_default());
    m_pending.push_back(std::move(pending));
}

void StandIn::finishDelayed(PendingAnswer* pending, bool send)
{
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [pending](const auto& p) { return p.get() == pending; });
    // Just the pointer's value is compared, so an answer that was already finished and freed is
    // ignored here without being read.
    if (it == m_pending.end()) {
        return;
    }
    // Ownership moves to this function before anything else happens, so a nested call for the same
    // answer finds nothing in the list.
    std::unique_ptr<PendingAnswer> owned = std::move(*it);
    m_pending.erase(it);
    // The handlers go before the message is sent: "finished" is also emitted after a normal
    // answer, and would then reach a freed object.
    g_signal_handler_disconnect(owned->message, owned->finishedHandler);
    if (owned->wroteChunkHandler != 0) {
        g_signal_handler_disconnect(owned->message, owned->wroteChunkHandler);
    }
    // Destroying the timer from inside its own callback is safe.
    if (owned->timer) {
        // Destroying detaches the timer from its context, and the unref drops the reference that
        // g_timeout_source_new() gave.
        g_source_destroy(owned->timer);
        g_source_unref(owned->timer);
    }
    if (send) {
        Glue::apply(owned->message, owned->response);
        soup_server_message_unpause(owned->message);
    }
    g_object_unref(owned->message);
}

int StandIn::releaseHeldAnswers()
{
    // Held answers are gathered first because finishDelayed() erases from m_pending, which would
    // break the loop over it. They go out in the order they were parked.
    std::vector<PendingAnswer*> held;
    for (const auto& pending : m_pending) {
        if (pending->held) {
            held.push_back(pending.get());
        }
    }
    for (PendingAnswer* pending : held) {
        finishDelayed(pending, /*send=*/true);
    }
    return static_cast<int>(held.size());
}

// Called on each tick of the timer; true asks for another tick, false means that pending has been
// freed. The first call also sends the status and headers.
bool StandIn::dripNext(PendingAnswer* pending)
{
    SoupServerMessage* message = pending->message;
    const Response& response = pending->response;
    if (!pending->headersSent) {
        pending->headersSent = true;
        soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        if (!response.contentType.empty()) {
            soup_message_headers_set_content_type(headers, response.contentType.c_str(), nullptr);
        }
        // Chunked encoding lets the body grow piece by piece with no Content-Length announced
        // beforehand.
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    }
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (pending->endless) {
        // The next chunk waits until the client has read the last one, and what was written is
        // let go, so an endless answer costs the stand-in one chunk.
        if (pending->chunkUnsent) {
            return true;
        }
        if (pending->wroteChunkHandler == 0) {
            // Without accumulation libsoup drops a chunk once it is written. The handler is
            // connected once, on the first tick, and clears chunkUnsent for the ticks that follow.
            soup_message_body_set_accumulate(body, FALSE);
            pending->wroteChunkHandler =
                g_signal_connect(message, "wrote-chunk", G_CALLBACK(&Glue::onWroteChunk), pending);
        }
        pending->chunkUnsent = true;
        static const std::string spaces(kEndlessChunkBytes, ' ');
        // The response's own body, if it has one, is the first chunk; after that come blocks of
        // 256 KiB of spaces until the connection ends or the server is stopped.
        const std::string& chunk =
            pending->bodySent == 0 && !response.body.empty() ? response.body : spaces;
        soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
        pending->bodySent += chunk.size();
        soup_server_message_unpause(message);
        return true;
    }
    // One byte goes out per tick. A body of 3 bytes at an interval of 100 ms is sent at 100, 200
    // and 300 ms, and the tick at 400 ms closes it.
    if (pending->bodySent < response.body.size()) {
        // The server pauses itself again once the byte is out.
        soup_message_body_append(body, SOUP_MEMORY_COPY, response.body.data() + pending->bodySent,
                                 1);
        ++pending->bodySent;
        soup_server_message_unpause(message);
        return true;
    }
    soup_message_body_complete(body);
    // The message must be unpaused before finishDelayed(), which does not do so when send is
    // false; the closing chunk would otherwise stay unsent.
    soup_server_message_unpause(message);
    // All sent: only the bookkeeping goes.
    finishDelayed(pending, /*send=*/false);
    return false;
}

bool isAddressInUse(const Error& error)
{
    // Both parts are compared because an error code has a meaning only within its own domain.
    return error.domain == g_quark_to_string(G_IO_ERROR) && error.code == G_IO_ERROR_ADDRESS_IN_USE;
}

} // namespace vl::standin
