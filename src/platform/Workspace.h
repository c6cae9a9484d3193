#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

// The desktop's applications: the default browser and URL-scheme handlers.
class Workspace
{
public:
    virtual ~Workspace() = default;

    // Opens an http or https URL in the default browser, never through a shell.
    // Any other scheme is refused. Answers whether the desktop accepted it.
    virtual bool openURL(const std::string& url) = 0;
    // Display name of the application that opens https URLs ("Firefox"), empty when none.
    virtual std::string defaultHttpsHandlerName() = 0;
    // Display name of the application registered for the scheme, none when there is none.
    virtual std::optional<std::string> handlerForScheme(const std::string& scheme) = 0;
    // Hands a URL of a registered custom scheme to its application ("ostrel://post?...");
    // http and https go to the browser. Schemes that reach files or run script (file,
    // javascript, data, network shares) and schemes without a handler are refused.
    virtual bool openSchemeURL(const std::string& url) = 0;
};

// The desktop's GAppInfo.
std::shared_ptr<Workspace> makeDesktopWorkspace();

} // namespace vl::platform
