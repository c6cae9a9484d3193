#include "conversation/ConversationPanel.h"
#include "conversation/VLConversationController.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/VLMainController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "podcast/VLPodcastController.h"
#include "standin/ServiceState.h"
#include "standin/StandIn.h"
#include "storage/TimelineCache.h"
#include "support/FakeMediaPlayer.h"
#include "support/FileWriteCounter.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "timeline/SidebarPaneView.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/init.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::FileWriteCounter;
using test::MainLoopRunner;

// The program's main window with its own panes and windows on a client of the stand-in,
// refreshing every two seconds. The test keeps the reader and the conversation window the
// main window made, to look at what they show.
class KeptSelectionUITest : public ::testing::Test
{
protected:
    static constexpr double kRefreshInterval = 2;
    // A loaded machine under the sanitizers takes this long for what takes seconds alone.
    static constexpr double kBusyMachineWait = 90;

    void SetUp() override
    {
        Gtk::init_gtkmm_internals();
        ASSERT_TRUE(standIn.start().ok());
        client =
            std::make_shared<VLClient>(platform::makeSoupTransport(services.mainQueue),
                                       standIn.baseURL(), services.mainQueue, services.mainQueue);
        mainwindow::MainWindowParts parts = mainwindow::defaultMainWindowParts(services);
        parts.autoRefreshInterval = kRefreshInterval;
        // The podcast pane plays through players the test drives.
        parts.makeSidebarController = [this] {
            return std::make_shared<VLSidebarController>(services, players.factory());
        };
        parts.makeReader = [this, makeReader = parts.makeReader](const VLClientPtr& readerClient,
                                                                 const std::string& token) {
            reader = makeReader(readerClient, token);
            return reader;
        };
        parts.makeConversationWindow = [this](const VLClientPtr& conversationClient,
                                              const std::string& token) {
            conversation =
                std::make_shared<VLConversationController>(services, conversationClient, token);
            return mainwindow::conversationWindowFor(conversation);
        };
        controller = std::make_unique<VLMainController>(services, client, standIn.demoToken(),
                                                        std::move(parts));
        controller->showWindow();
        ASSERT_TRUE(test::waitUntilMapped(*controller->window()));
    }

    void TearDown() override
    {
        if (controller) {
            controller->close();
            controller.reset();
        }
        conversation.reset();
        reader.reset();
        MainLoopRunner::runUntilSettled(2);
    }

    timeline::SidebarPaneView& pane() const
    {
        auto& window = dynamic_cast<mainwindow::MainWindow&>(*controller->ui());
        return dynamic_cast<timeline::SidebarPaneView&>(*window.timelinePane());
    }

    // Runs the loop until the work queued has run. With a refresh every two seconds a loaded
    // machine may not come to rest at all: a few refreshes' time is as long as it waits.
    static void settle() { MainLoopRunner::runUntilSettled(3 * kRefreshInterval); }

    bool waitForTheFirstSync() const
    {
        const auto sidebar = controller->sidebarController();
        return MainLoopRunner::runUntil(
            [&] {
                return sidebar->hasLoadedRemoteItems() && !sidebar->isFetching() &&
                       sidebar->numberOfRows() > 0;
            },
            kBusyMachineWait);
    }

    // Waits for this many more timeline syncs to have started and the last to have ended.
    bool waitForSyncs(size_t count)
    {
        const size_t before = standIn.requests("GET", "/feeds/v2/unread_entries.json").size();
        const auto sidebar = controller->sidebarController();
        return MainLoopRunner::runUntil(
            [&] {
                return standIn.requests("GET", "/feeds/v2/unread_entries.json").size() >=
                           before + count &&
                       !sidebar->isFetching();
            },
            kBusyMachineWait);
    }

    // New entries on the service, newest of all, in the feed of the given entry.
    void publishEntries(const VLEntry& like, int count)
    {
        auto& state = standIn.state();
        std::vector<standin::Entry> added;
        for (int i = 0; i < count; ++i) {
            standin::Entry entry;
            entry.id = state.nextEntryID++;
            entry.feedID = like.feedID;
            entry.title = "Just published " + std::to_string(entry.id);
            entry.url = "https://published.example/" + std::to_string(entry.id);
            entry.contentHTML = "<p>New</p>";
            entry.published = std::chrono::time_point_cast<std::chrono::seconds>(
                standin::Clock::now() + std::chrono::seconds(i + 1));
            entry.createdAt = entry.published;
            added.push_back(entry);
            publishedIDs.push_back(entry.id);
        }
        state.addEntries(std::move(added));
    }

    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    VLClientPtr client;
    std::shared_ptr<mainwindow::ReaderPaneUi> reader;
    std::shared_ptr<VLConversationController> conversation;
    std::unique_ptr<VLMainController> controller;
    std::vector<int64_t> publishedIDs;
    test::FakeMediaPlayerFactory players;
};

// Waits until the value has stayed the same for a second: a list lays its rows out over
// several frames, and a loaded machine draws few of them a second.
bool waitUntilSteady(const std::function<double()>& value, double timeoutSeconds)
{
    return MainLoopRunner::runUntil(
        [&] {
            const double before = value();
            return MainLoopRunner::holdsFor([&] { return value() == before; }, 1);
        },
        timeoutSeconds);
}

// The stand-in's path of an address on it; empty for an address elsewhere.
std::string pathOnStandIn(const standin::StandIn& standIn, const std::string& url)
{
    const std::string base = standIn.baseURL();
    if (url.compare(0, base.size() + 1, base + "/") != 0) {
        return "";
    }
    const std::string rest = url.substr(base.size());
    return rest.substr(0, rest.find('?'));
}

TEST_F(KeptSelectionUITest, RefreshesAndNewEntriesChangeNothingTheUserSeesButTheRows)
{
    const auto sidebar = controller->sidebarController();
    ASSERT_TRUE(waitForTheFirstSync());

    // An episode playing in the podcast pane, its audio cached once it has played a while.
    const auto& listed = sidebar->items();
    const auto episodeAt = std::find_if(listed.begin(), listed.end(), [](const VLEntryPtr& e) {
        return e && e->hasAudioEnclosure();
    });
    ASSERT_NE(episodeAt, listed.end()) << "the sample account has no episode";
    const VLEntryPtr episode = *episodeAt;
    pane().tableView()->selectRow(episodeAt - listed.begin());
    const auto& podcast = sidebar->podcastController();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return podcast->entry() && podcast->entry()->entryID == episode->entryID; },
        kBusyMachineWait));
    podcast->togglePlayback();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !players.players.empty(); }, 10));
    // It moves on as a playing episode does, so a slow machine sees no stall.
    test::FakeMediaPlayerState& player = players.last();
    player.duration = 3600;
    player.current = 1;
    const platform::TimerHandle playing =
        services.mainQueue->repeating(0.25, [&player] { player.current += 0.25; });
    player.setStatus(podcast::MediaPlayerStatus::ReadyToPlay);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return podcast->isPlaying(); }, 10));
    // Past the pane's delay its download of the audio has started, and it is waited for.
    const std::string audio = episode->enclosureURL;
    const std::vector<std::string> podcastPaths = {
        pathOnStandIn(standIn, audio),
        pathOnStandIn(standIn, sidebar->podcastArtworkURLStringForEntry(episode))};
    ASSERT_TRUE(MainLoopRunner::holdsFor([&] { return podcast->isPlaying(); },
                                         VLPodcastController::kDownloadDelay + 1));
    if (!standIn.requests("GET", podcastPaths[0]).empty()) {
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return VLPodcastController::cachedAudioFileExistsForURLString(audio); },
            kBusyMachineWait));
    }

    // The newest post has the long conversation: opened, scrolled down, a reply selected.
    const auto& lookup = controller->conversationLookup();
    const auto askedFor = [&](const VLEntry& entry) {
        const auto asked = standIn.requests("GET", "/conversation.js");
        return std::any_of(asked.begin(), asked.end(), [&](const standin::Request& request) {
            return request.queryValue("url") == entry.url;
        });
    };
    for (int64_t row = 0; row < std::min<int64_t>(sidebar->numberOfRows(), 20); ++row) {
        pane().tableView()->selectRow(row);
        const VLEntryPtr selected = sidebar->selectedItem();
        ASSERT_TRUE(selected);
        // This row's own answer, not the last row's.
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                return (selected->url.empty() || askedFor(*selected)) &&
                       lookup.pendingURLString().empty();
            },
            kBusyMachineWait));
        if (lookup.replyCount() == 30) {
            break;
        }
    }
    const VLEntryPtr entry = sidebar->selectedItem();
    ASSERT_TRUE(entry);
    ASSERT_EQ(lookup.replyCount(), 30);
    ASSERT_TRUE(controller->performCommand("showConversation"));
    ASSERT_TRUE(conversation);
    auto* panel = dynamic_cast<conversation::ConversationPanel*>(conversation->ui());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return conversation->isWindowVisible() && panel->rows().count() >= 30 &&
                   panel->rows().view().get_mapped();
        },
        kBusyMachineWait));
    auto adjustment = panel->rows().scroller().get_vadjustment();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return adjustment->get_upper() > 2 * adjustment->get_page_size(); },
        kBusyMachineWait));
    panel->selectRow(20);
    const VLMentionPtr reply = conversation->selectedMention();
    ASSERT_TRUE(reply);
    // Scrolled to the end once the rows' heights are known, and left there.
    ASSERT_TRUE(waitUntilSteady([&] { return adjustment->get_upper(); }, kBusyMachineWait));
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    ASSERT_TRUE(waitUntilSteady([&] { return adjustment->get_value(); }, kBusyMachineWait));
    const double scrolled = adjustment->get_value();
    ASSERT_GT(scrolled, 0);

    // A search typed that keeps the post listed.
    controller->searchFieldTextDidChange(std::string(entry->subscriptionTitle));
    settle();
    ASSERT_EQ(sidebar->selectedItem(), entry);
    ASSERT_EQ(reader->displayedEntryID(), entry->entryID);

    const auto selectionFile = storage::TimelineCache::selectedEntryCacheURL();
    const auto podcastsFile = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(true);
    ASSERT_TRUE(selectionFile && podcastsFile);
    FileWriteCounter selectionWrites(selectionFile->parent_path());
    FileWriteCounter podcastWrites(podcastsFile->parent_path());
    ASSERT_TRUE(selectionWrites.watching() && podcastWrites.watching());
    standIn.clearRequests();
    const auto countingSince = std::chrono::steady_clock::now();

    // Two refreshes of the timer, then new entries and the sync that brings them.
    ASSERT_TRUE(waitForSyncs(2));
    publishEntries(*entry, 3);
    ASSERT_TRUE(waitForSyncs(1));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            const auto& all = sidebar->allItems();
            return std::all_of(publishedIDs.begin(), publishedIDs.end(), [&](int64_t id) {
                return std::any_of(all.begin(), all.end(),
                                   [&](const VLEntryPtr& item) { return item->entryID == id; });
            });
        },
        kBusyMachineWait));
    settle();

    // The post, its page, its conversation with the selected reply where it was scrolled,
    // and the Replies item are as they were.
    EXPECT_EQ(sidebar->selectedItem()->entryID, entry->entryID);
    EXPECT_EQ(reader->displayedEntryID(), entry->entryID);
    EXPECT_FALSE(reader->isShowingLookback());
    EXPECT_EQ(conversation->mentions().size(), 30u);
    ASSERT_TRUE(conversation->selectedMention());
    EXPECT_EQ(conversation->selectedMention()->postID, reply->postID);
    EXPECT_DOUBLE_EQ(adjustment->get_value(), scrolled);
    EXPECT_TRUE(conversation->canReplyToConversation());
    EXPECT_EQ(controller->conversationLookup().replyCount(), 30);
    // Nothing was asked or written for the unchanged selection.
    EXPECT_EQ(standIn.requests("GET", "/conversation.js").size(), 0u);
    EXPECT_EQ(standIn.requests("DELETE", "/feeds/v2/unread_entries.json").size(), 0u);
    EXPECT_EQ(selectionWrites.writesOf(selectionFile->filename().string()), 0);
    // The playing episode's position is saved at its own pace, and at nothing else.
    const auto counted =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - countingSince).count();
    EXPECT_LE(podcastWrites.writesOf(podcastsFile->filename().string()),
              static_cast<int>(counted / VLPodcastController::kSaveInterval) + 1);
    // The episode plays on, and nothing was fetched for it again.
    EXPECT_TRUE(podcast->isPlaying());
    ASSERT_TRUE(podcast->entry());
    EXPECT_EQ(podcast->entry()->entryID, episode->entryID);
    EXPECT_EQ(players.players.size(), 1u);
    for (const auto& request : standIn.requests()) {
        EXPECT_TRUE(std::find(podcastPaths.begin(), podcastPaths.end(), request.path) ==
                    podcastPaths.end())
            << request.method << " " << request.path;
    }

    // The new rows are there once the search is emptied.
    controller->searchFieldTextDidChange("");
    settle();
    const auto& items = sidebar->items();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const VLEntryPtr& item) {
        return item->entryID == publishedIDs.front();
    }));
    EXPECT_EQ(sidebar->selectedItem()->entryID, entry->entryID);
}

TEST_F(KeptSelectionUITest, TheLookbackPageStaysThroughRefreshes)
{
    const auto sidebar = controller->sidebarController();
    ASSERT_TRUE(waitForTheFirstSync());
    controller->selectFadingView();
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return sidebar->numberOfRows() > 0; }, kBusyMachineWait));
    pane().tableView()->selectRow(0);
    const VLEntryPtr entry = sidebar->selectedItem();
    ASSERT_TRUE(entry);
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return sidebar->canShowLookback(); }, kBusyMachineWait));
    controller->showLookback();
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return reader->isShowingLookback(); }, kBusyMachineWait));
    settle();
    standIn.clearRequests();

    ASSERT_TRUE(waitForSyncs(2));
    settle();
    EXPECT_TRUE(reader->isShowingLookback());
    EXPECT_EQ(sidebar->selectedItem()->entryID, entry->entryID);
    EXPECT_EQ(standIn.requests("POST", "/feeds/recap").size(), 0u) << "the page was not lost";
    EXPECT_EQ(standIn.requests("GET", "/conversation.js").size(), 0u);

    // Leaving the Fading window lets the page go: the reader shows what is selected there.
    controller->selectTodayView();
    settle();
    EXPECT_FALSE(reader->isShowingLookback());
}

} // namespace
} // namespace vl
