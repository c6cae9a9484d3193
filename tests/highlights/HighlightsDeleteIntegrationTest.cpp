/*
 * Deletes highlights from start to end, with the real controller and client against a service on
 * loopback and only the widgets faked. A test puts a highlight into the client's store, then
 * confirmDeleteOf shows the entry, selects the row, answers the confirmation and runs the main
 * loop until the service has replied. The outcome is then read in several places: the controller's
 * list, the client's store, the deleted handler and the alerts the fake view recorded.
 */
#include "highlights/HighlightsFakes.h"
#include "highlights/VLHighlightsController.h"
#include "platform/MainQueue.h"
#include "support/HighlightsLoopback.h"
#include "support/MainLoopRunner.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// The highlights panel over a fake view, its client talking HTTP to the stand-in on loopback.
class HighlightsDeleteIntegrationTest : public test::HighlightsLoopbackTest
{
protected:
    void SetUp() override
    {
        HighlightsLoopbackTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so it has to be
        // asked for here before client and standIn are used.
        if (HasFatalFailure()) {
            return;
        }
        shown = std::make_shared<VLEntry>();
        shown->entryID = entryID;
        shown->title = "Shown entry";
        controller = std::make_shared<VLHighlightsController>(
            services, client, standIn.demoToken(), [this](VLHighlightsController&) {
                auto made = std::make_unique<test::FakeHighlightsUi>();
                // The controller owns the view; this pointer only watches it and stays null until
                // the controller asks for its view.
                view = made.get();
                return made;
            });
        controller->setHighlightDeletedHandler(
            [this](const VLHighlight& highlight) { deleted.push_back(highlight); });
    }

    using HighlightsLoopbackTest::createOnService;
    // A highlight the service made and numbered, in the client's store.
    VLHighlight createOnService(const std::string& text)
    {
        auto id = createOnService(shown->entryID, text, 0, static_cast<int64_t>(text.size()));
        VLHighlight highlight;
        highlight.entryID = shown->entryID;
        // Empty when the service gave no identifier, which the test checks before going on.
        highlight.highlightID = id.value_or("");
        highlight.selectionText = text;
        highlight.selectionEnd = static_cast<int64_t>(text.size());
        return highlight;
    }

    // Selects the row, confirms its delete and waits for the service's answer.
    void confirmDeleteOf(const std::string& text)
    {
        // Showing comes first: it makes the view and fills the rows that the selected index counts
        // into.
        controller->showHighlightsForEntry(shown);
        const auto& rows = controller->highlights();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].selectionText == text) {
                view->selected = static_cast<int64_t>(i);
            }
        }
        ASSERT_TRUE(controller->promptToDeleteSelectedHighlight());
        view->answer(true);
        // The request is still under way when the answer returns. The wait ends on success and on
        // failure alike, so both tests can use it.
        EXPECT_TRUE(controller->isFetching());
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return !controller->isFetching(); }));
    }

    bool storeHolds(const std::string& text) const
    {
        // Asks the client rather than the controller, so a row can be missed in the list and in
        // the store separately.
        for (const auto& highlight : client->cachedHighlightsForEntryID(shown->entryID)) {
            if (highlight.selectionText == text) {
                return true;
            }
        }
        return false;
    }

    test::TestServices services{platform::makeGLibMainQueue()};
    VLEntryPtr shown;
    std::shared_ptr<VLHighlightsController> controller;
    test::FakeHighlightsUi* view = nullptr;
    std::vector<VLHighlight> deleted;
};

TEST_F(HighlightsDeleteIntegrationTest, AConfirmedDeleteLeavesTheServiceTheStoreAndTheList)
{
    const VLHighlight mine = createOnService("words to delete");
    ASSERT_FALSE(mine.highlightID.empty());
    client->mergeRemoteHighlightsIntoCache({mine});
    ASSERT_TRUE(storeHolds("words to delete"));

    confirmDeleteOf("words to delete");

    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].highlightID, mine.highlightID);
    EXPECT_FALSE(storeHolds("words to delete"));
    for (const auto& row : controller->highlights()) {
        EXPECT_NE(row.selectionText, "words to delete");
    }
    // The one alert is the confirmation itself; a failure would have added a second.
    EXPECT_EQ(view->alerts.size(), 1u) << "no error shown";
    // The service no longer has it: deleting it again is refused.
    auto again = deleteHighlight(mine);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 404);
}

TEST_F(HighlightsDeleteIntegrationTest, ARefusedDeleteShowsTheServicesWordsAndKeepsTheRow)
{
    VLHighlight unnumbered;
    unnumbered.entryID = shown->entryID;
    // Not blank, so the delete is offered and confirmed, and the refusal comes only afterwards.
    unnumbered.highlightID = "not-a-number";
    unnumbered.selectionText = "refused words";
    unnumbered.selectionEnd = 13;
    client->mergeRemoteHighlightsIntoCache({unnumbered});

    confirmDeleteOf("refused words");

    EXPECT_TRUE(deleted.empty());
    // The confirmation is the first alert and the failure the second.
    ASSERT_EQ(view->alerts.size(), 2u);
    EXPECT_EQ(view->alerts[1].message, "Delete Failed");
    EXPECT_EQ(view->alerts[1].detail, "The highlight's identifier must be a number.");
    EXPECT_TRUE(storeHolds("refused words"));
    ASSERT_EQ(controller->highlights().size(), 1u);
    EXPECT_EQ(controller->highlights()[0].selectionText, "refused words");
}

} // namespace
} // namespace vl
