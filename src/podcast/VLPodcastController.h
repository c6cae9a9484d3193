#pragma once

#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/glib/ScopedConnection.h"
#include "podcast/MediaPlayer.h"
#include "podcast/PlaybackRecords.h"
#include "podcast/PodcastPaneUi.h"
#include "podcast/VLPodcastChapter.h"
#include "service/Services.h"
#include "service/VLEntry.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace vl {

namespace platform {
class Appearance;
class HttpTask;
class HttpTransport;
class SerialQueue;
class SetAsideFiles;
class UserSettings;
} // namespace platform
class VLAvatarLoader;

namespace podcast {
class PodcastPaneWidget;
}

// The podcast pane under the timeline: plays the audio enclosure of one entry. It owns the
// playback state and logic and drives a MediaPlayer and the pane's widgets through
// PodcastPaneUi, so it runs without a display and without GStreamer. Choosing an entry
// prepares a player at the remembered position; only the play button starts sound. Make it
// with std::make_shared. Main thread only.
class VLPodcastController : public std::enable_shared_from_this<VLPodcastController>
{
public:
    // Without a player factory the pane never builds a player, as for an entry without audio.
    VLPodcastController(const Services& services, podcast::MediaPlayerFactory playerFactory);
    ~VLPodcastController();
    VLPodcastController(const VLPodcastController&) = delete;
    VLPodcastController& operator=(const VLPodcastController&) = delete;

    // The same entry (same identifier and trimmed enclosure URL) only replaces the record and
    // playback carries on; another one saves the outgoing position, drops the player and
    // prepares the new episode silently.
    void setEntry(VLEntryPtr entry);
    const VLEntryPtr& entry() const { return m_entry; }
    // Trimmed; "" for none.
    void setArtworkURLString(const std::string& urlString);

    bool isPlaying() const { return m_isPlaying; }
    // 518 while the chapter list shows and there are chapters, else 118.
    double preferredPaneHeight() const;
    // Called after every effective opening or closing of the chapter list, with the new height.
    void setPaneHeightChangedHandler(std::function<void(double height)> handler);
    // Called when the user starts or pauses, at the end of an episode and when the player
    // fails; never when a new entry resets the player.
    void setPlaybackStateChangedHandler(std::function<void(bool isPlaying)> handler);

    // The pane goes: playback and its timers stop, and nothing is saved from now on.
    void discard();
    bool isDiscarded() const { return m_discarded; }

    // The pane's widgets, built on first use and driven from then on.
    Gtk::Widget& view();
    // The widgets view() built; none before.
    const std::shared_ptr<podcast::PodcastPaneWidget>& paneWidget() const { return m_widget; }

    // The controls' actions.
    void togglePlayback();
    void skipBackward();
    void skipForward();
    // The progress bar moved to the value; it seeks only once the drag has ended.
    void scrubPlaybackPosition(double sliderValue);
    // The progress bar's drag started (true) or ended (false).
    void setScrubbing(bool isScrubbing);
    void toggleChaptersList();
    // The rate menu's item at the index was chosen.
    void playbackRateSelectionChanged(int index);

    // Chapters, sorted by start.
    void setChapters(std::vector<VLPodcastChapter> chapters);
    const std::vector<VLPodcastChapter>& chapters() const { return m_chapters; }
    void seekToChapterAtIndex(size_t index);
    void setChapterListExpanded(bool want, bool animate);
    // The chapter that holds the displayed time; kNoChapter for none.
    uint64_t currentChapterIndex() const { return m_currentChapterIndex; }
    static constexpr uint64_t kNoChapter = std::numeric_limits<int64_t>::max();

    // The remembered position of an entry's episode, 0 without one.
    double savedPlaybackSecondsForEntry(const VLEntryPtr& entry) const;
    // Newest first, at most 50, as "Podcasts.json" holds them.
    const std::vector<podcast::PlaybackRecord>& playbackRecords() const
    {
        return m_playbackRecords;
    }
    // "Podcasts.json" in the data folder; none when there is no folder.
    static std::optional<std::filesystem::path> playbackRecordsFileURLCreateIfNeeded(bool create);

    // The audio cache. The file an enclosure URL is cached in; none for "" or without a folder.
    static std::optional<std::filesystem::path>
    cachedAudioFileURLForURLString(const std::string& urlString, bool createDirectory);
    // A non-empty regular file is cached for the URL; an empty one is removed.
    static bool cachedAudioFileExistsForURLString(const std::string& urlString);
    // Keeps the 50 newest cached files; the program calls it as it ends. Any thread.
    static void cleanupCachedAudioFiles();
    // Downloads the episode into the cache unless it is there or on its way.
    void cacheAudioForURLStringIfNeeded(const std::string& urlString);
    const std::set<std::string>& pendingDownloadURLStrings() const
    {
        return m_pendingDownloadURLStrings;
    }

    double chapterDurationSecondsAtIndex(uint64_t index) const;
    // "45s", "2m"; "" for a chapter without length.
    std::string chapterDurationStringForIndex(uint64_t index) const;
    uint64_t chapterIndexForPlaybackSeconds(double seconds) const;

    // State, for the views and tests.
    double sliderValue() const { return m_sliderValue; }
    bool isScrubbing() const { return m_isScrubbing; }
    bool isShowingChapterList() const { return m_isShowingChapterList; }
    bool hasPlayer() const { return static_cast<bool>(m_player); }
    bool isLoading() const;
    // What the pane says when the episode could not be played; "" while nothing failed.
    const std::string& playbackErrorText() const { return m_playbackErrorText; }
    std::string currentTimeText() const { return m_currentTimeText; }
    std::string remainingTimeText() const { return m_remainingTimeText; }
    int selectedPlaybackRateIndex() const;

    // Rules, pure.
    static std::string formattedTimeStringForSeconds(double seconds);
    static double parsedDurationSecondsFromString(const std::string& text);
    // Only http and https enclosures are played: a feed cannot make the pane open a local
    // file or a device.
    static bool isPlayableEnclosureURLString(const std::string& normalizedURLString);
    static double skipBackwardTargetSeconds(double currentSeconds);
    static double skipForwardTargetSeconds(double currentSeconds, double durationSeconds);
    // A press of play at the last half second starts the episode again.
    static bool shouldRestartFromBeginning(double currentSeconds, double durationSeconds);
    // "PodcastPlaybackRate" when above 0, else 1.
    double preferredPlaybackRate() const;

    static constexpr const char* kPlaybackRateKey = "PodcastPlaybackRate";
    static constexpr double kCollapsedPaneHeight = 118;
    static constexpr double kChapterListHeight = 400;
    static constexpr double kSkipSeconds = 30;
    static constexpr double kProgressInterval = 0.25;
    static constexpr double kSaveInterval = 15;
    static constexpr double kDownloadDelay = 10;
    // A player that is still preparing, or that plays without its position moving, for this
    // long has failed.
    static constexpr double kStallSeconds = 30;
    // Times beyond this many seconds are held here before any conversion to a whole number.
    static constexpr double kLargestSeconds = 1e9;

private:
    // Drives these views; none lets go of them.
    void setPaneUi(std::shared_ptr<podcast::PodcastPaneUi> view);
    double displayedCurrentPlaybackSeconds() const;
    double displayedDurationSeconds() const;
    // The remembered fraction the slider shows; 0 while no seconds are remembered, since the
    // episode then plays from the start.
    double savedPlaybackPercentForEntry(const VLEntryPtr& entry) const;
    // Reads the chapters of a local file or a remote URL off the main thread and applies them
    // while they still belong to the current episode; the completion runs on the main loop in
    // every case (none: nothing to call).
    void loadChaptersForAudioFileURL(const std::string& fileOrURL,
                                     const std::function<void()>& completion);
    // Whether chapters read from the file or URL belong to the current episode.
    bool shouldApplyChaptersForAudioFileURL(const std::string& fileOrURL) const;
    static std::string normalizedEnclosureURLString(const std::string& urlString);
    struct PlaybackRate
    {
        const char* title;
        double rate;
    };
    static const std::vector<PlaybackRate>& playbackRates();
    // The menu item of a rate: the first within double epsilon, else "1×".
    static int playbackRateIndexForRate(double rate);

    void configurePlayerForCurrentEntry();
    void tearDownPlayer();
    void playerStatusDidChange();
    // Stops the player and says the episode could not be played; the next play builds anew.
    // A source that is bad takes its cached file with it.
    void failPlayback(const std::string& playerMessage, bool sourceIsBad);
    void setPlaybackErrorText(std::string text);
    // Counts the progress ticks in which nothing plays that should.
    void watchForStall();
    void playbackDidFinish();
    void setPlayingState(bool playing, bool notify);
    void applyPreferredPlaybackRateIfNeeded();
    void seekPlayer(double seconds, std::function<void()> afterFinishedSeek);
    void seekPlayerToSliderPositionPreservingScrubState(bool preserveScrubState);
    void updateProgressSliderForCurrentTime();
    void updateTimeLabels();
    void updateCurrentChapterIndexForPlaybackSeconds(double seconds);
    void updateLoadingIndicator();
    void updatePlaybackButtonImage();
    void updateArtworkImage();
    void updateArtworkHover();
    void setSliderValue(double value);
    void notifyPaneHeightIfNeeded();
    void refreshViews();
    // The player's position, or the target of the seek under way; NaN when it cannot tell.
    double playerCurrentSeconds() const;
    double playerDurationSeconds() const;
    bool playerHasFailed() const;

    // Remembered positions. A file that cannot be read is moved aside, reported to `setAside`
    // (which may be null), and the records still readable in it are kept.
    void loadPlaybackRecords(platform::SetAsideFiles* setAside);
    podcast::PlaybackRecord* playbackRecordForEntry(const VLEntryPtr& entry, bool createIfNeeded);
    const podcast::PlaybackRecord* findPlaybackRecordForEntry(const VLEntryPtr& entry) const;
    // Takes the pane's position for the entry and dates the record; false when nothing
    // changed (a record where it stood, or no record and nothing played) or the entry has no
    // record to keep (no audio, no usable identifier or URL).
    bool updatePlaybackRecordForEntry(const VLEntryPtr& entry, const std::string& artworkURLString);
    // The entry's identifier, URL and artwork into its record, if it has one, undated; false
    // when nothing changed.
    bool updatePlaybackRecordOfShownEntry(const VLEntryPtr& entry,
                                          const std::string& artworkURLString);
    void persistPlaybackRecordsToDisk();
    void persistPlaybackStateForCurrentEntryToDisk();
    void restorePlaybackPositionForCurrentEntry();
    void schedulePlaybackSaveTimerIfNeeded();
    void stopPlaybackSaveTimer();

    // The audio cache.
    void scheduleAudioDownloadIfStillPlaying();
    void trimCachedAudioFilesIfNeeded();
    void finishDownload(const std::string& urlString, bool cached);
    // Removes the cache folder's partial files that none of the pane's downloads writes.
    void removePartialFilesOfNoDownload();
    void cancelDownloadsOtherThan(const std::string& urlString);
    // A cached file that will not play goes, so the next play streams the URL again.
    void discardCachedFileOfFailedPlayer();
    void loadChaptersForCachedAudioFileURL(const std::string& path,
                                           const std::function<void()>& completion);

    std::shared_ptr<platform::MainQueue> m_mainQueue;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::shared_ptr<VLAvatarLoader> m_avatarLoader;
    podcast::MediaPlayerFactory m_playerFactory;
    std::shared_ptr<platform::Appearance> m_appearance;
    std::shared_ptr<podcast::PodcastPaneWidget> m_widget;
    std::shared_ptr<podcast::PodcastPaneUi> m_ui;

    VLEntryPtr m_entry;
    std::string m_artworkURLString;
    bool m_isPlaying = false;
    bool m_discarded = false;
    std::function<void(double)> m_paneHeightChangedHandler;
    std::function<void(bool)> m_playbackStateChangedHandler;

    std::vector<podcast::PlaybackRecord> m_playbackRecords;
    // The pane's own session for audio files (downloads and tag reads), never the service's;
    // none: episodes are only streamed.
    std::shared_ptr<platform::HttpTransport> m_audioTransport;
    // File work and chapter parsing, off the main thread.
    std::shared_ptr<platform::SerialQueue> m_worker;
    // Tells a chapter read in progress that the pane has gone.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    std::set<std::string> m_pendingDownloadURLStrings;
    // The downloads under way by URL; `cancelled` tells the worker not to move the file in.
    struct Download
    {
        std::shared_ptr<platform::HttpTask> task;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::filesystem::path partial;
    };
    std::map<std::string, Download> m_downloads;
    bool m_removedPartialFilesOfEarlierRuns = false;
    platform::TimerHandle m_downloadTimer;
    // The player plays the cached file at this path; "" when it streams.
    std::string m_playingCachedPath;
    std::vector<VLPodcastChapter> m_chapters;
    platform::TimerHandle m_playbackSaveTimer;
    platform::TimerHandle m_progressTimer;
    std::unique_ptr<podcast::MediaPlayer> m_player;
    std::string m_currentEnclosureURLString;
    bool m_isScrubbing = false;
    bool m_isShowingChapterList = false;
    uint64_t m_currentChapterIndex = kNoChapter;
    uint64_t m_pendingDownloadToken = 0;
    std::string m_playbackErrorText;
    // The pane gave up on the player (an error, or nothing played in time).
    bool m_playerGaveUp = false;
    // The episode played to its end and nothing has played since: a chapter chosen now plays.
    bool m_stoppedAtTheEnd = false;
    int m_stalledTicks = 0;
    double m_lastTickSeconds = std::numeric_limits<double>::quiet_NaN();

    double m_sliderValue = 0;
    std::string m_currentTimeText = "0:00";
    std::string m_remainingTimeText = "-0:00";
    // The target of the newest seek until it has finished; what the pane saves meanwhile.
    std::optional<double> m_pendingSeekTarget;
    uint64_t m_seekGeneration = 0;
    // Completions of the player hold this weakly, so they do nothing once the pane is gone.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
    glib::ScopedConnection m_avatarConnection;
};

using VLPodcastControllerPtr = std::shared_ptr<VLPodcastController>;

} // namespace vl
