#pragma once

#include "service/VLMention.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vl::timeline {

// Byte range [start, end) of a UTF-8 text.
struct TextRange
{
    size_t start = 0;
    size_t end = 0;
    bool operator==(const TextRange&) const = default;
};

// The name line of a mention row: the name, then " @username" dimmed when the name is not
// already the at sign and the user name.
struct MentionNameLine
{
    std::string text;
    // The dimmed part, empty when nothing was appended.
    TextRange dimmed;
};

// The most characters a mention row lays out of its text: a long reply stays whole, a
// hostile one cannot make the row too large to draw.
inline constexpr size_t kMentionTextCharacterLimit = 2000;

// The trimmed full name, else "@" and the trimmed user name, else "Unknown".
std::string mentionDisplayName(const VLMention& mention);
// The trimmed user name, as the row shows it.
std::string mentionDisplayUsername(const VLMention& mention);
// The trimmed text, else "(No text)".
std::string mentionBodyText(const VLMention& mention);
MentionNameLine mentionNameLine(const std::string& name, const std::string& username);
// The leading run of mentions: each word that starts the text or follows one, as long as it
// begins with "@"; the white space between them is not part of any range.
std::vector<TextRange> leadingMentionRanges(const std::string& text);

} // namespace vl::timeline
