/*
 * Builds the parts of a request (URL, headers, body) and turns a finished answer into an error or
 * none. A caller makes the request first and then gives it a form or JSON body, which also sets
 * the matching content type. Failures while building are told through the return value: no URL, or
 * false for a body.
 */
#include "service/ServiceRequests.h"

#include "platform/Text.h"
#include "platform/Url.h"
#include "service/JsonReaders.h"

namespace vl::service::http {

std::string responseDescriptionForData(const std::string& data, const std::string& defaultMessage)
{
    if (data.empty()) {
        return defaultMessage;
    }
    // A JSON body with neither text falls through to the raw body: {"code": 5} is shown as it
    // stands. A key holding something other than text reads as empty and is passed over in the
    // same way.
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
    // The message has to be text, so a body of other bytes gives way to the default.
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
    auto base = platform::Url::parse(baseURL);
    // Each step runs only when the one before it gave a URL, so the single test below covers a
    // failure in any of them.
    auto withPath = base ? base->appendingPath(path) : std::nullopt;
    auto url = withPath ? withPath->appendingQueryItems(queryItems) : std::nullopt;
    if (!url) {
        return std::nullopt;
    }
    return url->toString();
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
        // After the first pair the body holds at least "=", so a non-empty body is enough to tell
        // that a separator is due: a=1 and an empty b give "a=1&b=".
        if (!body.empty()) {
            body.push_back('&');
        }
        // Names are joined in unencoded, so they must already be fit for a form body, as the fixed
        // names of the Micropub fields are.
        body += name;
        body.push_back('=');
        // A value that is not UTF-8 goes as the empty value.
        body += platform::Url::encodeQueryComponent(value).value_or(std::string());
    }
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);
}

bool setJSONBody(platform::HttpRequest& request, const nlohmann::json& body)
{
    try {
        // dump throws before the assignment takes place, so after a false answer the request still
        // has its earlier body and content type.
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
    // The response may be read only after this test, since a failed transport leaves none.
    if (!answer.ok()) {
        return answer.error();
    }
    const long status = answer->status;
    // Redirects that reach this point count as failures too: 204 passes, 304 becomes an error with
    // code 304.
    if (status < 200 || status >= 300) {
        return Error{client::kErrorDomain, status,
                     responseDescriptionForData(answer->body, defaultMessage)};
    }
    return std::nullopt;
}

} // namespace vl::service::http
