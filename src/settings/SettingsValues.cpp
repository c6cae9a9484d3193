/*
 * Maps stored or typed settings text onto the fixed value sets and turns a hex colour into
 * fractions for drawing. Two lookups serve the public functions: an exact one for fonts and sizes,
 * and one that ignores case for colours and weekdays. Both trim first and answer with the listed
 * spelling, so callers get no stray variant back.
 */
#include "settings/SettingsValues.h"

#include "platform/Text.h"

#include <algorithm>
#include <cctype>

namespace vl::settings {

namespace {

template <size_t N>
std::string exactMemberOr(const std::array<const char*, N>& names, const std::string& stored,
                          const char* fallback)
{
    // Case counts here: " Large " gives "Large", but "large" gives the fallback.
    const std::string trimmed = platform::trimWhitespaceAndNewlines(stored);
    auto found = std::find(names.begin(), names.end(), trimmed);
    return found == names.end() ? fallback : *found;
}

// ASCII-only folding is enough: every member of the sets is ASCII.
template <size_t N>
std::optional<size_t> indexIgnoringCase(const std::array<const char*, N>& names,
                                        const std::string& text)
{
    const std::string folded = platform::lowercase(platform::trimWhitespaceAndNewlines(text));
    if (folded.empty())
        return std::nullopt;
    for (size_t i = 0; i < N; ++i)
        if (platform::lowercase(names[i]) == folded)
            return i;
    return std::nullopt;
}

} // namespace

std::string selectedBackgroundColorHex(const std::optional<nlohmann::json>& stored,
                                       bool prefersDark)
{
    // The desktop's appearance matters just for an absent or null value. A stored value that fails
    // to match is white even on a dark desktop.
    if (!stored || stored->is_null())
        return prefersDark ? "#000000" : "#ffffff";
    // Asking a JSON number or object for a string would throw, so other types become blank text,
    // which matches no colour.
    const std::string text = stored->is_string() ? stored->get<std::string>() : std::string();
    auto index = backgroundColorIndex(text);
    return index ? kBackgroundColorHexes[*index] : "#ffffff";
}

std::optional<size_t> backgroundColorIndex(const std::string& hex)
{
    return indexIgnoringCase(kBackgroundColorHexes, hex);
}

std::string selectedFontName(const std::string& stored)
{
    return exactMemberOr(kFontNames, stored, kDefaultFontName);
}

std::string selectedSizeName(const std::string& stored)
{
    return exactMemberOr(kSizeNames, stored, kDefaultSizeName);
}

std::string normalizedLookbackDayOfWeek(const std::string& text, bool allowBlank)
{
    auto index = indexIgnoringCase(kLookbackDayNames, text);
    if (index)
        return kLookbackDayNames[*index];
    return allowBlank ? "" : "Monday";
}

SwatchColor colorFromHexString(const std::string& text)
{
    std::string digits = platform::trimWhitespaceAndNewlines(text);
    if (!digits.empty() && digits.front() == '#')
        digits.erase(0, 1);
    // This check also keeps std::stoul below from throwing. The cast is needed because
    // std::isxdigit is undefined for negative char values.
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return {};
    // "#1c2435" splits into 28, 36 and 53, giving about 0.110, 0.141 and 0.208.
    const unsigned long value = std::stoul(digits, nullptr, 16);
    return {static_cast<double>((value >> 16) & 0xff) / 255.0,
            static_cast<double>((value >> 8) & 0xff) / 255.0,
            static_cast<double>(value & 0xff) / 255.0};
}

} // namespace vl::settings
