#pragma once

#include "service/VLEntry.h"

#include <string>
#include <utility>
#include <vector>

namespace vl::reader {

// Base URL of pages that belong to no site (the empty page, the Lookback page, an entry
// without a host). The host is reserved and resolves nowhere.
inline constexpr const char* kPlaceholderBaseURL = "https://reader.vesket.invalid/";

// The address every page with this base is shown from: the placeholder, over plain http for a
// plain http base, so the page's http resources are not refused as mixed content. One host for
// all sites keeps every page in one web content process.
std::string documentURLForBase(const std::string& baseURL);

// The page with a base element naming the address its relative links and images resolve
// against, placed first in the head so every address of the page sees it.
std::string withBaseElement(const std::string& html, const std::string& baseURL);

// "&", "<", ">", the double quote and the apostrophe as entities, the ampersand first so the
// later entities are not escaped again.
std::string escapedHTMLString(const std::string& text);

// The text without the embedding, override and isolate controls (U+202A to U+202E, U+2066 to
// U+2069), so a name from the service cannot reorder itself to read as another one.
std::string withoutDirectionalFormatting(const std::string& text);

// The author trimmed and escaped, without directional controls; empty when the trimmed author is
// empty or equals the trimmed site title, ignoring case (a post by the site itself names no
// author).
std::string authorLine(const std::string& author, const std::string& siteTitle);

// What the page shows as the entry's content: its content HTML unchanged when not empty,
// else the first non-empty of summary and source as escaped text, else "No content.".
std::string contentHTMLForEntry(const VLEntry& entry);

// https, the entry's site host (its feedHost, else the host of its url) and path "/", so
// relative links and images resolve against the site's root; the placeholder when there is
// no usable host. The host is written as the web view writes it (ASCII, lower case), so the
// reader recognises the load as its own. None gives the placeholder.
std::string baseURLForEntry(const VLEntry* entry);

// Replaces each "[NAME]" placeholder of the template by its text in one pass over the
// template: inserted texts are never searched again, so a title holding "[CONTENT]" stays
// as written. Unknown bracketed words stay as they are.
std::string fillTemplate(const std::string& pageTemplate,
                         const std::vector<std::pair<std::string, std::string>>& values);

// The post page: the theme style, the title (escaped by the caller), the author line made
// from author and site title, and the content (HTML, unchanged).
std::string htmlForPostTitle(const std::string& pageTemplate, const std::string& themeStyle,
                             const std::string& title, const std::string& author,
                             const std::string& siteTitle, const std::string& content);

// The Lookback page: the theme style and the service's (recoloured) HTML.
std::string htmlForLookbackContent(const std::string& pageTemplate, const std::string& themeStyle,
                                   const std::string& content);

struct PageLoad
{
    std::string html;
    std::string baseURL;

    bool operator==(const PageLoad&) const = default;
};

// The page of an entry, or the empty page for none, ready to load.
PageLoad postPageForEntry(const std::string& pageTemplate, const std::string& themeStyle,
                          const VLEntry* entry);

} // namespace vl::reader
