/*
 * Builds the Markdown a new post starts with from an entry and a text selection. The link line is
 * made from trimmed parts, and a selection that is not blank follows it as a quote whose line ends
 * have been unified.
 */
#include "mainwindow/NewPostText.h"

#include "platform/Text.h"

namespace vl::mainwindow {

namespace {

// `from` must not be empty, since find would then match everywhere and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        // The next search starts behind the inserted text, so a replacement that itself contains
        // `from` is not replaced again.
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

std::string markdownTextForNewPost(const VLEntryPtr& item,
                                   const std::optional<std::string>& selectionText,
                                   bool includeLinkWithoutSelection)
{
    if (!item) {
        return {};
    }
    std::string title = platform::trimWhitespaceAndNewlines(item->title);
    if (title.empty()) {
        title = platform::trimWhitespaceAndNewlines(item->subscriptionTitle);
    }
    const std::string url = platform::trimWhitespaceAndNewlines(item->url);
    if (url.empty()) {
        return {};
    }
    const std::string selection = platform::trimWhitespaceAndNewlines(selectionText.value_or(""));
    // Title and address go in as they are: the user sees and edits the text before posting.
    const std::string link = "[" + title + "](" + url + "):\n\n";
    if (!selection.empty()) {
        return link + blockquoteMarkdownFromText(selection);
    }
    return includeLinkWithoutSelection ? link : std::string();
}

std::string blockquoteMarkdownFromText(const std::string& text)
{
    // CRLF goes first: the other way round "a\r\nb" would become "a\n\nb" and gain an empty quoted
    // line.
    const std::string unified = replaceAll(replaceAll(text, "\r\n", "\n"), "\r", "\n");
    if (unified.empty()) {
        return {};
    }
    // The first line has no line end before it, so its prefix is set here: "a\nb" gives "> a\n>
    // b".
    std::string quote = "> ";
    for (char c : unified) {
        quote += c;
        if (c == '\n') {
            quote += "> ";
        }
    }
    return quote;
}

} // namespace vl::mainwindow
