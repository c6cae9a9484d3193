#pragma once

#include <optional>
#include <string>

namespace vl::platform {
class Workspace;
}

namespace vl::service {

// The URL scheme the companion posting application registers.
inline constexpr const char* kCompanionPostScheme = "ostrel";

// A new post's text as it goes into a hand-off URL: all but the ASCII letters, digits and
// -._~ percent-encoded. None for text that is not UTF-8.
std::optional<std::string> encodeNewPostText(const std::string& text);

// "ostrel://post?text=<encoded>" for the companion application, else the service's web
// page for new posts, "<serviceBaseURL>/post?text=<encoded>".
std::string newPostHandoffURL(const std::string& encodedText, bool companionInstalled,
                              const std::string& serviceBaseURL);

// Hands the encoded text to the companion application when the desktop has a handler for
// its scheme (that handler opens it), else to the service's web page in the browser.
// Answers whether the desktop took it; a URL that does not parse opens nothing.
bool openNewPostHandoff(platform::Workspace& workspace, const std::string& encodedText,
                        const std::string& serviceBaseURL);

} // namespace vl::service
