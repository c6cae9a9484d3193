#include "mainwindow/NewFeedSheetController.h"
#include "mainwindow/NewFeedSheetFakes.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using mainwindow::NewFeedSheetController;
using test::MainLoopRunner;

constexpr const char* kSubscriptionsPath = "/feeds/v2/subscriptions.json";

// The sheet's controller on a fake view, subscribing over real HTTP on the stand-in.
class NewFeedSheetIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = test::makeLoopbackClient(standIn.baseURL());
        sheet = std::make_shared<NewFeedSheetController>(client, standIn.demoToken(), [this] {
            auto made = std::make_unique<test::FakeNewFeedSheetUi>();
            view = made.get();
            return made;
        });
        // The fetches are counted inside the handler, because a count taken after the test could
        // not show whether the list was asked for before or after the refresh.
        sheet->setDidSubscribeHandler([this] {
            refreshes += 1;
            // The list was asked for again before the sheet let go.
            refetchesAtRefresh = standIn.requests("GET", kSubscriptionsPath).size();
        });
        sheet->newFeed(nullptr);
        ASSERT_NE(view, nullptr);
    }

    void subscribeAndWait()
    {
        view->events.subscribe();
        // The controller must be busy as soon as the event returns; otherwise the wait below would
        // be over before anything had happened. The wait ends on any outcome, be it choices,
        // success or failure, so the caller checks which one came.
        ASSERT_TRUE(sheet->isCreatingFeedSubscription());
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !sheet->isCreatingFeedSubscription(); }));
    }

    bool isSubscribedTo(const std::string& feedURL) const
    {
        // Looks at what the service holds, not at what the controller believes.
        const auto& subscriptions = standIn.state().subscriptions;
        return std::any_of(
            subscriptions.begin(), subscriptions.end(),
            [&](const auto& subscription) { return subscription.feedURL == feedURL; });
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    std::shared_ptr<NewFeedSheetController> sheet;
    test::FakeNewFeedSheetUi* view = nullptr;
    int refreshes = 0;
    size_t refetchesAtRefresh = 0;
};

TEST_F(NewFeedSheetIntegrationTest, ASiteWithTwoFeedsIsAChoiceAndTheChosenFeedIsSubscribed)
{
    view->type(std::string("  ") + standin::kSeedChoiceSiteURL + " ");
    subscribeAndWait();
    ASSERT_EQ(view->rows.size(), 2u);
    EXPECT_EQ(view->rows[0].feedURL, "https://cinderpath.example/feed.xml");
    EXPECT_FALSE(view->rows[0].isJSONFeed);
    EXPECT_EQ(view->rows[1].title, "Cinder Path (JSON Feed)");
    EXPECT_TRUE(view->rows[1].isJSONFeed);
    EXPECT_EQ(view->selectedRow, 0);
    EXPECT_TRUE(view->attached);
    EXPECT_EQ(refreshes, 0);

    // The chosen feed is sent, not the typed address.
    view->choose(1);
    // A second POST follows, this time with the URL of row 1. Only feed.json ends up subscribed,
    // and the sheet closes with code 1 after one GET.
    subscribeAndWait();
    EXPECT_TRUE(isSubscribedTo("https://cinderpath.example/feed.json"));
    EXPECT_FALSE(isSubscribedTo("https://cinderpath.example/feed.xml"));
    EXPECT_FALSE(view->attached);
    EXPECT_EQ(view->returnCodes, std::vector<int>{1});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(refetchesAtRefresh, 1u);
}

TEST_F(NewFeedSheetIntegrationTest, ATrimmedAddressWithOneFeedIsSubscribedAndClosesTheSheet)
{
    view->type(std::string("\n") + standin::kSeedSingleFeedSiteURL + "  ");
    subscribeAndWait();
    const auto posts = standIn.requests("POST", kSubscriptionsPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(posts[0].body)["feed_url"], standin::kSeedSingleFeedSiteURL);
    EXPECT_TRUE(isSubscribedTo("https://wanderlog.example/feed.json"));
    EXPECT_EQ(view->returnCodes, std::vector<int>{1});
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(view->alerts.empty());
}

TEST_F(NewFeedSheetIntegrationTest, AnAddressWithoutAFeedShowsTheAlertAndKeepsTheSheetOpen)
{
    // Compared with the count at the start rather than with zero, so the test does not depend on
    // how many subscriptions are seeded.
    const size_t before = standIn.state().subscriptions.size();
    view->type("https://nowhere.example/about");
    subscribeAndWait();
    ASSERT_EQ(view->alerts.size(), 1u);
    EXPECT_EQ(view->alerts[0].first, "Subscribe Failed");
    EXPECT_FALSE(view->alerts[0].second.empty());
    EXPECT_TRUE(view->attached);
    // The typed address stays and Subscribe is enabled again, so the user can correct it and try
    // once more.
    EXPECT_EQ(view->shownURL, "https://nowhere.example/about");
    EXPECT_FALSE(view->busy);
    EXPECT_TRUE(view->subscribeEnabled);
    EXPECT_EQ(standIn.state().subscriptions.size(), before);
    EXPECT_EQ(refreshes, 0);
}

} // namespace
} // namespace vl
