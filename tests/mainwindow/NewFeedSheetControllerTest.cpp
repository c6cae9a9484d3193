/*
 * Checks the new-feed sheet's logic without widgets or network. The first tests run tables through
 * the free functions that read choices, classify answers, name rows and map keys. The rest use a
 * harness in which the controller works on a fake view and a scripted transport: a test raises
 * view events, runs the queue, then reads the view's fields and the recorded requests. Holding the
 * transport keeps a request unanswered, which lets a test look at the sheet while it is busy.
 */
#include "mainwindow/NewFeedSheetController.h"

#include "mainwindow/NewFeedSheetFakes.h"
#include "mainwindow/NewFeedSheetWindow.h"
#include "support/ClientFixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using mainwindow::NewFeedOutcome;
using mainwindow::NewFeedSheetController;
using mainwindow::NewFeedSheetUi;
using nlohmann::json;

constexpr const char* kFeedToken = "feed-token";
// Both the subscribing POST and the GET that fetches the list again use this path, so requestsTo()
// on it counts the two together.
constexpr const char* kSubscriptionsPath = "/feeds/v2/subscriptions.json";

TEST(NewFeedSheetControllerTest, ChoicesAreReadAsTextOrNumberAndSkipThoseWithoutAFeedURL)
{
    // Four of the eight entries survive, in their order. The number 42 becomes the URL "42" and
    // 7.5 the title "7.5"; a title that is an array becomes empty, and "yes" counts as true. An
    // empty, boolean or absent URL drops the entry, as does an element that is not an object.
    const json dictionaries = json::parse(R"([
        {"feed_url": "https://a.example/feed.xml", "title": "A"},
        {"feed_url": 42, "title": 7.5, "is_json_feed": true},
        {"feed_url": "https://c.example/feed.json", "title": ["no"], "is_json_feed": "yes"},
        {"feed_url": "", "title": "Empty URL"},
        {"feed_url": true, "title": "Flag URL"},
        {"title": "No URL"},
        "https://not-a-dictionary.example/",
        {"feed_url": "https://d.example/", "is_json_feed": false}
    ])");
    const std::vector<VLNewFeedChoice> expected = {
        {"A", "https://a.example/feed.xml", false},
        {"7.5", "42", true},
        {"", "https://c.example/feed.json", true},
        {"", "https://d.example/", false},
    };
    EXPECT_EQ(mainwindow::newFeedChoicesFromDictionaries(dictionaries), expected);
    // An absent list and a value that is not an array both give no choices rather than an error.
    EXPECT_TRUE(mainwindow::newFeedChoicesFromDictionaries(std::nullopt).empty());
    EXPECT_TRUE(mainwindow::newFeedChoicesFromDictionaries(json::object()).empty());
}

TEST(NewFeedSheetControllerTest, AnswersAreClassifiedByErrorThenStatus)
{
    const Error failure{"vesket.client", 404, "No feed was found at that address."};
    // The error is looked at before the status: 300 with an error is Failed, while 300 without one
    // is Choices. Without an error, 302 counts as Subscribed just as 201 does.
    const struct
    {
        long status;
        OptionalError error;
        NewFeedOutcome outcome;
    } cases[] = {
        {0, failure, NewFeedOutcome::Failed},
        {404, failure, NewFeedOutcome::Failed},
        // Choices that could not be read come with an error.
        {300, failure, NewFeedOutcome::Failed},
        {300, std::nullopt, NewFeedOutcome::Choices},
        {201, std::nullopt, NewFeedOutcome::Subscribed},
        {302, std::nullopt, NewFeedOutcome::Subscribed},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(mainwindow::classifyNewFeedAnswer(row.status, row.error), row.outcome)
            << "status " << row.status;
    }
}

TEST(NewFeedSheetControllerTest, ChoiceRowsFallBackFromTitleToURLToUntitled)
{
    // Surrounding whitespace is trimmed before a text is judged empty. A title of " " therefore
    // gives way to the trimmed URL, and a blank title with a URL of "\t" ends at "Untitled Feed".
    // The icon follows the JSON flag alone, whatever the title falls back to.
    const struct
    {
        VLNewFeedChoice choice;
        std::string title;
        std::string icon;
    } cases[] = {
        {{"  Cinder Path \n", "https://cinderpath.example/feed.xml", false},
         "Cinder Path",
         "icon_rss"},
        {{" ", " https://cinderpath.example/feed.json ", true},
         "https://cinderpath.example/feed.json",
         "icon_jsonfeed"},
        {{"", "\t", false}, "Untitled Feed", "icon_rss"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(mainwindow::newFeedChoiceDisplayTitle(row.choice), row.title);
        EXPECT_EQ(mainwindow::newFeedChoiceIconName(row.choice), row.icon);
    }
}

TEST(NewFeedSheetControllerTest, SheetKeysAreEscapeAndReturnWithoutModifiers)
{
    using mainwindow::NewFeedSheetKey;
    // A held modifier turns Return or Escape into None, so Shift+Return does not subscribe. The
    // keypad's Enter counts as Return.
    const struct
    {
        guint keyval;
        Gdk::ModifierType state;
        NewFeedSheetKey key;
    } cases[] = {
        {GDK_KEY_Escape, Gdk::ModifierType{}, NewFeedSheetKey::Cancel},
        {GDK_KEY_Return, Gdk::ModifierType{}, NewFeedSheetKey::Subscribe},
        {GDK_KEY_KP_Enter, Gdk::ModifierType{}, NewFeedSheetKey::Subscribe},
        {GDK_KEY_Return, Gdk::ModifierType::SHIFT_MASK, NewFeedSheetKey::None},
        {GDK_KEY_Escape, Gdk::ModifierType::CONTROL_MASK, NewFeedSheetKey::None},
        {GDK_KEY_a, Gdk::ModifierType{}, NewFeedSheetKey::None},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(mainwindow::newFeedSheetKey(row.keyval, row.state), row.key) << row.keyval;
    }
}

// A sheet on a scripted service; the fake view is kept by the test while the controller owns
// it.
struct NewFeedHarness : test::ClientFixture
{
    explicit NewFeedHarness(std::string sheetToken = kFeedToken)
    {
        // The factory runs when the sheet is first opened, so view is null until open() has been
        // called. The same view then serves later openings, which is why its counters add up
        // across them.
        sheet = std::make_shared<NewFeedSheetController>(client, std::move(sheetToken), [this] {
            auto made = std::make_unique<test::FakeNewFeedSheetUi>();
            view = made.get();
            return made;
        });
        sheet->setDidSubscribeHandler([this] { refreshes += 1; });
    }

    void open()
    {
        sheet->newFeed(nullptr);
        ASSERT_NE(view, nullptr);
    }

    std::shared_ptr<NewFeedSheetController> sheet;
    // Borrowed from the controller, so it may be used only while sheet is alive.
    test::FakeNewFeedSheetUi* view = nullptr;
    int refreshes = 0;
};

TEST(NewFeedSheetControllerTest, OpeningAgainOnlySelectsTheURLAndEachOpeningStartsEmpty)
{
    NewFeedHarness harness;
    harness.open();
    auto& view = *harness.view;
    EXPECT_TRUE(view.attached);
    EXPECT_FALSE(view.subscribeEnabled);
    EXPECT_EQ(view.contentHeight, NewFeedSheetUi::kHeightWithoutChoices);

    view.type("https://typed.example/");
    EXPECT_TRUE(view.subscribeEnabled);
    // With the sheet already attached this begins no second one and keeps the typed text. It only
    // selects the URL again, which brings the count to two: one from opening and one from here.
    harness.sheet->newFeed(nullptr);
    EXPECT_EQ(view.sheetsBegun, 1);
    EXPECT_EQ(view.shownURL, "https://typed.example/");
    EXPECT_EQ(view.urlSelections, 2);

    view.events.cancel();
    EXPECT_FALSE(view.attached);
    // Return code 0 means the sheet was cancelled; a finished subscription ends it with 1.
    EXPECT_EQ(view.returnCodes, std::vector<int>{0});
    EXPECT_EQ(harness.refreshes, 0);
    harness.sheet->newFeed(nullptr);
    EXPECT_EQ(view.sheetsBegun, 2);
    EXPECT_EQ(view.shownURL, "");
}

TEST(NewFeedSheetControllerTest, ABlankURLBeepsAndSendsNothing)
{
    NewFeedHarness harness;
    harness.open();
    harness.view->type(" \n\t ");
    EXPECT_FALSE(harness.view->subscribeEnabled);
    // The event is raised although the button is disabled, so the controller itself has to refuse
    // the blank text.
    harness.view->events.subscribe();
    harness.run();
    EXPECT_EQ(harness.view->beeps, 1);
    EXPECT_FALSE(harness.sheet->isCreatingFeedSubscription());
    EXPECT_TRUE(harness.transport->requests().empty());
}

TEST(NewFeedSheetControllerTest, WithoutATokenSubscribeDoesNothing)
{
    NewFeedHarness harness("");
    harness.open();
    harness.view->type("https://typed.example/feed.xml");
    harness.view->events.subscribe();
    harness.run();
    // The missing beep tells this case from a blank URL: the address is good, and the call ends
    // quietly for want of a token.
    EXPECT_EQ(harness.view->beeps, 0);
    EXPECT_TRUE(harness.transport->requests().empty());
}

TEST(NewFeedSheetControllerTest, StaysBusyUntilTheListIsFetchedAgainAndIgnoresEscapeMeanwhile)
{
    NewFeedHarness harness;
    harness.transport->onJSON("POST", kSubscriptionsPath, 201,
                              R"({"id":9,"feed_id":90,"title":"Typed","feed_url":"x"})");
    // The second fetch is made to fail so that the test shows the sheet waiting for an answer, not
    // for a successful one.
    harness.transport->onJSON("GET", kSubscriptionsPath, 500, R"({"error":"down"})");
    harness.open();
    auto& view = *harness.view;
    view.type("  https://typed.example/feed.xml  ");
    // Set before subscribing, so the request is recorded but stays unanswered until release().
    harness.transport->setHold(true);
    view.events.subscribe();
    EXPECT_TRUE(view.busy);
    EXPECT_FALSE(view.subscribeEnabled);

    // Escape, Return and typing while the request runs change nothing.
    view.events.cancel();
    view.events.subscribe();
    // The fake's field does change here, but the request already holds the first address, trimmed,
    // as the body check below shows.
    view.type("https://other.example/");
    harness.run();
    EXPECT_TRUE(view.attached);
    ASSERT_EQ(harness.transport->requests().size(), 1u);
    EXPECT_EQ(json::parse(harness.transport->requests()[0].body),
              json({{"feed_url", "https://typed.example/feed.xml"}}));

    // The subscribe answer: the list is asked for again, the sheet still busy.
    harness.transport->release();
    harness.run();
    ASSERT_EQ(harness.transport->requestsTo(kSubscriptionsPath).size(), 2u);
    EXPECT_TRUE(view.busy);
    EXPECT_TRUE(view.attached);
    EXPECT_EQ(harness.refreshes, 0);

    // Even a failed refetch closes the sheet, with one refresh.
    harness.transport->setHold(false);
    harness.transport->release();
    harness.run();
    EXPECT_FALSE(view.attached);
    EXPECT_EQ(view.returnCodes, std::vector<int>{1});
    EXPECT_EQ(harness.refreshes, 1);
    EXPECT_FALSE(view.busy);
}

TEST(NewFeedSheetControllerTest, ListedChoicesKeepOneSelectedAndGoWhenTheURLIsEdited)
{
    NewFeedHarness harness;
    // The second entry has a version but no is_json_feed, and its row is still expected to be
    // marked as a JSON feed.
    harness.transport->onJSON("POST", kSubscriptionsPath, 300, R"json([
        {"feed_url":"https://site.example/feed.xml","title":"Site"},
        {"feed_url":"https://site.example/feed.json","title":"Site (JSON)",
         "version":"https://jsonfeed.org/version/1.1"}])json");
    harness.open();
    auto& view = *harness.view;
    view.type("https://site.example/");
    view.events.subscribe();
    harness.run();
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_TRUE(view.rows[1].isJSONFeed);
    // The fake clears its selection when rows are reloaded, so row 0 can only have been selected
    // by the controller.
    EXPECT_EQ(view.selectedRow, 0);
    EXPECT_TRUE(view.choicesFocused);
    EXPECT_TRUE(view.choicesVisible);
    EXPECT_EQ(view.contentHeight, NewFeedSheetUi::kHeightWithChoices);
    EXPECT_FALSE(view.busy);
    EXPECT_TRUE(view.subscribeEnabled);

    view.choose(1);
    EXPECT_EQ(harness.sheet->selectedNewFeedChoice()->feedURL, "https://site.example/feed.json");
    // Clearing the selection brings back row 0, not the row 1 chosen just before, so a listed
    // choice stays selected.
    view.choose(std::nullopt);
    EXPECT_EQ(view.selectedRow, 0);

    // The choices belong to the address that was sent, so any edit drops them and shrinks the
    // sheet again.
    view.type("https://site.example/other");
    EXPECT_TRUE(harness.sheet->feedSubscriptionChoices().empty());
    EXPECT_TRUE(view.rows.empty());
    EXPECT_FALSE(view.choicesVisible);
    EXPECT_EQ(view.contentHeight, NewFeedSheetUi::kHeightWithoutChoices);
}

TEST(NewFeedSheetControllerTest, ChoicesWithoutAFeedURLLeaveTheSheetWithoutChoicesOrMessage)
{
    NewFeedHarness harness;
    // A 300 whose only entry lacks a URL is read without an error but leaves an empty list. The
    // sheet then stays open with no alert, and Subscribe stays enabled because the address is
    // still there.
    harness.transport->onJSON("POST", kSubscriptionsPath, 300, R"([{"title":"Nothing"}])");
    harness.open();
    harness.view->type("https://site.example/");
    harness.view->events.subscribe();
    harness.run();
    EXPECT_TRUE(harness.view->rows.empty());
    EXPECT_FALSE(harness.view->choicesVisible);
    EXPECT_TRUE(harness.view->alerts.empty());
    EXPECT_TRUE(harness.view->attached);
    EXPECT_TRUE(harness.view->subscribeEnabled);
}

TEST(NewFeedSheetControllerTest, ClosingTheMainWindowEndsTheSheetWithoutARefresh)
{
    NewFeedHarness harness;
    harness.transport->onJSON("POST", kSubscriptionsPath, 201, R"({"id":9,"feed_id":90})");
    harness.open();
    harness.view->type("https://typed.example/feed.xml");
    harness.transport->setHold(true);
    harness.view->events.subscribe();
    // Closed while the POST is held, the sheet ends with 0 at once. The answer released afterwards
    // must cause neither a refresh nor a second fetch, so one request in all is expected.
    harness.sheet->close();
    harness.transport->setHold(false);
    harness.transport->release();
    harness.run();
    EXPECT_FALSE(harness.view->attached);
    EXPECT_EQ(harness.view->returnCodes, std::vector<int>{0});
    EXPECT_EQ(harness.refreshes, 0);
    EXPECT_EQ(harness.transport->requestsTo(kSubscriptionsPath).size(), 1u);
}

} // namespace
} // namespace vl
