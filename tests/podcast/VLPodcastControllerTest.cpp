/*
 * Drives the podcast pane's controller through its public calls, with fake media players, a
 * hand-turned main queue and a scripted transport behind it. Tables of inputs check the static
 * rules for times, skips and addresses first. The later tests play the part of the media backend:
 * they set the newest fake player's position, length and status, then read back seeks, rate, play
 * state and texts. Time passes for the pane when a test advances the queue, so limits of many
 * seconds run at once. Download and chapter tests also hold the transport's answers, and there a
 * real worker thread makes short sleeps necessary.
 */
#include "podcast/VLPodcastController.h"

#include "platform/Files.h"
#include "platform/UserSettings.h"
#include "podcast/AudioCache.h"
#include "support/FakeMediaPlayer.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vl {
namespace {

using podcast::MediaPlayerStatus;
// NaN compares unequal even to itself, so the tables use it as an input and expect an ordinary
// number or text back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a duration, infinity means a length that bounds nothing: a forward skip from 20 gives 50, and
// no position counts as near the end.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(VLPodcastControllerRulesTest, FormatsTimeTexts)
{
    // Seconds are rounded before they are split: 59.5 becomes 60 and reads 1:00, while 3599.4
    // stays at 3599 and reads 59:59. Negative values and NaN read as zero. Large values are held
    // at 1e9 seconds, which is 277777 hours with 2800 seconds over, hence 277777:46:40 for both
    // infinity and 1e30.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},       {59.5, "1:00"},         {3599.4, "59:59"},
        {3600, "1:00:00"}, {5025, "1:23:45"},      {-4, "0:00"},
        {kNaN, "0:00"},    {kInf, "277777:46:40"}, {1e30, "277777:46:40"},
        {0.49, "0:00"},    {61, "1:01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLPodcastController::formattedTimeStringForSeconds(c.seconds), c.text)
            << c.seconds;
    }
}

TEST(VLPodcastControllerRulesTest, ParsesListedDurations)
{
    // Fields fold from left to right as total * 60 + field, with no limit of three: 1:2:3:4 goes
    // 1, 62, 3723, 223384. A negative or unreadable field counts as 0, so 1:xy and 1:-5 both give
    // 60, but an empty field between colons voids the whole text. Results are held at 1e9 seconds.
    const struct
    {
        const char* text;
        double seconds;
    } cases[] = {
        {"1:02:03", 3723},
        {"45:30", 2730},
        {"  2:03 \n", 123},
        {"3600", 3600},
        {"12.5", 12.5},
        {"1::3", 0},
        {"abc", 0},
        {"1:xy", 60},
        {"", 0},
        {"-20", 0},
        {"1:-5", 60},
        {"1:2:3:4", 223384},
        // Past the range of a double: not a time at all.
        {"1e400", 0},
        // A 25-digit number, and a chain that would grow past any time, are held.
        {"1234567890123456789012345", 1e9},
        {"99999999:99999999:99999999", 1e9},
        {"inf", 0},
        {"nan", 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(VLPodcastController::parsedDurationSecondsFromString(c.text), c.seconds)
            << c.text;
    }
}

TEST(VLPodcastControllerRulesTest, ClampsSkipsAndRestartsNearTheEnd)
{
    // A skip back is 30 seconds and stops at the start: 12 - 30 would be negative, so it gives 0.
    EXPECT_DOUBLE_EQ(VLPodcastController::skipBackwardTargetSeconds(12), 0);
    EXPECT_DOUBLE_EQ(VLPodcastController::skipBackwardTargetSeconds(100), 70);
    EXPECT_DOUBLE_EQ(VLPodcastController::skipBackwardTargetSeconds(kNaN), 0);
    // 20 + 30 would pass the end, so the target is the duration, 35. A duration that is infinite,
    // NaN or 0 is taken as unknown and sets no bound, which matters for a player that has not yet
    // learned its length.
    EXPECT_DOUBLE_EQ(VLPodcastController::skipForwardTargetSeconds(20, 35), 35);
    EXPECT_DOUBLE_EQ(VLPodcastController::skipForwardTargetSeconds(20, kInf), 50);
    EXPECT_DOUBLE_EQ(VLPodcastController::skipForwardTargetSeconds(20, kNaN), 50);
    EXPECT_DOUBLE_EQ(VLPodcastController::skipForwardTargetSeconds(20, 0), 50);
    // A NaN position counts as 0, so the skip lands on 30 rather than passing NaN on to a seek.
    EXPECT_DOUBLE_EQ(VLPodcastController::skipForwardTargetSeconds(kNaN, 100), 30);
    EXPECT_DOUBLE_EQ(VLPodcastController::skipForwardTargetSeconds(1e300, kInf), 1e9);

    // What counts is the time left: 0.4 seconds at 29.6 of 30 restarts, 0.6 seconds at 29.4 does
    // not. Without a finite, positive duration there is no end to be near, so the answer is false.
    const struct
    {
        double current;
        double duration;
        bool restarts;
    } cases[] = {
        {29.6, 30.0, true},  {29.4, 30.0, false}, {30.0, 30.0, true}, {29.6, kNaN, false},
        {kNaN, 30.0, false}, {29.6, 0, false},    {1e9, kInf, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLPodcastController::shouldRestartFromBeginning(c.current, c.duration),
                  c.restarts)
            << c.current << " of " << c.duration;
    }
}

TEST(VLPodcastControllerRulesTest, PlaysOnlyWebEnclosures)
{
    const struct
    {
        const char* url;
        bool playable;
    } cases[] = {
        {"https://cdn.example/a.mp3", true},
        {"http://cdn.example/a.mp3", true},
        {"file:///home/user/a.mp3", false},
        {"/dev/snd/pcmC0D0c", false},
        {"ftp://cdn.example/a.mp3", false},
        {"rtsp://cdn.example/a", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLPodcastController::isPlayableEnclosureURLString(c.url), c.playable) << c.url;
    }
}

// A pane over fake players and a manual main queue, with audio entries to hand it.
struct PodcastHarness
{
    PodcastHarness()
    {
        // The two handlers below capture this harness by address, so it must stay where it is for
        // as long as the pane may call them.
        pane = std::make_shared<VLPodcastController>(services.services(), players.factory());
        pane->setPlaybackStateChangedHandler(
            [this](bool playing) { playbackStates.push_back(playing); });
        pane->setPaneHeightChangedHandler([this](double height) { heights.push_back(height); });
    }

    static VLEntryPtr episode(int64_t id, const std::string& url = "")
    {
        // Two calls with the same id give equal contents in distinct records, which is how the
        // tests imitate a refreshed entry. The listed length of one minute is what the pane shows
        // until a player reports its own.
        auto entry = std::make_shared<VLEntry>();
        entry->entryID = id;
        entry->enclosureURL =
            url.empty() ? "https://cdn.example/" + std::to_string(id) + ".mp3" : url;
        entry->enclosureType = "audio/mpeg";
        entry->itunesDuration = "1:00";
        return entry;
    }

    // A ready player at the position, of the length.
    test::FakeMediaPlayerState& ready(double current = 0, double duration = 600)
    {
        // Position and length go in before the status, because the pane reacts to the status
        // change within that call and may read both.
        auto& player = players.last();
        player.current = current;
        player.duration = duration;
        player.setStatus(MediaPlayerStatus::ReadyToPlay);
        return player;
    }

    // Members are destroyed in reverse order, so the harness lets go of the pane while the player
    // factory, the services and the scoped home still exist.
    test::ScopedXdgHome xdg;
    test::TestServices services;
    test::FakeMediaPlayerFactory players;
    std::shared_ptr<VLPodcastController> pane;
    std::vector<bool> playbackStates;
    std::vector<double> heights;
};

TEST(VLPodcastControllerTest, PreparesAnEpisodeWithoutPlayingAndKeepsItForTheSameEntry)
{
    PodcastHarness h;
    const auto a = PodcastHarness::episode(1);
    h.pane->setEntry(a);
    ASSERT_EQ(h.players.players.size(), 1u);
    EXPECT_EQ(h.players.last().uri, "https://cdn.example/1.mp3");
    EXPECT_FALSE(h.players.last().playing);
    // Loading lasts from the building of the player until it reports ready, even though nobody has
    // pressed play.
    EXPECT_TRUE(h.pane->isLoading());
    h.ready();
    EXPECT_FALSE(h.pane->isLoading());

    h.pane->togglePlayback();
    EXPECT_TRUE(h.pane->isPlaying());
    EXPECT_TRUE(h.players.last().playing);

    // The same identifier and enclosure (blanks aside) in a fresh record: playback carries on.
    auto sameAgain = PodcastHarness::episode(1, "  https://cdn.example/1.mp3\n");
    h.pane->setEntry(sameAgain);
    EXPECT_EQ(h.players.players.size(), 1u);
    EXPECT_TRUE(h.pane->isPlaying());
    // The player is kept but the record is replaced, so later reads see the fresh entry.
    EXPECT_EQ(h.pane->entry(), sameAgain);

    // A changed enclosure rebuilds silently: no handler call, nothing plays.
    h.pane->setEntry(PodcastHarness::episode(1, "https://cdn.example/other.mp3"));
    EXPECT_EQ(h.players.players.size(), 2u);
    EXPECT_TRUE(h.players.players.front()->destroyed);
    EXPECT_FALSE(h.pane->isPlaying());
    // The single true comes from the press on play. Replacing a playing episode adds no false, so
    // whoever listens to the handler is not told of the stop.
    EXPECT_EQ(h.playbackStates, (std::vector<bool>{true}));
}

TEST(VLPodcastControllerTest, BuildsNoPlayerForEnclosuresThatAreNotWebAddresses)
{
    PodcastHarness h;
    // Each address ends in .mp3 and the entry claims an audio type, so a refusal can rest on
    // nothing but the address itself.
    for (const char* url : {"file:///etc/passwd.mp3", "/dev/dsp.mp3", "not a url.mp3"}) {
        h.pane->setEntry(PodcastHarness::episode(7, url));
        h.pane->togglePlayback();
        h.pane->skipForward();
        EXPECT_FALSE(h.pane->hasPlayer()) << url;
        // Pressing play and skipping without a player must leave the state alone rather than
        // report playback that cannot happen.
        EXPECT_FALSE(h.pane->isPlaying()) << url;
        // The listed duration stands in.
        EXPECT_EQ(h.pane->remainingTimeText(), "-1:00") << url;
        // A null entry empties the pane, so the next address starts from nothing.
        h.pane->setEntry(nullptr);
    }
    EXPECT_TRUE(h.players.players.empty());
}

TEST(VLPodcastControllerTest, PlaysPausesFailsAndRebuildsAtTheRememberedPosition)
{
    PodcastHarness h;
    h.pane->setEntry(PodcastHarness::episode(1));
    // The reference stays usable after the pane has dropped this player, since the factory keeps
    // the state of each one it made.
    auto& first = h.ready(0, 600);
    h.pane->togglePlayback();
    first.current = 120;
    h.pane->togglePlayback();
    EXPECT_FALSE(h.pane->isPlaying());
    // The pause is what stores the position. The rebuild further down depends on it, as the failed
    // player is not asked again.
    EXPECT_DOUBLE_EQ(h.pane->savedPlaybackSecondsForEntry(h.pane->entry()), 120);

    h.pane->togglePlayback();
    first.setStatus(MediaPlayerStatus::Failed);
    EXPECT_FALSE(h.pane->isPlaying());
    EXPECT_FALSE(h.pane->isLoading());
    // The failure adds the last false by itself; no press on pause came before it.
    EXPECT_EQ(h.playbackStates, (std::vector<bool>{true, false, true, false}));

    // The next press builds a fresh player, seeks to the saved place and plays.
    h.pane->togglePlayback();
    ASSERT_EQ(h.players.players.size(), 2u);
    auto& second = h.players.last();
    // The second player has not been reported ready, yet the seek to 120 and the play request have
    // both reached it.
    EXPECT_EQ(second.seeks, (std::vector<double>{120}));
    EXPECT_TRUE(second.playing);
    EXPECT_TRUE(h.pane->isPlaying());
}

TEST(VLPodcastControllerTest, SaysAnEpisodeCouldNotBePlayedAndPlayTriesAgain)
{
    using Player = test::FakeMediaPlayerState;
    // Each case begins with a player that is still preparing and has not been started. The limit
    // is 30 seconds without progress while preparing or playing, so advancing 31 passes it and a
    // paused player may wait for 60.
    const struct
    {
        const char* name;
        std::function<void(PodcastHarness&, Player&)> happen;
        const char* text; // "" when it plays
    } cases[] = {
        {"the player's error",
         [](PodcastHarness&, Player& player) {
             player.errorMessage = "Could not determine type of stream.";
             player.setStatus(MediaPlayerStatus::Failed);
         },
         "The episode could not be played. Could not determine type of stream."},
        {"an error without words",
         [](PodcastHarness&, Player& player) { player.setStatus(MediaPlayerStatus::Failed); },
         "The episode could not be played."},
        {"preparing for good",
         [](PodcastHarness& h, Player&) { h.services.manualQueue->advance(31); },
         "The episode could not be played. Nothing of it played for 30 seconds."},
        {"played, but standing still",
         [](PodcastHarness& h, Player&) {
             // The position stays at 12 for the whole wait. Being ready and told to play is not
             // enough; the position has to move.
             h.ready(12, 600);
             h.pane->togglePlayback();
             h.services.manualQueue->advance(31);
         },
         "The episode could not be played. Nothing of it played for 30 seconds."},
        {"played and moving",
         [](PodcastHarness& h, Player& player) {
             h.ready(0, 600);
             h.pane->togglePlayback();
             // The position moves with every second of queue time, so the 30-second wait starts
             // over and a full minute passes without an error.
             for (int second = 1; second <= 60; ++second) {
                 player.current = second;
                 h.services.manualQueue->advance(1);
             }
         },
         ""},
        {"ready and paused",
         [](PodcastHarness& h, Player&) {
             h.ready(0, 600);
             h.services.manualQueue->advance(60);
         },
         ""},
    };
    for (const auto& c : cases) {
        PodcastHarness h;
        h.pane->setEntry(PodcastHarness::episode(1));
        auto& player = h.players.last();
        EXPECT_TRUE(h.pane->isLoading()) << c.name;
        c.happen(h, player);
        EXPECT_EQ(h.pane->playbackErrorText(), c.text) << c.name;
        // The two cases that expect no error end here, since what follows describes a failed
        // episode.
        if (std::string(c.text).empty()) {
            continue;
        }
        // The spinner stops, nothing plays, and the timeline hears that nothing does.
        EXPECT_FALSE(h.pane->isLoading()) << c.name;
        EXPECT_FALSE(h.pane->isPlaying()) << c.name;
        EXPECT_FALSE(player.playing) << c.name;
        // The handler gets a false even in the cases where play was never pressed, so a listener
        // cannot count on a true coming first.
        ASSERT_FALSE(h.playbackStates.empty()) << c.name;
        EXPECT_FALSE(h.playbackStates.back()) << c.name;

        // Play builds a fresh player and starts it; the message goes.
        h.pane->togglePlayback();
        // The failed player is not reused: the count goes from one to two, and the new one is told
        // to play before it is ready, which is why the pane is loading again below.
        ASSERT_EQ(h.players.players.size(), 2u) << c.name;
        EXPECT_TRUE(h.players.last().playing) << c.name;
        EXPECT_TRUE(h.pane->isPlaying()) << c.name;
        EXPECT_EQ(h.pane->playbackErrorText(), "") << c.name;
        EXPECT_TRUE(h.pane->isLoading()) << c.name;
    }
}

TEST(VLPodcastControllerTest, RestartsAFinishedEpisodeAndStopsAtTheEnd)
{
    PodcastHarness h;
    h.pane->setEntry(PodcastHarness::episode(1));
    // With 0.4 seconds left, the press on play has to seek to 0 before it plays.
    auto& player = h.ready(29.6, 30.0);
    h.pane->togglePlayback();
    EXPECT_EQ(player.seeks, (std::vector<double>{0}));

    // The seek has to end first. While one is open the pane goes by its target, here 0, and not by
    // the player's position.
    player.completeSeek(true);
    player.current = 30;
    player.reachEnd();
    EXPECT_FALSE(h.pane->isPlaying());
    EXPECT_FALSE(player.playing);
    // The slider runs from 0 to 1, so a finished episode stands at its right end.
    EXPECT_DOUBLE_EQ(h.pane->sliderValue(), 1);
    EXPECT_EQ(h.playbackStates, (std::vector<bool>{true, false}));

    // At 29.4 seconds it plays on.
    player.current = 29.4;
    h.pane->togglePlayback();
    EXPECT_EQ(player.seeks.size(), 1u);
}

TEST(VLPodcastControllerTest, ScrubbingSeeksOnlyOnceTheDragEnds)
{
    PodcastHarness h;
    h.pane->setEntry(PodcastHarness::episode(1));
    auto& player = h.ready(60, 600);
    // Values that arrive during a drag change the shown time but send the player nothing: 0.6 of
    // 600 seconds is 360, shown as 6:00.
    h.pane->setScrubbing(true);
    for (double value : {0.1, 0.3, 0.6}) {
        h.pane->scrubPlaybackPosition(value);
    }
    EXPECT_TRUE(player.seeks.empty());
    EXPECT_EQ(h.pane->currentTimeText(), "6:00");
    // The drag is ended before the final value is handed over, and the two calls together give
    // exactly one seek.
    h.pane->setScrubbing(false);
    h.pane->scrubPlaybackPosition(0.6);
    EXPECT_EQ(player.seeks, (std::vector<double>{360}));
}

TEST(VLPodcastControllerTest, SavesTheTargetOfASeekUnderWayNeverAFlushedPosition)
{
    PodcastHarness h;
    const auto a = PodcastHarness::episode(1);
    const auto b = PodcastHarness::episode(2);
    h.pane->setEntry(a);
    auto& first = h.ready(0, 600);
    h.pane->togglePlayback();
    first.current = 300;
    // This pause stores 300 for the first episode, the value that the rest of the test tries to
    // lose.
    h.pane->togglePlayback();

    // Back to the first episode and away again before its restoring seek has ended, while
    // the new player still reports 0.
    h.pane->setEntry(b);
    h.pane->setEntry(a);
    auto& again = h.players.last();
    again.current = 0;
    again.duration = 600;
    // The restoring seek is asked for at once and never completed here, so the pane still has 300
    // as its target when it moves on. Saving the player's reported 0 instead would lose the
    // listener's place.
    EXPECT_EQ(again.seeks, (std::vector<double>{300}));
    h.pane->setEntry(b);
    EXPECT_DOUBLE_EQ(h.pane->savedPlaybackSecondsForEntry(a), 300);

    // An overtaken seek leaves the newer target as what is saved.
    h.pane->setEntry(a);
    auto& third = h.players.last();
    third.duration = 600;
    third.setStatus(MediaPlayerStatus::ReadyToPlay);
    // The skip counts from the open target and not from the player: 300 + 30 = 330.
    h.pane->skipForward(); // 330, while the restore to 300 is open
    // An unfinished result belongs to the older seek to 300. If it cleared the target, the 0 set
    // next would be what gets saved.
    third.completeSeek(false);
    third.current = 0;
    h.pane->setEntry(b);
    EXPECT_DOUBLE_EQ(h.pane->savedPlaybackSecondsForEntry(a), 330);
}

TEST(VLPodcastControllerTest, AppliesTheChosenRateOnlyToAReadyPlayingPlayer)
{
    // A missing, zero or negative setting falls back to normal speed. A stored 1.4 matches none of
    // the choices, so the first one is shown as selected while the rate itself is still honoured.
    const struct
    {
        std::optional<double> stored;
        int selected;
        double rate;
    } cases[] = {
        {std::nullopt, 0, 1.0}, {0.0, 0, 1.0}, {-2.0, 0, 1.0}, {1.4, 0, 1.4}, {1.5, 4, 1.5},
    };
    for (const auto& c : cases) {
        PodcastHarness h;
        if (c.stored) {
            // The pane already exists at this point, so it has to pick up the setting after its
            // construction.
            h.services.settings->setDouble(VLPodcastController::kPlaybackRateKey, *c.stored);
        }
        EXPECT_EQ(h.pane->selectedPlaybackRateIndex(), c.selected);
        EXPECT_DOUBLE_EQ(h.pane->preferredPlaybackRate(), c.rate);
    }

    PodcastHarness h;
    h.pane->setEntry(PodcastHarness::episode(1));
    // Played before the player is ready: normal speed until it is.
    h.pane->togglePlayback();
    h.pane->playbackRateSelectionChanged(6);
    EXPECT_DOUBLE_EQ(h.services.settings->doubleForKey(VLPodcastController::kPlaybackRateKey), 2);
    // The choice is stored immediately, but a player that is not ready has no rate set on it; the
    // change to ready applies it.
    EXPECT_FALSE(h.players.last().rateWasSet);
    h.ready();
    EXPECT_DOUBLE_EQ(h.players.last().rate, 2.0);

    // Chosen while paused: stored, the player left alone until the next play.
    h.pane->togglePlayback();
    h.pane->playbackRateSelectionChanged(4);
    EXPECT_DOUBLE_EQ(h.players.last().rate, 2.0);
    h.pane->togglePlayback();
    // 1.5 is exact in a float, so the cast changes nothing and the comparison can be strict.
    EXPECT_DOUBLE_EQ(h.players.last().rate, static_cast<double>(1.5f));
}

TEST(VLPodcastControllerTest, OpensTheChapterListOnlyWithChapters)
{
    PodcastHarness h;
    h.pane->setEntry(PodcastHarness::episode(1));
    h.pane->toggleChaptersList();
    // Without chapters the toggle does nothing: the height stays at 118 and the height handler is
    // not called.
    EXPECT_DOUBLE_EQ(h.pane->preferredPaneHeight(), 118);
    EXPECT_TRUE(h.heights.empty());

    h.pane->setChapters({{"Intro", 0, ""}, {"News", 90, ""}});
    h.pane->toggleChaptersList();
    // An open list adds 400 to the 118. The handler is called when the height changes, so setting
    // the chapters with the list closed reported nothing.
    EXPECT_DOUBLE_EQ(h.pane->preferredPaneHeight(), 518);
    EXPECT_EQ(h.heights, (std::vector<double>{518}));

    // Taking the chapters away closes the open list and reports the smaller height, without
    // another toggle.
    h.pane->setChapters({});
    EXPECT_DOUBLE_EQ(h.pane->preferredPaneHeight(), 118);
    EXPECT_EQ(h.heights, (std::vector<double>{518, 118}));
}

TEST(VLPodcastControllerTest, ChapterLengthsTextsAndTheChapterAtATime)
{
    // Titles and the third field stay blank, as the lengths and the lookup depend on start times
    // alone.
    const auto chaptersAt = [](const std::vector<double>& starts) {
        std::vector<VLPodcastChapter> chapters;
        for (const double start : starts) {
            chapters.push_back({"", start, ""});
        }
        return chapters;
    };
    // The last chapter runs to the episode's listed length; a blank one leaves it no text.
    const struct
    {
        std::vector<double> starts;
        const char* listed;
        std::vector<std::string> texts;
    } lengths[] = {
        {{0, 0, 60}, "10:00", {"", "1m", "9m"}}, {{0, 0.4}, "0:45", {"1s", "45s"}},
        {{-5, 59.5}, "1:30", {"1m", "31s"}},     {{0, 90}, "", {"2m", ""}},
        {{kNaN, 600}, "20:00", {"10m", "10m"}},  {{30, 10}, "1:00", {"", "50s"}},
    };
    for (const auto& c : lengths) {
        PodcastHarness h;
        auto entry = PodcastHarness::episode(1);
        entry->itunesDuration = c.listed;
        h.pane->setEntry(entry);
        h.pane->setChapters(chaptersAt(c.starts));
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            texts.push_back(h.pane->chapterDurationStringForIndex(i));
        }
        EXPECT_EQ(texts, c.texts) << c.listed;
        // An index one past the last chapter is answered with 0 rather than read out of bounds.
        EXPECT_DOUBLE_EQ(h.pane->chapterDurationSecondsAtIndex(c.starts.size()), 0);
    }

    PodcastHarness h;
    h.pane->setEntry(PodcastHarness::episode(1));
    // Two chapters share the start at 60, and the later one wins: the lookup gives index 2 there,
    // never 1.
    h.pane->setChapters(chaptersAt({5, 60, 60, 120}));
    // Nothing is played yet: the time is 0, before the first chapter.
    EXPECT_EQ(h.pane->currentChapterIndex(), VLPodcastController::kNoChapter);
    const uint64_t none = VLPodcastController::kNoChapter;
    // The answer is the last chapter that starts at or before the time, so 5000 still belongs to
    // the final one. Times before 5, and times that are NaN or infinite, belong to none.
    const struct
    {
        double seconds;
        uint64_t index;
    } times[] = {{2, none}, {5, 0},    {59.9, 0},  {60, 2},      {119, 2},
                 {120, 3},  {5000, 3}, {-1, none}, {kNaN, none}, {kInf, none}};
    for (const auto& c : times) {
        EXPECT_EQ(h.pane->chapterIndexForPlaybackSeconds(c.seconds), c.index) << c.seconds;
    }
    h.pane->setChapters(chaptersAt({0, 30}));
    EXPECT_EQ(h.pane->currentChapterIndex(), 0u);
}

TEST(VLPodcastControllerTest, AChapterChosenAfterTheEndPlaysOnFromThereAndAPauseStaysAPause)
{
    // The same steps run twice, once after the episode has played out and once after a pause at 30
    // seconds. Either way the pane is not playing, so it has to remember why it stopped.
    for (const bool ended : {true, false}) {
        PodcastHarness h;
        h.pane->setEntry(PodcastHarness::episode(1));
        h.pane->setChapters({{"Intro", 0, ""}, {"News", 60, ""}});
        auto& player = h.ready(0, 120);
        h.pane->togglePlayback();
        if (ended) {
            player.current = 120;
            player.reachEnd();
        } else {
            player.current = 30;
            h.pane->togglePlayback();
        }
        ASSERT_FALSE(h.pane->isPlaying()) << ended;

        // Both runs seek to 60, but the finished episode also starts to play, while the paused one
        // stays silent.
        h.pane->seekToChapterAtIndex(1);
        EXPECT_EQ(player.seeks, (std::vector<double>{60})) << ended;
        EXPECT_EQ(h.pane->isPlaying(), ended) << ended;
        EXPECT_EQ(player.playing, ended) << ended;
        player.completeSeek(true);
        EXPECT_EQ(h.pane->currentChapterIndex(), 1u) << ended;
        // Once it plays again, a pause is the user's: the next chapter only seeks.
        if (ended) {
            // This press pauses. Playing on has used up the mark of a finished episode, so
            // choosing a chapter now must not start playback.
            h.pane->togglePlayback();
            h.pane->seekToChapterAtIndex(0);
            EXPECT_FALSE(h.pane->isPlaying());
        }
    }
}

// A cached episode's file for the URL, of a few bytes; its path.
std::filesystem::path cacheEpisodeFile(const std::string& url)
{
    // The function returns a value, so it cannot use the ASSERT macros, which return without one;
    // EXPECT records the failure instead.
    const auto file = VLPodcastController::cachedAudioFileURLForURLString(url, true);
    EXPECT_TRUE(file);
    EXPECT_TRUE(platform::writeFileAtomically(*file, "ID3 and some sound"));
    return *file;
}

TEST(VLPodcastControllerTest, OnlyAPlayerErrorOfTheFileItselfRemovesTheCachedFile)
{
    using Player = test::FakeMediaPlayerState;
    const struct
    {
        const char* name;
        std::function<void(PodcastHarness&, Player&)> fail;
        bool fileStays;
    } cases[] = {
        {"the sound output blocked for 30 seconds",
         [](PodcastHarness& h, Player&) {
             h.ready(12, 600);
             h.pane->togglePlayback();
             h.services.manualQueue->advance(31);
         },
         true},
        {"a sound server that refused the output",
         [](PodcastHarness&, Player& player) {
             // The failure is marked as not coming from the source, so the cached file is not to
             // blame and stays. The last case leaves the mark as the fake player has it, and the
             // file goes.
             player.failedOnTheSource = false;
             player.setStatus(MediaPlayerStatus::Failed);
         },
         true},
        {"a file that does not decode",
         [](PodcastHarness&, Player& player) { player.setStatus(MediaPlayerStatus::Failed); },
         false},
    };
    for (const auto& c : cases) {
        PodcastHarness h;
        const auto entry = PodcastHarness::episode(1);
        // The file has to exist before the entry is set, because the pane picks between the cache
        // and the web address when it builds the player.
        const auto file = cacheEpisodeFile(entry->enclosureURL);
        h.pane->setEntry(entry);
        auto& player = h.players.last();
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a test for the prefix.
        ASSERT_EQ(player.uri.rfind("file://", 0), 0u) << c.name;
        c.fail(h, player);
        EXPECT_NE(h.pane->playbackErrorText(), "") << c.name;
        EXPECT_EQ(std::filesystem::exists(file), c.fileStays) << c.name;
        // Play tries again, from the file while it is there.
        h.pane->togglePlayback();
        // With the file gone the retry streams from the web address, so a broken download does not
        // block the episode for good.
        EXPECT_EQ(h.players.last().uri.rfind("file://", 0) == 0, c.fileStays) << c.name;
    }
}

// A version 4 ID3 tag of chapters at the given seconds, titled "Chapter n".
std::string id3TagOfChapters(const std::vector<uint32_t>& startSeconds)
{
    // Sizes in the tag carry seven bits per byte, which keeps the top bit clear: a size of 200 is
    // written as 0, 0, 1, 72, as 1 * 128 + 72 = 200.
    const auto synchsafe = [](uint32_t size) {
        return std::string{static_cast<char>((size >> 21) & 0x7F),
                           static_cast<char>((size >> 14) & 0x7F),
                           static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)};
    };
    // Chapter times, unlike sizes, use all eight bits of each byte, highest byte first.
    const auto bigEndian = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // A frame is its four-letter id, the size of the body, two flag bytes left at zero, and the
    // body. The size leaves out this ten-byte header.
    const auto frameOf = [&](const std::string& id, const std::string& body) {
        return id + synchsafe(static_cast<uint32_t>(body.size())) + std::string(2, '\0') + body;
    };
    std::string frames;
    for (size_t i = 0; i < startSeconds.size(); ++i) {
        const uint32_t ms = startSeconds[i] * 1000;
        // The first byte marks the text as UTF-8. The literal is split because a hex escape takes
        // in every hex digit that follows it, and the C of "Chapter" would be one.
        const std::string title = "\x03"
                                  "Chapter " +
                                  std::to_string(i + 1);
        // The body holds a zero-terminated element id, then start and end in milliseconds, then
        // two byte offsets whose all-ones value means they are not used. The title is a whole
        // frame nested inside, so its bytes count towards the size of the outer one.
        frames += frameOf("CHAP", "c" + std::to_string(i) + std::string(1, '\0') + bigEndian(ms) +
                                      bigEndian(ms + 1000) + bigEndian(0xFFFFFFFF) +
                                      bigEndian(0xFFFFFFFF) + frameOf("TIT2", title));
    }
    // The three bytes are version 4, revision 0 and no flags. An empty list of chapters gives a
    // bare header with size 0, a tag that simply has nothing in it.
    return "ID3" + std::string{4, 0, 0} + synchsafe(static_cast<uint32_t>(frames.size())) + frames;
}

// A pane whose own session is scripted: chapter reads and downloads wait for the test.
struct DownloadingHarness
{
    DownloadingHarness()
    {
        Services made = services.services();
        // The transport is replaced before the pane is made, so the pane receives the scripted one
        // with its services.
        made.audioTransport = audio;
        pane = std::make_shared<VLPodcastController>(made, players.factory());
        audio->setHold(true);
    }
    // A destructor's body runs before the members are destroyed, so work still under way can
    // finish while the queue, the transport and the scoped home exist.
    ~DownloadingHarness() { settle(); }

    // Answers the URL: the first bytes (a range) with `head`, the whole file with `whole`.
    void serve(const std::string& url, std::string head, std::string whole)
    {
        // Both texts are captured by value, since the handler is called long after this function
        // has returned.
        audio->on("GET", url, [head, whole](const platform::HttpRequest& request) {
            platform::HttpResponse answer;
            answer.status = request.header("Range") ? 206 : 200;
            answer.headers = {{"Content-Type", "audio/mpeg"}};
            answer.body = request.header("Range") ? head : whole;
            return Result<platform::HttpResponse>(answer);
        });
    }
    size_t downloadsAsked() const
    {
        // Requests with a Range header are reads of the first bytes for chapters, so they are left
        // out of the count.
        size_t count = 0;
        for (const auto& request : audio->requests()) {
            count += request.header("Range") ? 0 : 1;
        }
        return count;
    }
    // Lets held answers through and turns the loop until the condition holds; the pane's
    // worker runs on a thread of its own.
    bool releaseUntil(const std::function<bool()>& condition)
    {
        // The bound makes a condition that never comes true end in false after some two seconds or
        // more, rather than hang the test run.
        for (int round = 0; round < 2000 && !condition(); ++round) {
            audio->release();
            services.manualQueue->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    void settle()
    {
        // An empty set of pending downloads says nothing about chapter reads, so the queue is
        // turned fifty more times to let their results arrive.
        releaseUntil([this] { return pane->pendingDownloadURLStrings().empty(); });
        for (int round = 0; round < 50; ++round) {
            services.manualQueue->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Plays the episode for the ten seconds that start its download.
    void listenToDownload(const VLEntryPtr& entry)
    {
        pane->setEntry(entry);
        players.last().duration = 600;
        players.last().setStatus(MediaPlayerStatus::ReadyToPlay);
        pane->togglePlayback();
        // The wait counts for an episode that is playing, which is why the player is made ready
        // and started first.
        services.manualQueue->advance(VLPodcastController::kDownloadDelay);
        // The answer is still held, so the address can be seen as pending here. A failed ASSERT
        // leaves this helper but not the test that called it.
        ASSERT_EQ(pane->pendingDownloadURLStrings().count(entry->enclosureURL), 1u);
    }

    test::ScopedXdgHome xdg;
    test::TestServices services;
    // Built from the queue in services, so it has to be declared after that member.
    std::shared_ptr<test::ScriptedTransport> audio =
        std::make_shared<test::ScriptedTransport>(services.manualQueue);
    test::FakeMediaPlayerFactory players;
    std::shared_ptr<VLPodcastController> pane;
};

TEST(VLPodcastControllerTest, ADownloadEndsWhenThePaneMovesOnOrGoesAndLeavesNothingInTheCache)
{
    // A download belongs to the episode and not to its record: a fresh record with the same id and
    // address lets it run to the end, while another episode or a discarded pane cancels it.
    const struct
    {
        const char* name;
        std::function<void(DownloadingHarness&)> moveOn;
        bool cancelled;
    } cases[] = {
        {"another episode",
         [](DownloadingHarness& h) { h.pane->setEntry(PodcastHarness::episode(2)); }, true},
        {"the pane goes (sign-out, the window closes)",
         [](DownloadingHarness& h) { h.pane->discard(); }, true},
        {"the same episode in a fresh record",
         [](DownloadingHarness& h) { h.pane->setEntry(PodcastHarness::episode(1)); }, false},
    };
    for (const auto& c : cases) {
        DownloadingHarness h;
        const auto entry = PodcastHarness::episode(1);
        h.serve(entry->enclosureURL, "", "ID3 the whole episode");
        h.serve(PodcastHarness::episode(2)->enclosureURL, "", "");
        h.listenToDownload(entry);
        c.moveOn(h);
        // Checked before any answer is released, so the cancelling must happen within the call
        // that moved the pane on.
        EXPECT_EQ(h.audio->cancelledCount(), c.cancelled ? 1u : 0u) << c.name;
        // The address leaves the pending set either way, cancelled or finished, so the wait suits
        // all the cases.
        ASSERT_TRUE(h.releaseUntil([&] { return h.pane->pendingDownloadURLStrings().empty(); }))
            << c.name;
        EXPECT_EQ(VLPodcastController::cachedAudioFileExistsForURLString(entry->enclosureURL),
                  !c.cancelled)
            << c.name;
        // Nor is a partial file left beside.
        const auto folder = podcast::cachedAudioDirectoryURLCreatingIfNeeded(false);
        ASSERT_TRUE(folder);
        for (const auto& item : std::filesystem::directory_iterator(*folder)) {
            EXPECT_FALSE(item.path().filename().string().ends_with(".part")) << item.path();
        }
    }
}

TEST(VLPodcastControllerTest, TheFirstDownloadOfARunRemovesPartialFilesLeftBehind)
{
    DownloadingHarness h;
    const auto folder = podcast::cachedAudioDirectoryURLCreatingIfNeeded(true);
    ASSERT_TRUE(folder);
    // Left by a quit a moment ago, and by a crash days ago; a hidden file of the user's stays.
    const auto now = std::filesystem::file_time_type::clock::now();
    // The partial files are one minute and 100 hours old, and both must go, so age spares neither.
    // The third is hidden and just as old, which shows that a leading dot and age are not enough
    // to have a file removed.
    for (const auto& [name, age] : {std::pair{".0123456789ab.mp3.part", std::chrono::minutes(1)},
                                    std::pair{".ba9876543210.m4a.part", std::chrono::minutes(6000)},
                                    std::pair{".notes", std::chrono::minutes(6000)}}) {
        // The temporary stream closes at the end of this statement. Were it still open, a later
        // flush could overwrite the time set on the next line.
        std::ofstream(*folder / name) << "half";
        std::filesystem::last_write_time(*folder / name, now - age);
    }
    const auto entry = PodcastHarness::episode(1);
    h.serve(entry->enclosureURL, "", "ID3 the whole episode");
    h.listenToDownload(entry);
    // No answer has been released yet, so the clearing up happens as the download starts and not
    // when it ends.
    EXPECT_FALSE(std::filesystem::exists(*folder / ".0123456789ab.mp3.part"));
    EXPECT_FALSE(std::filesystem::exists(*folder / ".ba9876543210.m4a.part"));
    EXPECT_TRUE(std::filesystem::exists(*folder / ".notes"));
}

TEST(VLPodcastControllerTest, ChaptersOfAnEarlierEpisodeAreDroppedAndADownloadReadsItsFileAgain)
{
    DownloadingHarness h;
    const auto streamed = PodcastHarness::episode(1);
    const auto cached = PodcastHarness::episode(2);
    const auto downloaded = PodcastHarness::episode(3);
    h.serve(streamed->enclosureURL, id3TagOfChapters({0, 60}), "");
    const auto file =
        VLPodcastController::cachedAudioFileURLForURLString(cached->enclosureURL, true);
    ASSERT_TRUE(file);
    // Three chapters here against two for the streamed episode, so the length of the list tells
    // which episode it came from.
    ASSERT_TRUE(platform::writeFileAtomically(*file, id3TagOfChapters({0, 30, 90})));
    // The first bytes of the third carry no chapters; its whole file does.
    h.serve(downloaded->enclosureURL, id3TagOfChapters({}), id3TagOfChapters({0, 45}));

    // The streamed episode's list comes once the pane shows the cached one's: it is dropped.
    h.pane->setEntry(streamed);
    h.pane->setEntry(cached);
    ASSERT_TRUE(h.releaseUntil([&] { return h.pane->chapters().size() == 3; }));
    // A late list from the streamed episode gets its chance to arrive, and the checks are then
    // repeated to show that it replaced nothing.
    h.settle();
    ASSERT_EQ(h.pane->chapters().size(), 3u);
    EXPECT_DOUBLE_EQ(h.pane->chapters()[1].startSeconds, 30);

    // Downloaded, an episode's own file is read again and its chapters shown.
    h.pane->setEntry(downloaded);
    h.settle();
    EXPECT_TRUE(h.pane->chapters().empty());
    // Sets the same entry a second time, which keeps the existing player, and then plays long
    // enough for the download to begin.
    h.listenToDownload(downloaded);
    ASSERT_EQ(h.downloadsAsked(), 1u);
    ASSERT_TRUE(h.releaseUntil([&] { return h.pane->pendingDownloadURLStrings().empty(); }));
    // The chapters are expected as soon as the address has left the pending set, with no further
    // wait.
    ASSERT_EQ(h.pane->chapters().size(), 2u);
    EXPECT_EQ(h.pane->chapters()[1].title, "Chapter 2");
    EXPECT_DOUBLE_EQ(h.pane->chapters()[1].startSeconds, 45);
}

TEST(VLPodcastControllerTest, DiscardedPaneStopsAndRemembersNothingMore)
{
    PodcastHarness h;
    const auto a = PodcastHarness::episode(1);
    h.pane->setEntry(a);
    auto& player = h.ready(0, 600);
    h.pane->togglePlayback();
    player.current = 200;
    // Discarding stops the player but does not store the position of 200, unlike a pause or a
    // change of episode.
    h.pane->discard();
    EXPECT_FALSE(player.playing);
    EXPECT_FALSE(h.pane->isPlaying());
    // Half a minute of queue time gives any timer left running the chance to save or report
    // something after the pane has gone.
    h.services.manualQueue->advance(30);
    EXPECT_DOUBLE_EQ(h.pane->savedPlaybackSecondsForEntry(a), 0);
}

} // namespace
} // namespace vl
