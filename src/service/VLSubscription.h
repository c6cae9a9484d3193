#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vl {

// One feed subscription of the account.
class VLSubscription
{
public:
    int64_t subscriptionID = 0;
    OptionalDate createdAt;
    int64_t feedID = 0;
    std::string title;
    std::string feedURL;
    std::string siteURL;
    std::string avatarURL;
};

using VLSubscriptionPtr = std::shared_ptr<VLSubscription>;

} // namespace vl
