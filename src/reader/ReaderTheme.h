#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vl::reader {

// What the reading theme is made from: the stored text settings as they are (absent when the
// key holds nothing) and whether the desktop prefers a dark appearance.
struct TextSettingsInput
{
    std::optional<nlohmann::json> backgroundColor; // "TextBackgroundColor"
    std::string fontName;                          // "TextFontName"
    std::string sizeName;                          // "TextSizeName"
    bool systemDark = false;
};

// The settings' keys.
inline constexpr const char* kTextBackgroundColorKey = "TextBackgroundColor";
inline constexpr const char* kTextFontNameKey = "TextFontName";
inline constexpr const char* kTextSizeNameKey = "TextSizeName";

// The reader's colours, font and size, all derived from one TextSettingsInput.
struct ReaderTheme
{
    std::string backgroundHex;
    std::string fontCSS;
    int pointSize = 17;
    bool darkBackground = false;
    bool darkHighlight = false;
    std::string textColor;
    std::string linkColor;
    std::string quoteColor;
    std::string quoteBorderColor;
    std::string highlightBackground;
    std::string highlightText;
};

// Six hexadecimal digits after trimming and dropping one leading "#".
bool isValidHexColorString(const std::string& text);
// Relative luminance (no gamma expansion) below 0.45; anything but six digits is not dark.
bool isDarkColorHexString(const std::string& text);
// The stored background when valid ("#ffffff" when invalid), else black or white as the
// desktop is dark or light.
std::string preferredTextBackgroundHex(const TextSettingsInput& input);
std::string preferredTextFontCSS(const std::string& fontName);
int preferredTextPointSize(const std::string& sizeName);
// A stored background takes the dark highlight only for the settings window's dark swatches.
bool shouldUseDarkReaderHighlightBackground(const std::string& backgroundHex, bool hasStored);
// Opaque RGB bytes of a six-digit colour; white for anything else.
struct RGB
{
    double red = 1, green = 1, blue = 1;
    bool operator==(const RGB&) const = default;
};
RGB colorFromHexString(const std::string& text);

ReaderTheme readerTheme(const TextSettingsInput& input);

// The reader's empty state over the reading background, at full strength: its title and icon
// in the text colour, the line below in the quotes' quieter one.
struct EmptyStateColors
{
    std::string text;
    std::string detail;
    bool operator==(const EmptyStateColors&) const = default;
};
EmptyStateColors emptyStateColors(const ReaderTheme& theme);
// The payload of the page's applyPreferredTextSettings.
nlohmann::json themePayload(const ReaderTheme& theme);
// The style rules written into the templates before a page loads.
std::string themeStyleBlockForPosts(const ReaderTheme& theme);
std::string themeStyleBlockForLookback(const ReaderTheme& theme);

// Lookback recolouring: every section box (an opening div whose class holds the word
// "lookback") gets its light or dark colour, as the theme is, written into its style.
std::string processedLookbackHTML(const std::string& html, bool darkTheme);
std::string lookbackTagByApplyingStyles(const std::string& tag, bool darkTheme);
// The raw value of a real attribute of the tag ("style" never matches "data-style").
std::string htmlAttributeValue(const std::string& name, const std::string& tag);
// The tag with the declarations added after its current style.
std::string htmlTagBySettingStyleDeclarations(const std::string& tag,
                                              const std::string& declarations);
// "#" and 6 or 8 lower-case digits (3 and 4 widened); empty when not such a colour.
std::string normalizedRecapColorString(const std::string& text);
// The colour without alpha, followed by the two-digit opacity ("80" when it is not one).
std::string recapColorString(const std::string& color, const std::string& opacity);

} // namespace vl::reader
