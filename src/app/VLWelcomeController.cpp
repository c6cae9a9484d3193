/*
 * Passes show, close and alert requests on to the window it owns, and a click on the sign-in
 * button back to whichever handler is installed at that moment.
 */
#include "app/VLWelcomeController.h"

#include "app/WelcomeWindow.h"

#include <utility>

namespace vl {

VLWelcomeController::VLWelcomeController(const app::WelcomeUiFactory& uiFactory)
    : m_ui(uiFactory ? uiFactory() : std::make_unique<app::WelcomeWindow>())
{
    // The window is null only when a given factory returned null; from then on showing, closing
    // and alerts do nothing. The callback may hold this because the controller owns the window and
    // cannot be copied.
    if (m_ui) {
        m_ui->setEvents({[this] { signInWithOstrel(); }});
    }
}

VLWelcomeController::~VLWelcomeController() = default;

void VLWelcomeController::showWindow()
{
    if (m_ui) {
        m_ui->show();
    }
}

void VLWelcomeController::signInWithOstrel()
{
    // Called outside the lock, so the handler may replace itself.
    if (auto handler = signInHandler()) {
        handler();
    }
}

std::function<void()> VLWelcomeController::signInHandler() const
{
    return m_signInHandler;
}

void VLWelcomeController::setSignInHandler(std::function<void()> handler)
{
    m_signInHandler = std::move(handler);
}

void VLWelcomeController::close()
{
    if (m_ui) {
        m_ui->close();
    }
}

void VLWelcomeController::presentAlertSheet(const std::string& title, const std::string& message)
{
    if (m_ui) {
        m_ui->presentAlert(title, message);
    }
}

} // namespace vl
