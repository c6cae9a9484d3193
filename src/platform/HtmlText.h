#pragma once

#include <string>

namespace vl::platform {

// The readable text of an HTML fragment or document, as a plain-text import shows it:
// markup dropped, character references decoded, script, style and head content left out,
// runs of blanks collapsed to one space, a line break at every block boundary and one per
// <br>, table cells separated by tabs, <pre> text kept as written. Never loads anything.
// The result is not trimmed; invalid or empty input gives the empty text.
std::string plainTextFromHTML(const std::string& html);

} // namespace vl::platform
