#pragma once

#include "standin/Http.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl::standin {

// Who may call a route: anyone, or only a request with a token the stand-in issued.
enum class Access
{
    Public,
    Bearer,
};

using Handler = std::function<Response(const Request&)>;

struct Route
{
    std::string method;
    // "/feeds/v2/subscriptions/{id}.json": a {name} matches within one segment; a last
    // segment "{name*}" matches the rest of the path.
    std::string pattern;
    Access access = Access::Bearer;
    Handler handler;
};

// Finds the route for a method and path.
class Router
{
public:
    // A later route with the same method and pattern replaces the earlier one.
    void add(Route route);

    struct Match
    {
        const Route* route = nullptr;
        std::map<std::string, std::string> params;
    };
    // The route for method and path; none when no pattern matches the path.
    // pathMatched tells whether some route matched the path under another method (405).
    std::optional<Match> find(const std::string& method, const std::string& path,
                              bool* pathMatched = nullptr) const;

    // The patterns of the method's routes, in the order they were added.
    std::vector<std::string> patterns(const std::string& method) const;
    // Whether the pattern matches the path, filling params with its {name} segments.
    static bool matches(const std::string& pattern, const std::string& path,
                        std::map<std::string, std::string>* params);

private:
    std::vector<Route> m_routes;
};

} // namespace vl::standin
