#pragma once

#include "platform/Date.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl::podcast {

// How far one episode was listened to, as "Podcasts.json" keeps it.
struct PlaybackRecord
{
    int64_t entryID = 0;
    std::string enclosureURL; // trimmed, never empty
    double playbackSeconds = 0;
    double playbackPercent = 0; // 0 to 1
    std::string lastPlayedAt;   // internet date-time with milliseconds; "" before an update
    std::string avatarURL;

    bool operator==(const PlaybackRecord&) const = default;
};

inline constexpr std::size_t kPlaybackRecordLimit = 50;

// The records of a file's JSON, read leniently: elements that are no object or whose trimmed
// "enclosure_url" is empty or no text are dropped; the other values fall back to their
// defaults, negative seconds to 0, fractions to 0..1. Sorted and trimmed. Pure.
std::vector<PlaybackRecord> playbackRecordsFromJSON(const nlohmann::json& value);
// The list as the file's JSON array, in list order.
nlohmann::json jsonFromPlaybackRecords(const std::vector<PlaybackRecord>& records);

// Whether the record keeps a place to resume from (seconds or a fraction above 0).
bool holdsPosition(const PlaybackRecord& record);
// Whether the two name the same episode at the same place with the same artwork, their dates
// aside. Positions within a hundredth of a second, and fractions within a ten-thousandth,
// count as the same: a player reports the place it was sent to a little off.
bool holdsSamePlace(const PlaybackRecord& a, const PlaybackRecord& b);

// Newest "last_played_at" first, undated records after the dated ones (stable), then at most
// the limit: records without a position go first, and among those alike the oldest and the
// undated; so showing episodes never pushes out a position.
void sortAndTrimPlaybackRecords(std::vector<PlaybackRecord>& records);

// The first record, in list order, whose identifier (above 0) is the entry's, or else whose
// URL is the trimmed enclosure URL exactly.
std::optional<std::size_t> indexOfPlaybackRecord(const std::vector<PlaybackRecord>& records,
                                                 int64_t entryID,
                                                 const std::string& trimmedEnclosureURL);

// The double of a number or of a numeric text; anything else 0.
double lenientDoubleValue(const nlohmann::json& value);

} // namespace vl::podcast
