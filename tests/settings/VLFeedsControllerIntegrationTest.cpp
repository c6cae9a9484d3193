/*
 * Runs the feeds controller's unsubscribe and rename through a real client and HTTP service on
 * loopback, with only the table faked. The fixture starts the service, builds the controller and
 * loads the list before each test. A test then selects a row in the fake, starts an edit, answers
 * the question or sheet, and waits with settleEdit() before comparing the service's own state with
 * the controller's list. Refused edits are made by overriding the service's answer for one method
 * and one subscription.
 */
#include "platform/MainQueue.h"
#include "settings/SettingsFakes.h"
#include "settings/VLFeedsController.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::FakeFeedsListUi;
using test::MainLoopRunner;

// The feeds list over a fake table, against the stand-in on loopback.
class VLFeedsControllerIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        controller = std::make_shared<VLFeedsController>(
            services, test::makeLoopbackClient(standIn.baseURL()), standIn.demoToken(),
            [this](VLFeedsController& owner) {
                // The controller takes ownership of the fake, and view only borrows it. rowCount
                // holds a reference to the controller, so it may be called only while the
                // controller lives.
                auto made = std::make_unique<FakeFeedsListUi>();
                made->rowCount = [&owner] { return owner.numberOfRows(); };
                view = made.get();
                return made;
            });
        controller->ui();
        controller->reloadFeeds();
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->isFetching(); }));
        // The unsubscribe test reads the subscription at index 1 as the one that follows the
        // removed row, so a single feed would not be enough.
        ASSERT_GE(controller->subscriptions().size(), 2u);
    }

    // An edit ends on the main loop, so its outcome may be checked only after this wait. A failed
    // assertion here leaves this helper only: the test is marked failed, but its next lines still
    // run.
    void settleEdit()
    {
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->isFetching(); }));
    }
    // Looks in the service's own state and not in the controller's copy, which shows that the edit
    // really arrived there.
    bool serviceHas(int64_t id) const
    {
        const auto& subscriptions = standIn.state().subscriptions;
        return std::any_of(subscriptions.begin(), subscriptions.end(),
                           [id](const auto& s) { return s.id == id; });
    }
    std::string serviceTitle(int64_t id) const
    {
        for (const auto& s : standIn.state().subscriptions) {
            if (s.id == id) {
                return s.title;
            }
        }
        return {};
    }
    // Makes the service answer 500 to this method for this one subscription. The list is at
    // another path, so loading it is not affected.
    std::string refusal(const char* method, int64_t id)
    {
        const std::string path = "/feeds/v2/subscriptions/" + std::to_string(id) + ".json";
        standin::Override answer;
        answer.status = 500;
        answer.body = R"({"error": "server_error"})";
        standIn.setOverride(method, path, answer);
        return path;
    }

    // Members are destroyed in reverse order: the controller's reference goes first, then the
    // service, the services and last the temporary home, so whatever uses a member is released
    // before it.
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    std::shared_ptr<VLFeedsController> controller;
    FakeFeedsListUi* view = nullptr;
};

TEST_F(VLFeedsControllerIntegrationTest, UnsubscribeRemovesTheFeedOnTheServiceAndInTheList)
{
    view->selected = 0;
    const auto removed = controller->selectedSubscription();
    // Taken before the removal, because this subscription moves from row 1 to row 0 once the first
    // one is gone.
    const auto next = controller->subscriptions()[1];
    ASSERT_TRUE(controller->deleteSelectedFeed());
    view->answerConfirmation(true);
    settleEdit();

    EXPECT_FALSE(serviceHas(removed->subscriptionID));
    EXPECT_EQ(controller->selectedSubscription(), next);
    EXPECT_TRUE(view->alerts.empty());
}

TEST_F(VLFeedsControllerIntegrationTest, RefusedUnsubscribeAlertsAndKeepsTheRow)
{
    view->selected = 0;
    const auto kept = controller->selectedSubscription();
    refusal("DELETE", kept->subscriptionID);
    const size_t count = controller->subscriptions().size();
    ASSERT_TRUE(controller->deleteSelectedFeed());
    view->answerConfirmation(true);
    settleEdit();

    ASSERT_EQ(view->alerts.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the alert's title and leaves
    // the wording of the error open.
    EXPECT_EQ(view->alerts[0].rfind("Delete Failed: ", 0), 0u) << view->alerts[0];
    EXPECT_EQ(controller->subscriptions().size(), count);
    EXPECT_TRUE(serviceHas(kept->subscriptionID));
}

TEST_F(VLFeedsControllerIntegrationTest, RenameMovesTheFeedToItsSortedPlaceAndKeepsItSelected)
{
    view->selected = 0;
    const auto renamed = controller->selectedSubscription();
    controller->renameSelectedFeed();
    ASSERT_TRUE(view->renameSheetOpen);
    EXPECT_EQ(view->renameSheetText, VLFeedsController::displayTitleForSubscription(*renamed));
    // The spaces and the line break around the name must be gone in both the service's title and
    // the local one.
    controller->confirmRenameFeed("  zzz Last of All \n");
    EXPECT_FALSE(view->renameSheetOpen);
    settleEdit();

    EXPECT_EQ(serviceTitle(renamed->subscriptionID), "zzz Last of All");
    // renamed was fetched before the edit, so the new title shows that the existing object is
    // updated and not replaced. The pointer comparisons below rely on the same.
    EXPECT_EQ(renamed->title, "zzz Last of All");
    EXPECT_EQ(controller->subscriptions().back(), renamed);
    EXPECT_EQ(controller->selectedSubscription(), renamed);
}

TEST_F(VLFeedsControllerIntegrationTest, RefusedRenameAlertsAndKeepsTheOldTitle)
{
    view->selected = 0;
    const auto subscription = controller->selectedSubscription();
    // A copy, because a rename changes the title inside the shared subscription object. A
    // reference would follow the change and the comparison could not fail.
    const std::string before = subscription->title;
    refusal("PATCH", subscription->subscriptionID);
    controller->renameSelectedFeed();
    controller->confirmRenameFeed("New Name");
    settleEdit();

    ASSERT_EQ(view->alerts.size(), 1u);
    EXPECT_EQ(view->alerts[0].rfind("Rename Failed: ", 0), 0u) << view->alerts[0];
    EXPECT_EQ(subscription->title, before);
    EXPECT_EQ(serviceTitle(subscription->subscriptionID), before);

    // Cancel closes the sheet and sends nothing.
    standIn.clearRequests();
    controller->renameSelectedFeed();
    controller->cancelRenameFeed();
    EXPECT_FALSE(view->renameSheetOpen);
    EXPECT_FALSE(controller->isFetching());
}

} // namespace
} // namespace vl
