#include "platform/ApplicationWindows.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace vl::platform {

void addToApplication(Gtk::Window& window)
{
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (application && application->is_registered() && !window.get_application()) {
        application->add_window(window);
    }
}

ApplicationHold::ApplicationHold() : m_application(Gio::Application::get_default())
{
    if (m_application) {
        m_application->hold();
    }
}

ApplicationHold::~ApplicationHold()
{
    if (m_application) {
        m_application->release();
    }
}

} // namespace vl::platform
