/*
 * Tests the welcome controller without GTK, through a fake window that records what it is told.
 * The controller takes a factory and owns the window it makes, while the fixture keeps a plain
 * pointer to inspect the window and to raise the sign-in event as the button would.
 */
#include "app/VLWelcomeController.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vl {
namespace {

// The welcome window as the controller leaves it.
struct FakeWelcomeUi : app::WelcomeUi
{
    void setEvents(app::WelcomeUiEvents newEvents) override { events = std::move(newEvents); }
    void show() override { visible = true; }
    void close() override { visible = false; }
    void presentAlert(const std::string& title, const std::string& message) override
    {
        alerts.push_back(title + ": " + message);
    }

    app::WelcomeUiEvents events;
    bool visible = false;
    std::vector<std::string> alerts;
};

struct VLWelcomeControllerTest : ::testing::Test
{
    // Must be declared before the controller: the factory runs while the controller is being built
    // and sets this pointer, and a later initialiser would reset it to null.
    FakeWelcomeUi* view = nullptr;
    VLWelcomeController welcome{[this] {
        auto made = std::make_unique<FakeWelcomeUi>();
        view = made.get();
        return made;
    }};
};

TEST_F(VLWelcomeControllerTest, TheButtonSignsInOnlyOnceAHandlerIsInstalled)
{
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(welcome.hasWindow());
    view->events.signIn(); // no handler: nothing happens
    int calls = 0;
    welcome.setSignInHandler([&] {
        ++calls;
        // The handler may replace itself while it runs.
        welcome.setSignInHandler(nullptr);
    });
    view->events.signIn();
    view->events.signIn();
    // The first click removes the handler from inside itself, so the second finds none and the
    // count stays at 1.
    EXPECT_EQ(calls, 1);
}

TEST_F(VLWelcomeControllerTest, ShowsClosesAndAttachesAlertsToItsWindow)
{
    welcome.showWindow();
    EXPECT_TRUE(view->visible);
    welcome.presentAlertSheet("Sign In Failed", "The token is not valid.");
    EXPECT_EQ(view->alerts, std::vector<std::string>{"Sign In Failed: The token is not valid."});
    welcome.close();
    EXPECT_FALSE(view->visible);
}

} // namespace
} // namespace vl
