/*
 * Parses HTML with libxml2 and walks the tree in document order, telling a TextWriter where
 * blocks, breaks and cells fall and passing it the text between them. The writer holds such marks
 * back until visible text follows, so the walk may report the same boundary twice, at the end of
 * one block and the start of the next. Entering and leaving an element must stay paired, or the
 * preformatted depth drifts.
 */
#include "platform/HtmlText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vl::platform {

namespace {

// The comparison is exact; libxml2's HTML parser gives known element names in lower case, as the
// lists here do.
bool nameIs(const xmlNode* node, const char* name)
{
    return node->name && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool nameIsOneOf(const xmlNode* node, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (nameIs(node, name)) {
            return true;
        }
    }
    return false;
}

// Elements that start and end a line of their own.
bool isBlockElement(const xmlNode* node)
{
    return nameIsOneOf(node, {"address", "article", "aside",    "blockquote", "body",   "caption",
                              "center",  "dd",      "details",  "dialog",     "dir",    "div",
                              "dl",      "dt",      "fieldset", "figcaption", "figure", "footer",
                              "form",    "h1",      "h2",       "h3",         "h4",     "h5",
                              "h6",      "header",  "hgroup",   "hr",         "html",   "legend",
                              "li",      "main",    "menu",     "nav",        "ol",     "p",
                              "pre",     "section", "summary",  "table",      "tbody",  "tfoot",
                              "thead",   "tr",      "ul"});
}

// Elements whose content is never shown as text.
bool isSkippedElement(const xmlNode* node)
{
    return nameIsOneOf(node,
                       {"script", "style", "head", "title", "template", "noscript", "iframe"});
}

bool isHTMLBlank(char c)
{
    // A no-break space arrives as two UTF-8 bytes, neither of them listed here, so it is kept as
    // visible text.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Collects text the way it is laid out: breaks and separators are held back until the
// next visible character, so no line starts or ends with a blank of our own making and
// breaks before the first text or after the last never appear.
class TextWriter
{
public:
    // Every call counts, so two <br> in a row give two newlines. The waiting blank is dropped so
    // that the line does not end with it.
    void lineBreak()
    {
        ++m_pendingBreaks;
        m_pendingSeparator = 0;
    }

    // Asks for a break only where none is waiting and the line has text: in <p>a</p><p>b</p> the
    // first end and the second start together yield one newline.
    void blockBoundary()
    {
        if (m_pendingBreaks == 0 && !atLineStart()) {
            m_pendingBreaks = 1;
        }
        m_pendingSeparator = 0;
    }

    void cellBoundary()
    {
        // The first cell of a row finds a break waiting or an empty line and gets no tab. Later
        // cells replace a waiting space with the tab.
        if (m_pendingBreaks == 0 && !atLineStart()) {
            m_pendingSeparator = '\t';
        }
    }

    void text(const char* content, bool preformatted)
    {
        for (const char* p = content; *p; ++p) {
            const char c = *p;
            if (preformatted) {
                // CR LF is written once, by its LF; a CR on its own becomes a newline below.
                if (c == '\r' && p[1] == '\n') {
                    continue;
                }
                if (c == '\n' || c == '\r') {
                    flush();
                    m_out += '\n';
                    continue;
                }
                flush();
                m_out += c;
            } else if (isHTMLBlank(c)) {
                // The first blank of a run is remembered and the rest ignored; a waiting break or
                // tab already separates the words.
                if (m_pendingBreaks == 0 && m_pendingSeparator == 0) {
                    m_pendingSeparator = ' ';
                }
            } else {
                flush();
                m_out += c;
            }
        }
    }

    std::string take() { return std::move(m_out); }

private:
    bool atLineStart() const { return m_out.empty() || m_out.back() == '\n'; }

    // Breaks win over a separator, and breaks waiting before the first text are discarded. Must
    // run before each character written, or the marks come out in the wrong place.
    void flush()
    {
        if (m_pendingBreaks > 0) {
            if (!m_out.empty()) {
                m_out.append(static_cast<std::size_t>(m_pendingBreaks), '\n');
            }
            m_pendingBreaks = 0;
        } else if (m_pendingSeparator != 0 && !atLineStart()) {
            m_out += m_pendingSeparator;
        }
        m_pendingSeparator = 0;
    }

    std::string m_out;
    int m_pendingBreaks = 0;
    char m_pendingSeparator = 0;
};

struct DocFree
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

} // namespace

std::string plainTextFromHTML(const std::string& html)
{
    // The parser takes its length as an int, so a longer text cannot be passed on.
    if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    constexpr int kOptions =
        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions));
    if (!doc) {
        return {};
    }

    TextWriter writer;
    // A depth rather than a flag, so leaving a <pre> inside another keeps the outer one's text as
    // written.
    int preformattedDepth = 0;
    // libxml2 gives documents and nodes the same leading fields, so the document can stand as the
    // root of the walk.
    xmlNode* const top = reinterpret_cast<xmlNode*>(doc.get());
    xmlNode* node = top->children;
    // Walked without recursion: the parser accepts very deep nesting.
    while (node) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (!isSkippedElement(node)) {
                descend = true;
                if (isBlockElement(node)) {
                    writer.blockBoundary();
                } else if (nameIs(node, "br")) {
                    writer.lineBreak();
                } else if (nameIsOneOf(node, {"td", "th"})) {
                    writer.cellBoundary();
                }
                if (nameIsOneOf(node, {"pre", "textarea", "listing", "plaintext", "xmp"})) {
                    ++preformattedDepth;
                }
            }
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
                   node->content) {
            writer.text(reinterpret_cast<const char*>(node->content), preformattedDepth > 0);
        }

        if (descend && node->children) {
            node = node->children;
            continue;
        }
        // Leave this node and every ancestor that has no next sibling.
        bool descended = descend;
        // Runs the closing half for each element left. After the a in <ul><li>a</li></ul> it
        // climbs to li, then ul, closing both, until an ancestor has a next sibling or the
        // document is reached.
        while (node && node != top) {
            // A skipped element was never opened, so it must not be closed; an ancestor reached by
            // climbing was opened.
            if (node->type == XML_ELEMENT_NODE && (descended || !isSkippedElement(node))) {
                if (isBlockElement(node)) {
                    writer.blockBoundary();
                }
                if (nameIsOneOf(node, {"pre", "textarea", "listing", "plaintext", "xmp"})) {
                    --preformattedDepth;
                }
            }
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            descended = true;
            if (node == top) {
                // Ends this loop and the outer one.
                node = nullptr;
            }
        }
    }
    return writer.take();
}

} // namespace vl::platform
