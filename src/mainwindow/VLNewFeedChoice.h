#pragma once

#include <string>

namespace vl {

// One feed a site offers when the service found several at the address the user typed.
struct VLNewFeedChoice
{
    // As the service gave it; empty when none.
    std::string title;
    // Never empty.
    std::string feedURL;
    // Shown with the JSON Feed icon instead of the RSS one.
    bool isJSONFeed = false;

    bool operator==(const VLNewFeedChoice&) const = default;
};

} // namespace vl
