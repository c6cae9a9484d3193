/*
 * Reads values out of a received request, builds the common kinds of response and offers small
 * text helpers for the routes. Missing or malformed input comes back as an empty optional, an
 * empty string, a fallback or 0 instead of an exception, so callers test the result. Form bodies
 * and query strings go through the same decoder, with a plus sign read as a space.
 */
#include "standin/Http.h"

#include "platform/Url.h"

#include <algorithm>
#include <cctype>

namespace vl::standin {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // Sizes are compared first, so the walk cannot run past the end of b. The casts are needed
    // because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<std::string> findHeader(const Headers& headers, const std::string& name)
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string Request::queryValue(const std::string& name, const std::string& fallback) const
{
    auto it = query.find(name);
    // The fallback is for an absent name only; an item present with an empty value returns the
    // empty string.
    return it == query.end() ? fallback : it->second;
}

std::string Request::param(const std::string& name) const
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::map<std::string, std::string> Request::form() const
{
    std::map<std::string, std::string> result;
    for (auto& [key, value] :
         platform::Url::decodeQueryItems(body, platform::Url::PlusSign::Space)) {
        // emplace leaves an existing key alone, which is how the first value wins: a=1&a=2 gives a
        // = 1.
        result.emplace(std::move(key), std::move(value));
    }
    return result;
}

std::optional<nlohmann::json> Request::json() const
{
    auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Only a parse failure is discarded. A body of "null" is valid JSON and yields a value holding
    // null.
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::pair<std::string, std::string>> Request::orderedQuery() const
{
    return platform::Url::decodeQueryItems(rawQuery, platform::Url::PlusSign::Space);
}

Response Response::json(int status, const nlohmann::json& value)
{
    return Response{status, "application/json", value.dump(), {}};
}

Response Response::error(int status, const std::string& code, const std::string& description)
{
    return json(status, {{"error", code}, {"error_description", description}});
}

Response Response::html(int status, std::string page)
{
    return Response{status, "text/html; charset=utf-8", std::move(page), {}};
}

Response Response::bytes(std::string contentType, std::string data)
{
    return Response{200, std::move(contentType), std::move(data), {}};
}

Response Response::noContent()
{
    return Response{204, {}, {}, {}};
}

Response Response::redirect(const std::string& location, int status)
{
    Response response{status, "text/plain; charset=utf-8", "Redirecting\n", {}};
    response.headers.emplace_back("Location", location);
    return response;
}

std::string escapeHTML(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    // One pass over the input, so the ampersands it adds are not escaped again: <& becomes
    // &lt;&amp;.
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t\r\n");
    // For two spaces, "a b" and a space, start is 2 and end is 4, giving length 3 and keeping the
    // inner space.
    return text.substr(start, end - start + 1);
}

int64_t positiveNumber(const std::string& text)
{
    // Eighteen digits always fit in 64 bits, so stoll cannot overflow. Signs and spaces are
    // refused, leading zeros count towards the length, and "0" gives the same result as bad input.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoll(text);
}

} // namespace vl::standin
