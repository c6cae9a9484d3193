#pragma once

#include "service/VLHighlight.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vl::highlights {

// The highlights whose text, post title or post URL (each trimmed, skipped when empty)
// contains the trimmed query, ignoring case and diacritics together. Order kept, the first
// `limit` of them; an empty query finds nothing.
std::vector<VLHighlight> filteredHighlightsMatchingQuery(const std::vector<VLHighlight>& highlights,
                                                         const std::string& query,
                                                         size_t limit = SIZE_MAX);

// Lower case, trimmed, one leading "www." and then one trailing dot removed.
std::string normalizedHostString(const std::string& host);
// The normalised host of a URL text; a text without a scheme is read as an https URL.
std::string normalizedHostFromURLString(const std::string& urlString);
// The first three distinct non-empty hosts of the highlights' post URLs, in list order.
std::vector<std::string> allPostsAvatarHosts(const std::vector<VLHighlight>& highlights);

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
