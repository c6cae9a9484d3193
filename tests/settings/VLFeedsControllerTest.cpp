/*
 * Tests the feeds controller over a fake table and scripted HTTP answers: sorting, searching,
 * empty states, removal, icons, row texts and the delete key. FeedsHarness wires the parts
 * together. A test scripts an answer, triggers a request, lets run() carry the result back to the
 * controller, and then reads the shown identifiers, the selection or the message. Answers can be
 * held back in the transport, and sorting can be put on a queue run by hand, so the states in
 * between can be checked too.
 */
#include "settings/VLFeedsController.h"

#include "settings/FeedsListWidget.h"
#include "settings/SettingsFakes.h"
#include "support/ClientFixture.h"
#include "support/HandRunQueue.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;
using test::FakeFeedsListUi;

constexpr const char* kList = "/feeds/v2/subscriptions.json";

// Builds one subscription as the service would list it. The feed identifier is ten times the
// subscription identifier, 30 for 3, so a mix-up of the two shows in a test. The avatar is filled
// in by default; a test about site icons has to pass an empty one.
json feed(int64_t id, const std::string& title, const std::string& site = "",
          const std::string& feedURL = "", const std::string& avatar = "https://i.test/a.png")
{
    return {{"id", id},         {"feed_id", id * 10},  {"title", title},
            {"site_url", site}, {"feed_url", feedURL}, {"avatar", avatar}};
}

// A feeds list over a fake table and a client on a scripted service.
struct FeedsHarness : test::ClientFixture
{
    explicit FeedsHarness(const std::string& token = "feeds-token", const std::string& icons = "[]",
                          std::shared_ptr<platform::TaskQueue> fileQueue = nullptr)
    {
        // Scripted before the controller exists, so the icons answer is ready whenever the
        // controller asks for it.
        transport->onJSON("GET", "/feeds/v2/icons.json", 200, icons);
        // The queue is replaced in a copy, so the fixture's own services keep theirs.
        Services withQueue = services;
        if (fileQueue) {
            withQueue.fileQueue = std::move(fileQueue);
        }
        controller = std::make_shared<VLFeedsController>(
            withQueue, client, token, [this](VLFeedsController& owner) {
                auto made = std::make_unique<FakeFeedsListUi>();
                made->rowCount = [&owner] { return owner.numberOfRows(); };
                view = made.get();
                return made;
            });
        controller->ui();
    }
    // The body runs before the members are destroyed, so work still under way settles while the
    // controller and its view are alive.
    ~FeedsHarness() override { settle(); }

    // Puts the list through the same path as a real reload. With a hand-run file queue the rows
    // are not there yet on return, since the sort still waits on that queue.
    void load(const json& list)
    {
        transport->onJSON("GET", kList, 200, list.dump(), true);
        controller->reloadFeeds();
        run();
    }
    std::vector<int64_t> shownIDs() const
    {
        std::vector<int64_t> ids;
        for (const auto& subscription : controller->subscriptions()) {
            ids.push_back(subscription->subscriptionID);
        }
        return ids;
    }
    // Zero stands for no selection, so test feeds are numbered from 1.
    int64_t selectedID() const
    {
        auto selected = controller->selectedSubscription();
        return selected ? selected->subscriptionID : 0;
    }
    // Needs a selected row, and a scripted DELETE answer for it if the removal is to succeed.
    void unsubscribeSelected()
    {
        ASSERT_TRUE(controller->deleteSelectedFeed());
        view->answerConfirmation(true);
        run();
    }
    // Finds the row by identifier, since the row number depends on the sort and the search. It
    // sets the fake's selection directly, as a click would, and leaves it unchanged when the feed
    // is not shown.
    void selectID(int64_t id)
    {
        const auto& shown = controller->subscriptions();
        for (size_t row = 0; row < shown.size(); ++row) {
            if (shown[row]->subscriptionID == id) {
                view->selected = static_cast<int64_t>(row);
            }
        }
    }

    std::shared_ptr<VLFeedsController> controller;
    FakeFeedsListUi* view = nullptr;
};

TEST(VLFeedsControllerTest, SortsByDisplayTitleThenSiteThenFeedThenIdentifier)
{
    FeedsHarness h;
    // Five feeds share the title beta once case is ignored, so the later keys decide. The empty
    // site puts 5 first and b.test puts 4 last. Within a.test the y.test feed address goes before
    // z.test, which puts 3 behind 2 and 7, and those two differ only by identifier.
    h.load(json::array({
        feed(5, "beta"),
        feed(4, "Beta", "https://b.test"),
        feed(3, "BETA", "https://a.test", "https://z.test/feed"),
        feed(2, "beta", "https://a.test", "https://y.test/feed"),
        feed(7, "beta", "https://a.test", "https://y.test/feed"),
        // Without a title the site URL sorts, else the feed URL.
        feed(6, "  ", "https://alpha.test"),
        feed(8, "", "", "https://charlie.test/feed"),
        feed(1, "Delta"),
    }));
    // "https://..." titles sort after "Delta".
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{5, 2, 7, 3, 4, 1, 6, 8}));
}

// Collating tens of thousands of titles takes longer than a frame: the list is sorted on the
// file worker, and a newer list handed in meanwhile wins over the older one still sorting.
TEST(VLFeedsControllerTest, TheListIsSortedOnTheFileWorkerAndTheNewestListWins)
{
    // This queue does nothing until the test runs it, which makes the time between receiving a
    // list and showing it visible.
    auto worker = std::make_shared<test::HandRunQueue>();
    FeedsHarness h("feeds-token", "[]", worker);
    h.load(json::array({feed(2, "Beta"), feed(1, "alpha")}));
    EXPECT_TRUE(h.shownIDs().empty());
    EXPECT_TRUE(h.controller->isFetching()) << "still loading while the list is sorted";
    // The worker has one sort to do. Its result reaches the controller only with the next run(),
    // so both steps are needed, in this order.
    EXPECT_EQ(worker->runUntilIdle(), 1);
    h.run();
    EXPECT_FALSE(h.controller->isFetching());
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{1, 2}));

    // Two lists fetched elsewhere in the program before the worker gets to either.
    for (const json& list :
         {json::array({feed(3, "Gamma")}), json::array({feed(5, "Zeta"), feed(4, "Delta")})}) {
        h.transport->onJSON("GET", kList, 200, list.dump(), true);
        // Goes through the client and not through the controller, which must pick up the list all
        // the same.
        h.client->fetchFeedSubscriptionsWithToken(h.requestOwner, "feeds-token",
                                                  [](auto, OptionalError) {});
        h.run();
    }
    // Both answers have arrived, but neither list is sorted yet, so the old rows stay on show.
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{1, 2}));
    // Both sorts are carried out. The result for Gamma is dropped because a newer list came in
    // after it, and Delta sorts before Zeta, which gives 4, 5.
    EXPECT_EQ(worker->runUntilIdle(), 2);
    h.run();
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{4, 5}));
}

TEST(VLFeedsControllerTest, SearchLooksInRawTitleSiteAndFeedIgnoringCase)
{
    FeedsHarness h;
    h.load(json::array({
        feed(1, "Cooking Notes", "https://food.test"),
        feed(2, "Daily", "https://daily.test", "https://daily.test/Special/feed.xml"),
        feed(3, "", "", ""),
    }));
    struct Case
    {
        const char* query;
        std::vector<int64_t> shown;
        const char* message;
    };
    // The blank query shows all feeds, with 3 in front because it sorts by an empty title. Sorted
    // by the "Untitled Feed" its row shows, it would come after Daily.
    const Case cases[] = {
        {"SPECIAL", {2}, ""},
        {"  notes ", {1}, ""},
        {".test", {1, 2}, ""},
        // The row's fallback title is not searched.
        {"untitled", {}, VLFeedsController::kNoMatchesMessage},
        {"   ", {3, 1, 2}, ""},
    };
    for (const auto& c : cases) {
        // A search works on the list already loaded, so the rows and the message are right on
        // return, without run().
        h.controller->updateSearchQuery(c.query);
        EXPECT_EQ(h.shownIDs(), c.shown) << c.query;
        EXPECT_EQ(h.view->message, c.message) << c.query;
    }
}

TEST(VLFeedsControllerTest, FollowsTheListAnotherPartOfTheProgramFetchesKeepingTheSelection)
{
    FeedsHarness h;
    h.load(json::array({feed(1, "Cooking Notes"), feed(2, "Daily")}));
    h.selectID(2);

    // The new-feed sheet's refetch after subscribing, through the same client.
    h.transport->onJSON(
        "GET", kList, 200,
        json::array({feed(1, "Cooking Notes"), feed(2, "Daily"), feed(3, "Anchor Bay")}).dump(),
        true);
    h.client->fetchFeedSubscriptionsWithToken(h.requestOwner, "feeds-token",
                                              [](auto, OptionalError) {});
    h.run();
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{3, 1, 2}));
    // Anchor Bay sorts to the top and pushes Daily from row 1 to row 2. Keeping the row number
    // would have selected Cooking Notes, so the selection has to follow the subscription.
    EXPECT_EQ(h.selectedID(), 2);
    h.controller->updateSearchQuery("anchor");
    EXPECT_EQ(h.shownIDs(), std::vector<int64_t>{3});

    // Another account's list, asked for before a sign-out, is no list of this one.
    h.controller->updateSearchQuery("");
    h.transport->onJSON("GET", kList, 200, json::array({feed(4, "Elsewhere")}).dump(), true);
    h.client->fetchFeedSubscriptionsWithToken(h.requestOwner, "feeds-token",
                                              [](auto, OptionalError) {});
    // The reset comes after the request and before run(), so the answer belongs to the account
    // state that was just dropped.
    h.client->resetAccountState();
    h.run();
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{3, 1, 2}));
}

TEST(VLFeedsControllerTest, EmptyStatesFollowLoadingFailureAndSearch)
{
    FeedsHarness h;
    EXPECT_EQ(h.view->message, VLFeedsController::kNoFeedsMessage);

    // Holding the answer back keeps the reload unfinished, so the loading message can be checked.
    h.transport->setHold(true);
    h.transport->onError("GET", kList, Error{"test", 1, "offline"}, true);
    h.controller->reloadFeeds();
    EXPECT_EQ(h.view->message, VLFeedsController::kLoadingMessage);
    // A second reload while the first runs sends nothing.
    h.controller->reloadFeeds();
    h.transport->setHold(false);
    h.run();
    EXPECT_EQ(h.transport->requestsTo(kList).size(), 1u);
    EXPECT_EQ(h.view->message, VLFeedsController::kLoadFailedMessage);
    // With no feeds at all a search does not say that nothing matches. It gives the general
    // message, which also takes the place of the load failure.
    h.controller->updateSearchQuery("x");
    EXPECT_EQ(h.view->message, VLFeedsController::kNoFeedsMessage);

    // A failed reload with rows keeps them and shows no message.
    h.controller->updateSearchQuery("");
    h.load(json::array({feed(1, "One")}));
    // Only the next reload fails, after rows have been loaded, so this differs from the failure
    // above just in having something to keep.
    h.transport->onError("GET", kList, Error{"test", 1, "offline"}, true);
    h.controller->reloadFeeds();
    h.run();
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{1}));
    EXPECT_EQ(h.view->message, "");
}

// The token is only white space, which counts as none. Not even the icons are requested, and a
// subscription object in hand cannot be deleted.
TEST(VLFeedsControllerTest, BlankTokenShowsSignedOutAndRequestsNothing)
{
    FeedsHarness h(" \n ");
    h.controller->reloadFeeds();
    h.run();
    EXPECT_EQ(h.view->message, VLFeedsController::kSignedOutMessage);
    EXPECT_TRUE(h.transport->requests().empty());
    EXPECT_FALSE(h.controller->canDeleteSubscription(std::make_shared<VLSubscription>()));
}

TEST(VLFeedsControllerTest, RemovalSelectsTheFollowingRowElseTheLast)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> ids;
        const char* search;
        int64_t removed;
        int64_t selected; // 0: nothing selected
        const char* message;
    };
    // Removing 2 from 1, 2, 3 selects 3, which moves into its row. Removing 3 leaves no row there,
    // so the new last one, 2, is selected. Under the search only 1 and 3 are shown, so removing 1
    // selects 3, and the hidden 4 plays no part.
    const Case cases[] = {
        {"middle", {1, 2, 3}, "", 2, 3, ""},
        {"last", {1, 2, 3}, "", 3, 2, ""},
        {"only", {1}, "", 1, 0, VLFeedsController::kNoFeedsMessage},
        {"under a search", {1, 3, 4}, "odd", 1, 3, ""},
    };
    for (const auto& c : cases) {
        FeedsHarness h;
        json list = json::array();
        for (int64_t id : c.ids) {
            // Titles "Feed 1".. in order; the odd ones say so.
            list.push_back(feed(id, "Feed " + std::to_string(id) + (id % 2 ? " odd" : "")));
        }
        h.load(list);
        h.controller->updateSearchQuery(c.search);
        h.selectID(c.removed);
        // An empty 204 answer counts as a successful removal.
        h.transport->on("DELETE", "/feeds/v2/subscriptions/" + std::to_string(c.removed) + ".json",
                        [](const auto&) {
                            return platform::HttpResponse{204, {}, "", ""};
                        });
        h.unsubscribeSelected();
        EXPECT_EQ(h.selectedID(), c.selected) << c.name;
        EXPECT_EQ(h.view->message, c.message) << c.name;
        // Counts the hidden feeds as well: under the search two remain here although only one is
        // shown.
        EXPECT_EQ(h.controller->allSubscriptions().size(), c.ids.size() - 1) << c.name;
    }
}

TEST(VLFeedsControllerTest, ConfirmationNamesTheFeedAndCancelSendsNothing)
{
    FeedsHarness h;
    // Feed 2 has nothing but blanks to name it. The title of feed 3 is wrapped in a right-to-left
    // override and its closing mark, which must appear neither in the row nor in the question.
    h.load(
        json::array({feed(1, "Daily"), feed(2, " ", " ", " "), feed(3, "\u202Eylia\u05D3\u202C")}));
    // Its row shows the title as written, not backwards.
    std::vector<std::string> titles;
    for (int64_t row = 0; row < h.controller->numberOfRows(); ++row) {
        titles.push_back(h.controller->rowModel(row).title);
    }
    EXPECT_NE(std::find(titles.begin(), titles.end(), "ylia\u05D3"), titles.end());
    h.selectID(1);
    ASSERT_TRUE(h.controller->deleteSelectedFeed());
    h.view->answerConfirmation(false);
    h.selectID(2);
    ASSERT_TRUE(h.controller->deleteSelectedFeed());
    h.run();
    h.view->answerConfirmation(false);
    // A title of another direction, or with direction controls, cannot reorder the question.
    h.selectID(3);
    ASSERT_TRUE(h.controller->deleteSelectedFeed());
    h.run();
    // The name stands between U+2068 and U+2069, which isolate its direction from the sentence
    // around it. A feed without any name gets the wording that leaves the name out.
    EXPECT_EQ(h.view->confirmations,
              (std::vector<std::string>{
                  "Are you sure you want to unsubscribe from the feed \u2068Daily\u2069?",
                  "Are you sure you want to unsubscribe from this feed?",
                  "Are you sure you want to unsubscribe from the feed \u2068ylia\u05D3\u2069?"}));
    EXPECT_TRUE(h.transport->requestsTo("/feeds/v2/subscriptions/1.json").empty());

    // No selection, or a list outside a window: nothing is asked.
    h.view->selected.reset();
    EXPECT_FALSE(h.controller->deleteSelectedFeed());
    h.selectID(1);
    // The same selection was accepted above while the list was in a window, so only the missing
    // window can cause the refusal here.
    h.view->inWindow = false;
    EXPECT_FALSE(h.controller->deleteSelectedFeed());
}

// The question is allowed when it is asked, as nothing is loading then. The load starts while it
// is open, so the controller has to check again when the answer comes.
TEST(VLFeedsControllerTest, UnsubscribeConfirmedDuringAListLoadIsRefusedWithABeep)
{
    FeedsHarness h;
    h.load(json::array({feed(1, "One"), feed(2, "Two")}));
    h.selectID(1);
    ASSERT_TRUE(h.controller->deleteSelectedFeed());
    // The settings window is shown again while the confirmation is open.
    h.transport->setHold(true);
    h.transport->onJSON("GET", kList, 200, json::array({feed(1, "One"), feed(2, "Two")}).dump(),
                        true);
    h.controller->reloadFeeds();
    // The list request is still held, so the confirmation meets a running load. It has to come
    // before the hold is lifted.
    h.view->answerConfirmation(true);
    h.transport->setHold(false);
    h.run();
    EXPECT_EQ(h.view->beeps, 1);
    EXPECT_TRUE(h.transport->requestsTo("/feeds/v2/subscriptions/1.json").empty());
    EXPECT_EQ(h.shownIDs(), (std::vector<int64_t>{1, 2}));
}

TEST(VLFeedsControllerTest, SiteIconComesFromTheBareLowerCaseHost)
{
    // The icon address has blanks around it, and the expectation below wants them trimmed.
    FeedsHarness h("feeds-token", R"([{"host": "example.com", "url": " https://i.test/e.png "}])");
    h.load(json::array({feed(1, "One", "WWW.Example.COM.", "", ""),
                        feed(2, "Two", "https://other.test", "", "")}));
    const auto& shown = h.controller->subscriptions();
    EXPECT_EQ(h.controller->avatarURLStringForSubscription(*shown[0]), "https://i.test/e.png");
    EXPECT_EQ(h.controller->avatarURLStringForSubscription(*shown[1]), "");
    // An image nobody shows reloads nothing.
    h.controller->avatarImageDidLoad("https://i.test/none.png");
    h.controller->avatarImageDidLoad(" https://i.test/e.png ");
    // Only the second call is recorded. Its address matches after trimming, and One sorts before
    // Two, so the row reloaded is 0.
    EXPECT_EQ(h.view->reloadedRows, (std::vector<std::vector<int64_t>>{{0}}));
}

TEST(VLFeedsControllerTest, RowTextsDropOnlyTheWebSchemes)
{
    struct Case
    {
        const char* address;
        const char* shown;
    };
    // The scheme is matched in any case and the blanks are trimmed, but the rest keeps its
    // capitals. A feed: address stays whole.
    const Case cases[] = {{" HTTPS://Example.com/Path/feed ", "Example.com/Path/feed"},
                          {"http://a.test", "a.test"},
                          {"feed://a.test", "feed://a.test"},
                          {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(VLFeedsController::addressLineText(c.address), c.shown) << c.address;
    }
    // The title falls back step by step: a blank title gives way to the feed address, and only
    // with no address does the fixed text appear. The address to open also falls back to the feed
    // when there is no site.
    VLSubscription blank;
    blank.title = " ";
    EXPECT_EQ(VLFeedsController::cellTitleForSubscription(blank), "Untitled Feed");
    blank.feedURL = "https://f.test/feed";
    EXPECT_EQ(VLFeedsController::cellTitleForSubscription(blank), "https://f.test/feed");
    EXPECT_EQ(VLFeedsController::browserURLStringForSubscription(blank), "https://f.test/feed");
}

TEST(VLFeedsControllerTest, DeleteKeyNeedsControlAlone)
{
    struct Case
    {
        unsigned keyval;
        unsigned state;
        bool deletes;
    };
    // Caps Lock is ignored, so Control with it still deletes, while Shift or Alt beside Control
    // does not. Backspace and the keypad's Delete count like Delete. Super does not replace
    // Control.
    const Case cases[] = {
        {GDK_KEY_BackSpace, GDK_CONTROL_MASK, true},
        {GDK_KEY_Delete, GDK_CONTROL_MASK, true},
        {GDK_KEY_KP_Delete, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},
        {GDK_KEY_Delete, 0, false},
        {GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
        {GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_ALT_MASK, false},
        {GDK_KEY_Delete, GDK_SUPER_MASK, false},
        {GDK_KEY_d, GDK_CONTROL_MASK, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::isDeleteFeedKeyPress(c.keyval, c.state), c.deletes)
            << c.keyval << " " << c.state;
    }
}

} // namespace
} // namespace vl
