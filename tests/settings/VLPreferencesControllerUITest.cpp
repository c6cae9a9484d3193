#include "platform/MainQueue.h"
#include "platform/MessageAlert.h"
#include "platform/UserSettings.h"
#include "settings/FeedsListWidget.h"
#include "settings/PreferencesWindow.h"
#include "settings/SettingsValues.h"
#include "settings/VLPreferencesController.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtkmm/init.h>

#include <gdk/gdkkeysyms.h>

#include <gtest/gtest.h>
#include <memory>

// Last: Xlib's macros would break the headers above.
#include "support/XInput.h"

namespace vl {
namespace {

using settings::FeedsListWidget;
using settings::PreferencesWindow;
using test::MainLoopRunner;

// The settings window as the program makes it, against the stand-in on loopback.
class VLPreferencesControllerUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gtkmm's wrapper types have to be registered before the first widget is made; a
        // `Gtk::Application` would do this, but the fixture creates none.
        Gtk::init_gtkmm_internals();
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        // Showing the window reads the name, so it is stored first; the blanks around it are
        // trimmed and the label shows "demo".
        services.settings->setString(settings::kUsernameKey, " demo ");
        // No view factories are passed, so the controller makes its real window and list; the
        // casts below check that.
        controller = std::make_shared<VLPreferencesController>(
            services, test::makeLoopbackClient(standIn.baseURL()), standIn.demoToken());
        controller->setTextSettingsChangedHandler([this] { textChanges += 1; });
        controller->showWindow();
        window = dynamic_cast<PreferencesWindow*>(controller->ui());
        feeds = dynamic_cast<FeedsListWidget*>(&controller->feedsController()->ui());
        ASSERT_NE(window, nullptr);
        ASSERT_NE(feeds, nullptr);
        // The day is looked up with `objectForKey`, which tells a missing value from an empty one,
        // so an answer of "off" ends the wait too. Row 1 must have bounds because a later test
        // right-clicks it.
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                // The Lookback day has come back too, so no request is left open.
                return window->window().get_mapped() && feeds->rows().shownRowBounds(1) &&
                       services.settings->objectForKey(settings::kLookbackDayOfWeekKey);
            },
            10));
    }
    void TearDown() override
    {
        // googletest calls `TearDown` even when an assertion ended `SetUp` early, and then the
        // controller may not exist yet.
        if (controller) {
            controller->close();
        }
    }

    int rowCount() { return static_cast<int>(feeds->rows().count()); }

    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    std::shared_ptr<VLPreferencesController> controller;
    PreferencesWindow* window = nullptr;
    FeedsListWidget* feeds = nullptr;
    int textChanges = 0;
};

TEST_F(VLPreferencesControllerUITest, ShowsTheAccountThemeAndFeedsAndFiltersAsTheUserTypes)
{
    EXPECT_EQ(window->window().get_title(), "Settings");
    EXPECT_EQ(window->usernameLabel().get_text(), "demo");
    EXPECT_EQ(PreferencesWindow::selectedTitle(window->fontPopup()), "San Francisco");
    EXPECT_FALSE(feeds->emptyStateLabel().get_visible());

    g_signal_emit_by_name(window->swatches()[3]->gobj(), "clicked");
    EXPECT_EQ(services.settings->stringForKey(settings::kTextBackgroundColorKey), "#1c2435");
    EXPECT_EQ(window->selectedSwatch(), std::optional<size_t>(3));
    // Changing the selection is enough to save the value; there is no separate confirmation. The
    // swatch and the size make the two text changes counted below.
    window->sizePopup().set_selected(4);
    EXPECT_EQ(services.settings->stringForKey(settings::kTextSizeNameKey), "Huge");
    EXPECT_EQ(textChanges, 2);
    window->newPostPopup().set_selected(1);
    EXPECT_TRUE(services.settings->boolForKey(settings::kNewPostToOstrelAppKey));

    const int all = rowCount();
    const std::string firstTitle = controller->feedsController()->subscriptions()[0]->title;
    window->searchField().set_text(firstTitle);
    // Fewer rows, not exactly one, as other titles may contain the same text. The rows are read
    // straight after `set_text`, so filtering may not wait for the main loop.
    EXPECT_LT(rowCount(), all);
    window->searchField().set_text("no feed is called this");
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(feeds->emptyStateLabel().get_visible());
    EXPECT_EQ(feeds->emptyStateLabel().get_text(), "No matching feeds.");

    // Return in the search field moves to the list and selects its first row.
    window->searchField().set_text("");
    EXPECT_EQ(rowCount(), all);
    g_signal_emit_by_name(window->searchField().gobj(), "activate");
    EXPECT_EQ(feeds->selectedRow(), std::optional<int64_t>(0));
}

// Its close button hides the window, and the loads its showing started stop with it.
TEST_F(VLPreferencesControllerUITest, ClosingTheWindowStopsTheLoadsItsShowingStarted)
{
    const int shown = rowCount();
    ASSERT_GT(shown, 0);
    // The window is already open, but showing it again starts a fresh load, which gives the close
    // something to stop.
    controller->showWindow();
    ASSERT_TRUE(controller->feedsController()->isFetching());
    // GTK's own close request, the path of the title bar's button, and not the controller's
    // `close()`.
    window->window().close();
    EXPECT_FALSE(window->window().get_visible());
    EXPECT_FALSE(controller->feedsController()->isFetching());
    EXPECT_EQ(rowCount(), shown) << "the list keeps what it showed";
}

TEST_F(VLPreferencesControllerUITest, TheKeyboardStartsAtTheFirstSettingAndNeverLandsOnSignOut)
{
    int signOuts = 0;
    controller->setSignOutHandler([&] { signOuts += 1; });
    // Real key events through the X server are needed here, because GTK itself decides where
    // arrows and Tab take the focus.
    test::XInput input(window->window());
    ASSERT_TRUE(input.available());
    ASSERT_TRUE(input.activate());
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return window->window().is_active(); }));
    EXPECT_EQ(window->window().get_focus(), window->swatches().front());

    // However the arrows and Tab move the focus, and Return then presses what has it.
    for (const KeySym key : {XK_Up, XK_Left, XK_Down, XK_Right, XK_Up}) {
        ASSERT_TRUE(input.press(key));
        MainLoopRunner::runUntilSettled();
        EXPECT_NE(window->window().get_focus(), &window->signOutButton()) << key;
    }
    // Up for even `i` and Tab for odd, seven of each, so the arrow is tried from the different
    // places Tab leads to.
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(input.press(i % 2 ? XK_Tab : XK_Up));
        MainLoopRunner::runUntilSettled();
        EXPECT_NE(window->window().get_focus(), &window->signOutButton()) << i;
    }
    controller->close();
    // A second showing starts the keyboard over, and Down followed by Return must not press the
    // button from there either.
    controller->showWindow();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return window->window().get_mapped(); }));
    ASSERT_TRUE(input.activate());
    ASSERT_TRUE(input.press(XK_Down));
    ASSERT_TRUE(input.press(XK_Return));
    MainLoopRunner::runUntilSettled();
    EXPECT_EQ(signOuts, 0);
    ASSERT_TRUE(input.press(XK_Escape));
    MainLoopRunner::runUntilSettled();

    // A click still signs out.
    ASSERT_TRUE(input.click(window->signOutButton()));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return signOuts == 1; }));
}

TEST_F(VLPreferencesControllerUITest, RightClickSelectsTheRowAndControlDeleteAsksFirst)
{
    // Below the last row: no menu and no selection.
    EXPECT_FALSE(feeds->popUpContextMenuAt(5, feeds->rows().view().get_height() + 50));
    EXPECT_EQ(feeds->selectedRow(), std::nullopt);

    const auto second = feeds->rows().shownRowBounds(1);
    ASSERT_TRUE(second.has_value());
    // Two units below its top edge the point lies inside the second row. The right click also
    // selects that row, which is what enables rename and delete.
    EXPECT_TRUE(feeds->popUpContextMenuAt(5, second->get_y() + 2));
    EXPECT_EQ(feeds->selectedRow(), std::optional<int64_t>(1));
    EXPECT_TRUE(feeds->isActionEnabled("rename"));
    EXPECT_TRUE(feeds->isActionEnabled("delete"));
    feeds->contextMenu().popdown();

    // Neither a bare Delete nor one with Control and Shift is taken; Control with BackSpace is,
    // and opens the question.
    EXPECT_FALSE(feeds->handleKeyPress(GDK_KEY_Delete, 0));
    EXPECT_FALSE(feeds->handleKeyPress(GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    ASSERT_TRUE(feeds->handleKeyPress(GDK_KEY_BackSpace, GDK_CONTROL_MASK));
    Gtk::Window* dialog = feeds->alert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_transient_for(), &window->window());
    const auto subscription = controller->feedsController()->selectedSubscription();
    const auto content = platform::messageAlertContent(*dialog);
    ASSERT_TRUE(content.has_value());
    // U+2068 and U+2069 isolate the title's text direction, so a right-to-left title cannot
    // reorder the sentence around it.
    EXPECT_EQ(content->title, "Are you sure you want to unsubscribe from the feed \u2068" +
                                  VLFeedsController::displayTitleForSubscription(*subscription) +
                                  "\u2069?");
    // Unsubscribing loses the feed: its answer looks so, and Return chooses it.
    ASSERT_EQ(content->answers.size(), 2u);
    EXPECT_EQ(content->answers[1].label, "Unsubscribe");
    EXPECT_EQ(content->answers[1].look, platform::AlertAnswer::Look::Destructive);
    EXPECT_EQ(content->defaultAnswer, content->answers[1].id);
    const size_t before = standIn.state().subscriptions.size();
    platform::answerMessageAlert(*dialog, content->closeAnswer);
    EXPECT_EQ(feeds->alert(), nullptr);
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] { return !controller->feedsController()->isFetching(); }, 0.3));
    EXPECT_EQ(standIn.state().subscriptions.size(), before);

    // The rename sheet opens on the settings window with the title selected for editing.
    feeds->activateAction("rename");
    ASSERT_NE(feeds->renameSheet(), nullptr);
    EXPECT_TRUE(feeds->renameSheet()->get_visible());
    EXPECT_EQ(feeds->renameSheet()->get_transient_for(), &window->window());
    EXPECT_EQ(std::string(feeds->renameEntry().get_text()),
              VLFeedsController::displayTitleForSubscription(*subscription));
    // Cancelling hides the sheet but keeps it: the next line still reaches it through
    // `renameSheet()`.
    controller->feedsController()->cancelRenameFeed();
    EXPECT_FALSE(feeds->renameSheet()->get_visible());
}

} // namespace
} // namespace vl
