// Remembered positions: "Podcasts.json" and the points at which it is written.

#include "platform/Files.h"
#include "platform/Guarded.h"
#include "platform/JsonText.h"
#include "platform/Text.h"
#include "podcast/VLPodcastController.h"
#include "service/VLPathUtilities.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr const char* kPlaybackRecordsFilename = "Podcasts.json";

} // namespace

std::optional<std::filesystem::path>
VLPodcastController::playbackRecordsFileURLCreateIfNeeded(bool create)
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, kPlaybackRecordsFilename, create);
}

void VLPodcastController::loadPlaybackRecords(platform::SetAsideFiles* setAside)
{
    m_playbackRecords.clear();
    const auto location = playbackRecordsFileURLCreateIfNeeded(false);
    if (!location) {
        return;
    }
    auto reading = platform::readUserJSONFile(
        *location, [](const nlohmann::json& value) { return value.is_array(); }, setAside);
    if (reading.value) {
        m_playbackRecords = podcast::playbackRecordsFromJSON(*reading.value);
    } else if (!reading.damagedText.empty()) {
        // The records stand in a bare array.
        nlohmann::json recovered(platform::recoverJSONObjects(reading.damagedText, 1));
        m_playbackRecords = podcast::playbackRecordsFromJSON(recovered);
    }
}

const podcast::PlaybackRecord*
VLPodcastController::findPlaybackRecordForEntry(const VLEntryPtr& entry) const
{
    if (!entry || !entry->hasAudioEnclosure() || entry->entryID < 1) {
        return nullptr;
    }
    const std::string url = normalizedEnclosureURLString(entry->enclosureURL);
    if (url.empty()) {
        return nullptr;
    }
    const auto index = podcast::indexOfPlaybackRecord(m_playbackRecords, entry->entryID, url);
    return index ? &m_playbackRecords[*index] : nullptr;
}

podcast::PlaybackRecord* VLPodcastController::playbackRecordForEntry(const VLEntryPtr& entry,
                                                                     bool createIfNeeded)
{
    if (auto* found = findPlaybackRecordForEntry(entry)) {
        return const_cast<podcast::PlaybackRecord*>(found);
    }
    if (!createIfNeeded || !entry || !entry->hasAudioEnclosure() || entry->entryID < 1) {
        return nullptr;
    }
    const std::string url = normalizedEnclosureURLString(entry->enclosureURL);
    if (url.empty()) {
        return nullptr;
    }
    podcast::PlaybackRecord record;
    record.entryID = entry->entryID;
    record.enclosureURL = url;
    m_playbackRecords.push_back(std::move(record));
    return &m_playbackRecords.back();
}

double VLPodcastController::savedPlaybackSecondsForEntry(const VLEntryPtr& entry) const
{
    const auto* record = findPlaybackRecordForEntry(entry);
    return record ? std::max(0.0, record->playbackSeconds) : 0;
}

double VLPodcastController::savedPlaybackPercentForEntry(const VLEntryPtr& entry) const
{
    const auto* record = findPlaybackRecordForEntry(entry);
    // The fraction never drives a seek, so without seconds the episode starts at 0 and the
    // slider says so.
    return record && record->playbackSeconds > 0 && std::isfinite(record->playbackPercent)
               ? std::clamp(record->playbackPercent, 0.0, 1.0)
               : 0;
}

bool VLPodcastController::updatePlaybackRecordForEntry(const VLEntryPtr& entry,
                                                       const std::string& artworkURLString)
{
    if (m_discarded || !entry || !entry->hasAudioEnclosure() || entry->entryID < 1) {
        return false;
    }
    const std::string url = normalizedEnclosureURLString(entry->enclosureURL);
    if (url.empty()) {
        return false;
    }
    podcast::PlaybackRecord* existing = playbackRecordForEntry(entry, false);
    podcast::PlaybackRecord updated = existing ? *existing : podcast::PlaybackRecord{};
    // Only the pane's own episode has a player and a slider to read; an outgoing entry is
    // saved before its player goes, so it is still the current one here.
    const bool isCurrent = entry == m_entry || (m_entry && m_entry->entryID == entry->entryID);
    if (isCurrent) {
        // A player that cannot tell its position keeps the record's seconds.
        const double current = playerCurrentSeconds();
        if (m_player && std::isfinite(current) && current >= 0) {
            updated.playbackSeconds = std::min(current, kLargestSeconds);
        }
        updated.playbackPercent =
            std::isfinite(m_sliderValue) ? std::clamp(m_sliderValue, 0.0, 1.0) : 0;
    }
    updated.entryID = entry->entryID;
    updated.enclosureURL = url;
    updated.avatarURL = platform::trimWhitespaceAndNewlines(artworkURLString);
    // Only a change is dated and kept: an episode shown again where it stood, or shown and
    // never played, stays where it is in the list and the file is left alone.
    if (existing ? podcast::holdsSamePlace(*existing, updated) : !podcast::holdsPosition(updated)) {
        return false;
    }
    updated.lastPlayedAt = platform::formatInternetDate(platform::now(), true);
    if (existing) {
        *existing = std::move(updated);
    } else {
        m_playbackRecords.push_back(std::move(updated));
    }
    podcast::sortAndTrimPlaybackRecords(m_playbackRecords);
    return true;
}

bool VLPodcastController::updatePlaybackRecordOfShownEntry(const VLEntryPtr& entry,
                                                           const std::string& artworkURLString)
{
    podcast::PlaybackRecord* record = m_discarded ? nullptr : playbackRecordForEntry(entry, false);
    if (!record) {
        return false;
    }
    podcast::PlaybackRecord updated = *record;
    updated.entryID = entry->entryID;
    updated.enclosureURL = normalizedEnclosureURLString(entry->enclosureURL);
    updated.avatarURL = platform::trimWhitespaceAndNewlines(artworkURLString);
    if (updated == *record) {
        return false;
    }
    // Showing is no listening: the record keeps its date and its place in the list.
    *record = std::move(updated);
    return true;
}

void VLPodcastController::persistPlaybackRecordsToDisk()
{
    if (m_discarded) {
        return;
    }
    podcast::sortAndTrimPlaybackRecords(m_playbackRecords);
    const auto location = playbackRecordsFileURLCreateIfNeeded(true);
    if (!location) {
        return;
    }
    // A failed write leaves the file as it was; the next save point writes the whole list.
    (void)platform::writeJSONFileAtomically(*location,
                                            podcast::jsonFromPlaybackRecords(m_playbackRecords));
}

void VLPodcastController::persistPlaybackStateForCurrentEntryToDisk()
{
    // An entry without a record changes nothing, and the file stays as it is.
    if (updatePlaybackRecordForEntry(m_entry, m_artworkURLString)) {
        persistPlaybackRecordsToDisk();
    }
}

void VLPodcastController::restorePlaybackPositionForCurrentEntry()
{
    const auto* record = findPlaybackRecordForEntry(m_entry);
    if (!record) {
        setSliderValue(0);
        updateTimeLabels();
        return;
    }
    setSliderValue(savedPlaybackPercentForEntry(m_entry));
    updateTimeLabels();
    // The saved fraction never drives a seek: without seconds the episode starts at 0.
    const double seconds = record->playbackSeconds;
    if (seconds > 0 && m_player) {
        seekPlayer(seconds, [this] {
            if (!m_isScrubbing) {
                updateProgressSliderForCurrentTime();
            }
        });
    }
}

void VLPodcastController::schedulePlaybackSaveTimerIfNeeded()
{
    if (m_playbackSaveTimer.isActive() || !m_mainQueue || !m_isPlaying || !m_player) {
        return;
    }
    m_playbackSaveTimer = m_mainQueue->repeating(
        kSaveInterval,
        platform::guarded(m_lifetime, [this] { persistPlaybackStateForCurrentEntryToDisk(); }));
}

void VLPodcastController::stopPlaybackSaveTimer()
{
    m_playbackSaveTimer.cancel();
}

} // namespace vl
