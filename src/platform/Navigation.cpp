/*
 * Answers questions about URLs from one common reading of them. Each public function runs parse on
 * its text, which has GLib split the URL, puts scheme and host in one form for comparing and joins
 * the remainder back together as written.
 */
#include "platform/Navigation.h"

#include "platform/Text.h"
#include "platform/glib/UniquePtr.h"

#include <glib.h>

namespace vl::platform {

namespace {

// Path, query and fragment stay as written; only the host is decoded.
constexpr auto kParseFlags = static_cast<GUriFlags>(
    G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);

struct ParsedURL
{
    std::string scheme;
    std::string host;
    int port = -1;
    std::string rest; // path, query and fragment as written
    bool hasHost = false;
};

std::optional<ParsedURL> parse(const std::string& url)
{
    glib::UriPtr uri(g_uri_parse(url.c_str(), kParseFlags, nullptr));
    if (!uri) {
        return std::nullopt;
    }
    ParsedURL parsed;
    parsed.scheme = lowercase(g_uri_get_scheme(uri.get()));
    // An empty host, as in a file URL with three slashes, counts as no host.
    if (const char* host = g_uri_get_host(uri.get()); host && *host) {
        // A host that has no ASCII form is compared as GLib decoded it, in lower case.
        glib::CharPtr ascii(g_hostname_to_ascii(host));
        parsed.host = lowercase(ascii ? ascii.get() : host);
        parsed.hasHost = true;
    }
    parsed.port = g_uri_get_port(uri.get());
    parsed.rest = g_uri_get_path(uri.get());
    // An empty query is not null, so a bare "?" at the end is kept and counts in comparisons.
    if (const char* query = g_uri_get_query(uri.get())) {
        parsed.rest += std::string("?") + query;
    }
    if (const char* fragment = g_uri_get_fragment(uri.get())) {
        parsed.rest += std::string("#") + fragment;
    }
    return parsed;
}

} // namespace

bool isBrowserURL(const std::string& url)
{
    auto parsed = parse(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && parsed->hasHost;
}

bool isSameURL(const std::string& first, const std::string& second)
{
    auto a = parse(first);
    auto b = parse(second);
    if (!a || !b) {
        // Text that GLib cannot read equals only the identical text.
        return first == second;
    }
    // An empty path and a lone "/" match when no query or fragment follows.
    return a->scheme == b->scheme && a->host == b->host && a->port == b->port &&
           (a->rest == b->rest || (a->rest.empty() && b->rest == "/") ||
            (a->rest == "/" && b->rest.empty()));
}

std::optional<std::string> urlScheme(const std::string& url)
{
    auto parsed = parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->scheme;
}

} // namespace vl::platform
