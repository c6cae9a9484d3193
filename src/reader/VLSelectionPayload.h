#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vl {

// The reader page's text selection as its runtime answers getSelectionPayload: the keys
// "selection_text", "start_offset" and "end_offset". The offsets count the way the page
// runtime counts (UTF-16 units of the content's text, described in detail_runtime.js), the
// same counting as the highlight records handed back to the page; the end is exclusive.
// A selection outside the entry's content has offsets 0 and 0.
class VLSelectionPayload
{
public:
    // A payload for a JSON object; none for anything else.
    static std::optional<VLSelectionPayload> fromDictionary(const nlohmann::json& value);

    // The object as the page sent it.
    const nlohmann::json& dictionary() const { return m_dictionary; }

    // "selection_text" as text (a number as its decimal text), untrimmed; else empty.
    std::string selectionText() const;
    // The offsets from numbers or numeric text (a leading integer, blanks and sign allowed);
    // anything else 0.
    int64_t startOffset() const;
    int64_t endOffset() const;

private:
    explicit VLSelectionPayload(nlohmann::json dictionary) : m_dictionary(std::move(dictionary)) {}

    nlohmann::json m_dictionary;
};

} // namespace vl
