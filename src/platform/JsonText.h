#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::platform {

// The deepest nesting of arrays and objects any JSON the program reads may have. Copying,
// comparing and dumping a value recurse once per level, so a value from outside stays within
// this; no answer or file of ours comes near it.
inline constexpr std::size_t kJSONNestingLimit = 256;

// Whether no array or object of the text opens more than `limit` levels deep. Brackets inside
// strings do not count, so on any text the parser accepts this sees what the parser sees. Pure;
// any thread.
bool jsonNestingWithin(std::string_view text, std::size_t limit = kJSONNestingLimit);

// The one way the program parses JSON text: none when the text is no JSON or nests deeper than
// the limit. Pure; any thread.
std::optional<nlohmann::json> parseJSON(std::string_view text);

// As parseJSON, but the array under the top-level object's member `key` keeps its first `limit`
// elements: the rest are skipped while they are read, so a flood of items never stands whole
// in memory. Other values are read as they are. Pure; any thread.
std::optional<nlohmann::json> parseJSONKeepingFirstItems(std::string_view text,
                                                         std::string_view key, std::size_t limit);

// As parseJSON, but a top-level array keeps only its first `limit` elements that `counts`
// accepts and drops the others: each element is judged once it is read whole, and those past
// the limit are skipped while they are read, never built. Any other text is read as it is.
// Pure; any thread.
std::optional<nlohmann::json>
parseJSONArrayKeepingFirst(std::string_view text, std::size_t limit,
                           const std::function<bool(const nlohmann::json&)>& counts);

// What can still be read of a damaged text: every object that opens inside `depth` arrays or
// objects and parses on its own (the records of a list cut short, or followed by stray bytes),
// in order. Pure; any thread.
std::vector<nlohmann::json> recoverJSONObjects(std::string_view text, std::size_t depth);

} // namespace vl::platform
