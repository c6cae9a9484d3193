#include "service/ServiceRequests.h"

#include "platform/Text.h"
#include "service/JsonReaders.h"

namespace vl::service::http {

namespace {

bool isUnreservedForForm(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '@':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string percentEncoded(const std::string& text, bool (*keeps)(unsigned char))
{
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keeps(c)) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string urlEncodedString(const std::string& text)
{
    if (!platform::isValidUTF8(text)) {
        return {};
    }
    return percentEncoded(text, &isUnreservedForForm);
}

std::string responseDescriptionForData(const std::string& data, const std::string& defaultMessage)
{
    if (data.empty()) {
        return defaultMessage;
    }
    if (auto json = lenient::fromBody(data); json && json->is_object()) {
        std::string description =
            lenient::stringValue(lenient::valueForKey(*json, "error_description"));
        if (!description.empty()) {
            return description;
        }
        std::string error = lenient::stringValue(lenient::valueForKey(*json, "error"));
        if (!error.empty()) {
            return error;
        }
    }
    if (platform::isValidUTF8(data)) {
        return data;
    }
    return defaultMessage;
}

std::optional<std::string> endpointURL(const std::string& baseURL, const std::string& path,
                                       const client::QueryItems& queryItems)
{
    if (!platform::isAcceptableServiceURL(baseURL)) {
        return std::nullopt;
    }
    std::string url = baseURL;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    if (!path.empty() && path.front() != '/') {
        url.push_back('/');
    }
    url += path;
    if (!platform::isValidUTF8(path)) {
        return std::nullopt;
    }
    char separator = '?';
    for (const auto& [name, value] : queryItems) {
        if (!platform::isValidUTF8(name) || !platform::isValidUTF8(value)) {
            return std::nullopt;
        }
        url.push_back(separator);
        url += urlEncodedString(name);
        url.push_back('=');
        url += urlEncodedString(value);
        separator = '&';
    }
    return url;
}

std::string authorizationValueForToken(const std::string& token)
{
    return "Bearer " + token;
}

platform::HttpRequest makeRequest(const std::string& method, const std::string& url,
                                  const std::string& accept)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.setHeader("Accept", accept);
    return request;
}

platform::HttpRequest makeAuthorizedRequest(const std::string& method, const std::string& url,
                                            const std::string& token, const std::string& accept)
{
    platform::HttpRequest request = makeRequest(method, url, accept);
    request.setHeader("Authorization", authorizationValueForToken(token));
    return request;
}

void setFormBody(platform::HttpRequest& request, const client::QueryItems& pairs)
{
    std::string body;
    for (const auto& [name, value] : pairs) {
        if (!body.empty()) {
            body.push_back('&');
        }
        body += name;
        body.push_back('=');
        body += urlEncodedString(value);
    }
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);
}

bool setJSONBody(platform::HttpRequest& request, const nlohmann::json& body)
{
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be sent as JSON.
        return false;
    }
    request.setHeader("Content-Type", "application/json");
    return true;
}

OptionalError errorFromAnswer(const Result<platform::HttpResponse>& answer,
                              const std::string& defaultMessage)
{
    if (!answer.ok()) {
        return answer.error();
    }
    const long status = answer->status;
    if (status < 200 || status >= 300) {
        return Error{client::kErrorDomain, status,
                     responseDescriptionForData(answer->body, defaultMessage)};
    }
    return std::nullopt;
}

} // namespace vl::service::http
