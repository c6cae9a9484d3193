#pragma once

#include <cstdint>
#include <string>

namespace vl::standin {

// The text of an entry's content as the reader's page counts it: every Text node in document
// order, entities decoded, script, style, noscript and template contents left out.
std::string pageText(const std::string& contentHTML);

// Length of UTF-8 text in UTF-16 code units, the unit of the page's offsets and so of the
// client's highlight ranges; text that is not valid UTF-8 counts up to its first fault.
int64_t utf16Length(const std::string& text);

// A highlight over the start of an entry's text: at most `maxUnits` UTF-16 units, cut at a
// space when there is one, the surrounding blanks left out.
struct SeedSelection
{
    std::string text;
    int64_t start = 0;
    int64_t end = 0;
};
SeedSelection seedSelection(const std::string& contentHTML, int64_t maxUnits);

} // namespace vl::standin
