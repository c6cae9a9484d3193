#include "reader/VLSelectionPayload.h"

#include "timeline/TimelineValueReader.h"

namespace vl {

namespace {

using timeline::TimelineValueReader;

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    return TimelineValueReader::member(object, key);
}

} // namespace

std::optional<VLSelectionPayload> VLSelectionPayload::fromDictionary(const nlohmann::json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    return VLSelectionPayload(value);
}

std::string VLSelectionPayload::selectionText() const
{
    return TimelineValueReader::stringValueFromObjectOrNumber(
        member(m_dictionary, "selection_text"));
}

int64_t VLSelectionPayload::startOffset() const
{
    return TimelineValueReader::integerValueFromObject(member(m_dictionary, "start_offset"));
}

int64_t VLSelectionPayload::endOffset() const
{
    return TimelineValueReader::integerValueFromObject(member(m_dictionary, "end_offset"));
}

} // namespace vl
