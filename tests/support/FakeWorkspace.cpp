/*
 * Answers the program's requests to open links from fields that a test sets, and records the URLs
 * it is given. Schemes are lowered before they are compared, so a key in schemeHandlers is found
 * only if it is lower case itself.
 */
#include "support/FakeWorkspace.h"

#include <glib.h>

namespace vl::test {

namespace {

std::string lowerScheme(const std::string& url)
{
    char* scheme = g_uri_parse_scheme(url.c_str());
    // Text without a scheme, such as "example", gives an empty string, which matches neither http
    // nor https.
    if (!scheme) {
        return {};
    }
    std::string lower = scheme;
    g_free(scheme);
    for (auto& c : lower) {
        c = g_ascii_tolower(c);
    }
    return lower;
}

} // namespace

bool FakeWorkspace::openURL(const std::string& url)
{
    openedURLs.push_back(url);
    std::string scheme = lowerScheme(url);
    return acceptOpen && (scheme == "http" || scheme == "https");
}

std::optional<std::string> FakeWorkspace::handlerForScheme(const std::string& scheme)
{
    std::string lower = scheme;
    for (auto& c : lower) {
        c = g_ascii_tolower(c);
    }
    auto found = schemeHandlers.find(lower);
    if (found == schemeHandlers.end()) {
        // An entry in schemeHandlers wins over httpsHandlerName; clearing that name leaves http
        // and https without a handler unless they have an entry.
        if ((lower == "http" || lower == "https") && !httpsHandlerName.empty()) {
            return httpsHandlerName;
        }
        return std::nullopt;
    }
    return found->second;
}

bool FakeWorkspace::openSchemeURL(const std::string& url)
{
    openedURLs.push_back(url);
    std::string scheme = lowerScheme(url);
    return acceptOpen &&
           (scheme == "http" || scheme == "https" || schemeHandlers.count(scheme) > 0);
}

} // namespace vl::test
