#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <string>

namespace vl {

// One text highlight. A value: the highlight store keeps its own and hands out copies.
class VLHighlight
{
public:
    int64_t entryID = 0;
    std::string localID;     // "hl-<ms since 1970>-<uuid>" when made here
    std::string highlightID; // the service's; empty until the service has it
    std::string selectionText;
    std::string postTitle;
    std::string postURL;
    int64_t selectionStart = 0;
    int64_t selectionEnd = 0;
    OptionalDate updatedDate;
};

} // namespace vl
