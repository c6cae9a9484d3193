#pragma once

#include <string>

namespace Gtk {
class Window;
}

namespace vl::platform {

// A warning alert with one OK button: the title (also the window's), and the message as plain
// text under it. Modal for the parent, or for every window of the application without one; it
// goes with its parent. One shows at a time: an alert of the title of one already there is
// folded into it (which then says the newest message), and one of another title waits for the
// alerts before it to be answered.
void presentWarningAlert(Gtk::Window* parent, const std::string& title, const std::string& message);

} // namespace vl::platform
