#include "timeline/TimelineValueReader.h"

#include "platform/Text.h"

#include <cmath>
#include <limits>

namespace vl::timeline {

namespace {

const nlohmann::json& nullValue()
{
    static const nlohmann::json kNull;
    return kNull;
}

int64_t clampedInteger(double value)
{
    constexpr double kMax = 9223372036854775807.0;
    if (value >= kMax) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -kMax) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

} // namespace

const nlohmann::json& TimelineValueReader::member(const nlohmann::json& object,
                                                  std::string_view key)
{
    if (!object.is_object()) {
        return nullValue();
    }
    auto found = object.find(key);
    return found == object.end() ? nullValue() : *found;
}

bool TimelineValueReader::hasMember(const nlohmann::json& object, std::string_view key)
{
    return object.is_object() && object.find(key) != object.end();
}

std::string TimelineValueReader::stringValueFromObject(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string TimelineValueReader::stringValueFromObjectOrNumber(const nlohmann::json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "1" : "0";
    }
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<int64_t>());
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Whole numbers read as identifiers, so 987.0 is written as 987.
        if (std::trunc(number) == number && std::fabs(number) < 1e15) {
            return std::to_string(static_cast<int64_t>(number));
        }
        return value.dump();
    }
    return {};
}

int64_t TimelineValueReader::integerValueFromString(const std::string& text)
{
    const std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < trimmed.size() && (trimmed[pos] == '+' || trimmed[pos] == '-')) {
        negative = trimmed[pos] == '-';
        ++pos;
    }
    // Accumulated as a negative number so that the smallest value fits too.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    bool overflow = false;
    for (; pos < trimmed.size() && trimmed[pos] >= '0' && trimmed[pos] <= '9'; ++pos) {
        const int digit = trimmed[pos] - '0';
        if (overflow || value < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow) {
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    }
    if (negative) {
        return value;
    }
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int64_t TimelineValueReader::integerValueFromObject(const nlohmann::json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        return number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        return clampedInteger(value.get<double>());
    }
    if (value.is_string()) {
        return integerValueFromString(value.get<std::string>());
    }
    return 0;
}

nlohmann::json TimelineValueReader::dictionaryValueFromObject(const nlohmann::json& value)
{
    return value.is_object() ? value : nlohmann::json::object();
}

bool TimelineValueReader::boolValueFromObject(const nlohmann::json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>() != 0;
    }
    if (value.is_number_integer()) {
        return value.get<int64_t>() != 0;
    }
    if (value.is_number_float()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        const std::string lowered = platform::lowercase(value.get<std::string>());
        return lowered == "1" || lowered == "true" || lowered == "yes";
    }
    return false;
}

OptionalDate TimelineValueReader::dateValueFromEntry(const nlohmann::json& entry)
{
    for (const char* key : {"date_published", "published", "date"}) {
        const std::string text = stringValueFromObject(member(entry, key));
        if (!text.empty()) {
            return dateFromISO8601String(text);
        }
    }
    return std::nullopt;
}

OptionalDate TimelineValueReader::dateFromISO8601String(const std::string& text)
{
    return platform::parseInternetDate(text);
}

} // namespace vl::timeline
