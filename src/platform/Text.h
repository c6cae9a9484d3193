#pragma once

#include <string>
#include <string_view>

namespace vl::platform {

// Removes leading and trailing white space and line breaks: ASCII blanks and controls
// \t \n \v \f \r, U+0085 and every Unicode space, line and paragraph separator.
// Bytes that are not valid UTF-8 count as text and stop the trimming.
std::string trimWhitespaceAndNewlines(const std::string& text);
// The same trimming as a view into the text, for callers that copy what is left at most once.
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);
// False only when trimming certainly leaves the text as it is: a check without a copy.
bool mayNeedTrimming(std::string_view text);

// Runs of white space and line breaks (the set above) become one space, none at either end.
// Bytes that are not valid UTF-8 count as text.
std::string collapsingWhitespaceAndNewlines(const std::string& text);

// Whether the text is empty once trimmed.
bool isBlank(const std::string& text);

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or values past
// U+10FFFF. A NUL byte counts as a character.
bool isValidUTF8(const std::string& text);

// Lower-cases UTF-8 text; text that is not valid UTF-8 has only its ASCII letters lowered.
std::string lowercase(const std::string& text);

} // namespace vl::platform
