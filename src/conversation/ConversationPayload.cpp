/*
 * Turns a conversation's JSON into mention rows and a reply target, and offers the text, host and
 * link helpers that go with them. Text from the service passes through normalizedTextString,
 * either straight from plain text or after the HTML converter. The functions keep no state between
 * calls, so they can run in any order. Input of the wrong shape leads to an empty list or an empty
 * target, not to an error.
 */
#include "conversation/ConversationPayload.h"

#include "platform/HtmlText.h"
#include "service/JsonReaders.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace vl::conversation {

namespace lenient = service::lenient;

namespace {

// Works from left to right and resumes behind the inserted text, so a replacement that contains
// the searched text is not matched again. The searched text must not be empty: an empty one
// matches at every position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

// Gives back a reference, either to the argument or to one shared empty object, so nested lookups
// need no check of their own. The argument has to outlive the result.
const nlohmann::json& dictionaryValue(const nlohmann::json& value)
{
    static const nlohmann::json empty = nlohmann::json::object();
    return value.is_object() ? value : empty;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Keeps empty pieces and gives at least one: "a//b" becomes "a", "", "b", and an empty text
// becomes one empty piece.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

} // namespace

std::string normalizedTextString(const std::string& text)
{
    std::string result = text;
    // The pair goes first; turning single "\r" into "\n" before that would make two line breaks of
    // each "\r\n".
    replaceAll(result, "\r\n", "\n");
    std::replace(result.begin(), result.end(), '\r', '\n');
    // One pass is not enough for long runs: of four breaks the first three become two, which with
    // the fourth makes three again, and the second pass leaves two.
    while (result.find("\n\n\n") != std::string::npos) {
        replaceAll(result, "\n\n\n", "\n\n");
    }
    return lenient::trimmed(result);
}

std::string plainTextFromHTMLString(const std::string& html)
{
    const std::string source = lenient::trimmed(html);
    if (source.empty()) {
        return {};
    }
    return normalizedTextString(platform::plainTextFromHTML(source));
}

std::string normalizedHostString(const std::string& host)
{
    if (host.empty()) {
        return {};
    }
    std::string result = host;
    // The character is taken as unsigned because std::tolower is undefined for negative values,
    // which bytes outside ASCII can be.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    result = lenient::trimmed(result);
    if (startsWith(result, "www.")) {
        result.erase(0, 4);
    }
    if (!result.empty() && result.back() == '.') {
        result.pop_back();
    }
    return result;
}

std::string prefillTextForUsername(const std::string& username)
{
    const std::string name = lenient::trimmed(username);
    return name.empty() ? std::string() : "@" + name + " ";
}

bool canReplyToMention(const VLMention* mention)
{
    return mention != nullptr && !lenient::trimmed(mention->postID).empty() &&
           !lenient::trimmed(mention->username).empty();
}

bool isBrowserURL(const std::string& url)
{
    std::string scheme = lenient::trimmed(url).substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return startsWith(scheme, "http://") || startsWith(scheme, "https://");
}

std::vector<VLMentionPtr> mentionsFromConversationPayload(const VLConversationPayload& payload)
{
    std::vector<VLMentionPtr> mentions;
    const auto& items = lenient::valueForKey(payload, "items");
    if (!items.is_array()) {
        return mentions;
    }
    for (const auto& item : items) {
        if (!item.is_object()) {
            continue;
        }
        const auto& author = dictionaryValue(lenient::valueForKey(item, "author"));
        const auto& extension = dictionaryValue(lenient::valueForKey(author, "_ostrel"));
        auto mention = std::make_shared<VLMention>();
        mention->avatarURL = lenient::stringValue(lenient::valueForKey(author, "avatar"));
        mention->fullName = lenient::stringValue(lenient::valueForKey(author, "name"));
        mention->username = lenient::stringValue(lenient::valueForKey(extension, "username"));
        mention->postID = lenient::stringValueOrNumber(lenient::valueForKey(item, "id"));
        mention->url = lenient::stringValue(lenient::valueForKey(item, "url"));
        mention->text = plainTextFromHTMLString(
            lenient::stringValue(lenient::valueForKey(item, "content_html")));
        // The plain text stands in only when the HTML leaves nothing visible after conversion and
        // trimming.
        if (mention->text.empty()) {
            mention->text = normalizedTextString(
                lenient::stringValue(lenient::valueForKey(item, "content_text")));
        }
        mention->date = lenient::dateFromISO8601String(
            lenient::stringValue(lenient::valueForKey(item, "date_published")));
        mentions.push_back(std::move(mention));
    }
    return mentions;
}

ReplyTarget replyTargetFromConversationPayload(const VLConversationPayload& payload,
                                               const std::string& baseURL)
{
    std::string homePage =
        lenient::trimmed(lenient::stringValue(lenient::valueForKey(payload, "home_page_url")));
    // The added slash makes the match end at a whole host name, so a longer host that merely
    // begins with the base URL is refused.
    if (baseURL.empty() || !startsWith(homePage, baseURL + "/")) {
        return {};
    }
    // A slash left at the end would make the last piece, and with it the post identifier, empty.
    while (!homePage.empty() && homePage.back() == '/') {
        homePage.pop_back();
    }
    const auto pieces = split(homePage, '/');
    if (pieces.size() < 5) {
        return {};
    }
    const std::string& username = pieces[pieces.size() - 2];
    return {pieces.back(), username.empty() ? std::string() : "@" + username + " "};
}

} // namespace vl::conversation
