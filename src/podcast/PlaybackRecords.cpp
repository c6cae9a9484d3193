/*
 * Reads playback records from JSON, writes them back, and keeps the list ordered and within its
 * limit. Loading repairs or drops each element and then passes the list through
 * sortAndTrimPlaybackRecords, so a loaded list is already newest first. Writing takes the list
 * exactly as it stands. No state is kept between calls, so code that adds a record or changes a
 * date has to sort and trim again before relying on the order.
 */
#include "podcast/PlaybackRecords.h"

#include "service/JsonReaders.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vl::podcast {

namespace {

namespace lenient = service::lenient;

// NaN would pass through std::clamp unchanged, and the JSON library writes NaN and infinity as
// null, so neither may reach a record or the file.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

// An empty result makes the record count as undated when the list is sorted.
OptionalDate recordDate(const PlaybackRecord& record)
{
    return lenient::dateFromISO8601String(lenient::trimmed(record.lastPlayedAt));
}

} // namespace

// Either value is enough: 0 seconds with a fraction of 0.3 still counts as a position.
bool holdsPosition(const PlaybackRecord& record)
{
    return record.playbackSeconds > 0 || record.playbackPercent > 0;
}

// The bounds are strict: 12.000 and 12.009 seconds match, 12.000 and 12.020 do not. A NaN position
// makes the result false.
bool holdsSamePlace(const PlaybackRecord& a, const PlaybackRecord& b)
{
    return a.entryID == b.entryID && a.enclosureURL == b.enclosureURL &&
           a.avatarURL == b.avatarURL && std::fabs(a.playbackSeconds - b.playbackSeconds) < 0.01 &&
           std::fabs(a.playbackPercent - b.playbackPercent) < 1e-4;
}

double lenientDoubleValue(const nlohmann::json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number()) {
        return finiteOrZero(value.get<double>());
    }
    if (!value.is_string()) {
        return 0;
    }
    // std::from_chars takes no leading plus sign, so one is removed first; a lone "+" stays and
    // reads as 0.
    const std::string text = lenient::trimmed(value.get<std::string>());
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '+') {
        digits.remove_prefix(1);
    }
    double number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number,
                                              std::chars_format::general);
    // Trailing text is ignored, so "12.5s" gives 12.5. Text without a leading number, or a number
    // out of range such as "1e999", gives 0.
    if (error != std::errc() || end == digits.data()) {
        return 0;
    }
    // from_chars also accepts "inf" and "nan", which end as 0 here.
    return finiteOrZero(number);
}

std::vector<PlaybackRecord> playbackRecordsFromJSON(const nlohmann::json& value)
{
    std::vector<PlaybackRecord> records;
    if (!value.is_array()) {
        return records;
    }
    for (const auto& element : value) {
        if (!element.is_object()) {
            continue;
        }
        PlaybackRecord record;
        record.enclosureURL =
            lenient::trimmed(lenient::stringValue(lenient::valueForKey(element, "enclosure_url")));
        if (record.enclosureURL.empty()) {
            continue;
        }
        // A negative identifier becomes 0, which indexOfPlaybackRecord does not match by
        // identifier; such a record is found by its URL alone.
        record.entryID =
            std::max<int64_t>(0, lenient::integerValue(lenient::valueForKey(element, "entry_id")));
        record.playbackSeconds =
            std::max(0.0, lenientDoubleValue(lenient::valueForKey(element, "playback_seconds")));
        // A value of 75 becomes 1; it is not taken as 75 percent.
        record.playbackPercent = std::clamp(
            lenientDoubleValue(lenient::valueForKey(element, "playback_percent")), 0.0, 1.0);
        record.lastPlayedAt =
            lenient::trimmed(lenient::stringValue(lenient::valueForKey(element, "last_played_at")));
        record.avatarURL =
            lenient::trimmed(lenient::stringValue(lenient::valueForKey(element, "avatar_url")));
        records.push_back(std::move(record));
    }
    sortAndTrimPlaybackRecords(records);
    return records;
}

nlohmann::json jsonFromPlaybackRecords(const std::vector<PlaybackRecord>& records)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : records) {
        array.push_back({
            {"entry_id", record.entryID},
            {"enclosure_url", record.enclosureURL},
            {"playback_seconds", finiteOrZero(record.playbackSeconds)},
            {"playback_percent", finiteOrZero(record.playbackPercent)},
            {"last_played_at", record.lastPlayedAt},
            {"avatar_url", record.avatarURL},
        });
    }
    return array;
}

void sortAndTrimPlaybackRecords(std::vector<PlaybackRecord>& records)
{
    // Each date is parsed once here instead of in every comparison of the sort.
    std::vector<std::pair<OptionalDate, PlaybackRecord>> dated;
    dated.reserve(records.size());
    for (auto& record : records) {
        // The record is moved only inside emplace_back, after both arguments are evaluated, so its
        // date is still readable.
        dated.emplace_back(recordDate(record), std::move(record));
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (a.first && b.first) {
            return *a.first > *b.first;
        }
        // Two undated records compare as equal, which leaves them in their given order.
        return a.first.has_value() && !b.first.has_value();
    });
    // Over the limit, records that only say an episode was shown go before any that holds a
    // place to resume from, oldest first; only then the oldest of the others.
    std::size_t excess =
        dated.size() > kPlaybackRecordLimit ? dated.size() - kPlaybackRecordLimit : 0;
    std::vector<bool> dropped(dated.size(), false);
    // Walking from the back meets undated and oldest records first. With 53 records, two of them
    // without a position, the excess is 3: both go here and the next loop drops one more.
    for (std::size_t index = dated.size(); index-- > 0 && excess > 0;) {
        if (!holdsPosition(dated[index].second)) {
            dropped[index] = true;
            --excess;
        }
    }
    for (std::size_t index = dated.size(); index-- > 0 && excess > 0;) {
        if (!dropped[index]) {
            dropped[index] = true;
            --excess;
        }
    }
    records.clear();
    for (std::size_t index = 0; index < dated.size(); ++index) {
        if (!dropped[index]) {
            records.push_back(std::move(dated[index].second));
        }
    }
}

std::optional<std::size_t> indexOfPlaybackRecord(const std::vector<PlaybackRecord>& records,
                                                 int64_t entryID,
                                                 const std::string& trimmedEnclosureURL)
{
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records[index];
        // Both tests run on each record in turn, so an earlier URL match wins over a later
        // identifier match.
        if ((record.entryID > 0 && record.entryID == entryID) ||
            record.enclosureURL == trimmedEnclosureURL) {
            return index;
        }
    }
    return std::nullopt;
}

} // namespace vl::podcast
