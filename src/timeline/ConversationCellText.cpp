#include "timeline/ConversationCellText.h"

#include "platform/RowText.h"
#include "platform/Text.h"

#include <glib.h>

namespace vl::timeline {

namespace {

// The same set that trimming removes.
bool isSpaceAt(const std::string& text, size_t position)
{
    const gunichar c = g_utf8_get_char_validated(text.data() + position,
                                                 static_cast<gssize>(text.size() - position));
    // GLib returns -1 for an invalid sequence and -2 for an incomplete one. Both count as part of
    // a word.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        return false;
    }
    // Vertical tab and U+0085 are named because g_unichar_isspace does not accept them.
    return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

size_t nextCharacter(const std::string& text, size_t position)
{
    const char* next = g_utf8_find_next_char(text.data() + position, text.data() + text.size());
    // GLib returns null at the end of the text. The result is past the given position in either
    // case, so the scanning loops always advance.
    return next ? static_cast<size_t>(next - text.data()) : text.size();
}

std::string shownText(const std::string& text, size_t limit)
{
    return platform::rowDisplayText(platform::trimWhitespaceAndNewlines(text), limit);
}

} // namespace

std::string mentionDisplayUsername(const VLMention& mention)
{
    return shownText(mention.username, platform::kNameCharacterLimit);
}

std::string mentionDisplayName(const VLMention& mention)
{
    std::string name = shownText(mention.fullName, platform::kNameCharacterLimit);
    if (!name.empty()) {
        return name;
    }
    const std::string username = mentionDisplayUsername(mention);
    return username.empty() ? std::string("Unknown") : "@" + username;
}

std::string mentionBodyText(const VLMention& mention)
{
    const std::string body = shownText(mention.text, kMentionTextCharacterLimit);
    return body.empty() ? std::string("(No text)") : body;
}

MentionNameLine mentionNameLine(const std::string& name, const std::string& username)
{
    // The dimmed range starts empty at the end of the name. "Ann" with "ann" gives "Ann @ann" and
    // [3, 8), the space included; "@ann" with "ann" stays as it is.
    MentionNameLine line{name, {name.size(), name.size()}};
    const std::string trimmed = platform::trimWhitespaceAndNewlines(username);
    if (!trimmed.empty() && name != "@" + trimmed) {
        line.text += " @" + trimmed;
        line.dimmed.end = line.text.size();
    }
    return line;
}

std::vector<TextRange> leadingMentionRanges(const std::string& text)
{
    std::vector<TextRange> ranges;
    size_t position = 0;
    // "@ann @bob hi" gives [0, 4) and [5, 9) and stops at "h". A leading blank gives no ranges,
    // and a lone "@" counts as a word.
    while (position < text.size() && text[position] == '@') {
        size_t end = position;
        while (end < text.size() && !isSpaceAt(text, end)) {
            end = nextCharacter(text, end);
        }
        ranges.push_back({position, end});
        position = end;
        while (position < text.size() && isSpaceAt(text, position)) {
            position = nextCharacter(text, position);
        }
    }
    return ranges;
}

} // namespace vl::timeline
