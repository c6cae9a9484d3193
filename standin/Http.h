#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::standin {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive look-up of the first header with that name.
std::optional<std::string> findHeader(const Headers& headers, const std::string& name);

// One request as the stand-in received it; also what the request log keeps.
struct Request
{
    std::string method;
    std::string path;
    std::string rawQuery;                     // as sent, without "?"; empty when none
    std::map<std::string, std::string> query; // decoded; a repeated name keeps its last value
    Headers headers;                          // in the order they arrived
    std::string body;

    // Filled by the router: the {name} segments of the matched route, and the pattern itself.
    std::map<std::string, std::string> params;
    std::string route;
    // The bearer token that passed the check, for routes that need one.
    std::string token;

    std::optional<std::string> header(const std::string& name) const
    {
        return findHeader(headers, name);
    }
    // The query value, or the fallback when the item is missing.
    std::string queryValue(const std::string& name, const std::string& fallback = {}) const;
    std::string param(const std::string& name) const;
    // The body read as an urlencoded form; a repeated name keeps its first value.
    std::map<std::string, std::string> form() const;
    // The body read as JSON; none when it is not JSON.
    std::optional<nlohmann::json> json() const;
    // The query items in the order sent, decoded.
    std::vector<std::pair<std::string, std::string>> orderedQuery() const;
};

// What a route answers.
struct Response
{
    int status = 200;
    std::string contentType; // empty: no body
    std::string body;
    Headers headers;

    static Response json(int status, const nlohmann::json& value);
    // The service's error shape: {"error": code, "error_description": description}.
    static Response error(int status, const std::string& code, const std::string& description);
    static Response html(int status, std::string page);
    static Response bytes(std::string contentType, std::string data);
    static Response noContent();
    static Response redirect(const std::string& location, int status = 302);
};

// Escapes text for HTML element content and attribute values.
std::string escapeHTML(const std::string& text);

// The text without the spaces, tabs and line breaks around it.
std::string trimmed(const std::string& text);

// A positive decimal number, else 0.
int64_t positiveNumber(const std::string& text);

} // namespace vl::standin
