#pragma once

#include "service/VLEntry.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vl::test {

// An entry as a week's cache holds it, with texts that readers of its JSON get wrong: brackets,
// quotes and escapes inside them must not move where an item ends. The same identifier gives
// an entry with the same content.
inline VLEntryPtr sampleRecentEntry(int64_t entryID, const std::string& title = "")
{
    auto made = std::make_shared<VLEntry>();
    made->entryID = entryID;
    made->title = title.empty() ? "Title {" + std::to_string(entryID) + "} \"quoted\" \\" : title;
    made->url = "https://a.example/" + std::to_string(entryID);
    made->subscriptionTitle = "Ana's Blog";
    made->summary = "Caf\u00E9 ]}, \n tab\t";
    made->text = "<p>Body " + std::to_string(entryID) + "</p>";
    made->author = "Ana";
    made->feedID = 7;
    made->feedHost = "a.example";
    made->date = std::chrono::sys_days(std::chrono::year(2026) / 12 / 10) +
                 std::chrono::hours(entryID % 24) + std::chrono::milliseconds(250);
    made->isRead = entryID % 2 == 0;
    return made;
}

} // namespace vl::test
