#include "platform/Text.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vl::platform {

namespace {

bool isWhitespaceOrNewline(char32_t c)
{
    static constexpr char32_t kSingles[] = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                            0x2029, 0x202F, 0x205F, 0x3000};
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A)) {
        return true;
    }
    for (char32_t single : kSingles) {
        if (c == single) {
            return true;
        }
    }
    return false;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the code point that starts at `pos` and spans exactly `length` bytes; none when
// those bytes are not one well-formed UTF-8 sequence.
std::optional<char32_t> decodeAt(const std::string& text, std::size_t pos, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t expected = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        expected = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        expected = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (expected != length || pos + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(byte)) {
            return std::nullopt;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    // An overlong form is not a character; otherwise C0 A0 would trim as a space.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length]) {
        return std::nullopt;
    }
    return value;
}

std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

} // namespace

std::string trimWhitespaceAndNewlines(const std::string& text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[begin]));
        if (length == 0) {
            break;
        }
        const auto c = decodeAt(text, begin, length);
        if (!c || !isWhitespaceOrNewline(*c)) {
            break;
        }
        begin += length;
    }

    std::size_t end = text.size();
    while (end > begin) {
        // Step back over at most three continuation bytes to the lead byte of the last character.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               isContinuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        const auto c = decodeAt(text, start, end - start);
        if (!c || !isWhitespaceOrNewline(*c)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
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
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not text.
        if ((length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
            (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace vl::platform
