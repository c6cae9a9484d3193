#pragma once

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"
#include "support/MainLoopRunner.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// What a request to the stand-in brought back. status 0 means the request failed on the way.
struct Reply
{
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string transportError;
    double elapsedMs = 0;

    // `lowerName` must be lower case, as the stored names are. A missing header and an empty one
    // both give an empty string.
    std::string header(const std::string& lowerName) const
    {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    // A body that isn't JSON gives a discarded value and no exception; `is_discarded()` tells.
    nlohmann::json json() const
    {
        return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    }
};

// A plain libsoup client for talking to the stand-in from tests; every call runs the
// default main context until the answer is in (or the time runs out) and never follows
// redirects, so sign-in redirects can be read.
class LoopbackClient
{
public:
    // This limit of 10 seconds is libsoup's, for a stalled socket; `timeoutSeconds` in `send`
    // bounds the whole call, and a longer one doesn't lift this limit.
    LoopbackClient() : m_session(glib::adopt(soup_session_new_with_options("timeout", 10, nullptr)))
    {}

    Reply send(const std::string& method, const std::string& url,
               const std::vector<std::pair<std::string, std::string>>& headers = {},
               const std::string& body = {}, const std::string& contentType = {},
               double timeoutSeconds = 10)
    {
        Reply reply;
        // libsoup returns null for a URL it cannot parse.
        auto message = glib::adopt(soup_message_new(method.c_str(), url.c_str()));
        if (!message) {
            reply.transportError = "bad url";
            return reply;
        }
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message.get());
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(requestHeaders, name.c_str(), value.c_str());
        }
        // A content type alone is enough to set a body, so an empty form still goes out with its
        // type. With neither, no body is set.
        if (!body.empty() || !contentType.empty()) {
            glib::BytesPtr bytes(g_bytes_new(body.data(), body.size()));
            soup_message_set_request_body_from_bytes(
                message.get(), contentType.empty() ? nullptr : contentType.c_str(), bytes.get());
        }

        // Lives on this stack frame and is written by the callback, so `send` may not return
        // before `done` is set.
        struct Wait
        {
            bool done = false;
            GBytes* bytes = nullptr;
            GError* error = nullptr;
            SoupSession* session = nullptr;
        } wait;
        wait.session = m_session.get();
        auto started = std::chrono::steady_clock::now();
        soup_session_send_and_read_async(
            m_session.get(), message.get(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                w->bytes = soup_session_send_and_read_finish(w->session, result, &w->error);
                w->done = true;
            },
            &wait);
        if (!MainLoopRunner::runUntil([&] { return wait.done; }, timeoutSeconds)) {
            // Leave nothing pointing at this frame: abort and wait for the callback.
            soup_session_abort(m_session.get());
            while (!wait.done) {
                // TRUE blocks until there is something to dispatch, so the loop doesn't spin.
                g_main_context_iteration(nullptr, TRUE);
            }
            reply.transportError = "timed out";
        }
        reply.elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        if (wait.error) {
            // After a timeout the error is the abort's own; "timed out" was set earlier and is
            // kept as the cause.
            if (reply.transportError.empty()) {
                reply.transportError = wait.error->message;
            }
            g_error_free(wait.error);
        } else {
            reply.status = static_cast<int>(soup_message_get_status(message.get()));
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message.get()));
            const char* name = nullptr;
            const char* value = nullptr;
            while (soup_message_headers_iter_next(&iter, &name, &value)) {
                glib::CharPtr lower(g_ascii_strdown(name, -1));
                // A repeated header keeps its last value: two Set-Cookie lines leave the second.
                reply.headers[lower.get()] = value;
            }
        }
        // The finish call hands over ownership of the bytes, null on error, so they are released
        // here. An empty `GBytes` may have a null data pointer, hence the check before `assign`.
        if (wait.bytes) {
            gsize size = 0;
            const void* data = g_bytes_get_data(wait.bytes, &size);
            if (data) {
                reply.body.assign(static_cast<const char*>(data), size);
            }
            g_bytes_unref(wait.bytes);
        }
        return reply;
    }

    Reply get(const std::string& url, const std::string& token = {})
    {
        return send("GET", url, bearer(token));
    }

    Reply sendJSON(const std::string& method, const std::string& url, const std::string& token,
                   const nlohmann::json& body)
    {
        return send(method, url, bearer(token), body.dump(), "application/json");
    }

    // `form` goes out as given, so the caller does the percent-encoding, as in "a=1&b=x%20y".
    Reply postForm(const std::string& url, const std::string& form)
    {
        return send("POST", url, {{"Accept", "application/json"}}, form,
                    "application/x-www-form-urlencoded");
    }

private:
    static std::vector<std::pair<std::string, std::string>> bearer(const std::string& token)
    {
        std::vector<std::pair<std::string, std::string>> headers = {{"Accept", "application/json"}};
        // An empty token leaves the header out, which makes an anonymous request.
        if (!token.empty()) {
            headers.emplace_back("Authorization", "Bearer " + token);
        }
        return headers;
    }

    glib::ObjectPtr<SoupSession> m_session;
};

} // namespace vl::test
