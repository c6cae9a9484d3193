#pragma once

#include "service/VLClient.h"
#include "service/VLMention.h"

#include <string>
#include <vector>

// Reading the conversation answer: its rows and the post a reply to the whole conversation
// answers. Pure; any thread.
namespace vl::conversation {

// The conversation's root post, as its home page on the service names it.
struct ReplyTarget
{
    std::string postID;
    // "@name " for the root post's author; empty when the page names no author.
    std::string prefillText;
};

// One mention per dictionary among the payload's "items", in order; others are skipped.
std::vector<VLMentionPtr> mentionsFromConversationPayload(const VLConversationPayload& payload);

// A "home_page_url" of the form <baseURL>/<name>/<id> (trailing slashes allowed; with more path
// pieces the last two count). Anything else, another host or a different letter case of the base
// URL included, gives an empty target.
ReplyTarget replyTargetFromConversationPayload(const VLConversationPayload& payload,
                                               const std::string& baseURL);

// The visible text of a reply's HTML, through the network-free converter, then normalised.
std::string plainTextFromHTMLString(const std::string& html);
// Line breaks made "\n", no run of more than two of them, trimmed.
std::string normalizedTextString(const std::string& text);
// Lower case, trimmed, one leading "www." and one trailing "." removed.
std::string normalizedHostString(const std::string& host);
// "@name " for a name; empty for a blank one.
std::string prefillTextForUsername(const std::string& username);
// Whether the mention has what a reply needs: a post identifier and a user name.
bool canReplyToMention(const VLMention* mention);
// Only http and https links leave the program for the browser.
bool isBrowserURL(const std::string& url);

} // namespace vl::conversation
