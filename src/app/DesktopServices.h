#pragma once

#include "app/AppWindows.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>

namespace vl::app {

// The real windows and client for the application delegate, inside the running application,
// over the program's services.
AppServices makeDesktopServices(const Glib::RefPtr<Gtk::Application>& application,
                                Services services);

// Gives the application the shortcuts that the menu's items name in their "accel" attribute.
void setAccelsFromMenu(Gtk::Application& application, const Glib::RefPtr<Gio::MenuModel>& menu);

} // namespace vl::app
