/*
 * Plays both the user and the service around the settings window's controller. A test calls the
 * callbacks in `view->events` as the controls would, scripts the HTTP answers on the transport,
 * then reads the fake controls, the stored settings and the requests sent. What is expected before
 * `run()` is the immediate local effect; what is expected after it includes the service's answers.
 * Showing the window starts the loads, so stored values and the scripted day are set before
 * `showWindow()`.
 */
#include "settings/VLPreferencesController.h"

#include "platform/UserSettings.h"
#include "settings/SettingsFakes.h"
#include "settings/SettingsValues.h"
#include "support/ClientFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::FakeFeedsListUi;
using test::FakePreferencesUi;

constexpr const char* kRecap = "/feeds/recap/email";

// An empty `day` is a valid answer, {"dayofweek":""}, which the controller takes as the email
// being off.
platform::HttpResponse dayAnswer(const std::string& day)
{
    return {200, {}, nlohmann::json{{"dayofweek", day}}.dump(), ""};
}

// A settings window over fake controls and a client on a scripted service that has two
// feeds and mails the Lookback on the day in `serviceDay`.
struct PreferencesHarness : test::ClientFixture
{
    PreferencesHarness()
    {
        transport->onJSON("GET", "/feeds/v2/subscriptions.json", 200,
                          R"([{"id": 1, "title": "One", "avatar": "https://i.test/1.png"},
                              {"id": 2, "title": "Two", "avatar": "https://i.test/2.png"}])");
        // The lambda reads `serviceDay` when a request comes in, not now, so a test can assign
        // another day after building the harness.
        transport->on("GET", kRecap, [this](const auto&) { return dayAnswer(serviceDay); });
        controller = std::make_shared<VLPreferencesController>(
            services, client, " prefs-token\n",
            [this](VLPreferencesController&) {
                // The controller owns the view; the harness keeps a plain pointer that is null
                // until this factory has run and must not be used once the controller is gone.
                auto made = std::make_unique<FakePreferencesUi>();
                view = made.get();
                return made;
            },
            [this](VLFeedsController& owner) {
                auto made = std::make_unique<FakeFeedsListUi>();
                made->rowCount = [&owner] { return owner.numberOfRows(); };
                feeds = made.get();
                return made;
            });
        controller->setTextSettingsChangedHandler([this] { textChanges += 1; });
    }
    // Settling in the destructor's body gives pending callbacks their turn while the members they
    // reach through `this` still exist.
    ~PreferencesHarness() override { settle(); }

    platform::UserSettings& settings() { return *services.settings; }
    // Fetching and saving the day use the same path, so the method tells them apart. The bodies
    // come back as sent, for example "dayofweek=Monday".
    std::vector<std::string> savedDays() const
    {
        std::vector<std::string> days;
        for (const auto& request : transport->requestsTo(kRecap)) {
            if (request.method == "POST") {
                days.push_back(request.body);
            }
        }
        return days;
    }

    std::string serviceDay = "Friday";
    std::shared_ptr<VLPreferencesController> controller;
    FakePreferencesUi* view = nullptr;
    FakeFeedsListUi* feeds = nullptr;
    int textChanges = 0;
};

// The stored values are missing or unusable in different ways. The queue is not run, so the
// service's Friday plays no part: "Funday" matches no weekday and shows as switched off with
// Monday in the popup.
TEST(VLPreferencesControllerTest, ReloadShowsNormalisedValuesAndStoresFontAndSizeBack)
{
    PreferencesHarness h;
    h.settings().setString(settings::kTextFontNameKey, "avenir next");
    h.settings().setString(settings::kTextBackgroundColorKey, "#123456");
    h.settings().setString(settings::kUsernameKey, "  ");
    h.settings().setString(settings::kLookbackDayOfWeekKey, "Funday");
    h.controller->showWindow();

    EXPECT_EQ(h.view->username, "Signed In");
    EXPECT_EQ(h.view->font, "San Francisco");
    EXPECT_EQ(h.settings().stringForKey(settings::kTextFontNameKey), "San Francisco");
    EXPECT_EQ(h.settings().stringForKey(settings::kTextSizeNameKey), "Medium");
    // An unknown background marks white and stays stored until a swatch is clicked.
    EXPECT_EQ(h.view->swatch, std::optional<size_t>(0));
    EXPECT_EQ(h.settings().stringForKey(settings::kTextBackgroundColorKey), "#123456");
    EXPECT_FALSE(h.view->lookbackOn);
    EXPECT_EQ(h.view->lookbackDay, "Monday");
    EXPECT_EQ(h.view->newPost, "Vesket");
    EXPECT_EQ(h.view->presents, 1);
}

TEST(VLPreferencesControllerTest, MissingBackgroundMarksTheAppearanceSwatchWithoutStoringIt)
{
    PreferencesHarness h;
    h.controller->showWindow();
    // The appearance changes after the first showing, so the second reload has to look at it
    // afresh and move the mark to swatch 4.
    h.view->dark = true;
    h.controller->reloadFromDefaults();
    EXPECT_EQ(h.view->swatch, std::optional<size_t>(4));
    EXPECT_FALSE(h.settings().objectForKey(settings::kTextBackgroundColorKey).has_value());

    h.view->events.selectBackgroundColor(1);
    // Both 5, the first index past the last swatch, and -1 are ignored: swatch 1 stays marked and
    // the handler has run once, not three times.
    h.view->events.selectBackgroundColor(5);
    h.view->events.selectBackgroundColor(-1);
    EXPECT_EQ(h.settings().stringForKey(settings::kTextBackgroundColorKey), "#f1f2f4");
    EXPECT_EQ(h.view->swatch, std::optional<size_t>(1));
    EXPECT_EQ(h.textChanges, 1);

    h.view->events.selectFont("Times New Roman");
    h.view->events.selectSize("Huge");
    EXPECT_EQ(h.settings().stringForKey(settings::kTextFontNameKey), "Times New Roman");
    EXPECT_EQ(h.settings().stringForKey(settings::kTextSizeNameKey), "Huge");
    EXPECT_EQ(h.textChanges, 3);
}

TEST(VLPreferencesControllerTest, ServiceDayIsStoredInItsListedForm)
{
    struct Case
    {
        const char* service;
        const char* stored;
        bool on;
    };
    const Case cases[] = {{"sunday", "Sunday", true}, {"", "", false}, {"Funday", "", false}};
    for (const auto& c : cases) {
        PreferencesHarness h;
        // A day is stored beforehand so that an ignored answer would leave "Tuesday" behind and be
        // noticed. "sunday" becomes "Sunday"; "Funday" is treated like the empty answer and clears
        // the day.
        h.settings().setString(settings::kLookbackDayOfWeekKey, "Tuesday");
        h.serviceDay = c.service;
        h.controller->showWindow();
        h.run();
        EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), c.stored)
            << c.service;
        EXPECT_EQ(h.view->lookbackOn, c.on) << c.service;
    }
}

TEST(VLPreferencesControllerTest, SwitchSendsTheDayAndAChangeDuringTheFetchWins)
{
    PreferencesHarness h;
    // The save's answer carries an empty day, yet "Monday" is expected to stay: the stored day
    // follows the user's choice and not this answer.
    h.transport->on("POST", kRecap, [](const auto&) { return dayAnswer(""); });
    // The hold has to start before `showWindow()`, which sends the fetch; otherwise the toggle
    // would not fall between question and answer.
    h.transport->setHold(true);
    h.controller->showWindow();
    h.view->events.toggleLookback(true, "Monday");
    h.transport->setHold(false);
    h.run();
    // The fetch's "Friday" came after the user's choice and is dropped.
    EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), "Monday");

    h.view->events.selectLookbackDay("Wednesday");
    h.view->events.toggleLookback(false, "Wednesday");
    // With the email off, picking a day sends nothing, hence three saves below and not four, and
    // the stored day stays empty.
    h.view->events.selectLookbackDay("Thursday");
    h.run();
    EXPECT_EQ(h.savedDays(),
              (std::vector<std::string>{"dayofweek=Monday", "dayofweek=Wednesday", "dayofweek="}));
    EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), "");
    EXPECT_EQ(h.view->beeps, 0);
}

TEST(VLPreferencesControllerTest, SwitchedOffAndOnAgainTheEmailKeepsTheChosenDay)
{
    PreferencesHarness h;
    h.transport->on("POST", kRecap, [](const auto&) { return dayAnswer(""); });
    h.controller->showWindow();
    h.run();
    ASSERT_TRUE(h.view->lookbackOn);
    h.view->events.selectLookbackDay("Thursday");
    // Switching off saves an empty day, so the stored setting no longer tells which day was
    // chosen; the popup does.
    h.view->events.toggleLookback(false, h.view->lookbackDay);
    EXPECT_FALSE(h.view->lookbackOn);
    EXPECT_EQ(h.view->lookbackDay, "Thursday") << "the popup keeps the day while off";
    // The switch goes on with what the popup shows.
    h.view->events.toggleLookback(true, h.view->lookbackDay);
    h.run();
    EXPECT_EQ(h.savedDays(),
              (std::vector<std::string>{"dayofweek=Thursday", "dayofweek=", "dayofweek=Thursday"}));
    EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), "Thursday");
}

TEST(VLPreferencesControllerTest, RefusedDaySaveBeepsAndShowsTheServicesDay)
{
    PreferencesHarness h;
    h.transport->onJSON("POST", kRecap, 500, R"({"error": "down"})");
    h.controller->showWindow();
    h.run();
    ASSERT_TRUE(h.view->lookbackOn);

    h.view->events.toggleLookback(false, "Friday");
    EXPECT_FALSE(h.view->lookbackOn);
    h.run();
    EXPECT_EQ(h.view->beeps, 1);
    EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), "Friday");
    EXPECT_TRUE(h.view->lookbackOn);
    EXPECT_EQ(h.view->lookbackDay, "Friday");
}

// Hidden, the window stops what it loads (asked again at its next showing); a day the user
// chose goes on to the service.
TEST(VLPreferencesControllerTest, HidingTheWindowCancelsItsLoadsButNotTheDaysSave)
{
    PreferencesHarness h;
    // A stored day unlike the service's shows whether a cancelled answer still got through: it
    // would turn "Tuesday" into "Friday".
    h.settings().setString(settings::kLookbackDayOfWeekKey, "Tuesday");
    h.transport->on("POST", kRecap, [](const auto&) { return dayAnswer(""); });
    h.transport->setHold(true);
    h.controller->showWindow();
    ASSERT_EQ(h.transport->requests().size(), 2u) << "the feeds list and the Lookback day";
    h.controller->close();
    EXPECT_EQ(h.transport->cancelledCount(), 2u);
    h.transport->release();
    h.run();
    EXPECT_TRUE(h.controller->feedsController()->allSubscriptions().empty());
    EXPECT_FALSE(h.controller->feedsController()->isFetching());
    EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), "Tuesday");

    h.controller->showWindow();
    h.transport->release();
    h.run();
    EXPECT_EQ(h.controller->feedsController()->allSubscriptions().size(), 2u);
    EXPECT_EQ(h.settings().stringForKey(settings::kLookbackDayOfWeekKey), "Friday");

    h.view->events.selectLookbackDay("Sunday");
    // The save is still held when the window hides. The cancelled count staying at 2, the two
    // loads from before, shows that hiding left it alone.
    h.view->hide();
    h.transport->release();
    h.run();
    EXPECT_EQ(h.transport->cancelledCount(), 2u);
    EXPECT_EQ(h.savedDays(), (std::vector<std::string>{"dayofweek=Sunday"}));
}

TEST(VLPreferencesControllerTest, NewPostDestinationAndSearchReachTheirTargets)
{
    PreferencesHarness h;
    h.controller->showWindow();
    h.run();
    h.view->events.selectNewPostDestination("Ostrel");
    EXPECT_TRUE(h.settings().boolForKey(settings::kNewPostToOstrelAppKey));
    EXPECT_EQ(h.view->newPost, "Ostrel");
    h.view->events.selectNewPostDestination("Vesket");
    EXPECT_FALSE(h.settings().boolForKey(settings::kNewPostToOstrelAppKey));

    // Blanks and case are ignored: " two " matches the feed titled "Two", which leaves one row for
    // Return to select.
    h.view->events.searchTextChanged(" two ");
    ASSERT_EQ(h.controller->feedsController()->subscriptions().size(), 1u);
    EXPECT_TRUE(h.view->events.searchActivated());
    EXPECT_EQ(h.feeds->selected, std::optional<int64_t>(0));

    h.controller->performFindPanelAction();
    // The find action focuses the search field while the window is active; the second call, with
    // the window inactive, must leave the count at 1.
    h.view->active = false;
    h.controller->performFindPanelAction();
    EXPECT_EQ(h.view->searchFocused, 1);
}

} // namespace
} // namespace vl
