/*
 * Keeps a list of routes and finds the one for a method and path. Patterns and paths are split at
 * slashes and compared segment by segment, with {name} parts captured as parameters. find tries
 * the routes in the order they were added, returning at once on a literal match and otherwise
 * falling back to the first pattern that fits.
 */
#include "standin/Router.h"

namespace vl::standin {

namespace {

// Empty segments are kept: "/a/b" gives "", "a" and "b", and "/a/" ends in an extra "", so it does
// not match "/a". An empty path still yields one segment, so callers may use back().
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// One segment against one pattern segment: literal text, or a prefix, one {name} and a suffix.
bool matchSegment(const std::string& pattern, const std::string& segment,
                  std::map<std::string, std::string>* params)
{
    // Without a complete pair of braces the segment is compared as literal text.
    size_t open = pattern.find('{');
    size_t close = pattern.find('}', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) {
        return pattern == segment;
    }
    std::string prefix = pattern.substr(0, open);
    std::string suffix = pattern.substr(close + 1);
    // Requiring more than prefix and suffix together means a capture is not empty, and keeps the
    // two from overlapping. For "{id}.json", "12.json" captures "12" while ".json" fails.
    if (segment.size() <= prefix.size() + suffix.size() ||
        segment.compare(0, prefix.size(), prefix) != 0 ||
        segment.compare(segment.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    if (params) {
        (*params)[pattern.substr(open + 1, close - open - 1)] =
            segment.substr(prefix.size(), segment.size() - prefix.size() - suffix.size());
    }
    return true;
}

} // namespace

// Lists patterns in the order of their routes, and is empty for a method without routes.
std::vector<std::string> Router::patterns(const std::string& method) const
{
    std::vector<std::string> found;
    for (const Route& route : m_routes) {
        if (route.method == method) {
            found.push_back(route.pattern);
        }
    }
    return found;
}

// A route with the same method and pattern is replaced in place, so it keeps its position, which
// matters when several patterns fit a path.
void Router::add(Route route)
{
    for (auto& existing : m_routes) {
        if (existing.method == route.method && existing.pattern == route.pattern) {
            existing = std::move(route);
            return;
        }
    }
    m_routes.push_back(std::move(route));
}

bool Router::matches(const std::string& pattern, const std::string& path,
                     std::map<std::string, std::string>* params)
{
    auto patternSegments = splitPath(pattern);
    auto pathSegments = splitPath(path);
    // A last segment "{name*}" takes the rest of the path, slashes and all.
    const std::string& last = patternSegments.back();
    // The length test demands at least one character of name between the brace and the asterisk.
    if (last.size() > 3 && last.front() == '{' && last.compare(last.size() - 2, 2, "*}") == 0) {
        size_t fixed = patternSegments.size() - 1;
        if (pathSegments.size() <= fixed) {
            return false;
        }
        // Joins what splitPath took apart: for "/files/{path*}" and "/files/a/b", two segments are
        // fixed and the rest is "a/b".
        std::string rest = pathSegments[fixed];
        for (size_t i = fixed + 1; i < pathSegments.size(); ++i) {
            rest += "/" + pathSegments[i];
        }
        if (rest.empty()) {
            return false;
        }
        pathSegments.resize(fixed);
        patternSegments.resize(fixed);
        std::map<std::string, std::string> found;
        for (size_t i = 0; i < fixed; ++i) {
            if (!matchSegment(patternSegments[i], pathSegments[i], &found)) {
                return false;
            }
        }
        found[last.substr(1, last.size() - 3)] = rest;
        if (params) {
            *params = std::move(found);
        }
        return true;
    }
    if (patternSegments.size() != pathSegments.size()) {
        return false;
    }
    // Captures collect in a local map, so a failed match leaves the caller's parameters untouched.
    // A successful one replaces the whole map.
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < patternSegments.size(); ++i) {
        if (!matchSegment(patternSegments[i], pathSegments[i], &found)) {
            return false;
        }
    }
    if (params) {
        *params = std::move(found);
    }
    return true;
}

std::optional<Router::Match> Router::find(const std::string& method, const std::string& path,
                                          bool* pathMatched) const
{
    if (pathMatched) {
        *pathMatched = false;
    }
    // Literal routes win over patterns, so "/feeds/v2/subscriptions/export.json" could
    // sit next to "/feeds/v2/subscriptions/{id}.json".
    std::optional<Match> patternMatch;
    for (const auto& route : m_routes) {
        std::map<std::string, std::string> params;
        if (!matches(route.pattern, path, &params)) {
            continue;
        }
        // The path exists under another method. This lets the caller tell a wrong method from an
        // unknown path when nothing is returned; the flag may also be set alongside a match, so
        // check the result first.
        if (route.method != method) {
            if (pathMatched) {
                *pathMatched = true;
            }
            continue;
        }
        // No captured parameters means the pattern was literal, so no later route can be a better
        // match.
        if (params.empty()) {
            return Match{&route, {}};
        }
        // Only the first fitting pattern is kept, while the loop goes on looking for a literal
        // route. The match points at the stored route, which a later add can overwrite.
        if (!patternMatch) {
            patternMatch = Match{&route, std::move(params)};
        }
    }
    return patternMatch;
}

} // namespace vl::standin
