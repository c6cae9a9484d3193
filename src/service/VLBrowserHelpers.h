#pragma once

#include <string>

namespace vl::platform {
class Workspace;
}

namespace vl {

// Title of the menu item that opens a link in the default browser: "Open in Firefox" when the
// browser is a known one, "Open in Browser" otherwise. Asks the desktop on every call.
std::string openInBrowserString(platform::Workspace& workspace);

// Hands an http or https link (trimmed of white space and line breaks) to the default browser;
// answers whether the desktop took it. Anything else is refused without asking the desktop.
bool openURLStringInBrowser(platform::Workspace& workspace, const std::string& urlString);

} // namespace vl
