/*
 * Checks which episode the podcast pane under the sidebar holds as the selection changes, when it
 * is shown and how tall it is, and which artwork it uses. The harness caches four entries, two of
 * them with audio, and loads them into a controller with a fake table, fake chrome and fake
 * players. A test selects through the table, plays or pauses through the podcast controller, and
 * then reads the pane's entry and what the chrome was told. A player has to exist before play() is
 * called, so an entry with audio is selected first.
 */
#include "platform/Date.h"
#include "storage/TimelineCache.h"
#include "support/FakeMediaPlayer.h"
#include "support/FakeSidebarTableUi.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "timeline/VLSidebarController.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vl {
namespace {

// A timeline over the cached entries 1 to 4 (1 and 2 with audio, 3 and 4 without), a fake
// table and chrome, and fake players.
struct HostingHarness
{
    // The icons go into the cache file with the entries and come back when the controller reads
    // it.
    explicit HostingHarness(storage::IconURLByHostMap icons = {})
    {
        const Date today = platform::now() - std::chrono::minutes(10);
        std::vector<VLEntryPtr> cached;
        for (int64_t id = 1; id <= 4; ++id) {
            auto item = std::make_shared<VLEntry>();
            item->entryID = id;
            item->feedID = 1;
            item->title = "Entry " + std::to_string(id);
            item->feedHost = "one.example";
            // One second apart, so entries 1 to 4 are listed in that order.
            item->date = today - std::chrono::seconds(id);
            if (id <= 2) {
                item->enclosureURL = "https://cdn.example/" + std::to_string(id) + ".mp3";
                item->enclosureType = "audio/mpeg";
            }
            cached.push_back(item);
        }
        // EXPECT, as the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(storage::TimelineCache::cacheRecentEntries(cached, icons));
        timeline = std::make_shared<VLSidebarController>(services.services(), players.factory());
        timeline->setTableView(table);
        timeline->setChrome(chrome);
        timeline->loadCachedRecentEntries();
        // Lets the work queued at start-up finish, so that a test sees only what it causes itself.
        services.manualQueue->runUntilIdle();
    }

    // An identifier that is not listed, such as 0, clears the selection.
    void select(int64_t id)
    {
        for (int64_t row = 0; row < timeline->numberOfRows(); ++row) {
            if (timeline->items()[static_cast<size_t>(row)]->entryID == id) {
                table->click(row);
                return;
            }
        }
        table->deselectAll();
    }
    // Gives 0 when the pane holds no entry, which no cached entry has as its identifier.
    int64_t paneEntryID() const
    {
        const auto& entry = timeline->podcastController()->entry();
        return entry ? entry->entryID : 0;
    }
    void play()
    {
        // The player is made ready first; the check below then makes sure that toggling really
        // started it.
        players.last().setStatus(podcast::MediaPlayerStatus::ReadyToPlay);
        timeline->podcastController()->togglePlayback();
        ASSERT_TRUE(timeline->podcastController()->isPlaying());
    }

    test::ScopedXdgHome xdg;
    test::TestServices services;
    test::FakeMediaPlayerFactory players;
    std::shared_ptr<test::FakeSidebarTableUi> table = std::make_shared<test::FakeSidebarTableUi>();
    std::shared_ptr<test::FakeSidebarChromeUi> chrome =
        std::make_shared<test::FakeSidebarChromeUi>();
    std::shared_ptr<VLSidebarController> timeline;
};

TEST(VLSidebarControllerPodcastTest, SelectionLoadsAudioAndHidesThePaneForOtherEntries)
{
    HostingHarness h;
    EXPECT_FALSE(h.chrome->podcastVisible);
    h.select(1);
    EXPECT_EQ(h.paneEntryID(), 1);
    EXPECT_TRUE(h.chrome->podcastVisible);
    // The height without a chapter list; the chapter test below starts from and returns to the
    // same value.
    EXPECT_DOUBLE_EQ(h.chrome->podcastHeight, 118);
    EXPECT_DOUBLE_EQ(h.chrome->podcastAnimationDuration, 0.18);

    h.select(3);
    EXPECT_EQ(h.paneEntryID(), 0);
    EXPECT_FALSE(h.chrome->podcastVisible);
}

TEST(VLSidebarControllerPodcastTest, APlayingEpisodeStaysWhateverIsSelected)
{
    HostingHarness h;
    h.select(1);
    h.play();
    const int animations = h.chrome->podcastAnimations;
    // Selects another episode, then an entry without audio, then nothing.
    for (int64_t id : {2, 3, 0}) {
        h.select(id);
        EXPECT_EQ(h.paneEntryID(), 1) << id;
        EXPECT_TRUE(h.chrome->podcastVisible) << id;
        EXPECT_TRUE(h.timeline->podcastController()->isPlaying()) << id;
    }
    // Showing what is already shown starts no animation.
    EXPECT_EQ(h.chrome->podcastAnimations, animations);
    // Still a single player: selecting entry 2 made none while entry 1 was playing.
    EXPECT_EQ(h.players.players.size(), 1u);
}

// Each case plays entry 1, changes the selection, pauses, and selects once more. The pane is
// checked after the pause and after the last selection.
TEST(VLSidebarControllerPodcastTest, PausingKeepsTheEpisodeUntilTheSelectionChanges)
{
    const struct
    {
        int64_t selectedWhilePausing;
        int64_t paneAfterPause;
        int64_t nextSelection;
        int64_t paneAfterNext;
        bool visibleAfterNext;
    } cases[] = {
        // Nothing or an entry without audio selected: the paused episode stays until the next
        // change decides.
        {0, 1, 4, 0, false},
        {3, 1, 4, 0, false},
        {3, 1, 2, 2, true},
        // Another entry with audio selected: it is loaded at once.
        {2, 2, 4, 0, false},
        // The episode itself selected: nothing to keep.
        {1, 1, 3, 0, false},
    };
    // A new harness for each case, so that no player or selection carries over.
    for (const auto& c : cases) {
        HostingHarness h;
        h.select(1);
        h.play();
        h.select(c.selectedWhilePausing);
        // Entry 1 is playing at this point, so the toggle pauses it.
        h.timeline->podcastController()->togglePlayback();
        EXPECT_EQ(h.paneEntryID(), c.paneAfterPause) << c.selectedWhilePausing;
        EXPECT_TRUE(h.chrome->podcastVisible) << c.selectedWhilePausing;

        h.select(c.nextSelection);
        EXPECT_EQ(h.paneEntryID(), c.paneAfterNext) << c.selectedWhilePausing;
        EXPECT_EQ(h.chrome->podcastVisible, c.visibleAfterNext) << c.selectedWhilePausing;
    }
}

TEST(VLSidebarControllerPodcastTest, PaneHeightFollowsTheChapterList)
{
    HostingHarness h;
    h.select(1);
    const auto pane = h.timeline->podcastController();
    pane->setChapters({{"One", 0, ""}, {"Two", 60, ""}});
    pane->toggleChaptersList();
    // The open list of two chapters adds 400 points to the 118 of the bare pane.
    EXPECT_DOUBLE_EQ(h.chrome->podcastHeight, 518);
    const int animations = h.chrome->podcastAnimations;
    // The height is already the right one, so asking for it again must start no animation.
    h.timeline->updatePodcastPaneHeightAnimated(true);
    EXPECT_EQ(h.chrome->podcastAnimations, animations);
    pane->toggleChaptersList();
    EXPECT_DOUBLE_EQ(h.chrome->podcastHeight, 118);
}

TEST(VLSidebarControllerPodcastTest, ArtworkIsTheAvatarElseTheSiteIcon)
{
    // The spaces around the icon address are deliberate: the artwork expected below comes without
    // them.
    HostingHarness h(storage::IconURLByHostMap{{"one.example", " https://one.example/icon.png "}});
    const struct
    {
        const char* avatar;
        const char* host;
        const char* artwork;
    } cases[] = {
        {"  https://img.example/a.png \n", "www.one.example", "https://img.example/a.png"},
        {"", "www.One.example.", "https://one.example/icon.png"},
        {" ", "one.example", "https://one.example/icon.png"},
        {"", "two.example", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto entry = std::make_shared<VLEntry>();
        entry->avatarURL = c.avatar;
        entry->feedHost = c.host;
        EXPECT_EQ(h.timeline->podcastArtworkURLStringForEntry(entry), c.artwork) << c.host;
    }
}

} // namespace
} // namespace vl
