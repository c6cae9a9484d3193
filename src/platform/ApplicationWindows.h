#pragma once

#include <glibmm/refptr.h>

namespace Gio {
class Application;
} // namespace Gio

namespace Gtk {
class Window;
} // namespace Gtk

namespace vl::platform {

// Makes the window one of the running application's, so the application's shortcuts (Close
// Window, Quit, the main window's commands) work in it and the program runs while it is shown.
// The toolkit lets go of a window as it hides, so each showing calls this again. Does nothing
// without a registered application or for a window already in it.
void addToApplication(Gtk::Window& window);

// Keeps the running application from ending while it lives, also with no window shown; Quit
// still ends it. Holds nothing without a running application.
class ApplicationHold
{
public:
    ApplicationHold();
    ~ApplicationHold();
    ApplicationHold(const ApplicationHold&) = delete;
    ApplicationHold& operator=(const ApplicationHold&) = delete;

private:
    Glib::RefPtr<Gio::Application> m_application;
};

} // namespace vl::platform
