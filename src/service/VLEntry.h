#pragma once

#include "platform/Date.h"
#include "service/ContentText.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vl {

// One timeline and reader item. Shared by reference: read and bookmark flags change in
// place on the one record the timeline holds.
class VLEntry
{
public:
    std::string title;
    std::string url;
    std::string subscriptionTitle;
    std::string summary;
    service::ContentText text; // content HTML
    std::string source;
    std::string author;
    std::string avatarURL;
    std::string enclosureURL;
    std::string enclosureType;
    std::string itunesDuration;
    int64_t entryID = 0;
    int64_t feedID = 0; // 0 for bookmark and mention items
    std::string feedHost;
    OptionalDate date;
    bool isRead = false;
    bool isBookmarked = false;
    bool isBookmarkEntry = false;

    // Whether the enclosure is playable audio: a non-empty type decides alone (it must
    // contain "audio/", case-sensitive); without a type, a URL ending in mp3 or m4a.
    bool hasAudioEnclosure() const;
};

using VLEntryPtr = std::shared_ptr<VLEntry>;

} // namespace vl
