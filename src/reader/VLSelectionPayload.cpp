/*
 * Wraps the page's selection answer once it is known to be a JSON object; each accessor then reads
 * its field from the kept object on every call.
 */
#include "reader/VLSelectionPayload.h"

#include "service/JsonReaders.h"

namespace vl {

namespace {

namespace lenient = service::lenient;

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    return lenient::valueForKey(object, key);
}

} // namespace

std::optional<VLSelectionPayload> VLSelectionPayload::fromDictionary(const nlohmann::json& value)
{
    // Arrays, strings and null stop here, so the accessors look up keys in m_dictionary without
    // checking its type again.
    if (!value.is_object()) {
        return std::nullopt;
    }
    return VLSelectionPayload(value);
}

std::string VLSelectionPayload::selectionText() const
{
    return lenient::stringValueOrNumber(member(m_dictionary, "selection_text"));
}

int64_t VLSelectionPayload::startOffset() const
{
    return lenient::integerValue(member(m_dictionary, "start_offset"));
}

int64_t VLSelectionPayload::endOffset() const
{
    return lenient::integerValue(member(m_dictionary, "end_offset"));
}

} // namespace vl
