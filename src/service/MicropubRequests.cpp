/*
 * Turns a post held by the composer into form fields for creating it or a JSON object for updating
 * it, and reads text and title back out of a source answer. The functions only build and read
 * values: sending is left to the caller, and no state is kept between calls. Payloads are read
 * through the lenient readers, so an answer of an unexpected shape ends as empty text.
 */
#include "service/MicropubRequests.h"

#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"

namespace vl::service::micropub {

Error makeError(const client::ErrorCode& code)
{
    return Error{kErrorDomain, code.code, code.message};
}

OptionalError errorFromAnswer(const Result<platform::HttpResponse>& answer,
                              const std::string& defaultMessage)
{
    auto error = http::errorFromAnswer(answer, defaultMessage);
    // A refused answer is the composer's own failure; transport failures keep their domain.
    if (error && answer.ok()) {
        // An error beside an ok answer means that a response did arrive and its status was
        // refused. Only the domain changes: a 404 keeps 404 as its code and the message already
        // chosen.
        error->domain = kErrorDomain;
    }
    return error;
}

client::QueryItems createFormFields(const PostContent& content)
{
    client::QueryItems fields{{"content", content.markdown},
                              {"mp-destination", content.destinationUID}};
    if (content.asDraft) {
        fields.emplace_back("post-status", "draft");
    }
    if (std::string title = lenient::trimmed(content.title); !title.empty()) {
        fields.emplace_back("name", std::move(title));
    }
    return fields;
}

nlohmann::json updateBody(const std::string& postURL, const PostContent& content)
{
    // Micropub's "replace" maps each property to a list of values, so even a single text is
    // wrapped in an array.
    nlohmann::json replace = {{"content", nlohmann::json::array({content.markdown})}};
    const std::string title = lenient::trimmed(content.title);
    // With "Old" loaded and the field now blank, "name" goes out as [""] and replaces the old
    // title. When both are empty the key is left out, so the update does not touch the name.
    if (!title.empty() || !content.initialTitle.empty()) {
        replace["name"] = nlohmann::json::array({title});
    }
    if (content.asDraft) {
        replace["post-status"] = nlohmann::json::array({"draft"});
    }
    nlohmann::json body = {
        {"action", "update"}, {"url", lenient::trimmed(postURL)}, {"replace", replace}};
    if (std::string uid = lenient::trimmed(content.destinationUID); !uid.empty()) {
        body["mp-destination"] = std::move(uid);
    }
    return body;
}

client::QueryItems sourceQueryItems(const std::string& postURL, const std::string& destinationUID)
{
    client::QueryItems items{{"q", "source"}, {"url", lenient::trimmed(postURL)}};
    if (std::string uid = lenient::trimmed(destinationUID); !uid.empty()) {
        items.emplace_back("mp-destination", std::move(uid));
    }
    return items;
}

std::string sourceStringValueFromObject(const nlohmann::json& value)
{
    // Elements are read by the same rules, to any depth: ["", {"html": "Hi"}] skips the empty
    // text, finds no "value" in the object and gives "Hi".
    if (value.is_array()) {
        for (const auto& element : value) {
            if (std::string text = sourceStringValueFromObject(element); !text.empty()) {
                return text;
            }
        }
        return {};
    }
    if (value.is_object()) {
        // A missing "value" and a null one both read as null here, so both lead to "html". An
        // empty text is not null: {"value": "", "html": "Hi"} reads as empty.
        const nlohmann::json& inner = lenient::valueForKey(value, "value");
        return sourceStringValueFromObject(inner.is_null() ? lenient::valueForKey(value, "html")
                                                           : inner);
    }
    if (value.is_string() || value.is_number()) {
        return lenient::stringValueOrNumber(value);
    }
    return {};
}

namespace {

std::string sourceProperty(const nlohmann::json& payload, const char* key)
{
    // The nested property is tried first, but an empty reading does not end the search:
    // {"properties": {"name": [""]}, "name": "Top"} gives "Top".
    const nlohmann::json& properties = lenient::valueForKey(payload, "properties");
    if (properties.is_object()) {
        if (std::string text = sourceStringValueFromObject(lenient::valueForKey(properties, key));
            !text.empty()) {
            return text;
        }
    }
    return sourceStringValueFromObject(lenient::valueForKey(payload, key));
}

} // namespace

std::string markdownTextFromMicropubSourcePayload(const nlohmann::json& payload)
{
    return sourceProperty(payload, "content");
}

std::string titleTextFromMicropubSourcePayload(const nlohmann::json& payload)
{
    return sourceProperty(payload, "name");
}

} // namespace vl::service::micropub
