#pragma once

#include "platform/Date.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The lenient readers of service answers and cache files, shared by the client and the
// timeline. They never fail: a missing value or one of the wrong kind reads as the empty text,
// 0, false or no date. A JSON true reads as the number 1. Pure; any thread.
namespace vl::service::lenient {

// The value under the key, or null when the object is no object or lacks the key.
const nlohmann::json& valueForKey(const nlohmann::json& object, std::string_view key);
// Whether the object has the key at all, with any value (null included).
bool hasMember(const nlohmann::json& object, std::string_view key);
// An object as it is; anything else an empty object.
nlohmann::json dictionaryValue(const nlohmann::json& value);
// A text as it is (never trimmed); anything else the empty text.
std::string stringValue(const nlohmann::json& value);
// A text as it is, a number as its decimal text (whole numbers without a fraction).
std::string stringValueOrNumber(const nlohmann::json& value);
// A number's integer value (fractions cut off, saturating); a text's leading integer after
// leading white space and an optional sign; anything else 0.
int64_t integerValue(const nlohmann::json& value);
int64_t integerValueFromText(std::string_view text);

// How a text reads as a flag.
enum class FlagText
{
    // Trimmed and lower-cased: "1", "true", "yes" and "0", "false", "no"; other texts give the
    // caller's default.
    TrimmedWithDefault,
    // Lower-cased only: "1", "true" and "yes" are true, every other text false (the timeline's
    // rule, with the default false).
    ExactTrueWords,
};
// A number is true when it is not zero; a text as the rule says; anything else the default.
bool boolValue(const nlohmann::json& value, bool defaultValue,
               FlagText rule = FlagText::TrimmedWithDefault);

// An internet date-time with fractional seconds, then without; the empty text gives none.
OptionalDate dateFromISO8601String(const std::string& text);
// Of "date_published", "published" and "date" the first non-empty text decides, even when it
// is no date.
OptionalDate dateValueFromEntry(const nlohmann::json& entry);
// Trims white space and line breaks (ASCII and Unicode) from both ends.
std::string trimmed(const std::string& text);
// The body as JSON; none when it is not JSON at all.
std::optional<nlohmann::json> fromBody(const std::string& body);

} // namespace vl::service::lenient
