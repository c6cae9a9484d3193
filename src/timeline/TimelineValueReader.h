#pragma once

#include "platform/Date.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vl::timeline {

// The timeline's lenient readers of service JSON. They never fail: a missing value, JSON
// null or a value of the wrong type reads as the empty text, 0, an empty object, false or no
// date. JSON true and false count as the numbers 1 and 0, as the service's other clients
// read them. Unlike the client's readers, the flag reader has no caller-chosen default and
// trims nothing.
class TimelineValueReader
{
public:
    TimelineValueReader() = delete;

    // The member under `key`, or JSON null when `object` is not an object or lacks the key.
    static const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
    // Whether `object` has `key` at all, with any value (null included).
    static bool hasMember(const nlohmann::json& object, std::string_view key);

    // A text unchanged (not trimmed); anything else the empty text.
    static std::string stringValueFromObject(const nlohmann::json& value);
    // A text unchanged, a number as its decimal text; anything else the empty text.
    static std::string stringValueFromObjectOrNumber(const nlohmann::json& value);
    // A number's integer value; a text's leading integer (leading blanks and a sign allowed,
    // 0 when no digit follows; saturates at the 64-bit limits); anything else 0.
    static int64_t integerValueFromObject(const nlohmann::json& value);
    // The leading integer of a text, read as integerValueFromObject reads texts.
    static int64_t integerValueFromString(const std::string& text);
    // An object unchanged; anything else an empty object.
    static nlohmann::json dictionaryValueFromObject(const nlohmann::json& value);
    // A non-zero number; a text equal to "1", "true" or "yes" ignoring case. All else false.
    static bool boolValueFromObject(const nlohmann::json& value);

    // The date of a service entry or JSON Feed item: the first of "date_published",
    // "published" and "date" whose text is non-empty is parsed, and only that one.
    static OptionalDate dateValueFromEntry(const nlohmann::json& entry);
    // An RFC 3339 internet date-time, with fractional seconds first and then without.
    static OptionalDate dateFromISO8601String(const std::string& text);
};

} // namespace vl::timeline
