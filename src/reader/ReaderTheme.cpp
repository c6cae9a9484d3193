#include "reader/ReaderTheme.h"

#include "platform/Text.h"
#include "reader/DetailPage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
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
    block.append("\t").append(selector).append(" {\n");
    for (const auto& [name, value] : declarations)
        block.append("\t\t").append(name).append(": ").append(value).append(";\n");
    block += "\t}\n";
}

// The tags are scanned by hand in one pass: a page from the service may hold a tag of any
// length, and a backtracking matcher recurses once per character of it.

bool isWordCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isQuote(char c)
{
    return c == '\'' || c == '"';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the text holds the word at the position, ignoring ASCII letter case.
bool holdsIgnoringCase(std::string_view text, size_t at, std::string_view word)
{
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (asciiLower(text[at + i]) != asciiLower(word[i]))
            return false;
    return true;
}

size_t skipSpaces(std::string_view text, size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// The position of the opening quote of the value after the name that ends at the position
// (white space, "=", white space, a quote), or npos.
size_t valueQuoteAfterName(std::string_view text, size_t at)
{
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] != '=')
        return std::string_view::npos;
    at = skipSpaces(text, at + 1);
    return at < text.size() && isQuote(text[at]) ? at : std::string_view::npos;
}

// Where an attribute and its raw value lie in a tag: [start, end) and [valueStart, valueEnd).
struct AttributeSpan
{
    size_t start = 0;
    size_t end = 0;
    size_t valueStart = 0;
    size_t valueEnd = 0;
};

// The first attribute of that name with a quoted value. A real attribute is preceded by white
// space, so "data-style" is not "style"; the value ends at the next quote of its own kind.
std::optional<AttributeSpan> findAttribute(std::string_view tag, std::string_view name)
{
    // A value whose quote never closes again fails at once instead of searching the rest.
    const size_t lastSingle = tag.rfind('\'');
    const size_t lastDouble = tag.rfind('"');
    for (size_t at = 0; at + 1 < tag.size(); ++at) {
        if (!isSpace(tag[at]) || !holdsIgnoringCase(tag, at + 1, name))
            continue;
        size_t quote = valueQuoteAfterName(tag, at + 1 + name.size());
        if (quote == std::string_view::npos)
            continue;
        size_t last = tag[quote] == '"' ? lastDouble : lastSingle;
        if (last == quote)
            continue;
        size_t close = tag.find(tag[quote], quote + 1);
        return AttributeSpan{at + 1, close + 1, quote + 1, close};
    }
    return std::nullopt;
}

// Whether [from, to) holds "lookback" as a word of its own (a hyphen is a boundary).
bool holdsLookbackWord(std::string_view text, size_t from, size_t to)
{
    constexpr std::string_view word = "lookback";
    for (size_t at = from; at + word.size() <= to; ++at) {
        if (holdsIgnoringCase(text, at, word) && (at == 0 || !isWordCharacter(text[at - 1])) &&
            (at + word.size() == text.size() || !isWordCharacter(text[at + word.size()])))
            return true;
    }
    return false;
}

// A section box is an opening div tag whose class attribute, quoted, holds the word lookback.
// The tag runs to the first ">" after that attribute's value, which may itself hold a ">".
class LookbackBoxScanner
{
public:
    explicit LookbackBoxScanner(std::string_view html) : m_html(html), m_lastClose(html.rfind('>'))
    {}

    // The [start, end) of every box, in order, none overlapping.
    std::vector<std::pair<size_t, size_t>> boxes()
    {
        std::vector<std::pair<size_t, size_t>> found;
        size_t from = 0;
        for (size_t open = nextDivOpening(from); open != npos; open = nextDivOpening(from)) {
            size_t end = boxEndFrom(open);
            if (end == npos) {
                from = open + 1;
                continue;
            }
            found.emplace_back(open, end);
            from = end;
        }
        return found;
    }

private:
    static constexpr size_t npos = std::string_view::npos;

    size_t nextDivOpening(size_t from) const
    {
        for (size_t at = m_html.find('<', from); at != npos; at = m_html.find('<', at + 1)) {
            if (holdsIgnoringCase(m_html, at + 1, "div") &&
                (at + 4 == m_html.size() || !isWordCharacter(m_html[at + 4])))
                return at;
        }
        return npos;
    }

    // The end of the box that opens at the position, or npos. The last class attribute before
    // the tag's first ">" that names the word is the one taken. Every opening in the same
    // stretch before that ">" has the same answer, so it is found once per stretch.
    size_t boxEndFrom(size_t open)
    {
        size_t stretchEnd = m_html.find('>', open + 4);
        if (stretchEnd == npos)
            stretchEnd = m_html.size();
        if (stretchEnd != m_stretchEnd) {
            m_stretchEnd = stretchEnd;
            m_stretchClass = npos;
            m_stretchBoxEnd = npos;
            for (size_t at = stretchEnd; at > open + 5;) {
                --at;
                size_t end = boxEndForClassAt(at);
                if (end != npos) {
                    m_stretchClass = at;
                    m_stretchBoxEnd = end;
                    break;
                }
            }
        }
        if (m_stretchClass == npos || m_stretchClass < open + 5)
            return npos;
        return m_stretchBoxEnd;
    }

    // With a class attribute naming the word at the position, the end of its tag, else npos.
    size_t boxEndForClassAt(size_t at) const
    {
        if (!holdsIgnoringCase(m_html, at, "class") || isWordCharacter(m_html[at - 1]))
            return npos;
        size_t quote = valueQuoteAfterName(m_html, at + 5);
        if (quote == npos)
            return npos;
        size_t close = m_html.find_first_of("'\"", quote + 1);
        if (close == npos || m_html[close] != m_html[quote] ||
            !holdsLookbackWord(m_html, quote + 1, close))
            return npos;
        if (m_lastClose == npos || m_lastClose < close)
            return npos;
        return m_html.find('>', close + 1) + 1;
    }

    std::string_view m_html;
    size_t m_lastClose;
    size_t m_stretchEnd = npos;
    size_t m_stretchClass = npos;
    size_t m_stretchBoxEnd = npos;
};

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
            // At most "&#x" and six digits come before the semicolon.
            size_t end =
                std::string_view(text).substr(0, std::min(text.size(), i + 10)).find(';', i);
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
    // The stored names are the choices' titles; each is shown in a face of its kind this
    // desktop has (scripts/setup installs them), so the three choices look different.
    std::string name = platform::trimWhitespaceAndNewlines(fontName);
    if (name == "Avenir Next")
        return "'URW Gothic', sans-serif";
    if (name == "Times New Roman")
        return "'Nimbus Roman', serif";
    return "'DejaVu Sans', sans-serif";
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

EmptyStateColors emptyStateColors(const ReaderTheme& theme)
{
    return EmptyStateColors{theme.textColor, theme.quoteColor};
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
    // The summary's links outside the boxes too, before the page's runtime applies the theme.
    appendRule(block, "a", {{"color", theme.linkColor}});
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
    auto span = findAttribute(tag, name);
    if (!span)
        return {};
    return tag.substr(span->valueStart, span->valueEnd - span->valueStart);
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

    if (auto span = findAttribute(tag, "style"))
        return tag.substr(0, span->start) + attribute + tag.substr(span->end);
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
    std::vector<std::pair<size_t, size_t>> boxes = LookbackBoxScanner(html).boxes();
    if (boxes.empty())
        return html;
    // Built front to back, so a page of many boxes is copied once.
    std::string result;
    result.reserve(html.size() + boxes.size() * 160);
    size_t copied = 0;
    for (auto [start, end] : boxes) {
        result.append(html, copied, start - copied);
        std::string tag = html.substr(start, end - start);
        std::string replaced = lookbackTagByApplyingStyles(tag, darkTheme);
        result += replaced.empty() ? tag : replaced;
        copied = end;
    }
    result.append(html, copied);
    return result;
}

} // namespace vl::reader
