/*
 * Checks how playback positions are read, ordered, trimmed, looked up and saved. The first half
 * calls the record functions directly on JSON and on vectors. The second half drives a whole pane
 * against a real file: a test may write the file, builds a pane over it, moves a fake player and a
 * manual queue forward by hand, and reads the file back. Since queued time passes when a test
 * calls advance, the moment of a timed save can be pinned down exactly.
 */
#include "podcast/PlaybackRecords.h"

#include "platform/Date.h"
#include "platform/Files.h"
#include "platform/SetAsideFiles.h"
#include "podcast/VLPodcastController.h"
#include "support/FakeMediaPlayer.h"
#include "support/FileWriteCounter.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vl::podcast {
namespace {

using nlohmann::json;

// One bad value costs that value and not the record: a wrong kind reads as 0 or an empty text, and
// numbers out of range are clamped. The URL is the exception, since a record without one is
// dropped even when its identifier is good.
TEST(PlaybackRecordsTest, ReadsValuesLenientlyAndDropsRecordsWithoutURL)
{
    const struct
    {
        const char* name;
        json element;
        bool kept;
        // In the order identifier, URL, seconds, fraction, date, artwork. The percent field is a
        // fraction, so 1.7 comes down to 1, and the text "-5" for the seconds comes up to 0.
        PlaybackRecord record;
    } cases[] = {
        {"texts for numbers, blanks, out-of-range values, missing keys",
         {{"entry_id", "42"},
          {"enclosure_url", "  https://a.example/1.mp3\n"},
          {"playback_seconds", "-5"},
          {"playback_percent", 1.7}},
         true,
         {42, "https://a.example/1.mp3", 0, 1, "", ""}},
        {"every value of the wrong kind",
         {{"entry_id", json::array()},
          {"enclosure_url", "https://a.example/2.mp3"},
          {"playback_seconds", json::object()},
          {"playback_percent", "half"},
          {"last_played_at", 12},
          {"avatar_url", false}},
         true,
         {0, "https://a.example/2.mp3", 0, 0, "", ""}},
        {"negative identifier, numeric texts with blanks",
         {{"entry_id", -3},
          {"enclosure_url", "https://a.example/3.mp3"},
          {"playback_seconds", " 754.2 "},
          {"playback_percent", "0.25"},
          {"last_played_at", " 2026-01-31T08:15:42.250Z "},
          {"avatar_url", " https://a.example/art.png "}},
         true,
         {0, "https://a.example/3.mp3", 754.2, 0.25, "2026-01-31T08:15:42.250Z",
          "https://a.example/art.png"}},
        {"empty URL with a valid identifier",
         {{"entry_id", 7}, {"enclosure_url", "  "}},
         false,
         {}},
        {"missing URL", {{"entry_id", 7}}, false, {}},
        {"URL of the wrong kind", {{"entry_id", 7}, {"enclosure_url", 7}}, false, {}},
        {"no object", json("https://a.example/4.mp3"), false, {}},
    };
    for (const auto& c : cases) {
        const auto records = playbackRecordsFromJSON(json::array({c.element}));
        ASSERT_EQ(records.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(records[0], c.record) << c.name;
        }
    }
    EXPECT_TRUE(playbackRecordsFromJSON(json::object({{"enclosure_url", "https://a/"}})).empty());
}

TEST(PlaybackRecordsTest, KeepsTheFiftyNewestAndDropsUndatedFirst)
{
    json file = json::array();
    // Undated records first in the file, then 50 dated ones out of order.
    file.push_back({{"enclosure_url", "https://a.example/undated.mp3"}});
    file.push_back(
        {{"enclosure_url", "https://a.example/bad-date.mp3"}, {"last_played_at", "yesterday"}});
    for (int i = 0; i < 50; ++i) {
        // 37 and 50 share no factor, so the minutes 0, 37, 24, 11 and so on hit each value from 0
        // to 49 once. The file is thus out of order in a repeatable way and no two dates are
        // equal.
        const int minute = (i * 37) % 50;
        char date[40];
        std::snprintf(date, sizeof date, "2026-01-31T08:%02d:00.000Z", minute);
        file.push_back({{"entry_id", minute + 1},
                        {"enclosure_url", "https://a.example/" + std::to_string(minute) + ".mp3"},
                        {"last_played_at", date}});
    }
    const auto records = playbackRecordsFromJSON(file);
    ASSERT_EQ(records.size(), 50u);
    for (size_t i = 0; i < records.size(); ++i) {
        // The identifier is the minute plus one, so the newest, at minute 49, has 50 and comes
        // first. Seeing 50 down to 1 also proves that both undated records went, although they
        // stood first in the file.
        EXPECT_EQ(records[i].entryID, static_cast<int64_t>(50 - i)) << i;
    }

    // With room left, undated records stay, after the dated ones and in their order.
    std::vector<PlaybackRecord> few = {{1, "u1", 0, 0, "", ""},
                                       {2, "d1", 0, 0, "2026-01-01T00:00:00Z", ""},
                                       {3, "u2", 0, 0, "x", ""},
                                       {4, "d2", 0, 0, "2026-02-01T00:00:00.5Z", ""}};
    sortAndTrimPlaybackRecords(few);
    // A date that does not parse, such as "x", counts as none. Records 1 and 3 therefore tie and
    // must keep their order, so the sort has to be stable.
    ASSERT_EQ(few.size(), 4u);
    EXPECT_EQ(few[0].entryID, 4);
    EXPECT_EQ(few[1].entryID, 2);
    EXPECT_EQ(few[2].entryID, 1);
    EXPECT_EQ(few[3].entryID, 3);
}

TEST(PlaybackRecordsTest, RecordsWithoutAPositionNeverPushOutOnesWithAPosition)
{
    // Turns a count of minutes into a date of fixed width, 65 giving 01:05. Because of the fixed
    // width and the common UTC ending these texts sort as the times do, which the order check at
    // the end relies on.
    const auto at = [](int minute) {
        char date[40];
        std::snprintf(date, sizeof date, "2026-01-31T%02d:%02d:00.000Z", minute / 60, minute % 60);
        return std::string(date);
    };
    const auto record = [&](int64_t id, int minute, double seconds, double percent) {
        return PlaybackRecord{id,         "https://a.example/" + std::to_string(id) + ".mp3",
                              seconds,    percent,
                              at(minute), ""};
    };
    const struct
    {
        const char* name;
        int withPosition; // the oldest records hold positions, the newer ones none
        int shown;
        // Identifiers start at 1 and rise with the date, so a low number is an old record. With 3
        // positions and 50 shown there are 53 records; three must go, and they are 4, 5 and 6, the
        // oldest without a position, not 1 to 3.
        std::vector<int64_t> gone;
    } cases[] = {
        {"three positions, then 50 shown", 3, 50, {4, 5, 6}},
        {"a fraction alone is a position", 1, 51, {2, 3}},
        {"50 positions, then one shown", 50, 1, {51}},
        {"51 positions: the oldest goes", 51, 0, {1}},
        {"52 shown: the oldest go", 0, 52, {1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<PlaybackRecord> records;
        int64_t id = 0;
        for (int i = 0; i < c.withPosition; ++i, ++id) {
            // The case name decides the data: with "fraction" in it the seconds are 0 and the 0.1
            // is the whole position. Renaming that case changes what it tests.
            const bool fractionOnly = std::string(c.name).find("fraction") != std::string::npos;
            records.push_back(record(id + 1, static_cast<int>(id), fractionOnly ? 0 : 60, 0.1));
        }
        // id runs on from the first loop, so the shown records are newer than those with a
        // position, and trimming by date alone would take the wrong ones.
        for (int i = 0; i < c.shown; ++i, ++id) {
            records.push_back(record(id + 1, static_cast<int>(id), 0, 0));
        }
        sortAndTrimPlaybackRecords(records);
        EXPECT_EQ(records.size(), std::min<size_t>(50, static_cast<size_t>(id))) << c.name;
        std::vector<int64_t> gone;
        for (int64_t each = 1; each <= id; ++each) {
            if (std::none_of(records.begin(), records.end(),
                             [&](const auto& kept) { return kept.entryID == each; })) {
                gone.push_back(each);
            }
        }
        EXPECT_EQ(gone, c.gone) << c.name;
        // Still newest first.
        EXPECT_TRUE(std::is_sorted(
            records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.lastPlayedAt > b.lastPlayedAt; }))
            << c.name;
    }
}

TEST(PlaybackRecordsTest, FindsByIdentifierFirstOrElseByExactURL)
{
    const std::vector<PlaybackRecord> records = {
        {0, "https://a.example/zero.mp3", 1, 0, "", ""},
        {5, "https://a.example/five.mp3", 2, 0, "", ""},
        {6, "https://a.example/six.mp3", 3, 0, "", ""},
    };
    // The identifier wins although the URL belongs to no record. 9 is unknown, so the next line
    // falls back to the URL and gets 1.
    EXPECT_EQ(indexOfPlaybackRecord(records, 6, "https://a.example/other.mp3"), 2u);
    EXPECT_EQ(indexOfPlaybackRecord(records, 9, "https://a.example/five.mp3"), 1u);
    // The identifier 0 of a record never matches; its URL does.
    EXPECT_EQ(indexOfPlaybackRecord(records, 0, "https://a.example/zero.mp3"), 0u);
    EXPECT_EQ(indexOfPlaybackRecord(records, 0, "https://a.example/none.mp3"), std::nullopt);
    // URLs compare exactly, case and all.
    EXPECT_EQ(indexOfPlaybackRecord(records, 9, "https://a.example/FIVE.mp3"), std::nullopt);
}

// The pane over the file: what it loads, what it writes at its save points.
class PlaybackRecordsPaneTest : public ::testing::Test
{
protected:
    test::ScopedXdgHome home;
    test::TestServices services;
    test::FakeMediaPlayerFactory players;

    // Artwork loads and chapter reads still queued end before the pane's services go.
    void TearDown() override { services.manualQueue->runUntilIdle(); }

    // A second pane shares the services, the queue and the file with the first, so building one
    // after a write works like a fresh start of the program.
    std::shared_ptr<VLPodcastController> makePane()
    {
        return std::make_shared<VLPodcastController>(services.services(), players.factory());
    }
    static VLEntryPtr episode(int64_t id, const std::string& url)
    {
        auto entry = std::make_shared<VLEntry>();
        entry->entryID = id;
        entry->enclosureURL = url;
        entry->enclosureType = "audio/mpeg";
        return entry;
    }
    static void writeFile(const json& value)
    {
        const auto location = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(true);
        ASSERT_TRUE(location);
        ASSERT_TRUE(platform::writeJSONFileAtomically(*location, value));
    }
    static json readFile()
    {
        // A file that is missing or does not parse comes back as a null value, whose size is 0 and
        // which counts as empty. The tests use that to say that nothing has been written yet.
        const auto location = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(false);
        return location ? platform::readJSONFile(*location).value_or(json()) : json();
    }
};

TEST_F(PlaybackRecordsPaneTest, AnEntryWithAnotherIdentifierTakesOverTheRecordOfItsURL)
{
    writeFile(json::array({{{"entry_id", 11},
                            {"enclosure_url", "https://a.example/ep.mp3"},
                            {"playback_seconds", 754.2},
                            {"playback_percent", 0.4},
                            {"last_played_at", "2026-01-31T08:15:42.250Z"}}}));
    auto pane = makePane();
    const auto entry = episode(99, " https://a.example/ep.mp3 ");
    pane->setEntry(entry);
    // The artwork follows the entry it belongs to. The blanks round both addresses are gone from
    // the file below, and the entry still finds the record of its URL, so the URL is trimmed
    // before it is compared.
    pane->setArtworkURLString(" https://a.example/art.png ");

    // The slider shows the fraction at once and the player seeks exactly to the seconds.
    EXPECT_DOUBLE_EQ(pane->sliderValue(), 0.4);
    // The seek is asked for while the entry is being shown, before the player has reported that it
    // is ready, and it leaves the player paused.
    ASSERT_EQ(players.last().seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(players.last().seeks[0], 754.2);
    EXPECT_FALSE(players.last().playing);

    const json file = readFile();
    ASSERT_EQ(file.size(), 1u);
    // The record took the new identifier and kept its position; a second record for the same URL
    // would have made the size 2.
    EXPECT_EQ(file[0]["entry_id"], 99);
    EXPECT_EQ(file[0]["enclosure_url"], "https://a.example/ep.mp3");
    EXPECT_DOUBLE_EQ(file[0]["playback_seconds"].get<double>(), 754.2);
    EXPECT_EQ(file[0]["avatar_url"], "https://a.example/art.png");
    EXPECT_TRUE(platform::parseInternetDate(file[0]["last_played_at"].get<std::string>()));
}

TEST_F(PlaybackRecordsPaneTest, TheSliderShowsWhereTheEpisodeWillStart)
{
    // The seconds decide. A fraction of 0.4 without seconds gives no place to start, so the slider
    // stays at 0 and nothing is sought; 120 seconds of the ten minutes set below are the 0.2 the
    // slider shows.
    const struct
    {
        double seconds;
        double percent;
        double slider;
        std::vector<double> seeks;
        const char* shown;
    } cases[] = {
        {0, 0.4, 0, {}, "0:00"},
        {120, 0.2, 0.2, {120}, "2:00"},
        {0, 0, 0, {}, "0:00"},
    };
    for (const auto& c : cases) {
        writeFile(json::array({{{"entry_id", 5},
                                {"enclosure_url", "https://a.example/five.mp3"},
                                {"playback_seconds", c.seconds},
                                {"playback_percent", c.percent},
                                {"last_played_at", "2026-01-31T08:15:42.250Z"}}}));
        auto pane = makePane();
        const auto entry = episode(5, "https://a.example/five.mp3");
        entry->itunesDuration = "10:00";
        pane->setEntry(entry);
        EXPECT_DOUBLE_EQ(pane->sliderValue(), c.slider) << c.seconds << " " << c.percent;
        EXPECT_EQ(players.last().seeks, c.seeks) << c.seconds << " " << c.percent;
        EXPECT_EQ(pane->currentTimeText(), c.shown) << c.seconds << " " << c.percent;
        // Empties the queue while this pane is still alive, before the next round overwrites the
        // file and makes another.
        services.manualQueue->runUntilIdle();
    }
}

TEST_F(PlaybackRecordsPaneTest, PauseAndTheEndWriteThePositionAndEntriesWithoutAudioGetNone)
{
    auto pane = makePane();
    pane->setEntry(episode(1, "https://a.example/one.mp3"));
    pane->setArtworkURLString("");
    auto& player = players.last();
    player.duration = 1000;
    player.setStatus(MediaPlayerStatus::ReadyToPlay);
    pane->togglePlayback();
    player.current = 754.2;
    services.manualQueue->advance(0.25); // the progress tick moves the slider
    // The second toggle is the pause, and the pause is the save: 754.2 of 1000 seconds gives the
    // fraction 0.7542, compared with a tolerance since it is computed.
    pane->togglePlayback();
    json file = readFile();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_DOUBLE_EQ(file[0]["playback_seconds"].get<double>(), 754.2);
    EXPECT_NEAR(file[0]["playback_percent"].get<double>(), 0.7542, 1e-9);

    pane->togglePlayback();
    player.current = 1000;
    // Reaching the end saves without a pause. The record is updated in place, with the whole
    // duration as its seconds, and the size check further down still finds one.
    player.reachEnd();
    file = readFile();
    EXPECT_DOUBLE_EQ(file[0]["playback_percent"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(file[0]["playback_seconds"].get<double>(), 1000);

    // Identifier 0, a negative one, or no audio: no record at all.
    for (const auto& entry :
         {episode(0, "https://a.example/z.mp3"), episode(-4, "https://a.example/n.mp3"), [] {
              auto e = episode(5, "https://a.example/page.html");
              e->enclosureType = "text/html";
              return e;
          }()}) {
        pane->setEntry(entry);
        pane->setArtworkURLString("https://a.example/art.png");
        EXPECT_DOUBLE_EQ(pane->savedPlaybackSecondsForEntry(entry), 0);
    }
    EXPECT_EQ(readFile().size(), 1u);
    EXPECT_EQ(pane->playbackRecords().size(), 1u);
}

TEST_F(PlaybackRecordsPaneTest, ShowingEntriesWithoutAudioWritesNoFile)
{
    auto pane = makePane();
    // The location is known before the file exists, so its absence can be checked afterwards.
    const auto location = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(false);
    ASSERT_TRUE(location);
    for (int64_t id = 1; id <= 3; ++id) {
        auto entry = episode(id, "https://a.example/page" + std::to_string(id) + ".html");
        entry->enclosureType = "text/html";
        pane->setEntry(entry);
        pane->setArtworkURLString("https://a.example/art.png");
        pane->setEntry(nullptr);
        pane->setArtworkURLString("");
    }
    EXPECT_FALSE(std::filesystem::exists(*location));

    // Nor does an episode shown and left without being played.
    pane->setEntry(episode(9, "https://a.example/nine.mp3"));
    pane->setArtworkURLString("");
    pane->setEntry(nullptr);
    pane->setArtworkURLString("");
    EXPECT_FALSE(std::filesystem::exists(*location));
    // Looks at memory as well as the disk, since a record held there could reach the file with a
    // later save.
    EXPECT_TRUE(pane->playbackRecords().empty());
}

TEST_F(PlaybackRecordsPaneTest, OnlyAChangedPositionOrArtworkIsWrittenAndOnlyAPositionIsDated)
{
    const std::string dated = "2020-01-31T08:15:42.250Z";
    writeFile(json::array({{{"entry_id", 1},
                            {"enclosure_url", "https://a.example/a.mp3"},
                            {"playback_seconds", 30},
                            {"playback_percent", 0.05},
                            {"last_played_at", dated},
                            {"avatar_url", ""}}}));
    auto pane = makePane();
    const auto location = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(false);
    ASSERT_TRUE(location);
    // Starts after the setup write, which would otherwise be counted. It is given the directory
    // and asked for counts by file name below.
    test::FileWriteCounter writes(location->parent_path());
    ASSERT_TRUE(writes.watching());
    const std::string name = location->filename().string();
    const auto a = episode(1, "https://a.example/a.mp3");
    const auto b = episode(2, "https://a.example/b.mp3");
    // Leaving the artwork out passes an empty text, which equals the stored avatar_url and so is
    // no change.
    const auto show = [&](const VLEntryPtr& entry, const std::string& artwork = "") {
        pane->setEntry(entry);
        pane->setArtworkURLString(artwork);
    };

    // Moving between A, where it stood, and B, never played, writes nothing; A shown again
    // and again (as the timeline keeps a paused episode under other rows) neither.
    for (int round = 0; round < 3; ++round) {
        show(b);
        show(a);
        auto& player = players.last();
        // With 600 seconds the stored 30 are the stored fraction 0.05, so a fraction worked out
        // from this player equals the one in the file and gives no reason to write.
        player.duration = 600;
        player.setStatus(MediaPlayerStatus::ReadyToPlay);
        player.completeSeek(true);
        services.manualQueue->advance(0.25); // the progress tick reads the player
        show(a);
    }
    EXPECT_EQ(writes.writesOf(name), 0);
    // B has no record after three visits, and A keeps its date from 2020, which a save dated now
    // would have replaced.
    ASSERT_EQ(pane->playbackRecords().size(), 1u);
    EXPECT_EQ(pane->playbackRecords()[0].lastPlayedAt, dated);

    // While A plays on, showing it again writes nothing: its timer and the pause save it.
    pane->togglePlayback();
    players.last().current = 31;
    show(a);
    EXPECT_EQ(writes.writesOf(name), 0);

    // New artwork is written but keeps the date; a moved position is written and dated.
    show(a, "https://a.example/art.png");
    EXPECT_EQ(writes.writesOf(name), 1);
    EXPECT_EQ(readFile()[0]["avatar_url"], "https://a.example/art.png");
    EXPECT_EQ(readFile()[0]["last_played_at"], dated);
    pane->togglePlayback();
    // The counter is a running total, so 2 means that the pause wrote once.
    EXPECT_EQ(writes.writesOf(name), 2);
    EXPECT_DOUBLE_EQ(readFile()[0]["playback_seconds"].get<double>(), 31);
    EXPECT_NE(readFile()[0]["last_played_at"], dated);
}

TEST_F(PlaybackRecordsPaneTest, SavesEveryFifteenSecondsWhilePlaying)
{
    auto pane = makePane();
    pane->setEntry(episode(3, "https://a.example/three.mp3"));
    auto& player = players.last();
    player.duration = 600;
    player.setStatus(MediaPlayerStatus::ReadyToPlay);
    pane->togglePlayback();
    player.current = 14;
    // 14.9 and then 0.2 straddle the first save, 15 seconds after playback began: none before, one
    // after. The position is set by hand ahead of each step, and the save takes the value it finds
    // at that moment.
    services.manualQueue->advance(14.9);
    EXPECT_TRUE(readFile().empty());
    player.current = 15;
    services.manualQueue->advance(0.2);
    ASSERT_EQ(readFile().size(), 1u);
    EXPECT_DOUBLE_EQ(readFile()[0]["playback_seconds"].get<double>(), 15);
    player.current = 30;
    // The clock stands at 15.1 and goes on to 30.1, past the second save at 30, so this shows that
    // the timer repeats.
    services.manualQueue->advance(15);
    EXPECT_DOUBLE_EQ(readFile()[0]["playback_seconds"].get<double>(), 30);
}

TEST_F(PlaybackRecordsPaneTest, ADamagedFileIsMovedAsideAndItsReadableRecordsKept)
{
    const json records = json::array({{{"entry_id", 1},
                                       {"enclosure_url", "https://a.example/one.mp3"},
                                       {"playback_seconds", 321},
                                       {"last_played_at", "2026-01-31T08:15:42.250Z"}},
                                      {{"entry_id", 2},
                                       {"enclosure_url", "https://a.example/two.mp3"},
                                       {"playback_seconds", 45},
                                       {"last_played_at", "2026-01-30T08:15:42.250Z"}}});
    // Serialised once and then cut by position. dump writes the keys in alphabetical order, so
    // enclosure_url opens the second record and the cut at two.mp3 falls inside its first value.
    const std::string whole = records.dump();
    const struct
    {
        const char* name;
        std::string bytes;
        // Records are recovered whole or not at all. Without the closing bracket both are complete
        // and stay; cut inside the second, that one goes and the first stays. An object instead of
        // a list is well-formed JSON but offers no records, and is treated as damage all the same.
        std::vector<int64_t> kept;
    } cases[] = {
        {"cut inside the second record", whole.substr(0, whole.find("two.mp3")), {1}},
        {"cut after the second record", whole.substr(0, whole.size() - 1), {1, 2}},
        {"bytes appended", whole + "\x01garbage{", {1, 2}},
        {"an object where the list belongs", records[0].dump(), {}},
    };
    const auto location = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(true);
    ASSERT_TRUE(location);
    // Set before the panes are made, because the services are handed to them when they are
    // constructed.
    services.setAsideFiles = std::make_shared<platform::SetAsideFiles>();
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::writeFileAtomically(*location, c.bytes));
        auto pane = makePane();
        std::vector<int64_t> kept;
        for (const auto& record : pane->playbackRecords()) {
            kept.push_back(record.entryID);
        }
        EXPECT_EQ(kept, c.kept) << c.name;

        // The damaged file stays whole under a dated name beside the next one, and the user is
        // told of it once.
        const auto files = services.setAsideFiles->take();
        // take hands the list over and empties it, so the second call further down, after a save,
        // must find nothing new.
        ASSERT_EQ(files.size(), 1u) << c.name;
        EXPECT_EQ(files[0].original, *location);
        EXPECT_EQ(files[0].aside.parent_path(), location->parent_path());
        EXPECT_TRUE(files[0].aside.filename().string().starts_with("Podcasts-damaged-"))
            << files[0].aside;
        EXPECT_EQ(platform::readFile(files[0].aside), c.bytes) << c.name;
        EXPECT_FALSE(std::filesystem::exists(*location)) << c.name;

        // The next save writes what was recovered, plus the new record, and leaves the copy.
        pane->setEntry(episode(3, "https://a.example/three.mp3"));
        pane->setArtworkURLString("");
        players.last().duration = 600;
        players.last().setStatus(MediaPlayerStatus::ReadyToPlay);
        pane->togglePlayback();
        players.last().current = 5;
        pane->togglePlayback();
        // Playing and pausing at 5 seconds is what makes record 3 worth saving; it joins the one,
        // two or zero recovered ones.
        EXPECT_EQ(readFile().size(), c.kept.size() + 1) << c.name;
        EXPECT_EQ(platform::readFile(files[0].aside), c.bytes) << c.name;
        EXPECT_TRUE(services.setAsideFiles->take().empty()) << c.name;
        std::filesystem::remove(files[0].aside);
        services.manualQueue->runUntilIdle();
    }
}

TEST_F(PlaybackRecordsPaneTest, BrowsingFiftyEpisodesKeepsThePlaceOfOneListenedTo)
{
    auto pane = makePane();
    const auto listened = episode(1, "https://a.example/listened.mp3");
    pane->setEntry(listened);
    pane->setArtworkURLString("");
    auto& player = players.last();
    player.duration = 1000;
    player.setStatus(MediaPlayerStatus::ReadyToPlay);
    pane->togglePlayback();
    player.current = 321;
    pane->togglePlayback();
    // Identifiers 2 to 52 are 51 episodes, more than the 50 records a list holds. If showing one
    // left a record, the list would be full and the size below would not be 1.
    for (int64_t id = 2; id <= 52; ++id) {
        pane->setEntry(episode(id, "https://a.example/" + std::to_string(id) + ".mp3"));
        pane->setArtworkURLString("");
    }
    // Episodes only shown leave no record.
    EXPECT_EQ(readFile().size(), 1u);
    pane->setEntry(listened);
    EXPECT_DOUBLE_EQ(pane->savedPlaybackSecondsForEntry(listened), 321);
    EXPECT_EQ(players.last().seeks, (std::vector<double>{321}));
}

} // namespace
} // namespace vl::podcast
