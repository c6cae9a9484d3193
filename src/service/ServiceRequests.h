#pragma once

#include "platform/Error.h"
#include "platform/HttpTransport.h"
#include "service/ClientErrors.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// How every request to the service is built and how a failed answer becomes an error. Pure.
namespace vl::service::http {

// The message for a failed answer: "error_description", "error", the body text, or the default.
std::string responseDescriptionForData(const std::string& data, const std::string& defaultMessage);
// Base URL + path + query (names and values encoded by Url::encodeQueryComponent); none when
// the base URL may not be used or a part is no UTF-8.
std::optional<std::string> endpointURL(const std::string& baseURL, const std::string& path,
                                       const client::QueryItems& queryItems = {});
// "Bearer <token>", the token exactly as given.
std::string authorizationValueForToken(const std::string& token);
// A request with "Accept" set (and no "Authorization").
platform::HttpRequest makeRequest(const std::string& method, const std::string& url,
                                  const std::string& accept = "application/json");
// A request with "Accept" and "Authorization: Bearer <token>".
platform::HttpRequest makeAuthorizedRequest(const std::string& method, const std::string& url,
                                            const std::string& token,
                                            const std::string& accept = "application/json");
// Form body: name=value pairs, values encoded by Url::encodeQueryComponent, joined by "&".
void setFormBody(platform::HttpRequest& request, const client::QueryItems& pairs);
// Compact JSON body with "Content-Type: application/json"; false when the value has no JSON
// text.
bool setJSONBody(platform::HttpRequest& request, const nlohmann::json& body);
// The transport's failure unchanged, or a status outside 200..299 as VLClientErrorDomain/status
// with responseDescriptionForData's message; none for a 2xx answer.
OptionalError errorFromAnswer(const Result<platform::HttpResponse>& answer,
                              const std::string& defaultMessage);

} // namespace vl::service::http
