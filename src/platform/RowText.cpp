#include "platform/RowText.h"

#include "platform/glib/UniquePtr.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vl::platform {

namespace {

constexpr gunichar kZeroWidthJoiner = 0x200D;

// LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI: each changes how the text around it runs.
bool isBidiControl(gunichar c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether the character joins the cluster before it: a mark (variation selectors included),
// or either side of a zero-width joiner.
bool extendsCluster(bool isMark, gunichar c, gunichar previous)
{
    return isMark || c == kZeroWidthJoiner || previous == kZeroWidthJoiner;
}

// Whether every byte is ASCII but NUL: then the text is valid UTF-8 of one-byte characters,
// none a mark, a joiner or a direction control, and capping it only cuts it. Most of a feed's
// texts are, and GLib's check of them took longer than the rest of the reading of a title.
bool isPlainASCII(std::string_view text)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((((word - kOnes) & ~word) | word) & kHighs) {
            return false;
        }
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == 0 || byte >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string limitedText(std::string_view input, size_t maxCharacters, bool dropBidiControls)
{
    if (isPlainASCII(input)) {
        return std::string(input.substr(0, maxCharacters));
    }
    glib::CharPtr repaired;
    const char* data = input.data();
    const char* end = input.data() + input.size();
    if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) {
        repaired.reset(g_utf8_make_valid(input.data(), static_cast<gssize>(input.size())));
        data = repaired.get();
        end = data + std::char_traits<char>::length(data);
    }

    // A leading run of ASCII is taken whole: each of its characters is a cluster of its own.
    const size_t asciiRun = static_cast<size_t>(
        std::find_if(data, data + std::min(static_cast<size_t>(end - data), maxCharacters),
                     [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; }) -
        data);
    if (data + asciiRun == end) {
        return std::string(data, asciiRun);
    }
    std::string result(data, asciiRun);
    size_t characters = asciiRun;
    size_t marksInARow = 0;
    size_t clusterStart = asciiRun > 0 ? asciiRun - 1 : 0;
    gunichar previous = asciiRun > 0 ? static_cast<gunichar>(data[asciiRun - 1]) : 0;
    for (const char* p = data + asciiRun; p < end; p = g_utf8_next_char(p)) {
        // ASCII, most of a feed's text, holds no marks, joiners or direction controls.
        const bool isASCII = static_cast<unsigned char>(*p) < 0x80;
        const gunichar c = isASCII ? static_cast<gunichar>(*p) : g_utf8_get_char(p);
        if (!isASCII && dropBidiControls && isBidiControl(c)) {
            continue;
        }
        const bool mark = !isASCII && g_unichar_ismark(c);
        marksInARow = mark ? marksInARow + 1 : 0;
        if (marksInARow > kMarksPerCharacterLimit) {
            continue;
        }
        const bool extends = extendsCluster(mark, c, previous);
        if (characters == maxCharacters) {
            // Cutting inside a cluster would leave a broken character at the end.
            if (extends && clusterStart > 0) {
                result.resize(clusterStart);
            }
            break;
        }
        if (!extends) {
            clusterStart = result.size();
        }
        result.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
        characters += 1;
        previous = c;
    }
    return result;
}

} // namespace

std::string cappedText(std::string_view text, size_t maxCharacters)
{
    return limitedText(text, maxCharacters, false);
}

void assignCappedText(std::string& into, std::string_view text, size_t maxCharacters)
{
    if (isPlainASCII(text)) {
        into.assign(text.substr(0, maxCharacters));
    } else {
        into = limitedText(text, maxCharacters, false);
    }
}

std::string rowDisplayText(std::string_view text, size_t maxCharacters)
{
    return limitedText(text, maxCharacters, true);
}

std::string isolatedDisplayText(std::string_view text, size_t maxCharacters)
{
    std::string shown = limitedText(text, maxCharacters, true);
    if (shown.empty()) {
        return shown;
    }
    return "\u2068" + shown + "\u2069";
}

} // namespace vl::platform
