#pragma once

#include "platform/Error.h"
#include "platform/HttpTransport.h"
#include "service/ClientErrors.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The composer's Micropub requests as values: their bodies, the reading of a post's source and
// the composer's own error records. Pure; any thread.
namespace vl::service::micropub {

inline constexpr const char* kErrorDomain = "VesketNewPostErrorDomain";

// clang-format off
#define VL_NEW_POST_ERROR_CODES(X) \
    X(kMissingTokenForPosting, 1001, "Missing token for posting.") \
    X(kPostEndpointInvalid, 1002, "Micropub endpoint URL was invalid.") \
    X(kMissingTokenForPreview, 1003, "Missing token for preview.") \
    X(kPreviewEndpointInvalid, 1004, "Preview endpoint URL was invalid.") \
    X(kMissingTokenForSource, 1006, "Missing token for source request.") \
    X(kMissingPostURLForSource, 1007, "Missing post URL for source request.") \
    X(kSourceEndpointInvalid, 1008, "Micropub source endpoint URL was invalid.") \
    X(kSourceResponseInvalid, 1009, "Source response was invalid.") \
    X(kUpdateEndpointInvalid, 1010, "Micropub endpoint URL was invalid.") \
    X(kUpdateNotEncodable, 1011, "Could not encode update request.")
// clang-format on

#define VL_NEW_POST_ERROR_CONSTANT(name, number, text)                                             \
    inline constexpr client::ErrorCode name{number, text};
VL_NEW_POST_ERROR_CODES(VL_NEW_POST_ERROR_CONSTANT)
#undef VL_NEW_POST_ERROR_CONSTANT

// Messages of answers outside 200..299 that say nothing themselves.
inline constexpr const char* kPostingFailedMessage = "Posting failed.";
inline constexpr const char* kUpdatingFailedMessage = "Updating failed.";
inline constexpr const char* kSourceFailedMessage = "Source request failed.";
inline constexpr const char* kPreviewFailedMessage = "Preview failed.";

Error makeError(const client::ErrorCode& code);

// The transport's failure unchanged, or a status outside 200..299 in the composer's domain with
// the status as code and the answer's own description (else the default).
OptionalError errorFromAnswer(const Result<platform::HttpResponse>& answer,
                              const std::string& defaultMessage);

// What one create or update sends; the texts as the composer holds them.
struct PostContent
{
    std::string markdown;     // sent as read from the editor, not trimmed
    std::string title;        // trimmed before it is sent
    std::string initialTitle; // the title the post was loaded with (updates only)
    std::string destinationUID;
    bool asDraft = false;
};

// "content", "mp-destination" (always, maybe empty), "post-status=draft" for a draft and
// "name" when the trimmed title is not blank, in that order, each value form-encoded.
client::QueryItems createFormFields(const PostContent& content);
// The Micropub "update" object with "replace"; "name" also when the loaded title was not
// empty, so clearing a title sends an empty name; "mp-destination" only when not blank.
nlohmann::json updateBody(const std::string& postURL, const PostContent& content);
// "q=source", the trimmed "url" and "mp-destination" when not blank, in that order.
client::QueryItems sourceQueryItems(const std::string& postURL, const std::string& destinationUID);

// A value as source text: an array's first non-empty reading, an object's "value" (when not
// null) else its "html", a text itself, a number its decimal text, anything else empty.
std::string sourceStringValueFromObject(const nlohmann::json& value);
// "properties" -> key when that reads as non-empty text, else the top-level key.
std::string markdownTextFromMicropubSourcePayload(const nlohmann::json& payload);
std::string titleTextFromMicropubSourcePayload(const nlohmann::json& payload);

} // namespace vl::service::micropub
