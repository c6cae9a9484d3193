/*
 * Reads a JSON text in one forward pass and reports each value, key and container to a nlohmann
 * SAX receiver. run() loops instead of recursing: value() reports a scalar or opens a container,
 * and m_open remembers what is still open, so deep nesting doesn't use up the call stack. The
 * position reported to the caller is set before each event, so a receiver that shares the variable
 * can read it during the call. Bad syntax or a false from the receiver ends the scan with false,
 * without a call to the receiver's parse_error.
 */
#include "storage/JsonScanner.h"

#include <glib.h>

// A test builds the scanner a second time with VL_JSON_SCANNER_WORDS, so that the eight-byte
// steps a processor without SSE2 takes are run too.
#if defined(__SSE2__) && !defined(VL_JSON_SCANNER_WORDS)
#define VL_JSON_SCANNER_SSE2 1
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vl::storage {

namespace {

using Json = nlohmann::json;

// Bytes a string takes as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    // The range includes 0x7F, which JSON allows unescaped. Control characters and bytes from 0x80
    // stay false and are left to multibyte().
    for (int byte = 0x20; byte < 0x80; ++byte) {
        plain[static_cast<size_t>(byte)] = byte != '"' && byte != '\\';
    }
    return plain;
}();

// Answers -1 for anything that is not a hex digit, since 0 is a valid value; 'C' gives 12.
int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// Encodes one codepoint in the shortest form: 0x20AC takes the three-byte branch and becomes E2 82
// AC. The caller must rule out surrogates and values above 0x10FFFF, as escape() does.
void appendUTF8(std::string& text, uint32_t codepoint)
{
    if (codepoint < 0x80) {
        text += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        text += static_cast<char>(0xC0 | (codepoint >> 6));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codepoint >> 12));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codepoint >> 18));
        text += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
}

// Good for one run. The text, the receiver and the position variable are only referred to, so they
// must outlive the scan.
class Scanner
{
public:
    Scanner(const char* begin, const char* end, nlohmann::json_sax<Json>& sax,
            const char*& lastRead)
        : m_at(begin), m_end(end), m_sax(sax), m_lastRead(lastRead)
    {}

    bool run()
    {
        // A UTF-8 byte order mark, EF BB BF, is skipped. No JSON value begins with EF, so an
        // incomplete mark is refused at once.
        if (m_at < m_end && byte(0) == 0xEF) {
            if (m_end - m_at < 3 || byte(1) != 0xBB || byte(2) != 0xBF) {
                return false;
            }
            m_at += 3;
        }
        skipSpace();
        if (!value()) {
            return false;
        }
        // Each turn either closes the innermost container or reads one member of it. A lone scalar
        // at the top leaves m_open empty and skips the loop.
        while (!m_open.empty()) {
            skipSpace();
            if (m_at == m_end) {
                return false;
            }
            const bool isObject = m_open.back();
            const char closing = isObject ? '}' : ']';
            // A closing bracket is accepted only here, before the comma is taken. In "[1,]" the
            // bracket after the comma reaches value(), which refuses it.
            if (*m_at == closing) {
                m_lastRead = m_at++;
                m_open.pop_back();
                // The container just closed was itself a member of the one around it, so a comma
                // is needed next: "[[] 1]" is refused.
                m_justOpened = false;
                if (!(isObject ? m_sax.end_object() : m_sax.end_array())) {
                    return false;
                }
                continue;
            }
            if (!m_justOpened) {
                if (*m_at != ',') {
                    return false;
                }
                ++m_at;
                skipSpace();
            }
            // Cleared before value() runs, because value() sets it again when the member is itself
            // a container.
            m_justOpened = false;
            if (isObject) {
                if (m_at == m_end || *m_at != '"' || !string() || !m_sax.key(m_text)) {
                    return false;
                }
                skipSpace();
                if (m_at == m_end || *m_at != ':') {
                    return false;
                }
                ++m_at;
                skipSpace();
            }
            if (!value()) {
                return false;
            }
        }
        skipSpace();
        // Only white space may follow the outermost value, so "1 2" fails here.
        return m_at == m_end;
    }

private:
    // Plain char may be signed, and 0xEF would then compare as negative. There is no bounds check;
    // callers test the remaining length first.
    unsigned char byte(ptrdiff_t ahead) const { return static_cast<unsigned char>(m_at[ahead]); }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) {
            ++m_at;
        }
    }

    // Expects white space to be skipped already. For a container it takes only the opening
    // bracket; the members are read by run().
    bool value()
    {
        if (m_at == m_end) {
            return false;
        }
        switch (*m_at) {
        case '{':
        case '[': {
            const bool isObject = *m_at == '{';
            m_lastRead = m_at++;
            m_open.push_back(isObject);
            m_justOpened = true;
            // A size of -1 is the library's way of saying that the number of elements isn't known
            // yet.
            return isObject ? m_sax.start_object(static_cast<std::size_t>(-1))
                            : m_sax.start_array(static_cast<std::size_t>(-1));
        }
        case '"':
            return string() && m_sax.string(m_text);
        case 't':
            return literal("true") && m_sax.boolean(true);
        case 'f':
            return literal("false") && m_sax.boolean(false);
        case 'n':
            return literal("null") && m_sax.null();
        default:
            // Stray characters end up here too; number() refuses whatever doesn't start with a
            // minus or a digit.
            return number();
        }
    }

    // What follows the word is not looked at: in "truex" the true is reported, and run() then
    // refuses the x.
    bool literal(std::string_view word)
    {
        if (static_cast<size_t>(m_end - m_at) < word.size() ||
            std::string_view(m_at, word.size()) != word) {
            return false;
        }
        m_at += word.size();
        m_lastRead = m_at - 1;
        return true;
    }

    bool digits()
    {
        const char* from = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
            ++m_at;
        }
        return m_at != from;
    }

    bool number()
    {
        const char* from = m_at;
        const bool negative = *m_at == '-';
        if (negative) {
            ++m_at;
        }
        if (m_at == m_end || *m_at < '0' || *m_at > '9') {
            return false;
        }
        // A leading zero stands alone. For "01" the 0 is reported as a number and the 1 left over
        // makes the scan fail afterwards.
        if (*m_at == '0') {
            ++m_at;
        } else {
            digits();
        }
        bool isInteger = true;
        // A point or an exponent needs at least one digit after it, so "1." and "1e" are refused.
        // Either one makes the number a float, even when its value is whole, as in "1.0".
        if (m_at < m_end && *m_at == '.') {
            ++m_at;
            isInteger = false;
            if (!digits()) {
                return false;
            }
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            isInteger = false;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-')) {
                ++m_at;
            }
            if (!digits()) {
                return false;
            }
        }
        // The library's reader looks at the character after a number to end it.
        m_lastRead = m_at < m_end ? m_at : m_at - 1;
        // "7" is reported as unsigned and "-7" as signed. 18446744073709551615 still fits; one
        // more makes from_chars fail and falls through to the double below.
        if (isInteger) {
            if (negative) {
                int64_t integer = 0;
                if (std::from_chars(from, m_at, integer).ec == std::errc()) {
                    return m_sax.number_integer(integer);
                }
            } else {
                uint64_t unsignedInteger = 0;
                if (std::from_chars(from, m_at, unsignedInteger).ec == std::errc()) {
                    return m_sax.number_unsigned(unsignedInteger);
                }
            }
        }
        // An integer too long for 64 bits reads as a double, as in the library.
        m_text.assign(from, m_at);
        // This conversion ignores the locale, so the point is read as the decimal sign everywhere.
        // It needs a terminated string, hence the copy into m_text. A number such as 1e400
        // overflows to infinity and is refused.
        const double real = g_ascii_strtod(m_text.c_str(), nullptr);
        return std::isfinite(real) && m_sax.number_float(real, m_text);
    }

    // The string at the quote under `m_at` into m_text.
    bool string()
    {
        // m_text is reused for keys, strings and float texts. Clearing it here also makes it
        // usable again if a receiver moved the last text out.
        m_text.clear();
        ++m_at;
        for (;;) {
            const char* run = m_at;
            // The block steps may stop short of the first special byte, or leave a tail too short
            // for a block. The table loop below finishes byte by byte, so m_at ends at a special
            // byte or at the end.
            skipPlainWords();
            while (m_at < m_end && kPlainBytes[static_cast<unsigned char>(*m_at)]) {
                ++m_at;
            }
            // The whole plain run is copied at once; escapes and multibyte sequences add their own
            // bytes after it.
            m_text.append(run, m_at);
            if (m_at == m_end) {
                return false;
            }
            const unsigned char lead = byte(0);
            if (lead == '"') {
                m_lastRead = m_at++;
                return true;
            }
            if (lead == '\\') {
                if (!escape()) {
                    return false;
                }
            } else if (!multibyte(lead)) {
                return false;
            }
        }
    }

    // Steps over plain bytes sixteen or eight at a time, up to the first quote, backslash,
    // control character or byte past ASCII of a block; none is stepped over wrongly.
    void skipPlainWords()
    {
#if defined(VL_JSON_SCANNER_SSE2)
        // Sixteen at a time where the processor has it (every x86-64 does). Compared as signed,
        // bytes past ASCII are below 0x20 as control characters are.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (m_end - m_at >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_at));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                _mm_cmplt_epi8(bytes, space));
            // Bit n of the mask stands for byte n. A quote in the sixth byte sets 0x20, and its
            // five trailing zeros move m_at over the five plain bytes before it.
            if (const int mask = _mm_movemask_epi8(special); mask != 0) {
                // At the first special byte: the bytes before it are plain.
                m_at += __builtin_ctz(static_cast<unsigned>(mask));
                return;
            }
            m_at += 16;
        }
#endif
        // After the sixteen-byte loop has run out at most fifteen bytes are left, so this loop
        // then takes at most one step.
        constexpr uint64_t kOnes = 0x0101010101010101ULL;
        constexpr uint64_t kHighs = 0x8080808080808080ULL;
        // Taking 1 from a zero byte gives 0xFF and sets its top bit; ~word drops bytes that had
        // that bit already.
        const auto hasZeroByte = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
        while (m_end - m_at >= 8) {
            uint64_t word = 0;
            // The text may start at any address, so the word is copied rather than read through a
            // cast pointer.
            std::memcpy(&word, m_at, sizeof word);
            // The XOR turns a quote or backslash into a zero byte for the test above. The third
            // term flags control characters: 0x1F - 0x20 borrows into the top bit, 0x20 - 0x20
            // doesn't. The last one flags bytes from 0x80.
            const uint64_t special = hasZeroByte(word ^ (kOnes * '"')) |
                                     hasZeroByte(word ^ (kOnes * '\\')) |
                                     ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs);
            if (special != 0) {
                // The lowest flag is exact (only flags above a flagged byte can be false), so
                // on a little-endian load it is the first special byte.
                if constexpr (std::endian::native == std::endian::little) {
                    // Each flag is the top bit of its byte, so a lowest flag at bit 23 means two
                    // plain bytes come first. On other byte orders m_at stays put and the table
                    // loop in string() finds the byte.
                    m_at += __builtin_ctzll(special) / 8;
                }
                return;
            }
            m_at += 8;
        }
    }

    // Starts at the backslash and adds the decoded character to m_text, leaving m_at after the
    // escape.
    bool escape()
    {
        if (m_end - m_at < 2) {
            return false;
        }
        const char kind = m_at[1];
        m_at += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            m_text += kind;
            return true;
        case 'b':
            m_text += '\b';
            return true;
        case 'f':
            m_text += '\f';
            return true;
        case 'n':
            m_text += '\n';
            return true;
        case 'r':
            m_text += '\r';
            return true;
        case 't':
            m_text += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        int codepoint = hexQuad();
        // Covers both unreadable hex digits, given as -1, and a low surrogate with no high one
        // before it.
        if (codepoint < 0 || (codepoint >= 0xDC00 && codepoint <= 0xDFFF)) {
            return false;
        }
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
            // A high surrogate must be followed by its low one.
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u') {
                return false;
            }
            m_at += 2;
            const int low = hexQuad();
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUTF8(m_text, static_cast<uint32_t>(codepoint));
        return true;
    }

    // Moves m_at only when all four digits are good; "00e9" gives 233.
    int hexQuad()
    {
        if (m_end - m_at < 4) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_at[i]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        m_at += 4;
        return value;
    }

    // A well-formed UTF-8 sequence of two to four bytes; control characters are refused.
    bool multibyte(unsigned char lead)
    {
        // Only the second byte's range depends on the lead. After E0 or F0 a smaller one would be
        // an overlong form, after ED a larger one would be a surrogate, and after F4 a larger one
        // would pass U+10FFFF.
        int following = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead == 0xE0) {
            following = 2;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            following = 2;
        } else if (lead == 0xED) {
            following = 2;
            high = 0x9F;
        } else if (lead == 0xF0) {
            following = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            following = 3;
        } else if (lead == 0xF4) {
            following = 3;
            high = 0x8F;
        } else {
            // Control characters, continuation bytes without a lead, and the leads C0, C1 and F5
            // upwards end here.
            return false;
        }
        // The lead counts too: a three-byte sequence has following = 2 and needs three bytes left.
        if (m_end - m_at <= following || byte(1) < low || byte(1) > high) {
            return false;
        }
        for (int i = 2; i <= following; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) {
                return false;
            }
        }
        m_text.append(m_at, static_cast<size_t>(following) + 1);
        m_at += following + 1;
        return true;
    }

    const char* m_at;
    const char* m_end;
    nlohmann::json_sax<Json>& m_sax;
    // Refers to the caller's own variable. Commas, colons and white space don't move it.
    const char*& m_lastRead;
    // Whether each open container is an object.
    std::vector<bool> m_open;
    // True from an opening bracket until its first member or its end, which is when no comma is
    // expected.
    bool m_justOpened = false;
    std::string m_text;
};

} // namespace

// Events sent before a failure are not taken back, so after false the receiver may hold part of a
// document.
bool scanJSON(const char* begin, const char* end, nlohmann::json_sax<nlohmann::json>& sax,
              const char*& lastRead)
{
    return Scanner(begin, end, sax, lastRead).run();
}

} // namespace vl::storage
