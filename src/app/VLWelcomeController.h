#pragma once

#include "app/AppWindows.h"
#include "app/WelcomeUi.h"

#include <functional>
#include <memory>
#include <string>

namespace vl {

// The window a signed-out user sees: the icon, what Vesket does and the one button that starts
// browser sign-in. The user cannot close it; it goes once sign-in succeeds. Main thread only,
// but the handler may be set and read from any thread. The window is an app::WelcomeUi.
class VLWelcomeController : public app::WelcomeWindowController
{
public:
    inline static const char* const kTitle = "Welcome to Vesket";
    inline static const char* const kDescription =
        "Vesket is a feed reader that syncs with Ostrel.\n\n"
        "Make highlights to remember passages later or to blog quotes from them.";
    inline static const char* const kSignInButtonTitle = "Sign in with Ostrel";

    // Makes the window and its content with the view factory, else the program's own window;
    // the controller owns the window.
    explicit VLWelcomeController(const app::WelcomeUiFactory& uiFactory = {});
    ~VLWelcomeController() override;
    VLWelcomeController(const VLWelcomeController&) = delete;
    VLWelcomeController& operator=(const VLWelcomeController&) = delete;

    // Shows the window and brings it to the front.
    void showWindow() override;
    std::function<void()> signInHandler() const;
    void setSignInHandler(std::function<void()> handler) override;
    void close() override;

    bool hasWindow() const override { return m_ui != nullptr; }
    void presentAlertSheet(const std::string& title, const std::string& message) override;

private:
    // The button's action: calls the handler when one is installed.
    void signInWithOstrel();

    std::unique_ptr<app::WelcomeUi> m_ui;
    std::function<void()> m_signInHandler;
};

} // namespace vl
