/*
 * Gives the timeline one set of readers for JSON values by passing most calls on to the service's
 * lenient readers. The key test and the object reader are answered here, and the flag reader fixes
 * the options it passes on.
 */
#include "timeline/TimelineValueReader.h"

#include "service/JsonReaders.h"

namespace vl::timeline {

// The timeline reads with the service's readers; only its flag rule differs.
namespace lenient = service::lenient;

// The result is a reference, so keep `object` alive while using it.
const nlohmann::json& TimelineValueReader::member(const nlohmann::json& object,
                                                  std::string_view key)
{
    return lenient::valueForKey(object, key);
}

// Tells a null member from a missing one, which member() reports alike.
bool TimelineValueReader::hasMember(const nlohmann::json& object, std::string_view key)
{
    return object.is_object() && object.find(key) != object.end();
}

std::string TimelineValueReader::stringValueFromObject(const nlohmann::json& value)
{
    return lenient::stringValue(value);
}

std::string TimelineValueReader::stringValueFromObjectOrNumber(const nlohmann::json& value)
{
    return lenient::stringValueOrNumber(value);
}

int64_t TimelineValueReader::integerValueFromString(const std::string& text)
{
    return lenient::integerValueFromText(text);
}

int64_t TimelineValueReader::integerValueFromObject(const nlohmann::json& value)
{
    return lenient::integerValue(value);
}

// Returns a copy, which may outlive `value`.
nlohmann::json TimelineValueReader::dictionaryValueFromObject(const nlohmann::json& value)
{
    return value.is_object() ? value : nlohmann::json::object();
}

bool TimelineValueReader::boolValueFromObject(const nlohmann::json& value)
{
    // The false is the fallback for values that cannot be read as a flag; the last argument picks
    // the timeline's own rule for texts.
    return lenient::boolValue(value, false, lenient::FlagText::ExactTrueWords);
}

OptionalDate TimelineValueReader::dateValueFromEntry(const nlohmann::json& entry)
{
    return lenient::dateValueFromEntry(entry);
}

OptionalDate TimelineValueReader::dateFromISO8601String(const std::string& text)
{
    return lenient::dateFromISO8601String(text);
}

} // namespace vl::timeline
