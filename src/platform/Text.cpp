#include "platform/Text.h"

#include <glib.h>

#include <optional>

namespace vl::platform {

namespace {

// GLib's white space plus the two controls it leaves out: vertical tab and next line.
bool isWhitespaceOrNewline(gunichar c)
{
    return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

// The character that spans exactly [begin, end); none when those bytes are not one
// well-formed character (an overlong C0 A0 must not trim as a space).
std::optional<gunichar> characterSpanning(const char* begin, const char* end)
{
    const gunichar c = g_utf8_get_char_validated(begin, end - begin);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ||
        g_utf8_next_char(begin) != end) {
        return std::nullopt;
    }
    return c;
}

} // namespace

bool mayNeedTrimming(std::string_view text)
{
    // Text whose two ends are visible ASCII has nothing to trim; most text is like that.
    const auto visibleASCII = [](char c) { return c > 0x20 && c < 0x7f; };
    return !text.empty() && !(visibleASCII(text.front()) && visibleASCII(text.back()));
}

std::string trimWhitespaceAndNewlines(const std::string& text)
{
    if (!mayNeedTrimming(text)) {
        return text;
    }
    return std::string(trimmedWhitespaceAndNewlines(text));
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text)
{
    if (!mayNeedTrimming(text)) {
        return text;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end) {
        const gunichar c = g_utf8_get_char_validated(begin, end - begin);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ||
            !isWhitespaceOrNewline(c)) {
            break;
        }
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        const char* start = g_utf8_find_prev_char(begin, end);
        if (!start) {
            start = begin; // a run of continuation bytes: no character to trim
        }
        const auto c = characterSpanning(start, end);
        if (!c || !isWhitespaceOrNewline(*c)) {
            break;
        }
        end = start;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

std::string collapsingWhitespaceAndNewlines(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    bool pendingSpace = false;
    const char* position = text.data();
    const char* const stop = position + text.size();
    while (position < stop) {
        const auto byte = static_cast<unsigned char>(*position);
        bool isSpace = false;
        const char* next = position + 1;
        if (byte < 0x80) {
            // Most text is ASCII: no decoding, and its white space is these six.
            isSpace = byte == ' ' || (byte >= '\t' && byte <= '\r');
        } else {
            const gunichar c = g_utf8_get_char_validated(position, stop - position);
            const bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
            if (valid) {
                next = g_utf8_next_char(position);
                isSpace = isWhitespaceOrNewline(c);
            }
        }
        if (isSpace) {
            pendingSpace = !result.empty();
        } else {
            if (pendingSpace) {
                result += ' ';
                pendingSpace = false;
            }
            result.append(position, next);
        }
        position = next;
    }
    return result;
}

bool isBlank(const std::string& text)
{
    return trimWhitespaceAndNewlines(text).empty();
}

std::string lowercase(const std::string& text)
{
    if (text.empty()) {
        return text;
    }
    // g_utf8_validate rejects embedded NUL bytes when given a length, so such text takes
    // the ASCII path too.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string lowered = text;
        for (char& c : lowered) {
            c = g_ascii_tolower(c);
        }
        return lowered;
    }
    // Character by character rather than g_utf8_strdown, which follows the locale: under a
    // Turkish locale "I" would become a dotless "ı" and hosts or flag texts would not match.
    std::string result;
    result.reserve(text.size());
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        char buffer[6];
        const gint length = g_unichar_to_utf8(g_unichar_tolower(g_utf8_get_char(p)), buffer);
        result.append(buffer, static_cast<size_t>(length));
    }
    return result;
}

bool isValidUTF8(const std::string& text)
{
    // g_utf8_validate_len stops at a NUL byte, which is a character here: go on after it.
    const char* position = text.data();
    const char* const stop = position + text.size();
    while (position < stop) {
        const char* invalid = nullptr;
        if (g_utf8_validate_len(position, static_cast<gsize>(stop - position), &invalid)) {
            return true;
        }
        if (invalid == stop || *invalid != '\0') {
            return false;
        }
        position = invalid + 1;
    }
    return true;
}

} // namespace vl::platform
