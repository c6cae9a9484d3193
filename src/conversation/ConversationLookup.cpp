/*
 * Tracks one conversation request at a time: start or askAgain names the URL to fetch,
 * acceptAnswerFor decides whether an arriving answer still counts, and apply then stores it.
 * Callers must ask acceptAnswerFor before apply, which does no check of its own.
 */
#include "conversation/ConversationLookup.h"

#include "service/JsonReaders.h"

namespace vl::conversation {

std::optional<std::string> ConversationLookup::start(const std::string& entryURL)
{
    // Cleared before the blank check, so after a blank URL any answer still on its way is refused.
    m_pendingURLString.clear();
    m_replyCount = 0;
    m_lastPayload = emptyPayload();
    std::string url = service::lenient::trimmed(entryURL);
    m_askedURLString = url;
    if (url.empty()) {
        return std::nullopt;
    }
    m_pendingURLString = url;
    return url;
}

std::optional<std::string> ConversationLookup::askAgain()
{
    if (m_askedURLString.empty()) {
        return std::nullopt;
    }
    m_pendingURLString = m_askedURLString;
    return m_askedURLString;
}

bool ConversationLookup::acceptAnswerFor(const std::string& urlString)
{
    // After start("a") and then start("b"), an answer for "a" is refused and "b" stays pending.
    if (m_pendingURLString.empty() || m_pendingURLString != urlString) {
        return false;
    }
    m_pendingURLString.clear();
    return true;
}

void ConversationLookup::apply(std::optional<VLConversationPayload> payload)
{
    if (payload && payload->is_object()) {
        m_lastPayload = std::make_shared<const VLConversationPayload>(std::move(*payload));
        const auto& items = service::lenient::valueForKey(*m_lastPayload, "items");
        // An object whose "items" is missing or no array is still kept as the payload, with a
        // count of 0.
        m_replyCount = items.is_array() ? static_cast<int64_t>(items.size()) : 0;
        return;
    }
    m_replyCount = 0;
    m_lastPayload = emptyPayload();
}

VLSharedConversationPayload ConversationLookup::emptyPayload()
{
    return std::make_shared<const VLConversationPayload>(VLConversationPayload::object());
}

std::string repliesToolbarTitle(int64_t count)
{
    return count == 1 ? std::string("1 reply") : std::to_string(count) + " replies";
}

} // namespace vl::conversation
