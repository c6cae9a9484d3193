#pragma once

#include "platform/Workspace.h"

#include <map>
#include <string>
#include <vector>

namespace vl::test {

// Records what the program asked the desktop to open, refused or not. Like the desktop one,
// openURL takes only http and https; openSchemeURL also the schemes in schemeHandlers.
class FakeWorkspace : public platform::Workspace
{
public:
    bool openURL(const std::string& url) override;
    std::string defaultHttpsHandlerName() override { return httpsHandlerName; }
    std::optional<std::string> handlerForScheme(const std::string& scheme) override;
    bool openSchemeURL(const std::string& url) override;

    std::vector<std::string> openedURLs; // every URL asked for, in order
    std::string httpsHandlerName = "Firefox";
    std::map<std::string, std::string> schemeHandlers;
    bool acceptOpen = true;
};

} // namespace vl::test
