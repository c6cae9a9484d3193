/*
 * Makes one displayable line from an error: white space is collapsed, an unusable message gives
 * way to a fixed sentence, and a status is added after the cut, so the cut cannot take it.
 */
#include "service/ErrorText.h"

#include "platform/Text.h"
#include "service/ClientErrors.h"
#include "service/MicropubRequests.h"

#include <cctype>

namespace vl::service {

namespace {

constexpr size_t kMaximumBytes = 300;

bool isServiceAnswer(const Error& error)
{
    const bool serviceDomain =
        error.domain == client::kErrorDomain || error.domain == micropub::kErrorDomain;
    return serviceDomain && error.code >= 100 && error.code <= 599;
}

// Runs of white space, line breaks included, become one space.
std::string oneLine(const std::string& text)
{
    std::string line;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        // A space is written only once another character follows, so none leads or trails.
        if (space && !line.empty()) {
            line.push_back(' ');
        }
        space = false;
        line.push_back(c);
    }
    return line;
}

// At most kMaximumBytes, never inside a UTF-8 sequence.
std::string cut(std::string text)
{
    if (text.size() <= kMaximumBytes) {
        return text;
    }
    size_t end = kMaximumBytes;
    // text[end] is the first byte dropped; while it continues a character, the cut moves back. A
    // three-byte character at 299 to 301 gives 299.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text + "\u2026";
}

} // namespace

std::string failureText(const Error& error)
{
    std::string text = oneLine(platform::trimWhitespaceAndNewlines(error.message));
    // cut relies on this check, since it looks for UTF-8 continuation bytes.
    if (text.empty() || text.front() == '<' || !platform::isValidUTF8(text)) {
        text = isServiceAnswer(error) ? "The service could not take the request."
                                      : "The request failed.";
    }
    text = cut(std::move(text));
    if (isServiceAnswer(error)) {
        text += " (HTTP " + std::to_string(error.code) + ")";
    }
    return text;
}

} // namespace vl::service
