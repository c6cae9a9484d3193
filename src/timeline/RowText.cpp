#include "timeline/RowText.h"

#include "platform/glib/UniquePtr.h"

#include <glib.h>

namespace vl::timeline {

namespace {

constexpr gunichar kZeroWidthJoiner = 0x200D;

// LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI: each changes how the text around it runs.
bool isBidiControl(gunichar c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether the character joins the cluster before it: a mark (variation selectors included),
// or either side of a zero-width joiner.
bool extendsCluster(gunichar c, gunichar previous)
{
    return g_unichar_ismark(c) || c == kZeroWidthJoiner || previous == kZeroWidthJoiner;
}

std::string limitedText(std::string_view input, size_t maxCharacters, bool dropBidiControls)
{
    glib::CharPtr repaired;
    const char* data = input.data();
    const char* end = input.data() + input.size();
    if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) {
        repaired.reset(g_utf8_make_valid(input.data(), static_cast<gssize>(input.size())));
        data = repaired.get();
        end = data + std::char_traits<char>::length(data);
    }

    std::string result;
    size_t characters = 0;
    size_t marksInARow = 0;
    size_t clusterStart = 0;
    gunichar previous = 0;
    for (const char* p = data; p < end; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (dropBidiControls && isBidiControl(c)) {
            continue;
        }
        const bool mark = g_unichar_ismark(c);
        marksInARow = mark ? marksInARow + 1 : 0;
        if (marksInARow > kMarksPerCharacterLimit) {
            continue;
        }
        const bool extends = extendsCluster(c, previous);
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

std::string rowDisplayText(std::string_view text, size_t maxCharacters)
{
    return limitedText(text, maxCharacters, true);
}

} // namespace vl::timeline
