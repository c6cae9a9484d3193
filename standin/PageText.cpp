/*
 * Extracts the plain text of an HTML fragment with libxml2 and picks an opening passage from it.
 * seedSelection takes its text from pageText, walks it as UTF-8 and reports offsets through
 * utf16Length. Byte positions are used inside the code and UTF-16 units in the results, so the two
 * must not be mixed.
 */
#include "standin/PageText.h"

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace vl::standin {

namespace {

struct DocFree
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Tag names are compared without regard to case. A match drops the whole subtree, because
// appendText does not descend into it.
bool isSkipped(const xmlNode* node)
{
    for (const char* name : {"script", "style", "noscript", "template"}) {
        if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
            return true;
        }
    }
    return false;
}

// The seed's markup is shallow, so plain recursion does.
void appendText(const xmlNode* node, std::string& out)
{
    // The loop covers siblings and the recursion covers children, so stack depth follows nesting
    // and not the length of the page.
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && !isSkipped(node)) {
            appendText(node->children, out);
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
                   node->content) {
            out += reinterpret_cast<const char*>(node->content);
        }
    }
}

// Tests single bytes, which works on UTF-8 because bytes of multi-byte characters are 0x80 or
// higher.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

} // namespace

std::string pageText(const std::string& contentHTML)
{
    // htmlReadMemory takes its length as an int, so the upper bound must be checked before the
    // cast.
    if (contentHTML.empty() || contentHTML.size() > static_cast<size_t>(INT_MAX)) {
        return {};
    }
    // Recovers from broken markup without printing messages, and keeps the parser off the network.
    constexpr int kOptions =
        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
        contentHTML.data(), static_cast<int>(contentHTML.size()), nullptr, "UTF-8", kOptions));
    std::string text;
    // A failed parse leaves doc null and the text empty.
    if (doc) {
        appendText(reinterpret_cast<xmlNode*>(doc.get())->children, text);
    }
    return text;
}

int64_t utf16Length(const std::string& text)
{
    const char* end = nullptr;
    g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
    int64_t units = 0;
    for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
        // Characters above U+FFFF need a surrogate pair, so "a" followed by an emoji counts 3.
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    }
    return units;
}

// With "  Hello big world" and a limit of 8, the walk starts at byte 2 and runs out of room at the
// "g". It goes back to the space at 7 and returns "Hello" with start 2 and end 7.
SeedSelection seedSelection(const std::string& contentHTML, int64_t maxUnits)
{
    const std::string text = pageText(contentHTML);
    size_t first = 0;
    while (first < text.size() && isBlank(text[first])) {
        ++first;
    }
    // Walk whole characters up to the limit, remembering the last space.
    size_t cut = first;
    size_t lastSpace = std::string::npos;
    int64_t units = 0;
    const char* validEnd = nullptr;
    g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &validEnd);
    const size_t limit = static_cast<size_t>(validEnd - text.data());
    while (cut < limit) {
        const gunichar c = g_utf8_get_char(text.data() + cut);
        const int64_t width = c > 0xFFFF ? 2 : 1;
        if (units + width > maxUnits) {
            // With no space to go back to, the cut stays at the limit, possibly inside a word but
            // between whole characters.
            if (lastSpace != std::string::npos && lastSpace > first) {
                cut = lastSpace;
            }
            break;
        }
        if (c == ' ') {
            lastSpace = cut;
        }
        units += width;
        cut = static_cast<size_t>(g_utf8_next_char(text.data() + cut) - text.data());
    }
    while (cut > first && isBlank(text[cut - 1])) {
        --cut;
    }
    SeedSelection selection;
    selection.text = text.substr(first, cut - first);
    // Measures the skipped blanks in UTF-16 units, as `first` is a byte position.
    selection.start = utf16Length(text.substr(0, first));
    selection.end = selection.start + utf16Length(selection.text);
    return selection;
}

} // namespace vl::standin
