#pragma once

#include "service/VLHighlight.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vl::highlights {

// The highlights a list shows: a list of its own, or some of a shared list by position, so that
// a search over thousands of highlights copies none of them. Read-only.
class HighlightRows
{
public:
    using List = std::shared_ptr<const std::vector<VLHighlight>>;

    class Iterator
    {
    public:
        Iterator(const HighlightRows* rows, size_t index) : m_rows(rows), m_index(index) {}
        const VLHighlight& operator*() const { return (*m_rows)[m_index]; }
        const VLHighlight* operator->() const { return &(*m_rows)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        const HighlightRows* m_rows;
        size_t m_index;
    };

    HighlightRows() = default;
    // Not explicit: a list of its own reads as its rows.
    HighlightRows(std::vector<VLHighlight> own);
    // The list's highlights at these positions, in their order.
    HighlightRows(List list, std::vector<size_t> positions);

    size_t size() const { return m_byPosition ? m_positions.size() : listSize(); }
    bool empty() const { return size() == 0; }
    const VLHighlight& operator[](size_t row) const
    {
        return (*m_list)[m_byPosition ? m_positions[row] : row];
    }
    const VLHighlight& front() const { return (*this)[0]; }
    const VLHighlight& back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    size_t listSize() const { return m_list ? m_list->size() : 0; }

    List m_list;
    std::vector<size_t> m_positions;
    bool m_byPosition = false;
};

// The highlights of the list whose text, post title or post URL (each trimmed, skipped when
// empty) contains the trimmed query, ignoring case and diacritics together. Order kept, the
// first `limit` of them; an empty query finds nothing.
HighlightRows highlightsMatchingQuery(const HighlightRows::List& highlights,
                                      const std::string& query, size_t limit = SIZE_MAX);

// Lower case, trimmed, one leading "www." and then one trailing dot removed.
std::string normalizedHostString(const std::string& host);
// The normalised host of a URL text; a text without a scheme is read as an https URL.
std::string normalizedHostFromURLString(const std::string& urlString);
// The first three distinct non-empty hosts of the highlights' post URLs, in list order.
std::vector<std::string> allPostsAvatarHosts(const HighlightRows& highlights);

// Every line of the text (CR LF and CR read as LF) as "> line", joined by LF; empty for an
// empty text. A trailing line feed gives a last line of "> " only.
std::string blockquoteMarkdownFromText(const std::string& text);
// "[title](link):\n\n" and the quote of the text; empty when the title, link or quote is.
std::string markdownTextForNewPost(const std::string& title, const std::string& link,
                                   const std::string& selectionText);

// Only links the browser should get: http and https.
bool isBrowserLink(const std::string& urlString);

// Ctrl with Backspace, Delete or keypad Delete, and of Shift, Ctrl, Alt, Super and Meta only
// Ctrl held; other flags (Caps Lock, Num Lock) do not matter.
bool isDeleteShortcut(unsigned keyval, unsigned modifierState);

} // namespace vl::highlights
