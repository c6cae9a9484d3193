#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vl::platform {

// The web views' content filters, each compiled once for the run from its rules (WebKit's
// content-blocker JSON) into a store under the program's cache folder, and shared by every
// web view that asks for it. One for the run, handed on by the services. Main thread only.
class WebContentFilters
{
public:
    // The filter, or null when it could not be made.
    using Ready = std::function<void(WebKitUserContentFilter* filter)>;

    WebContentFilters();
    ~WebContentFilters();
    WebContentFilters(const WebContentFilters&) = delete;
    WebContentFilters& operator=(const WebContentFilters&) = delete;

    // Calls ready at once when the filter of that identifier is compiled, else once it is;
    // the first call for an identifier gives its rules. Never after this object has gone.
    void whenReady(const std::string& identifier, const std::string& rules, Ready ready);

private:
    static void onSaved(GObject* source, GAsyncResult* result, gpointer data) noexcept;

    struct Filter;
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vl::platform
