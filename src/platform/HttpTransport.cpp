/*
 * Holds what does not depend on a particular HTTP library: header look-up and replacement, the URL
 * check for the service, and a download built on send(). That download wraps the caller's
 * completion, writes the body to the file and turns a failed write into an error before passing
 * the answer on.
 */
#include "platform/HttpTransport.h"

#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace vl::platform {

namespace {

bool equalsIgnoringASCIICase(const std::string& a, const std::string& b)
{
    // Equal lengths are required first, so a name that only begins with the other does not match.
    return a.size() == b.size() && g_ascii_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool isLoopbackHost(const std::string& host)
{
    // A final dot marks a fully qualified name, so "localhost." counts as well.
    std::string name = host;
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    if (equalsIgnoringASCIICase(name, "localhost")) {
        return true;
    }
    // Only literal addresses count: a name that merely starts with "127." is not loopback.
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) {
        return false;
    }
    bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

} // namespace

std::optional<std::string> headerValue(const HttpHeaders& headers, const std::string& name)
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringASCIICase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpRequest::setHeader(const std::string& name, const std::string& value)
{
    // Removes every spelling of the name before adding it, so "content-type" does not survive
    // beside "Content-Type".
    std::erase_if(headers,
                  [&](const auto& header) { return equalsIgnoringASCIICase(header.first, name); });
    headers.emplace_back(name, value);
}

std::shared_ptr<HttpTask> HttpTransport::download(HttpRequest request, std::string path,
                                                  HttpCompletion completion)
{
    return send(std::move(request), [path = std::move(path), completion = std::move(completion)](
                                        Result<HttpResponse> answer) mutable {
        if (answer) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(answer->body.data(), static_cast<std::streamsize>(answer->body.size()));
            out.close();
            answer->body.clear();
            // Tested after close, since buffered bytes may fail to reach the disk only then.
            if (!out) {
                answer = Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_FAILED,
                               "The answer could not be written."};
            }
        }
        // Also reached when the write above failed, so no partial file is left when the completion
        // runs.
        if (!answer) {
            std::remove(path.c_str());
        }
        completion(std::move(answer));
    });
}

bool isAcceptableServiceURL(const std::string& url)
{
    glib::ErrorPtr error;
    glib::UriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, glib::out(error)));
    // A relative URL has no scheme and fails here.
    if (!uri) {
        return false;
    }
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    if (!scheme || !host || *host == '\0') {
        return false;
    }
    if (g_ascii_strcasecmp(scheme, "https") == 0) {
        return true;
    }
    return g_ascii_strcasecmp(scheme, "http") == 0 && isLoopbackHost(host);
}

} // namespace vl::platform
