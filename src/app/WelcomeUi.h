#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vl::app {

// What the welcome window reports, on the main thread.
struct WelcomeUiEvents
{
    // The "Sign in with Ostrel" button.
    std::function<void()> signIn;
};

// The welcome window as VLWelcomeController drives it: the GTK window implements it, tests fake
// it. It holds no state of the sign-in. Main thread only.
class WelcomeUi
{
public:
    virtual ~WelcomeUi() = default;

    virtual void setEvents(WelcomeUiEvents events) = 0;
    // Joins the application's windows and shows the window in front.
    virtual void show() = 0;
    // Hides the window and takes it out of the application's windows.
    virtual void close() = 0;
    // A warning alert attached to the window, modal for it only; the texts are plain text.
    virtual void presentAlert(const std::string& title, const std::string& message) = 0;
};

using WelcomeUiFactory = std::function<std::unique_ptr<WelcomeUi>()>;

} // namespace vl::app
