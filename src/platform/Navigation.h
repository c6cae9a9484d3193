#pragma once

#include <optional>
#include <string>

namespace vl::platform {

// Where a web view's navigation came from, as the web view reports it.
enum class NavigationKind
{
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other,
};

struct NavigationRequest
{
    NavigationKind kind = NavigationKind::Other;
    std::string url;
    bool isUserGesture = false;
};

// An absolute http or https URL with a host: the only kind that leaves the program.
bool isBrowserURL(const std::string& url);

// Whether two URLs name the same resource, with scheme and host compared as the web view
// writes them (lower case, ASCII host), the fragment included.
bool isSameURL(const std::string& first, const std::string& second);

// The URL's scheme in lower case; none when GLib cannot read the URL.
std::optional<std::string> urlScheme(const std::string& url);

} // namespace vl::platform
