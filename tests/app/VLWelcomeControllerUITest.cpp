/*
 * Runs the welcome controller with its real GTK window and checks the window's content, the
 * sign-in button and the warning dialogs. Each test builds a controller through the fixture, whose
 * factory also notes the window, then acts on the widgets and lets the main loop run until the
 * effect shows. Dialogs are found by searching the open top-level windows.
 */
#include "app/VLWelcomeController.h"
#include "app/WelcomeWindow.h"
#include "platform/WarningAlert.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestWindow.h"

#include <gtkmm/image.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>

#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// Returns a separate list, so callers may answer dialogs while walking it. Hidden dialogs are left
// out because GTK can still list one that has been dismissed.
std::vector<Gtk::MessageDialog*> openDialogs()
{
    std::vector<Gtk::MessageDialog*> dialogs;
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
            dialog && dialog->get_visible()) {
            dialogs.push_back(dialog);
        }
    }
    return dialogs;
}

// Every label text under the widget, depth first.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& texts)
{
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        texts.push_back(label->get_text());
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collectLabels(*child, texts);
    }
}

// Counts the widget itself and then everything below it, so an image nested in a button also
// counts towards the button's window.
int countImages(Gtk::Widget& widget)
{
    int count = dynamic_cast<Gtk::Image*>(&widget) ? 1 : 0;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        count += countImages(*child);
    }
    return count;
}

class VLWelcomeControllerUITest : public ::testing::Test
{
protected:
    // Gtk::Application normally does this set-up; these tests create widgets without one, so it
    // has to be done by hand.
    void SetUp() override { Gtk::init_gtkmm_internals(); }
    void TearDown() override
    {
        // A test may end, or fail, with a dialog still open. Answering it and waiting until none
        // is left keeps it from being counted by the next test.
        for (auto* dialog : openDialogs()) {
            dialog->response(Gtk::ResponseType::OK);
        }
        MainLoopRunner::runUntil([] { return openDialogs().empty(); }, 2);
    }

    // The controller with its window, which it keeps as the program's does.
    VLWelcomeController makeWelcome()
    {
        // The controller is built straight in the caller's variable. The factory captures the
        // fixture and stores the window's address, which is valid only as long as the returned
        // controller keeps the window.
        return VLWelcomeController([this] {
            auto made = std::make_unique<app::WelcomeWindow>();
            shown = made.get();
            return made;
        });
    }

    test::ScopedXdgHome xdg;
    app::WelcomeWindow* shown = nullptr;
};

TEST_F(VLWelcomeControllerUITest, BuildsTheWindowWithItsTextsImagesAndColour)
{
    VLWelcomeController welcome = makeWelcome();
    // The window can be used before showWindow, because the factory has already run by the time
    // makeWelcome returns.
    Gtk::Window* window = &shown->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->get_title(), "Welcome to Vesket");
    EXPECT_FALSE(window->get_deletable());
    EXPECT_FALSE(window->get_resizable());
    EXPECT_EQ(shown->descriptionLabel()->get_text(),
              "Vesket is a feed reader that syncs with Ostrel.\n\n"
              "Make highlights to remember passages later or to blog quotes from them.");
    // The description is plain text, so characters that mean something in markup would appear as
    // they are.
    EXPECT_FALSE(shown->descriptionLabel()->get_use_markup());
    EXPECT_TRUE(shown->descriptionLabel()->get_wrap());

    std::vector<std::string> buttonTexts;
    collectLabels(*shown->signInButton(), buttonTexts);
    EXPECT_EQ(buttonTexts, std::vector<std::string>{"Sign in with Ostrel"});
    EXPECT_TRUE(shown->hasServiceLogo());
    EXPECT_EQ(countImages(*shown->signInButton()), 1);
    // The total includes the logo already counted inside the button, so 2 means exactly one more
    // image outside it.
    EXPECT_EQ(countImages(*window), 2) << "the application icon and the service logo";
    EXPECT_TRUE(shown->hasBackgroundColor());

    welcome.showWindow();
    // A window has no width until GTK has laid it out, which happens in the main loop after it is
    // shown.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return window->get_width() > 0; }));
    // Only lower limits are checked, since the final size also depends on fonts and theme.
    EXPECT_GE(window->get_width(), 500);
    EXPECT_GE(window->get_height(), 250);

    // The close button is off and a close request is refused: only sign-in takes it away.
    window->close();
    // The loop gets time to finish, so a window that was closed with a delay would be noticed as
    // well.
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    EXPECT_TRUE(window->get_visible());
    welcome.close();
    EXPECT_FALSE(window->get_visible());
}

TEST_F(VLWelcomeControllerUITest, TheButtonCallsTheHandlerOnlyOnceOneIsInstalled)
{
    VLWelcomeController welcome = makeWelcome();
    welcome.showWindow();
    ASSERT_TRUE(test::waitUntilMapped(shown->window()));
    // A button reports its click once its press animation has run; counting the clicks shows
    // when each activation has gone through.
    int clicks = 0;
    shown->signInButton()->signal_clicked().connect([&] { ++clicks; });
    shown->signInButton()->activate(); // no handler: nothing happens
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return clicks == 1; }, 3));

    int calls = 0;
    welcome.setSignInHandler([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    shown->signInButton()->activate();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return clicks == 2; }, 3));
    // The click has been seen by now; settling first means that a second, late call of the handler
    // would also be counted.
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    EXPECT_EQ(calls, 1);
}

TEST_F(VLWelcomeControllerUITest, SignInAlertsAreModalForTheWelcomeWindowOrForTheApplication)
{
    VLWelcomeController welcome = makeWelcome();
    welcome.showWindow();
    // The tags in the message are a probe: they must reach the dialog as literal text and not turn
    // the word bold.
    welcome.presentAlertSheet("Sign In Failed", "The token is <b>not</b> valid.");
    ASSERT_TRUE(MainLoopRunner::runUntil([] { return openDialogs().size() == 1; }));
    Gtk::MessageDialog* sheet = openDialogs().front();
    EXPECT_EQ(sheet->get_transient_for(), &shown->window());
    EXPECT_TRUE(sheet->get_modal());
    EXPECT_EQ(sheet->property_message_type().get_value(), Gtk::MessageType::WARNING);
    EXPECT_EQ(sheet->property_text().get_value(), "Sign In Failed");
    EXPECT_EQ(sheet->property_secondary_text().get_value(), "The token is <b>not</b> valid.");
    EXPECT_FALSE(sheet->property_secondary_use_markup().get_value());

    // Answering it takes it away.
    sheet->response(Gtk::ResponseType::OK);
    ASSERT_TRUE(MainLoopRunner::runUntil([] { return openDialogs().empty(); }));

    // This calls the platform function directly with no parent window: the dialog then belongs to
    // no window but must still be modal. It is left open here, and TearDown answers it.
    platform::presentWarningAlert(nullptr, "Sign In Failed", "Sign in failed.");
    ASSERT_TRUE(MainLoopRunner::runUntil([] { return openDialogs().size() == 1; }));
    Gtk::MessageDialog* modal = openDialogs().front();
    EXPECT_EQ(modal->get_transient_for(), nullptr);
    EXPECT_TRUE(modal->get_modal());
}

} // namespace
} // namespace vl
