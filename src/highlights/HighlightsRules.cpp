/*
 * Decides which highlights a search shows, which hosts get an icon, what Markdown a quote becomes
 * and which links and keys are accepted. The functions keep no state between calls; host
 * normalising is passed on to the timeline item builder, so both use the same rules. A search
 * folds the query once, tests the highlights in list order and returns positions into the shared
 * list instead of copies.
 */
#include "highlights/HighlightsRules.h"

#include "platform/Text.h"
#include "platform/Url.h"
#include "storage/TimelineItemBuilder.h"
#include "timeline/SidebarFilters.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vl::highlights {

namespace {

using platform::trimWhitespaceAndNewlines;

// The query must come already folded and not empty, since an empty one would be found in every
// field that isn't blank.
bool containsFolded(const std::string& field, const std::string& foldedQuery)
{
    const std::string trimmed = trimWhitespaceAndNewlines(field);
    return !trimmed.empty() &&
           timeline::foldForSearch(trimmed).find(foldedQuery) != std::string::npos;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
std::string replacedAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

HighlightRows::HighlightRows(std::vector<VLHighlight> own)
    : m_list(std::make_shared<const std::vector<VLHighlight>>(std::move(own)))
{}

// The flag is set even when there are no positions, so a search without matches has size 0 rather
// than showing the whole list. Each position must be a valid index, as reading a row does not
// check it.
HighlightRows::HighlightRows(List list, std::vector<size_t> positions)
    : m_list(std::move(list)), m_positions(std::move(positions)), m_byPosition(true)
{}

HighlightRows highlightsMatchingQuery(const HighlightRows::List& highlights,
                                      const std::string& query, size_t limit)
{
    const std::string trimmed = trimWhitespaceAndNewlines(query);
    if (trimmed.empty() || !highlights) {
        return {};
    }
    const std::string folded = timeline::foldForSearch(trimmed);
    // The highlights of one post share its title and link: each is folded once.
    std::unordered_map<std::string_view, bool> postFieldMatches;
    // The map's keys are views into the highlights' own strings, which stay in place because the
    // list is const and outlives the map.
    const auto postFieldContains = [&](const std::string& field) {
        auto [at, added] = postFieldMatches.try_emplace(field, false);
        if (added) {
            at->second = containsFolded(field, folded);
        }
        return at->second;
    };
    std::vector<size_t> matches;
    for (size_t at = 0; at < highlights->size() && matches.size() < limit; ++at) {
        const VLHighlight& highlight = (*highlights)[at];
        if (containsFolded(highlight.selectionText, folded) ||
            postFieldContains(highlight.postTitle) || postFieldContains(highlight.postURL)) {
            matches.push_back(at);
        }
    }
    return {highlights, std::move(matches)};
}

std::string normalizedHostString(const std::string& host)
{
    return storage::TimelineItemBuilder::normalizedHostString(host);
}

std::string normalizedHostFromURLString(const std::string& urlString)
{
    return storage::TimelineItemBuilder::normalizedHostFromURLString(urlString);
}

std::vector<std::string> allPostsAvatarHosts(const HighlightRows& highlights)
{
    std::vector<std::string> hosts;
    for (const VLHighlight& highlight : highlights) {
        std::string host = normalizedHostFromURLString(highlight.postURL);
        // At most two hosts are held here, so a linear search is enough.
        if (host.empty() || std::find(hosts.begin(), hosts.end(), host) != hosts.end()) {
            continue;
        }
        hosts.push_back(std::move(host));
        if (hosts.size() == 3) {
            break;
        }
    }
    return hosts;
}

std::string blockquoteMarkdownFromText(const std::string& text)
{
    // CR LF goes first: replacing lone CRs before it would turn one line break into two and add an
    // empty quote line.
    const std::string normalized = replacedAll(replacedAll(text, "\r\n", "\n"), "\r", "\n");
    if (normalized.empty()) {
        return {};
    }
    // For example, "a\r\nb" becomes "> a\n> b".
    std::string quote = "> ";
    for (char c : normalized) {
        quote += c == '\n' ? std::string("\n> ") : std::string(1, c);
    }
    return quote;
}

std::string markdownTextForNewPost(const std::string& title, const std::string& link,
                                   const std::string& selectionText)
{
    const std::string quote = blockquoteMarkdownFromText(selectionText);
    if (title.empty() || link.empty() || quote.empty()) {
        return {};
    }
    return "[" + title + "](" + link + "):\n\n" + quote;
}

bool isBrowserLink(const std::string& urlString)
{
    const auto url = platform::Url::parse(trimWhitespaceAndNewlines(urlString));
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

bool isDeleteShortcut(unsigned keyval, unsigned modifierState)
{
    if (keyval != GDK_KEY_BackSpace && keyval != GDK_KEY_Delete && keyval != GDK_KEY_KP_Delete) {
        return false;
    }
    // Lock flags are masked out, so Ctrl+Delete with Caps Lock on still matches, while
    // Ctrl+Shift+Delete leaves two bits and fails.
    const unsigned considered = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK |
                                GDK_META_MASK | GDK_HYPER_MASK;
    return (modifierState & considered) == GDK_CONTROL_MASK;
}

} // namespace vl::highlights
