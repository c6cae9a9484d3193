#pragma once

#include "mainwindow/MainWindowCommands.h"
#include "service/Services.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class VLClient;

namespace app {

// The welcome window as the application delegate drives it. Main thread only.
class WelcomeWindowController
{
public:
    virtual ~WelcomeWindowController() = default;

    // The sign-in button calls the handler; without one the button does nothing.
    virtual void setSignInHandler(std::function<void()> handler) = 0;
    // Shows the window and brings it to the front.
    virtual void showWindow() = 0;
    virtual void close() = 0;
    // Whether a window exists that an alert can be attached to.
    virtual bool hasWindow() const = 0;
    // A warning alert attached to the window, modal for it only.
    virtual void presentAlertSheet(const std::string& title, const std::string& message) = 0;
};

// The commands of the application menu that a composer window answers while it is key.
class KeyComposer
{
public:
    virtual ~KeyComposer() = default;

    virtual void preview() = 0;
    virtual bool isPreviewEnabled() const = 0;
    virtual void toggleTitleField() = 0;
};

// The main window controller as the application delegate drives it. Main thread only.
class MainWindowController
{
public:
    virtual ~MainWindowController() = default;

    // Builds the window on first use and brings it to the front.
    virtual void showWindow() = 0;
    // Closes the window and everything it opened; the caller drops the controller afterwards.
    virtual void close() = 0;
    // Asks each composer and reply sheet to close as Quit does (one with unsent text asks, one
    // that is sending waits for its answer); answered once, later or at once: true when all
    // have closed, false when one stays open.
    virtual void closeWritingWindows(std::function<void(bool closed)> answer) = 0;
    // Before a sign-out: closes them as above, then asks the user when something made here has
    // not reached the service yet; answered once: true to sign out.
    virtual void confirmSignOut(std::function<void(bool signOut)> answer)
    {
        closeWritingWindows(std::move(answer));
    }
    virtual void showPreferences() = 0;
    // senderTitle is the title of the menu item that asked ("New Post..."), empty for a control.
    virtual void openPostWindow(const std::string& senderTitle) = 0;

    // The window's commands (mainwindow::mainWindowCommandNames, and "showPreferences" and
    // "openPostWindow") as the application's actions send them from any window of the program.
    virtual mainwindow::CommandState commandState() const = 0;
    virtual void performCommand(const std::string& action, std::optional<int> tag) = 0;
    // Whether the main window is the application's key window: only then do its own commands
    // (all but Settings and New Post) answer the menu's shortcuts.
    virtual bool isKeyWindow() const = 0;
    // The composer whose window is key, among those it opened; none when another window (or
    // none) is.
    virtual std::shared_ptr<KeyComposer> keyWindowComposer() const = 0;
    // Called whenever the state the commands depend on may have changed.
    virtual void setCommandsChangedHandler(std::function<void()> handler) = 0;
    // Calls `then` once after the window's next painted frame, so that work which can wait
    // does not hold back the first one; a window that paints nothing calls it at once.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides keep the callback.
    virtual void afterNextFrame(std::function<void()> then) { then(); }
};

// What the application delegate makes and asks for; tests give fakes, the program the
// real windows (DesktopServices.h).
struct AppServices
{
    // Settings, keyring, desktop and transport; the session and sign-in work over these.
    Services services;
    // Without one the delegate makes the program's client over the services.
    std::function<std::shared_ptr<VLClient>()> makeClient;
    std::function<std::unique_ptr<WelcomeWindowController>()> makeWelcomeController;
    std::function<std::unique_ptr<MainWindowController>(std::shared_ptr<VLClient> client,
                                                        std::string token)>
        makeMainController;
    // A warning alert that blocks the whole application, for when no welcome window exists.
    std::function<void(const std::string& title, const std::string& message)>
        runApplicationModalAlert;
    // Trims the cached podcast audio to its newest files as the program ends.
    std::function<void()> cleanupCachedAudioFiles;
    // Ends the program.
    std::function<void()> quit;
    // Whether a window of the program is on screen; without one none counts as shown.
    std::function<bool()> hasWindowOnScreen;
    // The desktop's About window for the program, in front.
    std::function<void()> showAboutWindow;
};

} // namespace app
} // namespace vl
