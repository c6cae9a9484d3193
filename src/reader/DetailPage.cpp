/*
 * Fills page templates with an entry's or the Lookback text and works out the base URL that goes
 * with an entry's page. Templates receive their values exactly as given, so escaping happens
 * beforehand: the title in postPageForEntry, the author in authorLine, and the plain-text
 * fallbacks in contentHTMLForEntry, while content HTML passes through unchanged. The base URL
 * comes from the entry's host, which is rebuilt and parsed again before use, with the placeholder
 * as the fallback. A finished page and its base URL can then go through withBaseElement and
 * documentURLForBase. The functions share no mutable state.
 */
#include "reader/DetailPage.h"

#include "platform/Text.h"
#include "platform/glib/UniquePtr.h"

#include <glib.h>

#include <string_view>

namespace vl::reader {

namespace {

constexpr const char* kNoContent = "No content.";

// Paths stay as written; only the host is decoded.
constexpr auto kParseFlags = static_cast<GUriFlags>(
    G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);

// Folded for a case-insensitive comparison in the manner of the user's language: composed and
// decomposed letters alike, then case folded. Text that is not UTF-8 only has ASCII lowered.
std::string foldedForComparison(const std::string& text)
{
    // Given a length, validation also rejects a NUL byte inside the text, so the -1 passed to the
    // case folding below still covers the whole string.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return platform::lowercase(text);
    }
    glib::CharPtr normalized(
        g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_DEFAULT));
    if (!normalized) {
        return platform::lowercase(text);
    }
    glib::CharPtr folded(g_utf8_casefold(normalized.get(), -1));
    return folded ? std::string(folded.get()) : platform::lowercase(text);
}

std::string hostOfURL(const std::string& url)
{
    if (url.empty()) {
        return {};
    }
    glib::UriPtr uri(g_uri_parse(url.c_str(), kParseFlags, nullptr));
    // A URL can parse and still have no host, as a mailto address does; that gives empty, just
    // like a URL that does not parse.
    if (!uri || !g_uri_get_host(uri.get())) {
        return {};
    }
    return g_uri_get_host(uri.get());
}

// "https://<host>/" when those parts make a URL whose host is exactly that host, else empty.
std::string rootURLForHost(const std::string& host)
{
    if (host.empty()) {
        return {};
    }
    // Turns an international name into its ASCII form, such as "bücher.example" into
    // "xn--bcher-kva.example". It returns null for a name it cannot convert.
    glib::CharPtr ascii(g_hostname_to_ascii(host.c_str()));
    if (!ascii || !*ascii.get()) {
        return {};
    }
    std::string lowered = platform::lowercase(ascii.get());
    std::string candidate = "https://" + lowered + "/";
    glib::UriPtr uri(g_uri_parse(candidate.c_str(), kParseFlags, nullptr));
    if (!uri) {
        return {};
    }
    const char* parsedHost = g_uri_get_host(uri.get());
    const char* path = g_uri_get_path(uri.get());
    // Parsing the candidate again shows whether the text was a bare host. "a.example:8080" or
    // "a.example/b" comes back with the host "a.example", which differs from the input, so it is
    // refused. A port of -1 means none was written.
    bool exact = parsedHost && lowered == parsedHost && g_uri_get_port(uri.get()) == -1 &&
                 !g_uri_get_userinfo(uri.get()) && path && std::string(path) == "/" &&
                 !g_uri_get_query(uri.get()) && !g_uri_get_fragment(uri.get());
    return exact ? candidate : std::string();
}

} // namespace

std::string withoutDirectionalFormatting(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // U+202A to U+202E are E2 80 AA..AE, U+2066 to U+2069 are E2 81 A6..A9.
        if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size()) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            auto third = static_cast<unsigned char>(text[i + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
                (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                // Together with the loop's own increment this skips all three bytes.
                i += 2;
                continue;
            }
        }
        kept += text[i];
    }
    return kept;
}

std::string escapedHTMLString(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // One pass gives the same text as the five replacements in order, the ampersand first.
    for (char c : text) {
        // Every input character is looked at once, so "&lt;" in the text becomes "&amp;lt;" and is
        // displayed as typed.
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string authorLine(const std::string& author, const std::string& siteTitle)
{
    // Controls go before the trimming, since one in front of a space would otherwise shield that
    // space. Escaping comes last, so the comparison with the site title sees plain text.
    std::string trimmedAuthor =
        platform::trimWhitespaceAndNewlines(withoutDirectionalFormatting(author));
    if (trimmedAuthor.empty()) {
        return {};
    }
    std::string trimmedSite =
        platform::trimWhitespaceAndNewlines(withoutDirectionalFormatting(siteTitle));
    if (!trimmedSite.empty() &&
        foldedForComparison(trimmedSite) == foldedForComparison(trimmedAuthor)) {
        return {};
    }
    return escapedHTMLString(trimmedAuthor);
}

std::string contentHTMLForEntry(const VLEntry& entry)
{
    // Only a truly empty text falls through; one made of whitespace still counts as content.
    if (!entry.text.empty()) {
        return entry.text;
    }
    for (const service::EntryText* fallback : {&entry.summary, &entry.source}) {
        if (!fallback->empty()) {
            return escapedHTMLString(*fallback);
        }
    }
    return escapedHTMLString(kNoContent);
}

std::string documentURLForBase(const std::string& baseURL)
{
    std::string placeholder = kPlaceholderBaseURL;
    // Five characters tell the schemes apart: "HTTP:" matches after lowering, "https" does not.
    // Dropping the placeholder's first five characters relies on it starting with "https".
    if (platform::lowercase(baseURL.substr(0, 5)) == "http:") {
        return "http" + placeholder.substr(5);
    }
    return placeholder;
}

std::string withBaseElement(const std::string& html, const std::string& baseURL)
{
    // Escaped because the URL sits inside a quoted attribute, which a double quote in it would
    // end.
    std::string base = "<base href=\"" + escapedHTMLString(baseURL) + "\">";
    constexpr std::string_view kHead = "<head>";
    // Matches this exact spelling only. A page without it gets the base element in front of
    // everything.
    size_t head = html.find(kHead);
    if (head == std::string::npos) {
        return base + html;
    }
    std::string page = html;
    page.insert(head + kHead.size(), base);
    return page;
}

std::string baseURLForEntry(const VLEntry* entry)
{
    if (!entry) {
        return kPlaceholderBaseURL;
    }
    std::string host = platform::trimWhitespaceAndNewlines(entry->feedHost);
    // The entry's URL is consulted only when feedHost is blank. A feedHost that is present but
    // unusable leads straight to the placeholder.
    if (host.empty()) {
        host = platform::trimWhitespaceAndNewlines(hostOfURL(entry->url));
    }
    std::string url = rootURLForHost(host);
    return url.empty() ? std::string(kPlaceholderBaseURL) : url;
}

std::string fillTemplate(const std::string& pageTemplate,
                         const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string page;
    page.reserve(pageTemplate.size());
    size_t position = 0;
    // Everything before position has already been written to page, and position only moves
    // forward. With TITLE set to "A [CONTENT]", the template "[TITLE] [x]" becomes "A [CONTENT]
    // [x]".
    while (position < pageTemplate.size()) {
        size_t open = pageTemplate.find('[', position);
        if (open == std::string::npos) {
            break;
        }
        page.append(pageTemplate, position, open - position);
        bool replaced = false;
        for (const auto& [name, value] : values) {
            size_t length = name.size() + 2;
            // The length check comes before the closing bracket is read, so "[TITLE" at the end of
            // the template is no match. Requiring the bracket also keeps TITLE from matching
            // "[TITLES]". If a name is listed twice, the first wins.
            if (pageTemplate.compare(open + 1, name.size(), name) == 0 &&
                open + length <= pageTemplate.size() && pageTemplate[open + length - 1] == ']') {
                page += value;
                position = open + length;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Only the bracket is consumed, so a placeholder directly after it is still found:
            // "[[TITLE]" gives "[" followed by the title.
            page += '[';
            position = open + 1;
        }
    }
    // Writes the text after the last bracket, or the whole template when it has none.
    if (position < pageTemplate.size()) {
        page.append(pageTemplate, position, std::string::npos);
    }
    return page;
}

std::string htmlForPostTitle(const std::string& pageTemplate, const std::string& themeStyle,
                             const std::string& title, const std::string& author,
                             const std::string& siteTitle, const std::string& content)
{
    return fillTemplate(pageTemplate, {{"INITIAL_THEME_STYLE", themeStyle},
                                       {"TITLE", title},
                                       {"AUTHOR", authorLine(author, siteTitle)},
                                       {"CONTENT", content}});
}

std::string htmlForLookbackContent(const std::string& pageTemplate, const std::string& themeStyle,
                                   const std::string& content)
{
    // No title or author is supplied, so those placeholders would stay visible in a template that
    // held them.
    return fillTemplate(pageTemplate, {{"INITIAL_THEME_STYLE", themeStyle}, {"CONTENT", content}});
}

PageLoad postPageForEntry(const std::string& pageTemplate, const std::string& themeStyle,
                          const VLEntry* entry)
{
    if (!entry) {
        // The theme style is still filled in, and the empty strings remove the other placeholders.
        return {htmlForPostTitle(pageTemplate, themeStyle, "", "", "", ""), kPlaceholderBaseURL};
    }
    return {htmlForPostTitle(pageTemplate, themeStyle,
                             escapedHTMLString(withoutDirectionalFormatting(entry->title)),
                             entry->author, entry->subscriptionTitle, contentHTMLForEntry(*entry)),
            baseURLForEntry(entry)};
}

} // namespace vl::reader
