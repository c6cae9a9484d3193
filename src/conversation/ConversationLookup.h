#pragma once

#include "service/VLClient.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vl::conversation {

// The main window's silent lookup of the selected post's conversation. Only the answer for the
// URL last asked for is taken; a late answer for an earlier selection is dropped.
class ConversationLookup
{
public:
    // Back to idle (no count, no payload); then the trimmed URL to ask for, none when blank.
    std::optional<std::string> start(const std::string& entryURL);
    // The URL last started again, for a fetch after the conversation changed (a reply went);
    // the count and payload stay until its answer. None when nothing was asked for.
    std::optional<std::string> askAgain();
    // Whether the answer for that URL is current; a current answer ends the wait, so a second
    // answer for the same URL is dropped.
    bool acceptAnswerFor(const std::string& urlString);
    // Takes the answer: a JSON object counts its "items", anything else is no conversation.
    void apply(std::optional<VLConversationPayload> payload);

    const std::string& pendingURLString() const { return m_pendingURLString; }
    int64_t replyCount() const { return m_replyCount; }
    // The last accepted payload; an empty object when none.
    const VLConversationPayload& lastPayload() const { return *m_lastPayload; }
    const VLSharedConversationPayload& sharedLastPayload() const { return m_lastPayload; }

private:
    std::string m_pendingURLString;
    std::string m_askedURLString;
    int64_t m_replyCount = 0;
    VLSharedConversationPayload m_lastPayload = emptyPayload();

    static VLSharedConversationPayload emptyPayload();
};

// "1 reply", else "<count> replies".
std::string repliesToolbarTitle(int64_t count);

} // namespace vl::conversation
