#pragma once

#include "platform/Date.h"

#include <memory>
#include <string>

namespace vl {

// One mention of, or reply to, the user.
class VLMention
{
public:
    std::string avatarURL;
    std::string fullName;
    std::string username;
    std::string postID;
    std::string text;
    std::string contentHTML;
    std::string url;
    OptionalDate date;
};

using VLMentionPtr = std::shared_ptr<VLMention>;

} // namespace vl
