#pragma once

#include "platform/MainQueue.h"

#include <gdkmm/rectangle.h>
#include <giomm/menumodel.h>

#include <optional>

namespace Gtk {
class Popover;
class PopoverMenu;
class Window;
} // namespace Gtk

namespace vl::platform {

// Opens the popover menu with the model, pointing at the target (none: at its parent). GTK
// lays out a new model's sections from an idle of its own, and a popover already shown does
// not grow for them: it would open cut off, its last items behind a scroll. So a menu whose
// model changes opens a turn later, once they are there; `pending` holds that opening, and
// dropping or cancelling it drops the opening.
void popUpMenu(Gtk::PopoverMenu& popover, const Glib::RefPtr<Gio::MenuModel>& model,
               const std::optional<Gdk::Rectangle>& target, TimerHandle& pending);

// As the popover closes, the keyboard goes back to the widget of its window that had it when
// it opened, or to the window's first focusable widget when that one is gone, so the window's
// keys and shortcuts work at once and not only after a click. Once per popover.
void returnFocusOnClose(Gtk::Popover& popover);

// Remembers which widget of the window has the keyboard now; focusRemembered gives it back.
// For a window whose dialog takes the keyboard for a while.
void rememberFocus(Gtk::Window& window);
// Presents the window with the keyboard on the widget rememberFocus saw, or on its first
// focusable widget when that one is gone or none was remembered.
void focusRemembered(Gtk::Window& window);

} // namespace vl::platform
