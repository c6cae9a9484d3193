#include "reader/ReaderTheme.h"

#include "platform/Text.h"
#include "reader/DetailPage.h"

#include <array>
#include <cstdio>
#include <regex>
#include <vector>

namespace vl::reader {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The trimmed text without one leading "#" when it is six hexadecimal digits.
std::optional<std::string> sixHexDigits(const std::string& text)
{
    std::string digits = platform::trimWhitespaceAndNewlines(text);
    if (!digits.empty() && digits.front() == '#')
        digits.erase(0, 1);
    if (digits.size() != 6)
        return std::nullopt;
    for (char c : digits)
        if (!isHexDigit(c))
            return std::nullopt;
    return digits;
}

std::array<double, 3> channels(const std::string& digits)
{
    std::array<double, 3> out{};
    for (size_t i = 0; i < 3; ++i)
        out[i] = static_cast<double>(std::stoi(digits.substr(i * 2, 2), nullptr, 16)) / 255.0;
    return out;
}

bool hasStoredBackground(const TextSettingsInput& input)
{
    return input.backgroundColor.has_value() && !input.backgroundColor->is_null();
}

std::string sizeCSS(int size)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.00px", size);
    return text;
}

using Declarations = std::vector<std::pair<std::string, std::string>>;

void appendRule(std::string& block, const std::string& selector, const Declarations& declarations)
{
    block += "\t" + selector + " {\n";
    for (const auto& [name, value] : declarations)
        block += "\t\t" + name + ": " + value + ";\n";
    block += "\t}\n";
}

// A real attribute is preceded by white space, so "data-style" is not "style".
std::regex attributePattern(const std::string& name)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\-])");
    std::string escaped = std::regex_replace(name, special, R"(\$&)");
    return std::regex("(\\s)" + escaped + R"(\s*=\s*(['"])([\s\S]*?)\2)", std::regex::icase);
}

// The five entities the escaping writes and numeric references, decoded once, so a value
// read raw from a tag is not escaped twice when it is written back.
std::string decodedEntities(const std::string& text)
{
    static const std::array<std::pair<const char*, const char*>, 5> named{
        {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool decoded = false;
        for (const auto& [entity, character] : named) {
            if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                out += character;
                i += std::char_traits<char>::length(entity);
                decoded = true;
                break;
            }
        }
        if (!decoded && text.compare(i, 2, "&#") == 0) {
            size_t end = text.find(';', i);
            bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
            std::string digits = end == std::string::npos
                                     ? ""
                                     : text.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
            bool valid = !digits.empty() && digits.size() <= 6;
            for (char c : digits)
                valid = valid && (hex ? isHexDigit(c) : (c >= '0' && c <= '9'));
            long code = valid ? std::stol(digits, nullptr, hex ? 16 : 10) : 0;
            // Only ASCII characters are decoded; the rest stays as written.
            if (valid && code > 0 && code < 0x80) {
                out += static_cast<char>(code);
                i = end + 1;
                decoded = true;
            }
        }
        if (!decoded)
            out += text[i++];
    }
    return out;
}

} // namespace

bool isValidHexColorString(const std::string& text)
{
    return sixHexDigits(text).has_value();
}

bool isDarkColorHexString(const std::string& text)
{
    auto digits = sixHexDigits(text);
    if (!digits)
        return false;
    auto [red, green, blue] = channels(*digits);
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue < 0.45;
}

std::string preferredTextBackgroundHex(const TextSettingsInput& input)
{
    if (!hasStoredBackground(input))
        return input.systemDark ? "#000000" : "#ffffff";
    std::string stored =
        input.backgroundColor->is_string()
            ? platform::trimWhitespaceAndNewlines(input.backgroundColor->get<std::string>())
            : std::string();
    return isValidHexColorString(stored) ? stored : "#ffffff";
}

std::string preferredTextFontCSS(const std::string& fontName)
{
    std::string name = platform::trimWhitespaceAndNewlines(fontName);
    if (name == "Avenir Next")
        return "'Avenir Next', 'Avenir', sans-serif";
    if (name == "Times New Roman")
        return "'Times New Roman', 'Times', serif";
    return "-apple-system, BlinkMacSystemFont, 'SF Pro Text', sans-serif";
}

int preferredTextPointSize(const std::string& sizeName)
{
    static const std::array<std::pair<const char*, int>, 4> sizes{
        {{"Tiny", 13}, {"Small", 15}, {"Large", 19}, {"Huge", 22}}};
    std::string name = platform::trimWhitespaceAndNewlines(sizeName);
    for (const auto& [sizeNameValue, size] : sizes)
        if (name == sizeNameValue)
            return size;
    return 17;
}

bool shouldUseDarkReaderHighlightBackground(const std::string& backgroundHex, bool hasStored)
{
    std::string background =
        platform::lowercase(platform::trimWhitespaceAndNewlines(backgroundHex));
    if (background.empty())
        return false;
    if (hasStored)
        return background == "#1c2435" || background == "#000000";
    return isDarkColorHexString(background);
}

RGB colorFromHexString(const std::string& text)
{
    auto digits = sixHexDigits(text);
    if (!digits)
        return {};
    auto [red, green, blue] = channels(*digits);
    return {red, green, blue};
}

ReaderTheme readerTheme(const TextSettingsInput& input)
{
    ReaderTheme theme;
    theme.backgroundHex = preferredTextBackgroundHex(input);
    theme.fontCSS = preferredTextFontCSS(input.fontName);
    theme.pointSize = preferredTextPointSize(input.sizeName);
    theme.darkBackground = isDarkColorHexString(theme.backgroundHex);
    theme.darkHighlight =
        shouldUseDarkReaderHighlightBackground(theme.backgroundHex, hasStoredBackground(input));
    bool dark = theme.darkBackground;
    theme.textColor = dark ? "#f2f3f5" : "#1d1d1f";
    theme.linkColor = dark ? "#9ec5ff" : "#0b57d0";
    theme.quoteColor = dark ? "#b8c0cc" : "#4d4d4f";
    theme.quoteBorderColor = dark ? "#4f5b73" : "#d2d2d7";
    theme.highlightBackground = theme.darkHighlight ? "#262613" : "#FFF9D6";
    theme.highlightText = theme.darkHighlight ? "#FFF2A6" : "#1d1d1f";
    return theme;
}

nlohmann::json themePayload(const ReaderTheme& theme)
{
    return {{"background_hex", theme.backgroundHex},
            {"font_css", theme.fontCSS},
            {"text_color", theme.textColor},
            {"link_color", theme.linkColor},
            {"quote_color", theme.quoteColor},
            {"quote_border_color", theme.quoteBorderColor},
            {"reader_highlight_background", theme.highlightBackground},
            {"reader_highlight_text", theme.highlightText},
            {"content_font_size", theme.pointSize},
            {"title_font_size", theme.pointSize}};
}

std::string themeStyleBlockForPosts(const ReaderTheme& theme)
{
    std::string size = sizeCSS(theme.pointSize);
    std::string block = "\n";
    appendRule(block, ":root",
               {{"--reader-highlight-background", theme.highlightBackground},
                {"--reader-highlight-text", theme.highlightText}});
    appendRule(block, "html, body",
               {{"background-color", theme.backgroundHex}, {"color", theme.textColor}});
    appendRule(block, "body, .content", {{"font-family", theme.fontCSS}, {"font-size", size}});
    for (const char* selector : {".post-title", ".post-content, p, li, td, th, pre"})
        appendRule(
            block, selector,
            {{"font-family", theme.fontCSS}, {"font-size", size}, {"color", theme.textColor}});
    appendRule(block, "blockquote",
               {{"color", theme.quoteColor}, {"border-left-color", theme.quoteBorderColor}});
    appendRule(block, "a", {{"color", theme.linkColor}});
    return block;
}

std::string themeStyleBlockForLookback(const ReaderTheme& theme)
{
    std::string block = "\n";
    appendRule(block, "html, body",
               {{"background-color", theme.backgroundHex}, {"color", theme.textColor}});
    appendRule(block, "body, .content, .lookback",
               {{"font-family", theme.fontCSS},
                {"font-size", sizeCSS(theme.pointSize)},
                {"color", theme.textColor}});
    appendRule(block, ".lookback a", {{"color", theme.linkColor}});
    return block;
}

std::string normalizedRecapColorString(const std::string& text)
{
    std::string color = platform::lowercase(platform::trimWhitespaceAndNewlines(text));
    if (color.empty() || color.front() != '#')
        return {};
    std::string digits = color.substr(1);
    size_t count = digits.size();
    if (count != 3 && count != 4 && count != 6 && count != 8)
        return {};
    for (char c : digits)
        if (!isHexDigit(c))
            return {};
    if (count <= 4) {
        std::string wide;
        for (char c : digits)
            wide.append(2, c);
        digits = wide;
    }
    return "#" + digits;
}

std::string recapColorString(const std::string& color, const std::string& opacity)
{
    std::string normalized = normalizedRecapColorString(color);
    if (normalized.empty())
        return {};
    if (normalized.size() == 9)
        normalized.resize(7);
    std::string alpha = platform::lowercase(platform::trimWhitespaceAndNewlines(opacity));
    bool valid = alpha.size() == 2 && isHexDigit(alpha[0]) && isHexDigit(alpha[1]);
    return normalized + (valid ? alpha : "80");
}

std::string htmlAttributeValue(const std::string& name, const std::string& tag)
{
    if (name.empty() || tag.empty())
        return {};
    std::smatch match;
    if (!std::regex_search(tag, match, attributePattern(name)))
        return {};
    return match[3].str();
}

std::string htmlTagBySettingStyleDeclarations(const std::string& tag,
                                              const std::string& declarations)
{
    if (tag.empty() || declarations.empty())
        return tag;
    std::string style = decodedEntities(htmlAttributeValue("style", tag));
    if (!style.empty()) {
        std::string trimmed = platform::trimWhitespaceAndNewlines(style);
        if (!trimmed.empty() && trimmed.back() != ';')
            style += ";";
        if (style.back() != ' ')
            style += " ";
    }
    style += declarations;
    std::string attribute = "style=\"" + escapedHTMLString(style) + "\"";

    std::smatch match;
    if (std::regex_search(tag, match, attributePattern("style"))) {
        // Keep the white space before the attribute.
        auto start = static_cast<size_t>(match.position(0)) + match[1].length();
        auto length = static_cast<size_t>(match.length(0)) - match[1].length();
        return tag.substr(0, start) + attribute + tag.substr(start + length);
    }
    size_t close = tag.rfind('>');
    if (close == std::string::npos)
        return tag;
    std::string result = tag;
    result.insert(close, " " + attribute);
    return result;
}

std::string lookbackTagByApplyingStyles(const std::string& tag, bool darkTheme)
{
    std::string light = normalizedRecapColorString(htmlAttributeValue("data-color-light", tag));
    std::string dark = normalizedRecapColorString(htmlAttributeValue("data-color-dark", tag));
    if (dark.empty())
        dark = normalizedRecapColorString(htmlAttributeValue("data-color-right", tag));
    std::string chosen = darkTheme ? (dark.empty() ? light : dark) : (light.empty() ? dark : light);
    if (chosen.empty())
        return tag;
    static const std::array<std::pair<const char*, const char*>, 4> declarations{
        {{"background-color", "80"},
         {"--recap-topics-background", "e6"},
         {"--recap-blockquote-background", "99"},
         {"--recap-blockquote-border", "ff"}}};
    std::string joined;
    for (const auto& [name, opacity] : declarations) {
        std::string value = recapColorString(chosen, opacity);
        if (value.empty())
            continue;
        if (!joined.empty())
            joined += "; ";
        joined += std::string(name) + ": " + value;
    }
    if (joined.empty())
        return tag;
    return htmlTagBySettingStyleDeclarations(tag, joined + ";");
}

std::string processedLookbackHTML(const std::string& html, bool darkTheme)
{
    if (html.empty())
        return {};
    static const std::regex boxPattern(
        R"(<div\b[^>]*\bclass\s*=\s*(['"])[^'"]*\blookback\b[^'"]*\1[^>]*>)", std::regex::icase);
    std::vector<std::pair<size_t, size_t>> matches;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), boxPattern);
         it != std::sregex_iterator(); ++it)
        matches.emplace_back(static_cast<size_t>(it->position(0)),
                             static_cast<size_t>(it->length(0)));
    std::string result = html;
    // Last to first, so each replacement leaves the earlier positions valid.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        auto [start, length] = *it;
        if (length == 0)
            continue;
        std::string tag = result.substr(start, length);
        std::string replaced = lookbackTagByApplyingStyles(tag, darkTheme);
        if (!replaced.empty() && replaced != tag)
            result.replace(start, length, replaced);
    }
    return result;
}

} // namespace vl::reader
