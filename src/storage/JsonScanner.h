#pragma once

#include <nlohmann/json.hpp>

namespace vl::storage {

// Reads the JSON text from `begin` to `end` as `nlohmann::json::sax_parse` does (strict, one
// value, a UTF-8 byte-order mark skipped at the start, numbers out of a double's range refused)
// and hands `sax` the same events, but takes runs of plain characters in a string at once: the
// cached week is mostly long texts, and the library's reader takes them a character at a time.
// Before each event `lastRead` points at the last character of what was read: the closing
// quote, the bracket, the literal's last letter, or for a number the character that ends it.
// False on a syntax fault or when `sax` answers false.
bool scanJSON(const char* begin, const char* end, nlohmann::json_sax<nlohmann::json>& sax,
              const char*& lastRead);

} // namespace vl::storage
