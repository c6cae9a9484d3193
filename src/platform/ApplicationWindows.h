#pragma once

#include <glibmm/refptr.h>

typedef struct _GtkWindow GtkWindow;

namespace Gio {
class Application;
} // namespace Gio

namespace Gtk {
class Application;
class Window;
} // namespace Gtk

namespace vl::platform {

// The window's gtkmm wrapper. One gtkmm makes for a window GTK or libadwaita made is not
// deleted with its window unless it is managed, which this makes it: the window's destruction
// deletes it. A window the program made keeps the wrapper it has.
Gtk::Window& wrapWindow(GtkWindow* window);

// The application's active window, none without one. gtkmm 4.8's own getter adds a reference
// at each call that nobody drops, so a window asked about once never goes, with its web views:
// ask this instead.
Gtk::Window* activeWindow(Gtk::Application& application);

// Makes the window one of the running application's, so the application's shortcuts (Close
// Window, Quit, the main window's commands) work in it and the program runs while it is shown.
// The toolkit lets go of a window as it hides, so each showing calls this again. Does nothing
// without a registered application or for a window already in it.
void addToApplication(Gtk::Window& window);

// Makes the sheet modal for its parent alone, and transient for it. A modal window takes the
// input of every window in its group, so the parent is given a group of its own the first time
// (kept for its later sheets): the program's other windows go on taking keys and clicks.
void attachModal(Gtk::Window& sheet, Gtk::Window& parent);
// The window stays over its owner, which the window manager places it by, without being held
// by the owner's sheets; none lets go of the owner.
void setOwnerWindow(Gtk::Window& window, Gtk::Window* owner);

// Before a window first shows: it belongs to the application's active window, the one it was
// opened from, and sits over it (setOwnerWindow). Nothing once it has an owner, or without
// another active window.
void ownByActiveWindow(Gtk::Window& window);

// The desktop's About window for Vesket (name, version, licence, the service's site), over the
// parent when there is one; one at a time, brought to the front when shown already.
void presentAboutWindow(Gtk::Window* parent);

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
