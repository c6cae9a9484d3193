#include "service/VLEntry.h"

#include "platform/Text.h"

namespace vl {

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

bool VLEntry::hasAudioEnclosure() const
{
    const std::string type = platform::trimWhitespaceAndNewlines(enclosureType);
    if (type.find("audio/") != std::string::npos) {
        return true;
    }
    if (!type.empty()) {
        return false;
    }
    // Feeds that state no type are judged by the file name alone.
    const std::string urlText =
        platform::lowercase(platform::trimWhitespaceAndNewlines(enclosureURL));
    return endsWith(urlText, "mp3") || endsWith(urlText, "m4a");
}

} // namespace vl
