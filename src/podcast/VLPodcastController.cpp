/*
 * Turns a change of entry, the pane's controls and the player's own reports into playback state,
 * and pushes that state to the view if one is attached. A new entry goes through setEntry to
 * configurePlayerForCurrentEntry, which replaces the player; from then on its callbacks and a
 * repeating timer drive the slider, time labels, current chapter and stall count. Position is read
 * through playerCurrentSeconds, which answers with the target of a seek still under way. Seeks and
 * player replacements both raise m_seekGeneration, so late completions can be told apart from
 * current ones. The arithmetic on times, rates and URLs sits in functions that touch no state.
 */
#include "podcast/VLPodcastController.h"

#include "platform/Files.h"
#include "platform/Guarded.h"
#include "platform/HttpTransport.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/UserSettings.h"
#include "podcast/AudioCache.h"
#include "podcast/PodcastPaneWidget.h"
#include "service/VLAvatarLoader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vl {

namespace {

// NaN stands for a time nobody knows. It fails each isfinite check below and is unequal to every
// number, itself included, which watchForStall relies on for its first tick.
constexpr double kUnknownSeconds = std::numeric_limits<double>::quiet_NaN();
constexpr double kRestartWindowSeconds = 0.5;

// NaN and both infinities give 0, so even positive infinity puts the slider at the start, not the
// end.
double clamp01(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

bool isUsableDuration(double seconds)
{
    // Zero is refused as well as NaN and infinity, because the callers divide by the duration or
    // take it as an upper bound.
    return std::isfinite(seconds) && seconds > 0;
}

// Finite values past the largest time are held there; the others read as 0.
double boundedSeconds(double seconds)
{
    if (!std::isfinite(seconds)) {
        return 0;
    }
    return std::clamp(seconds, -VLPodcastController::kLargestSeconds,
                      VLPodcastController::kLargestSeconds);
}

// The decimal number at the start of the text ("12.5s" reads 12.5), 0 without one.
double leadingDecimalNumber(std::string_view text)
{
    // from_chars accepts a minus sign but no plus, so one plus is dropped by hand. "+-5" keeps its
    // plus and so fails to parse, giving 0 where stripping would have let -5 through.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    double value = 0;
    // from_chars ignores the locale, so the point is the decimal separator everywhere. The general
    // format also takes exponents: "1e3" reads 1000. A number too large for a double comes back as
    // an error and reads 0, while "inf" and "nan" do parse and are turned into 0 by
    // boundedSeconds.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end == text.data()) {
        return 0;
    }
    return boundedSeconds(value);
}

} // namespace

VLPodcastController::VLPodcastController(const Services& services,
                                         podcast::MediaPlayerFactory playerFactory)
    : m_mainQueue(services.mainQueue), m_settings(services.settings),
      m_avatarLoader(services.avatarLoader), m_playerFactory(std::move(playerFactory)),
      m_appearance(services.appearance), m_audioTransport(services.audioTransport),
      m_worker(std::make_shared<platform::SerialQueue>())
{
    loadPlaybackRecords(services.setAsideFiles.get());
    if (m_avatarLoader) {
        m_avatarConnection =
            m_avatarLoader->signalImageLoaded().connect([this](const std::string& urlString) {
                // The signal carries the URL of the image that arrived, and the pane may have
                // moved on to other artwork since it asked; only the URL shown now causes a
                // redraw.
                if (urlString == m_artworkURLString) {
                    updateArtworkImage();
                }
            });
    }
}

VLPodcastController::~VLPodcastController()
{
    // Nothing is written any more: at sign-out the account's records are already gone.
    m_cancelled->store(true);
    m_playbackSaveTimer.cancel();
    m_downloadTimer.cancel();
    m_progressTimer.cancel();
    cancelDownloadsOtherThan({});
    if (m_player) {
        // The handlers go before the pause, so that pausing cannot call back into a controller
        // that is being destroyed.
        m_player->setStatusChangedHandler(nullptr);
        m_player->setEndOfEpisodeHandler(nullptr);
        m_player->pause();
    }
}

void VLPodcastController::discard()
{
    // Set before anything is taken down: setEntry and togglePlayback return at once from here on,
    // so neither can build a new player.
    m_discarded = true;
    m_cancelled->store(true);
    m_downloadTimer.cancel();
    // Nothing of the pane's account finishes into the cache once it has gone.
    cancelDownloadsOtherThan({});
    tearDownPlayer();
    // Written directly, not through setPlayingState, so the view's button changes but the state
    // handler hears nothing of this stop.
    m_isPlaying = false;
    stopPlaybackSaveTimer();
    updatePlaybackButtonImage();
    m_paneHeightChangedHandler = nullptr;
    m_playbackStateChangedHandler = nullptr;
    m_avatarConnection.disconnect();
}

// Rules.

std::string VLPodcastController::formattedTimeStringForSeconds(double seconds)
{
    // NaN and negatives show as 0. Positive infinity passes this test and is held at
    // kLargestSeconds by the min below.
    if (std::isnan(seconds) || seconds < 0) {
        seconds = 0;
    }
    // The bound comes before the cast, since converting a double outside the range of long is
    // undefined. Rounding to whole seconds before splitting keeps the parts consistent: 59.6
    // becomes 60 and prints "1:00", never "0:60".
    const auto total = static_cast<long>(std::round(std::min(seconds, kLargestSeconds)));
    const long hours = total / 3600;
    const long minutes = (total % 3600) / 60;
    const long rest = total % 60;
    char text[48];
    // Hours appear only from 3600 on: 3599 prints "59:59", 3600 prints "1:00:00" and 3725 prints
    // "1:02:05".
    if (total < 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, rest);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, rest);
    }
    return text;
}

double VLPodcastController::parsedDurationSecondsFromString(const std::string& text)
{
    const std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return 0;
    }
    // Text without a colon is a plain count of seconds; a negative count reads as 0.
    if (trimmed.find(':') == std::string::npos) {
        return std::max(0.0, leadingDecimalNumber(trimmed));
    }
    // Each part multiplies what came before by 60, so the number of parts need not be known.
    // "1:02:03" goes 1, then 1 * 60 + 2 = 62, then 62 * 60 + 3 = 3723; "2:05" gives 125.
    double total = 0;
    size_t start = 0;
    while (true) {
        const size_t colon = trimmed.find(':', start);
        const std::string part = platform::trimWhitespaceAndNewlines(
            trimmed.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        // One empty part voids the whole text, so "12:" and ":30" both give 0. A part that is
        // merely not a number counts as 0 and the rest still adds up.
        if (part.empty()) {
            return 0;
        }
        // Held at every step, so that a long chain never leaves the range of a time.
        total = std::min(total * 60 + std::max(0.0, leadingDecimalNumber(part)), kLargestSeconds);
        if (colon == std::string::npos) {
            return total;
        }
        start = colon + 1;
    }
}

std::string VLPodcastController::normalizedEnclosureURLString(const std::string& urlString)
{
    return platform::trimWhitespaceAndNewlines(urlString);
}

bool VLPodcastController::isPlayableEnclosureURLString(const std::string& normalizedURLString)
{
    if (normalizedURLString.empty()) {
        return false;
    }
    const auto url = platform::Url::parse(normalizedURLString);
    return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

double VLPodcastController::skipBackwardTargetSeconds(double currentSeconds)
{
    // An unknown position counts as the start, so the result is 0, as it is for any position below
    // kSkipSeconds.
    const double from = std::isfinite(currentSeconds) ? boundedSeconds(currentSeconds) : 0;
    return std::max(0.0, from - kSkipSeconds);
}

double VLPodcastController::skipForwardTargetSeconds(double currentSeconds, double durationSeconds)
{
    const double from = std::isfinite(currentSeconds) ? boundedSeconds(currentSeconds) : 0;
    double target = from + kSkipSeconds;
    // At 3590 of 3600 the target 3620 is cut to 3600. While the duration is unknown only
    // kLargestSeconds limits the skip.
    if (isUsableDuration(durationSeconds)) {
        target = std::min(target, durationSeconds);
    }
    return std::clamp(target, 0.0, kLargestSeconds);
}

bool VLPodcastController::shouldRestartFromBeginning(double currentSeconds, double durationSeconds)
{
    // An unknown duration never restarts an episode. With a duration of 60, positions from 59.5 on
    // do, and so do positions past the end.
    return isUsableDuration(durationSeconds) && std::isfinite(currentSeconds) &&
           currentSeconds >= durationSeconds - kRestartWindowSeconds;
}

const std::vector<VLPodcastController::PlaybackRate>& VLPodcastController::playbackRates()
{
    // The order is the order of the menu: refreshViews hands out the titles and
    // playbackRateSelectionChanged indexes the same list. "1×" must stay first, as index 0 is what
    // playbackRateIndexForRate returns for a rate it cannot find. The settings hold the rate and
    // not the index, so other entries can move without changing a stored choice.
    static const std::vector<PlaybackRate> rates = {
        {"1×", 1.0},   {"1.1×", 1.1}, {"1.2×", 1.2}, {"1.3×", 1.3},
        {"1.5×", 1.5}, {"1.8×", 1.8}, {"2×", 2.0},
    };
    return rates;
}

int VLPodcastController::playbackRateIndexForRate(double rate)
{
    const auto& rates = playbackRates();
    for (size_t index = 0; index < rates.size(); ++index) {
        // The tolerance is about 2.2e-16, so in effect the stored double must be the table's own
        // value. A 1.1 that had passed through a float would be off by about 2.4e-8 and fall back
        // to index 0.
        if (std::fabs(rates[index].rate - rate) < std::numeric_limits<double>::epsilon()) {
            return static_cast<int>(index);
        }
    }
    return 0;
}

double VLPodcastController::preferredPlaybackRate() const
{
    // Without settings, or with a stored value that is zero, negative or not finite, playback runs
    // at 1.0.
    const double rate = m_settings ? m_settings->doubleForKey(kPlaybackRateKey) : 0;
    return std::isfinite(rate) && rate > 0 ? rate : 1.0;
}

int VLPodcastController::selectedPlaybackRateIndex() const
{
    return playbackRateIndexForRate(preferredPlaybackRate());
}

// Handlers and views.

double VLPodcastController::preferredPaneHeight() const
{
    return m_isShowingChapterList && !m_chapters.empty() ? kCollapsedPaneHeight + kChapterListHeight
                                                         : kCollapsedPaneHeight;
}

void VLPodcastController::setPaneHeightChangedHandler(std::function<void(double)> handler)
{
    m_paneHeightChangedHandler = std::move(handler);
}

void VLPodcastController::setPlaybackStateChangedHandler(std::function<void(bool)> handler)
{
    m_playbackStateChangedHandler = std::move(handler);
}

Gtk::Widget& VLPodcastController::view()
{
    if (!m_widget) {
        // The widget gets a weak pointer, so controller and widget do not keep each other alive.
        // weak_from_this gives an empty pointer unless a shared_ptr owns the controller, hence the
        // need for std::make_shared. m_widget and m_ui then share the one object.
        m_widget = std::make_shared<podcast::PodcastPaneWidget>(weak_from_this(), m_appearance);
        setPaneUi(m_widget);
    }
    return m_widget->rootView();
}

void VLPodcastController::setPaneUi(std::shared_ptr<podcast::PodcastPaneUi> view)
{
    m_ui = std::move(view);
    if (m_ui) {
        refreshViews();
    }
}

void VLPodcastController::refreshViews()
{
    // The update methods skip a view that is not there yet, so a view attached late has missed
    // every earlier change. The whole state is therefore sent once here. setPaneUi has checked
    // m_ui before calling.
    m_ui->setPlaybackRates(
        [] {
            std::vector<std::string> titles;
            for (const auto& rate : playbackRates()) {
                titles.emplace_back(rate.title);
            }
            return titles;
        }(),
        selectedPlaybackRateIndex());
    updateArtworkImage();
    updatePlaybackButtonImage();
    updateLoadingIndicator();
    updateArtworkHover();
    m_ui->setChapterListExpanded(m_isShowingChapterList, false);
    m_ui->setPlaybackError(m_playbackErrorText);
    m_ui->setProgress(m_sliderValue);
    updateTimeLabels();
}

// Entry hand-over.

void VLPodcastController::setEntry(VLEntryPtr entry)
{
    platform::assertMainThread();
    if (m_discarded) {
        return;
    }
    const auto enclosure = [](const VLEntryPtr& e) {
        return e ? normalizedEnclosureURLString(e->enclosureURL) : std::string();
    };
    // Both entries missing also counts as the same. The enclosures are compared trimmed, so a
    // difference in surrounding whitespace does not interrupt playback.
    const bool same =
        (!m_entry && !entry) || (m_entry && entry && m_entry->entryID == entry->entryID &&
                                 enclosure(m_entry) == enclosure(entry));
    if (same) {
        // The newer record still replaces the old one, because the label texts read the duration
        // from m_entry while the player has none.
        m_entry = std::move(entry);
        return;
    }
    // Saved while the outgoing player still stands, so its position is what is kept.
    persistPlaybackStateForCurrentEntryToDisk();
    setSliderValue(0);
    // Cleared before the chapters go, so that emptying the list does not report a change away from
    // a row that no longer exists.
    m_currentChapterIndex = kNoChapter;
    setChapters({});
    setChapterListExpanded(false, false);
    m_entry = std::move(entry);
    // configurePlayerForCurrentEntry returns early when the enclosure URL is unchanged, as between
    // two entries without audio. The slider and labels are brought up to date here so that they
    // are right in that case too.
    setSliderValue(savedPlaybackPercentForEntry(m_entry));
    updateTimeLabels();
    configurePlayerForCurrentEntry();
}

void VLPodcastController::setArtworkURLString(const std::string& urlString)
{
    m_artworkURLString = platform::trimWhitespaceAndNewlines(urlString);
    updateArtworkImage();
    // Showing an episode is no listening: its position is saved at its own points.
    if (updatePlaybackRecordOfShownEntry(m_entry, m_artworkURLString)) {
        persistPlaybackRecordsToDisk();
    }
}

// The player.

void VLPodcastController::tearDownPlayer()
{
    m_progressTimer.cancel();
    if (m_player) {
        // Silenced before the pause and the reset, so the outgoing player cannot report a status
        // or an end that would be taken for the next one's.
        m_player->setStatusChangedHandler(nullptr);
        m_player->setEndOfEpisodeHandler(nullptr);
        m_player->pause();
    }
    m_player.reset();
    m_pendingSeekTarget.reset();
    // The controller outlives this player, so m_lifetime alone does not stop its leftover
    // callbacks. Raising the generation makes pending seek completions and a queued first status
    // report see that they are out of date.
    m_seekGeneration += 1;
}

void VLPodcastController::configurePlayerForCurrentEntry()
{
    const std::string url = m_entry ? normalizedEnclosureURLString(m_entry->enclosureURL) : "";
    // Makes repeated calls harmless to a running player. To force a rebuild for the same episode,
    // togglePlayback clears m_currentEnclosureURLString first.
    if (url == m_currentEnclosureURLString) {
        return;
    }
    tearDownPlayer();
    // A download of the episode left behind would finish for nobody.
    cancelDownloadsOtherThan(url);
    m_currentEnclosureURLString = url;
    m_playerGaveUp = false;
    m_stoppedAtTheEnd = false;
    m_stalledTicks = 0;
    // With NaN as the last position, the first finite one counts as movement whatever its value,
    // so a position equal to the previous player's is not taken for a stall.
    m_lastTickSeconds = kUnknownSeconds;
    setPlaybackErrorText({});
    m_pendingDownloadToken += 1;
    setPlayingState(false, false);
    setSliderValue(savedPlaybackPercentForEntry(m_entry));
    updateLoadingIndicator();
    updateTimeLabels();
    m_playingCachedPath.clear();
    if (!isPlayableEnclosureURLString(url)) {
        return;
    }
    // There are three outcomes. Without a cached file, player and chapter reader both get the URL.
    // With one, the player gets its file URI and the chapter reader its plain path. If the cached
    // path yields no URI, the player streams the URL and chapterSource stays empty, so no chapters
    // are read.
    std::string source = url;
    std::string chapterSource = url;
    if (cachedAudioFileExistsForURLString(url)) {
        const auto cached = cachedAudioFileURLForURLString(url, false);
        chapterSource.clear();
        if (cached) {
            if (const auto uri = podcast::fileURIForPath(*cached)) {
                source = *uri;
                m_playingCachedPath = cached->string();
                chapterSource = m_playingCachedPath;
            }
        }
    }
    if (!chapterSource.empty()) {
        loadChaptersForAudioFileURL(chapterSource, nullptr);
    }
    if (!m_playerFactory) {
        return;
    }
    m_player = m_playerFactory(source);
    if (!m_player) {
        return;
    }
    // Preparing from the start: the spinner shows before the first status report.
    updateLoadingIndicator();
    m_player->setStatusChangedHandler(
        platform::guarded(m_lifetime, [this] { playerStatusDidChange(); }));
    m_player->setEndOfEpisodeHandler(
        platform::guarded(m_lifetime, [this] { playbackDidFinish(); }));
    if (m_mainQueue) {
        // The status as it stands now, as a first report would give it.
        const uint64_t generation = m_seekGeneration;
        m_mainQueue->dispatch(platform::guarded(m_lifetime, [this, generation] {
            if (generation == m_seekGeneration && m_player) {
                playerStatusDidChange();
            }
        }));
        // One timer serves the slider and the stall check. It runs from preparation on and not
        // only during playback, because a player stuck in preparing must be noticed as well.
        m_progressTimer =
            m_mainQueue->repeating(kProgressInterval, platform::guarded(m_lifetime, [this] {
                                       updateProgressSliderForCurrentTime();
                                       watchForStall();
                                   }));
    }
    restorePlaybackPositionForCurrentEntry();
}

double VLPodcastController::playerCurrentSeconds() const
{
    if (!m_player) {
        return kUnknownSeconds;
    }
    // Until a seek finishes the player may still give its old position. Answering with the target
    // lets quick presses add up: from 100, one skip forward aims at 130 and a second one starts
    // from 130 and aims at 160, not at 130 again.
    if (m_pendingSeekTarget) {
        return *m_pendingSeekTarget;
    }
    return m_player->currentSeconds();
}

double VLPodcastController::playerDurationSeconds() const
{
    return m_player ? m_player->durationSeconds() : kUnknownSeconds;
}

bool VLPodcastController::playerHasFailed() const
{
    return m_player && m_player->status() == podcast::MediaPlayerStatus::Failed;
}

bool VLPodcastController::isLoading() const
{
    // A player that failed or was given up on no longer turns the spinner: the pane says so.
    return m_player && m_player->status() == podcast::MediaPlayerStatus::Preparing &&
           !m_playerGaveUp;
}

void VLPodcastController::seekPlayer(double seconds, std::function<void()> afterFinishedSeek)
{
    if (!m_player) {
        return;
    }
    // An unknown time seeks to 0, and negative times are raised to 0.
    const double target = std::clamp(boundedSeconds(seconds), 0.0, kLargestSeconds);
    // Target and generation are both set before the call, so a completion that runs inside seek()
    // already finds them in place.
    m_pendingSeekTarget = target;
    const uint64_t generation = ++m_seekGeneration;
    m_player->seek(target, platform::guarded(m_lifetime,
                                             [this, generation,
                                              after = std::move(afterFinishedSeek)](bool finished) {
                                                 if (generation != m_seekGeneration) {
                                                     return;
                                                 }
                                                 // Only the newest seek clears the target; an
                                                 // overtaken one changes nothing.
                                                 m_pendingSeekTarget.reset();
                                                 // An unfinished seek has still given up its target
                                                 // above, so the position comes from the player
                                                 // again; just the follow-up is left out.
                                                 if (finished && after) {
                                                     after();
                                                 }
                                             }));
}

void VLPodcastController::togglePlayback()
{
    platform::assertMainThread();
    if (m_discarded) {
        return;
    }
    // Any press of play or pause ends the state in which choosing a chapter starts sound by
    // itself.
    m_stoppedAtTheEnd = false;
    if (!m_player) {
        configurePlayerForCurrentEntry();
    }
    if (playerHasFailed() || m_playerGaveUp) {
        // A fresh player for the same episode, at its remembered position.
        m_currentEnclosureURLString.clear();
        configurePlayerForCurrentEntry();
    }
    if (!m_player) {
        return;
    }
    if (m_isPlaying) {
        // The player is paused before the save, so the stored position is the one at which the
        // sound stopped.
        m_player->pause();
        setPlayingState(false, true);
        persistPlaybackStateForCurrentEntryToDisk();
        return;
    }
    // The player may be one built a few lines above, and it can have failed already.
    if (playerHasFailed()) {
        return;
    }
    // An episode left at its end would otherwise have nothing more to play. The seek is issued
    // before play() so that playback begins from the start.
    if (shouldRestartFromBeginning(playerCurrentSeconds(), playerDurationSeconds())) {
        seekPlayer(0, nullptr);
    }
    m_player->play();
    // The state must be set before the rate, because applyPreferredPlaybackRateIfNeeded does
    // nothing while m_isPlaying is false. If the player is still preparing the rate waits, and
    // playerStatusDidChange applies it later.
    setPlayingState(true, true);
    applyPreferredPlaybackRateIfNeeded();
    scheduleAudioDownloadIfStillPlaying();
}

void VLPodcastController::skipBackward()
{
    if (m_player) {
        seekPlayer(skipBackwardTargetSeconds(playerCurrentSeconds()), nullptr);
    }
}

void VLPodcastController::skipForward()
{
    if (m_player) {
        seekPlayer(skipForwardTargetSeconds(playerCurrentSeconds(), playerDurationSeconds()),
                   nullptr);
    }
}

void VLPodcastController::setScrubbing(bool isScrubbing)
{
    m_isScrubbing = isScrubbing;
    updateTimeLabels();
}

void VLPodcastController::scrubPlaybackPosition(double sliderValue)
{
    // Stored directly and not through setSliderValue, since the value came from the progress bar
    // and need not be sent back to it.
    m_sliderValue = clamp01(sliderValue);
    updateTimeLabels();
    if (!m_isScrubbing) {
        seekPlayerToSliderPositionPreservingScrubState(false);
    }
}

void VLPodcastController::seekPlayerToSliderPositionPreservingScrubState(bool preserveScrubState)
{
    const double duration = playerDurationSeconds();
    // Without a duration a fraction cannot become a time, so the slider keeps its value and
    // nothing seeks.
    if (!m_player || !isUsableDuration(duration)) {
        return;
    }
    const double fraction = clamp01(m_sliderValue);
    setSliderValue(fraction);
    updateTimeLabels();
    // A slider at 0.25 of 3600 seconds seeks to 900. The bare `this` in the follow-up is covered
    // by the m_lifetime guard that seekPlayer wraps around it. With preserveScrubState set, a drag
    // going on when the seek ends is left alone.
    seekPlayer(duration * fraction, [this, preserveScrubState] {
        if (!(preserveScrubState && m_isScrubbing)) {
            updateProgressSliderForCurrentTime();
        }
    });
}

void VLPodcastController::seekToChapterAtIndex(size_t index)
{
    if (index >= m_chapters.size()) {
        return;
    }
    if (!m_player) {
        configurePlayerForCurrentEntry();
    }
    if (!m_player) {
        return;
    }
    seekPlayer(std::max(0.0, m_chapters[index].startSeconds), [this] {
        if (!m_isScrubbing) {
            updateProgressSliderForCurrentTime();
        }
    });
    // After the end the user asks to hear the chapter: the episode plays on from there. A
    // pause the user made stays a pause.
    if (m_stoppedAtTheEnd && !m_isPlaying) {
        // The seek has to come first. togglePlayback asks playerCurrentSeconds whether to restart,
        // and that now answers with the chapter's start instead of the end of the episode, so a
        // chapter at 1200 of 3600 is not sent back to 0.
        togglePlayback();
    }
}

void VLPodcastController::updateProgressSliderForCurrentTime()
{
    // During a drag the slider belongs to the user; the labels follow it, and the player's
    // position is not written over it.
    if (m_isScrubbing) {
        updateTimeLabels();
        return;
    }
    if (m_player) {
        const double duration = playerDurationSeconds();
        const double current = playerCurrentSeconds();
        // While the player is preparing and has no duration, the slider keeps the remembered
        // fraction instead of dropping to 0. An entry without a player keeps its fraction too.
        if (isUsableDuration(duration) && std::isfinite(current) && current >= 0) {
            setSliderValue(clamp01(current / duration));
        }
    } else if (!m_entry) {
        setSliderValue(0);
    }
    updateTimeLabels();
}

void VLPodcastController::playerStatusDidChange()
{
    if (playerHasFailed()) {
        failPlayback(m_player ? m_player->errorMessage() : std::string(),
                     m_player && m_player->failedOnTheSource());
        return;
    }
    updateLoadingIndicator();
    // Play may have been pressed while the player was preparing, when the rate could not be set
    // yet; the change to ready is the moment to set it.
    applyPreferredPlaybackRateIfNeeded();
    if (m_ui) {
        m_ui->reloadChapters();
    }
}

void VLPodcastController::failPlayback(const std::string& playerMessage, bool sourceIsBad)
{
    // This flag stops the spinner and the stall count, and tells the next togglePlayback to build
    // a new player. The present player is paused but kept, so its position can still be read.
    m_playerGaveUp = true;
    m_stalledTicks = 0;
    if (m_player) {
        m_player->pause();
    }
    if (sourceIsBad) {
        discardCachedFileOfFailedPlayer();
    }
    const std::string detail = platform::trimWhitespaceAndNewlines(playerMessage);
    setPlaybackErrorText(detail.empty() ? "The episode could not be played."
                                        : "The episode could not be played. " + detail);
    updateLoadingIndicator();
    setPlayingState(false, true);
}

void VLPodcastController::setPlaybackErrorText(std::string text)
{
    if (text == m_playbackErrorText) {
        return;
    }
    m_playbackErrorText = std::move(text);
    if (m_ui) {
        m_ui->setPlaybackError(m_playbackErrorText);
    }
}

void VLPodcastController::watchForStall()
{
    if (!m_player || m_playerGaveUp || playerHasFailed()) {
        m_stalledTicks = 0;
        return;
    }
    // A seek under way reports its fixed target here, so a seek that never completes during
    // playback looks like a position that does not move and is counted as well.
    const double current = playerCurrentSeconds();
    // A position that is not finite counts as not moved.
    const bool moved = std::isfinite(current) && current != m_lastTickSeconds;
    m_lastTickSeconds = current;
    // A page in place of the audio, a body cut short or a tag that claims gigabytes can leave
    // a player preparing, or playing nothing, for good.
    const bool waiting =
        m_player->status() == podcast::MediaPlayerStatus::Preparing || (m_isPlaying && !moved);
    // A paused player that is ready lands here too, so a long pause adds nothing. One good tick
    // resets the count: the waiting ticks must follow each other without a break.
    if (!waiting) {
        m_stalledTicks = 0;
        return;
    }
    // With ticks of 0.25 seconds and a limit of 30, tick 119 stands at 29.75 and passes, and tick
    // 120 reaches 30 and fails the player.
    if (++m_stalledTicks * kProgressInterval >= kStallSeconds) {
        // A blocked sound output stalls a sound file too: the cached file stays.
        failPlayback("Nothing of it played for " + std::to_string(static_cast<int>(kStallSeconds)) +
                         " seconds.",
                     false);
    }
}

void VLPodcastController::playbackDidFinish()
{
    // Paused but not torn down, so that the next play or a chosen chapter can seek the same player
    // back.
    if (m_player) {
        m_player->pause();
    }
    setSliderValue(1);
    updateTimeLabels();
    setPlayingState(false, true);
    m_stoppedAtTheEnd = true;
    persistPlaybackStateForCurrentEntryToDisk();
}

void VLPodcastController::setPlayingState(bool playing, bool notify)
{
    m_isPlaying = playing;
    if (!playing) {
        m_pendingDownloadToken += 1;
    }
    updatePlaybackButtonImage();
    if (playing) {
        schedulePlaybackSaveTimerIfNeeded();
    } else {
        stopPlaybackSaveTimer();
    }
    if (notify && m_playbackStateChangedHandler) {
        // The handler is copied because it may replace or clear the member while it runs, for
        // instance by calling discard(), which would destroy the function being executed.
        // m_isPlaying is already new at this point, so the handler can ask isPlaying().
        const auto handler = m_playbackStateChangedHandler;
        handler(m_isPlaying);
    }
}

// Rate.

void VLPodcastController::playbackRateSelectionChanged(int index)
{
    const auto& rates = playbackRates();
    // An index outside the table, such as -1 for no selection, chooses normal speed.
    const double rate = index >= 0 && static_cast<size_t>(index) < rates.size()
                            ? rates[static_cast<size_t>(index)].rate
                            : 1.0;
    if (m_settings) {
        // Stored before it is applied, because applyPreferredPlaybackRateIfNeeded reads the rate
        // back from the settings.
        m_settings->setDouble(kPlaybackRateKey, rate);
    }
    applyPreferredPlaybackRateIfNeeded();
}

void VLPodcastController::applyPreferredPlaybackRateIfNeeded()
{
    // Play, a status change and the rate menu all call this, in whatever order they occur; the
    // rate is set once the player is both ready and meant to be playing.
    if (m_player && m_isPlaying && m_player->status() == podcast::MediaPlayerStatus::ReadyToPlay) {
        // The player gets the rate in float precision, 1.1 as about 1.10000002, while the settings
        // keep the exact double that playbackRateIndexForRate has to match.
        m_player->setRate(static_cast<double>(static_cast<float>(preferredPlaybackRate())));
    }
}

// Time texts.

double VLPodcastController::displayedDurationSeconds() const
{
    const double duration = playerDurationSeconds();
    // The player's own duration wins once it is known. Until then the entry's text is parsed, so
    // "12:30" shows as 750 seconds before anything has loaded.
    if (isUsableDuration(duration)) {
        return std::min(duration, kLargestSeconds);
    }
    return parsedDurationSecondsFromString(m_entry ? m_entry->itunesDuration : "");
}

double VLPodcastController::displayedCurrentPlaybackSeconds() const
{
    // The sources are tried in order: the slider during a drag (0.5 of 3600 shows 1800), the
    // player or its seek target, the remembered seconds, and last the slider's fraction of the
    // duration.
    if (m_isScrubbing) {
        return displayedDurationSeconds() * clamp01(m_sliderValue);
    }
    const double current = playerCurrentSeconds();
    if (std::isfinite(current) && current >= 0) {
        return std::min(current, kLargestSeconds);
    }
    const double saved = savedPlaybackSecondsForEntry(m_entry);
    if (saved > 0) {
        return saved;
    }
    return displayedDurationSeconds() * clamp01(m_sliderValue);
}

void VLPodcastController::updateTimeLabels()
{
    const double current = displayedCurrentPlaybackSeconds();
    const double duration = displayedDurationSeconds();
    m_currentTimeText = formattedTimeStringForSeconds(current);
    // Built in a fresh string: GCC 12 misreads a literal joined to or assigned over a string as an
    // overlapping copy.
    std::string remaining(1, '-');
    // At 90 of 3600 seconds this gives "-58:30". With an unknown duration, which reads as 0, the
    // difference would be negative, and the max keeps the text at "-0:00".
    remaining += formattedTimeStringForSeconds(std::max(0.0, duration - current));
    m_remainingTimeText = std::move(remaining);
    if (m_ui) {
        m_ui->setTimeTexts(m_currentTimeText, m_remainingTimeText);
    }
    // The chapter follows the displayed time, not the player's, so it changes along with the
    // slider during a drag.
    updateCurrentChapterIndexForPlaybackSeconds(current);
}

void VLPodcastController::setSliderValue(double value)
{
    m_sliderValue = clamp01(value);
    if (m_ui) {
        m_ui->setProgress(m_sliderValue);
    }
}

// Artwork, buttons, chapters.

void VLPodcastController::updateLoadingIndicator()
{
    if (m_ui) {
        m_ui->setLoading(isLoading());
    }
}

void VLPodcastController::updatePlaybackButtonImage()
{
    if (m_ui) {
        m_ui->setPlaybackButtonPlaying(m_isPlaying);
    }
}

void VLPodcastController::updateArtworkImage()
{
    if (m_artworkURLString.empty() || !m_avatarLoader) {
        if (m_ui) {
            m_ui->setArtworkImage({});
        }
        return;
    }
    VLImage image = m_avatarLoader->cachedImageForURLString(m_artworkURLString);
    if (m_ui) {
        // An image not cached yet is passed on empty, which removes the previous artwork while the
        // new one loads. When it arrives, the signal connected in the constructor leads back here
        // and the cache is asked again.
        m_ui->setArtworkImage(image);
    }
    if (!image) {
        m_avatarLoader->loadImageForURLString(m_artworkURLString);
    }
}

void VLPodcastController::updateArtworkHover()
{
    if (m_ui) {
        m_ui->setArtworkHover(!m_chapters.empty(),
                              m_isShowingChapterList ? "Hide Chapters" : "Show Chapters");
    }
}

void VLPodcastController::setChapters(std::vector<VLPodcastChapter> chapters)
{
    if (chapters == m_chapters) {
        return;
    }
    m_chapters = std::move(chapters);
    // The new list must be in place first, because setChapterListExpanded and the pane height both
    // look at m_chapters. An open list therefore always has chapters in it.
    if (m_chapters.empty() && m_isShowingChapterList) {
        setChapterListExpanded(false, false);
    }
    updateArtworkHover();
    if (m_ui) {
        m_ui->reloadChapters();
    }
    // The old index referred to the old list. If the new list happens to give the same number no
    // change is reported, which is enough because reloadChapters has just run.
    updateCurrentChapterIndexForPlaybackSeconds(displayedCurrentPlaybackSeconds());
}

void VLPodcastController::updateCurrentChapterIndexForPlaybackSeconds(double seconds)
{
    const uint64_t index = chapterIndexForPlaybackSeconds(seconds);
    if (index == m_currentChapterIndex) {
        return;
    }
    const uint64_t previous = m_currentChapterIndex;
    m_currentChapterIndex = index;
    if (m_ui) {
        // Either index can be kNoChapter, before the first chapter is entered or after the last
        // one is left, so the view must not use them as rows unchecked.
        m_ui->currentChapterChanged(previous, index);
    }
}

void VLPodcastController::toggleChaptersList()
{
    if (!m_chapters.empty()) {
        setChapterListExpanded(!m_isShowingChapterList, true);
    }
}

void VLPodcastController::setChapterListExpanded(bool want, bool animate)
{
    // A request to open without chapters becomes a request to close, and the comparison below then
    // makes it a no-op if the list is closed already, without calling the height handler.
    const bool expanded = want && !m_chapters.empty();
    if (m_isShowingChapterList == expanded) {
        return;
    }
    // Set before the handler is notified, since preferredPaneHeight reads this flag to choose
    // between the two heights.
    m_isShowingChapterList = expanded;
    updateArtworkHover();
    if (m_ui) {
        m_ui->setChapterListExpanded(expanded, animate);
    }
    notifyPaneHeightIfNeeded();
}

void VLPodcastController::notifyPaneHeightIfNeeded()
{
    if (m_paneHeightChangedHandler) {
        // Copied for the same reason as in setPlayingState: the handler may replace or clear the
        // member while it runs.
        const auto handler = m_paneHeightChangedHandler;
        handler(preferredPaneHeight());
    }
}

} // namespace vl
