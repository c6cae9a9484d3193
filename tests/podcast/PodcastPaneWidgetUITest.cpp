/*
 * Checks the podcast pane as real GTK widgets in a window, with fake players in place of sound.
 * The fixture builds the sidebar controller and its view, connects them and takes the podcast
 * controller and its widget from there; one test uses a podcast controller without a sidebar.
 * Tests act on the controllers or on the widgets and look at the effect on the other side or on
 * the fake player. Animations need the GLib main loop, so a test runs it until a condition holds
 * before it looks.
 */
#include "podcast/PodcastPaneWidget.h"
#include "podcast/VLPodcastController.h"
#include "support/FakeMediaPlayer.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLSidebarController.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

TEST(VLPodcastSliderUITest, FillsTheFractionRoundedDownAndClamped)
{
    const struct
    {
        double value;
        double minimum;
        double maximum;
        double filled;
    } cases[] = {
        {0, 0, 1, 0},  {0.5, 0, 1, 50}, {1, 0, 1, 101}, {1.5, 0, 1, 101},
        {-1, 0, 1, 0}, {0.5, 1, 1, 0},  {0.5, 2, 1, 0}, {0.999, 0, 1, 100},
    };
    // At a width of 101, 0.5 * 101 = 50.5 gives 50 and 0.999 * 101 = 100.899 gives 100, so the bar
    // is full at the maximum and not before. An empty range gives 0 in place of a division by
    // zero, and so does a reversed one.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(VLPodcastSlider::filledWidth(c.value, c.minimum, c.maximum, 101), c.filled)
            << c.value << " in " << c.minimum << ".." << c.maximum;
    }
}

// The timeline's pane in a window with its podcast pane over fake players.
class PodcastPaneUITest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Registers the gtkmm wrapper types, which has to happen before the widgets below are
        // built.
        Gtk::init_gtkmm_internals();
        timeline = std::make_shared<VLSidebarController>(services.services(), players.factory());
        pane = std::make_shared<timeline::SidebarPaneView>();
        timeline::connectPaneToController(pane, timeline);
        podcast = timeline->podcastController();
        // A plain pointer without ownership, reached through the podcast controller that the
        // fixture keeps. It can be null, so the tests check it before use.
        widget = podcast->paneWidget().get();
        window = test::presentInWindow(*pane, 320, 700);
        ASSERT_TRUE(test::waitUntilMapped(*pane, 10));
    }

    void TearDown() override
    {
        // The window goes first, so the view is off the screen before the controller is discarded
        // and the fixture lets go of both. The final run of the loop lets queued work finish
        // inside this test.
        test::closeWindow(window);
        timeline->discard();
        pane.reset();
        timeline.reset();
        MainLoopRunner::runUntilSettled();
    }

    static VLEntryPtr episode(int64_t id)
    {
        auto entry = std::make_shared<VLEntry>();
        entry->entryID = id;
        entry->enclosureURL = "https://cdn.example/" + std::to_string(id) + ".mp3";
        entry->enclosureType = "audio/mpeg";
        return entry;
    }

    bool settledAt(int height)
    {
        // Both conditions are needed, as the height alone may be reached while the animation still
        // has a last step to do. The wait gives up after 10 seconds and returns false.
        return MainLoopRunner::runUntil(
            [&] {
                return !pane->isPodcastAnimationRunning() &&
                       pane->podcastContainerView().visibleHeight() == height;
            },
            10);
    }

    test::ScopedXdgHome xdg;
    // A real GLib queue, so delayed work runs when the main loop does and not at the call of a
    // test.
    test::TestServices services{platform::makeGLibMainQueue()};
    test::FakeMediaPlayerFactory players;
    std::shared_ptr<VLSidebarController> timeline;
    std::shared_ptr<timeline::SidebarPaneView> pane;
    VLPodcastControllerPtr podcast;
    podcast::PodcastPaneWidget* widget = nullptr;
    std::unique_ptr<Gtk::Window> window;
};

TEST_F(PodcastPaneUITest, SlidesInAndOutAndAShowAfterAHideLeavesItShown)
{
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(pane->podcastContainerView().get_visible());
    timeline->setPodcastPaneVisible(true);
    EXPECT_TRUE(pane->isPodcastAnimationRunning());
    // Asked again while it runs: no second animation, the same end.
    timeline->setPodcastPaneVisible(true);
    ASSERT_TRUE(settledAt(118));
    EXPECT_DOUBLE_EQ(pane->podcastContainerView().get_opacity(), 1.0);
    EXPECT_EQ(pane->podcastContainerView().contentOffset(), 0);

    // The loop does not run between these two calls, so the hide has had no chance to finish. Its
    // ending must not hide the pane that the second call asked for.
    timeline->setPodcastPaneVisible(false);
    timeline->setPodcastPaneVisible(true);
    ASSERT_TRUE(settledAt(118));
    EXPECT_TRUE(pane->podcastContainerView().get_visible());

    timeline->setPodcastPaneVisible(false);
    ASSERT_TRUE(settledAt(0));
    EXPECT_FALSE(pane->podcastContainerView().get_visible());
}

TEST(PodcastPaneAloneUITest, SpinnerStandsInForTheRateMenuUntilThePlayerIsReady)
{
    Gtk::init_gtkmm_internals();
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    test::FakeMediaPlayerFactory players;
    // On its own: no timeline reacts to the player's failure by emptying the pane.
    auto podcast = std::make_shared<VLPodcastController>(services.services(), players.factory());
    auto window = test::presentInWindow(podcast->view());
    podcast::PodcastPaneWidget* widget = podcast->paneWidget().get();
    ASSERT_NE(widget, nullptr);
    podcast->setEntry(PodcastPaneUITest::episode(1));
    EXPECT_TRUE(widget->loadingIndicator().get_visible());
    EXPECT_FALSE(widget->playbackRatePopUpButton().get_visible());
    players.last().duration = 100;
    players.last().setStatus(podcast::MediaPlayerStatus::ReadyToPlay);
    EXPECT_FALSE(widget->loadingIndicator().get_visible());
    EXPECT_TRUE(widget->playbackRatePopUpButton().get_visible());

    podcast->togglePlayback();
    EXPECT_STREQ(widget->playButtonIconName(), "media-playback-pause-symbolic");
    // The message is set before the status, since the pane reacts to the status change within the
    // call and shows the message with it.
    players.last().errorMessage = "Internal data stream error.";
    players.last().setStatus(podcast::MediaPlayerStatus::Failed);
    EXPECT_STREQ(widget->playButtonIconName(), "media-playback-start-symbolic");
    // A failed player stops the spinner and says so where the times were.
    EXPECT_FALSE(widget->loadingIndicator().get_visible());
    EXPECT_TRUE(widget->playbackErrorLabel().get_visible());
    EXPECT_EQ(widget->playbackErrorLabel().get_text(),
              "The episode could not be played. Internal data stream error.");
    EXPECT_FALSE(widget->currentTimeLabel().get_visible());
    // Toggling after a failure is a new attempt, so the pane goes back to its loading state: the
    // error makes room for the times and the spinner returns.
    podcast->togglePlayback();
    EXPECT_FALSE(widget->playbackErrorLabel().get_visible());
    EXPECT_TRUE(widget->currentTimeLabel().get_visible());
    EXPECT_TRUE(widget->loadingIndicator().get_visible());

    // The menu lists the rates and a choice reaches the setting.
    EXPECT_EQ(widget->playbackRatePopUpButton().get_model()->get_n_items(), 7u);
    widget->playbackRatePopUpButton().set_selected(6);
    EXPECT_DOUBLE_EQ(services.settings->doubleForKey(VLPodcastController::kPlaybackRateKey), 2.0);
    test::closeWindow(window);
    podcast->discard();
    MainLoopRunner::runUntilSettled();
}

TEST_F(PodcastPaneUITest, ArtworkOpensTheChapterListOnlyWithChapters)
{
    ASSERT_NE(widget, nullptr);
    podcast->setEntry(episode(1));
    timeline->setPodcastPaneVisible(true);
    ASSERT_TRUE(settledAt(118));
    auto& artwork = widget->artworkButton();
    artwork.setIsHovering(true);
    EXPECT_FALSE(artwork.isOverlayShowing());
    artwork.activate();
    // That nothing happens can be shown by waiting alone: the loop runs for half a second and the
    // list must stay closed throughout.
    ASSERT_TRUE(MainLoopRunner::holdsFor([&] { return !podcast->isShowingChapterList(); }, 0.5));

    // The pointer is still over the artwork, so the overlay has to appear when the chapters arrive
    // and not at the next hover.
    podcast->setChapters({{"Intro", 0, ""}, {"Talk", 75, ""}});
    EXPECT_TRUE(artwork.isOverlayShowing());
    EXPECT_STREQ(artwork.chevronIconName(), "pan-up-symbolic");
    artwork.activate();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return podcast->isShowingChapterList(); }, 5));
    EXPECT_TRUE(widget->chaptersContainerView().get_reveal_child());
    EXPECT_STREQ(artwork.chevronIconName(), "pan-down-symbolic");
    // 518 is the 118 of the pane with the list closed and 400 for the list.
    ASSERT_TRUE(settledAt(518));

    artwork.setIsHovering(false);
    EXPECT_FALSE(artwork.isOverlayShowing());
    // Losing the chapters closes an open list, and the pane shrinks back without another call.
    podcast->setChapters({});
    EXPECT_FALSE(widget->chaptersContainerView().get_reveal_child());
    ASSERT_TRUE(settledAt(118));
}

// The size and weight, in pixels and Pango's weights, of the font a widget's style gives it.
std::pair<double, int> fontOf(Gtk::Widget& widget)
{
    const auto description = widget.get_pango_context()->get_font_description();
    EXPECT_TRUE(description.get_size_is_absolute()) << "points, not pixels";
    // Pango stores sizes in units of 1/1024, so 12 pixels are held as 12288.
    return {static_cast<double>(description.get_size()) / PANGO_SCALE,
            static_cast<int>(description.get_weight())};
}

TEST_F(PodcastPaneUITest, ChapterRowsTimesAndTheRateMenuHaveTheDesignsSizes)
{
    ASSERT_NE(widget, nullptr);
    auto entry = episode(1);
    entry->itunesDuration = "10:00";
    podcast->setEntry(entry);
    auto& player = players.last();
    // 80 lies between the chapter starts 75 and 200, which makes row 1 the current one and gives
    // the font table below its semibold row.
    player.current = 80;
    player.duration = 600;
    player.setStatus(podcast::MediaPlayerStatus::ReadyToPlay);
    timeline->setPodcastPaneVisible(true);
    ASSERT_TRUE(settledAt(118));
    podcast->setChapters({{"Intro", 0, ""}, {"Talk", 75, ""}, {"Outro", 200, ""}});
    ASSERT_EQ(podcast->currentChapterIndex(), 1u);
    podcast->toggleChaptersList();
    ASSERT_TRUE(settledAt(518));

    auto& list = widget->chaptersTableView();
    Gtk::ListBoxRow* rows[] = {list.get_row_at_index(0), list.get_row_at_index(1),
                               list.get_row_at_index(2)};
    for (auto* row : rows) {
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->get_height(), 30);
    }
    graphene_rect_t first;
    graphene_rect_t second;
    ASSERT_TRUE(
        gtk_widget_compute_bounds(GTK_WIDGET(rows[0]->gobj()), GTK_WIDGET(list.gobj()), &first));
    ASSERT_TRUE(
        gtk_widget_compute_bounds(GTK_WIDGET(rows[1]->gobj()), GTK_WIDGET(list.gobj()), &second));
    EXPECT_FLOAT_EQ(second.origin.y - first.origin.y, 30 + 4) << "rows 4 apart";

    const struct
    {
        int row;
        std::pair<double, int> title;
        std::pair<double, int> time;
    } cases[] = {
        {0, {12, PANGO_WEIGHT_NORMAL}, {11, PANGO_WEIGHT_MEDIUM}},
        {1, {12, PANGO_WEIGHT_SEMIBOLD}, {11, PANGO_WEIGHT_SEMIBOLD}},
        {2, {12, PANGO_WEIGHT_NORMAL}, {11, PANGO_WEIGHT_MEDIUM}},
    };
    for (const auto& c : cases) {
        // Relies on the row's child holding the title first and the time right after it; another
        // order would compare the wrong fonts.
        Gtk::Widget* title = rows[c.row]->get_child()->get_first_child();
        ASSERT_NE(title, nullptr);
        Gtk::Widget* time = title->get_next_sibling();
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(fontOf(*title), c.title) << c.row;
        EXPECT_EQ(fontOf(*time), c.time) << c.row;
        // get_width leaves the padding out, so a label 52 wide with 4 on both sides fills the
        // column of 60.
        EXPECT_EQ(time->get_width() + 2 * 4, 60) << c.row;
    }
    EXPECT_EQ(fontOf(widget->currentTimeLabel()), (std::pair<double, int>{9, PANGO_WEIGHT_NORMAL}));
    EXPECT_EQ(fontOf(widget->remainingTimeLabel()).first, 9);
    EXPECT_EQ(fontOf(widget->playbackRatePopUpButton()).first, 12);
}

TEST_F(PodcastPaneUITest, DraggingTheBarMovesTheLabelsAndSeeksOnRelease)
{
    ASSERT_NE(widget, nullptr);
    podcast->setEntry(episode(1));
    auto& player = players.last();
    player.current = 0;
    player.duration = 1000;
    player.setStatus(podcast::MediaPlayerStatus::ReadyToPlay);
    timeline->setPodcastPaneVisible(true);
    ASSERT_TRUE(settledAt(118));
    auto& slider = widget->progressSlider();
    // Read after the pane has settled, because the tracking calls take positions in pixels and a
    // bar without a layout has width 0.
    const double width = slider.get_width();
    ASSERT_GT(width, 0);

    slider.startTracking(width * 0.1);
    EXPECT_TRUE(podcast->isScrubbing());
    slider.continueTracking(width * 0.6);
    // Dragging moves the label to 0.6 * 1000 = 600 seconds, shown as 10:00, but the player is left
    // alone until the release, which gives one seek.
    EXPECT_TRUE(player.seeks.empty());
    EXPECT_EQ(widget->currentTimeLabel().get_text(), "10:00");
    slider.stopTracking(width * 0.6);
    EXPECT_FALSE(podcast->isScrubbing());
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_NEAR(player.seeks.front(), 600, 0.01);
}

TEST_F(PodcastPaneUITest, ChoosingAChapterRowSeeksThereEveryTimeAndLeavesNoRowSelected)
{
    ASSERT_NE(widget, nullptr);
    podcast->setEntry(episode(1));
    auto& player = players.last();
    player.current = 0;
    player.duration = 600;
    player.setStatus(podcast::MediaPlayerStatus::ReadyToPlay);
    timeline->setPodcastPaneVisible(true);
    ASSERT_TRUE(settledAt(118));
    podcast->setChapters({{"Intro", 0, ""}, {"Talk", 75, ""}, {"Outro", 200, ""}});
    podcast->toggleChaptersList();
    ASSERT_TRUE(settledAt(518));

    auto& list = widget->chaptersTableView();
    const struct
    {
        int row;
        // All seeks so far, so the list grows from case to case; choosing row 1 twice gives 75
        // twice.
        std::vector<double> seeks;
    } choices[] = {{1, {75}}, {1, {75, 75}}, {2, {75, 75, 200}}};
    for (const auto& c : choices) {
        Gtk::ListBoxRow* row = list.get_row_at_index(c.row);
        ASSERT_NE(row, nullptr);
        // The row's own activation, as a click or Enter on it gives.
        ASSERT_TRUE(row->activate());
        // The count is awaited first and the values are compared after it, so a wrong target shows
        // up as a difference and not as a timeout.
        ASSERT_TRUE(
            MainLoopRunner::runUntil([&] { return player.seeks.size() == c.seeks.size(); }, 10))
            << c.row;
        EXPECT_EQ(player.seeks, c.seeks) << c.row;
        EXPECT_EQ(list.get_selected_row(), nullptr) << c.row;
        // Reports the seek as finished, after which the current chapter can be checked against the
        // row.
        player.completeSeek(true);
        // The chapter sought is the current one; nothing played meanwhile.
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return podcast->currentChapterIndex() == static_cast<uint64_t>(c.row); }, 10));
        // Playback was not started in this test, and choosing a chapter must not start it.
        EXPECT_FALSE(player.playing);
    }
}

} // namespace
} // namespace vl
