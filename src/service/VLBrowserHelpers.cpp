#include "service/VLBrowserHelpers.h"

#include "platform/Text.h"
#include "platform/Workspace.h"

#include <array>

namespace vl {

namespace browser {
namespace {

// Tested in this order, so a name that contains two of them takes the first.
constexpr std::array<const char*, 11> kKnownBrowserNames = {"Chrome", "Edge",   "Firefox", "Opera",
                                                            "Brave",  "Safari", "Vivaldi", "Arc",
                                                            "Dia",    "Orion",  "Atlas"};

bool isASCIIAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A web address as a browser takes it: http or https, "//", a host, and no blanks or control
// characters anywhere.
bool isWebURL(const std::string& text)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string scheme = text.substr(0, colon);
    for (char c : scheme) {
        if (!isASCIIAlpha(c)) {
            return false;
        }
    }
    scheme = platform::lowercase(scheme);
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    if (text.compare(colon + 1, 2, "//") != 0) {
        return false;
    }
    const size_t authorityStart = colon + 3;
    const size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    std::string authority = text.substr(authorityStart, authorityEnd == std::string::npos
                                                            ? std::string::npos
                                                            : authorityEnd - authorityStart);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    // "[::1]:8080" keeps its brackets; "host:8080" loses the port.
    const size_t closingBracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos &&
        (closingBracket == std::string::npos || portColon > closingBracket)) {
        authority.erase(portColon);
    }
    return !authority.empty();
}

} // namespace
} // namespace browser

std::string openInBrowserString(platform::Workspace& workspace)
{
    // Desktop entries name the browser in their display name ("Google Chrome", "Firefox Web
    // Browser"), whose case varies between distributions, so the match ignores case.
    const std::string handler = platform::lowercase(workspace.defaultHttpsHandlerName());
    if (!handler.empty()) {
        for (const char* name : browser::kKnownBrowserNames) {
            if (handler.find(platform::lowercase(name)) != std::string::npos) {
                return std::string("Open in ") + name;
            }
        }
    }
    return "Open in Browser";
}

bool openURLStringInBrowser(platform::Workspace& workspace, const std::string& urlString)
{
    const std::string trimmed = platform::trimWhitespaceAndNewlines(urlString);
    if (trimmed.empty() || !browser::isWebURL(trimmed)) {
        return false;
    }
    return workspace.openURL(trimmed);
}

} // namespace vl
