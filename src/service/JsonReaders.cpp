/*
 * Reads fields out of parsed JSON whose types may vary, turning a missing key or an unexpected
 * type into a plain fallback such as empty text, zero or the caller's default. Lookup by key comes
 * first and yields a JSON null when there is nothing to find; the converters then take that null
 * like any other value, so the two chain without a check in between. The functions keep no state
 * between calls.
 */
#include "service/JsonReaders.h"

#include "platform/JsonText.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vl::service::lenient {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

} // namespace

// The result refers into `object`, or to the shared null, and nothing is copied. The object must
// therefore outlive the reference, so don't pass a temporary and keep the result.
const nlohmann::json& valueForKey(const nlohmann::json& object, std::string_view key)
{
    static const nlohmann::json null;
    if (!object.is_object()) {
        return null;
    }
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// Tells a key that is present with a null value from one that is absent, which valueForKey answers
// alike.
bool hasMember(const nlohmann::json& object, std::string_view key)
{
    return object.is_object() && object.find(key) != object.end();
}

nlohmann::json dictionaryValue(const nlohmann::json& value)
{
    return value.is_object() ? value : nlohmann::json::object();
}

std::string stringValue(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string stringValueOrNumber(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer:
        return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
        // The bound also keeps the cast within int64_t, where an out-of-range conversion would be
        // undefined.
        const double number = value.get<double>();
        // Whole numbers read as the service means them ("42", not "42.0").
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15) {
            return std::to_string(static_cast<int64_t>(number));
        }
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        return std::string(buffer, result.ptr);
    }
    default:
        return {};
    }
}

// Reads leading whitespace, one optional sign and then digits up to the first other character: "
// -12abc" gives -12, while "abc" and empty text give 0. Values out of range stop at the nearest
// limit.
int64_t integerValueFromText(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign so the smallest value reads without overflow.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // Tests before multiplying, since signed overflow is undefined. With
            // -922337203685477580 so far, a digit 8 passes and gives exactly kMin; a digit 9
            // raises the bound to -922337203685477579 and returns kMin early.
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

int64_t integerValue(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
        return value.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto number = value.get<uint64_t>();
        // Compared as unsigned, because casting first could turn a large value negative.
        return number > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(number);
    }
    case nlohmann::json::value_t::number_float:
        return platform::saturatingInteger(value.get<double>());
    case nlohmann::json::value_t::string:
        return integerValueFromText(value.get_ref<const std::string&>());
    default:
        return 0;
    }
}

bool boolValue(const nlohmann::json& value, bool defaultValue, FlagText rule)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        // Under this rule the text isn't trimmed and `defaultValue` plays no part: " yes " is
        // false. Otherwise the text is trimmed, and words outside both lists fall through to the
        // default.
        if (rule == FlagText::ExactTrueWords) {
            const std::string text = platform::lowercase(value.get<std::string>());
            return text == "1" || text == "true" || text == "yes";
        }
        const std::string text =
            platform::lowercase(platform::trimWhitespaceAndNewlines(value.get<std::string>()));
        if (text == "1" || text == "true" || text == "yes") {
            return true;
        }
        if (text == "0" || text == "false" || text == "no") {
            return false;
        }
    }
    return defaultValue;
}

OptionalDate dateFromISO8601String(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return platform::parseInternetDate(text);
}

// The first key holding non-empty text decides. If that text doesn't parse, the answer is none,
// even when a later key holds a good date; empty or non-text values are passed over.
OptionalDate dateValueFromEntry(const nlohmann::json& entry)
{
    for (const char* key : {"date_published", "published", "date"}) {
        const auto& value = valueForKey(entry, key);
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
            return dateFromISO8601String(value.get<std::string>());
        }
    }
    return std::nullopt;
}

std::string trimmed(const std::string& text)
{
    return platform::trimWhitespaceAndNewlines(text);
}

std::optional<nlohmann::json> fromBody(const std::string& body)
{
    return platform::parseJSON(body);
}

} // namespace vl::service::lenient
