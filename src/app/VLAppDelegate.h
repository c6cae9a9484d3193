#pragma once

#include "app/AppWindows.h"
#include "app/VLAuthController.h"
#include "app/VLSessionController.h"
#include "platform/Error.h"
#include "platform/MainQueue.h"
#include "service/VLClient.h"

#include <giomm/actionmap.h>
#include <giomm/simpleaction.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// The root owner of the running program: makes the one client, the sign-in controller and the
// session store at launch, chooses between the welcome window and the main window, takes the
// sign-in callback URL, answers the application menu and signs the user out.
// Main thread only. Make it with std::make_shared: completions hold it weakly or strongly.
class VLAppDelegate : public std::enable_shared_from_this<VLAppDelegate>
{
public:
    inline static const char* const kSignInFailedTitle = "Sign In Failed";
    inline static const char* const kSignInFailedFallbackMessage = "Sign in failed.";
    // The alert when the keyring keeps the token at sign-out; its text is the keyring's message.
    inline static const char* const kSignOutFailedTitle = "Couldn't Remove Your Sign-In";
    // The alert, once, when files of the user's own work could not be read and were moved aside.
    inline static const char* const kFilesSetAsideTitle = "Some of Your Files Couldn't Be Read";
    // The item of the application menu that opens a new post.
    inline static const char* const kNewPostMenuItemTitle = "New Post...";

    // What a menu item shows: whether it can be chosen and, for a check item, its mark.
    struct MenuItemValidation
    {
        bool enabled = true;
        std::optional<bool> state;

        bool operator==(const MenuItemValidation&) const = default;
    };

    explicit VLAppDelegate(app::AppServices services);
    ~VLAppDelegate();
    VLAppDelegate(const VLAppDelegate&) = delete;
    VLAppDelegate& operator=(const VLAppDelegate&) = delete;

    // Starts what a launch waits for while the program builds its window: the reading of the
    // cached timeline off the main thread and the way to the keyring. The program calls it
    // first thing at start-up, before the toolkit's styles load; the launch calls it again,
    // which starts nothing new while the first reading is not taken.
    static void prepareLaunch(const Services& services);

    void applicationDidFinishLaunching();
    // URLs the desktop handed over; the first that sign-in recognises is handled, the rest
    // ignored.
    void application(const std::vector<std::string>& openURLs);
    void applicationWillTerminate();
    // Started again while running: brings back the main window, hidden or not, or the
    // welcome window while signed out.
    void applicationShouldHandleReopen();

    // A window of the program was closed or hidden. Once none is left on screen, the program
    // quits as Quit does: this desktop has no place that shows a program without a window.
    void windowDidClose();

    // Menu actions.
    void showMainWindowAction();
    void showPreferences();
    void showHelp();
    void showAbout();
    // Asks each composer and reply sheet to close (one with unsent text asks, one that is
    // sending waits for its answer), then ends the program; one kept open stops the quit.
    void quit();
    void openPostWindow(const std::string& senderTitle = kNewPostMenuItemTitle);
    void preview();
    void toggleTitleField();
    void signOut();

    // For an action name of installActions ("preview"); every other name is enabled, unmarked.
    // The main window's commands follow its validation and are off while it does not exist.
    MenuItemValidation validateMenuItem(const std::string& action) const;
    // Adds "showMainWindowAction", "showPreferences", "showHelp", "showAbout", "openPostWindow",
    // "preview", "toggleTitleField", "signOut" and "quit" to the map ("app." in the menus), and the
    // main window's commands (mainwindow::mainWindowCommandNames), which reach it from any window.
    void installActions(Gio::ActionMap& actionMap);
    // Brings the installed actions' enabled flags and check marks up to date; call when the
    // key window changes.
    void validateMenuItems();

    const std::shared_ptr<VLClient>& client() const { return m_client; }
    VLAuthController* authController() const { return m_authController.get(); }
    app::WelcomeWindowController* welcomeController() const { return m_welcomeController.get(); }
    app::MainWindowController* mainController() const { return m_mainController.get(); }

private:
    static bool isMainWindowAction(const std::string& action);
    std::optional<mainwindow::CommandState> mainWindowCommandState() const;
    MenuItemValidation
    validateMenuItem(const std::string& action,
                     const std::optional<mainwindow::CommandState>& mainWindow) const;
    // Preview and the title field only: after their own commands, nothing else changed.
    void validateComposerItems();
    static void applyValidation(Gio::SimpleAction& action, const MenuItemValidation& validation);
    // The launch once the keyring has answered with the saved token.
    void continueLaunch(const std::optional<std::string>& savedToken);
    // windowShown: the main window already shows for the saved token (at launch).
    void verifySavedTokenAndContinue(bool windowShown = false);
    // At launch with a saved token: the same, once the main window has painted its first frame.
    void verifySavedTokenAfterFirstFrame();
    // The sign-out order; an alert follows when the keyring keeps the token.
    void forgetAccount();
    void showWelcomeWindow();
    void closeWelcomeWindow();
    void setupMainControllerIfNeeded();
    // The main window was made for another token than the one stored now (or none).
    bool isMainWindowStale() const;
    // Replaces a stale main window once its composers and reply sheets have closed.
    void showMainWindow();
    // The main window's closeWritingWindows; without one everything is closed already.
    void closeWritingWindows(std::function<void(bool closed)> answer);
    void closeMainWindow();
    void beginSignIn();
    void presentSignInError(const std::string& message);
    void presentAlert(const std::string& title, const std::string& message);
    // Tells of the files moved aside since it last told, after the window that just opened.
    void presentSetAsideFilesLater();
    std::string currentToken() const;
    std::shared_ptr<app::KeyComposer> keyWindowComposer() const;

    app::AppServices m_services;
    std::shared_ptr<VLClient> m_client;
    std::unique_ptr<VLAuthController> m_authController;
    std::unique_ptr<VLSessionController> m_sessionController;
    std::unique_ptr<app::WelcomeWindowController> m_welcomeController;
    std::unique_ptr<app::MainWindowController> m_mainController;
    // The token the main window controller was made with.
    std::string m_mainControllerToken;
    std::map<std::string, Glib::RefPtr<Gio::SimpleAction>> m_actions;
    // The token's verification at launch; goes with the application.
    service::RequestOwner m_requests;
    // Sends the launch's verification should the main window paint nothing.
    platform::TimerHandle m_verifyAfterFrameFallback;
    // The look for a window left on screen after one closed, on the next turn.
    platform::TimerHandle m_lastWindowCheck;
};

namespace app {

// Whether a verification that did not succeed means the service turned the token down (401 or
// 403, or a readable JSON answer that does not verify; no error at all counts so too) rather
// than that it could not be asked or did not answer in its own words (no network, a time-out,
// any other status, a page that is not JSON).
bool isTokenRejection(const OptionalError& error);

} // namespace app
} // namespace vl
