#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <memory>

namespace vl::test {

// A window of its own for a widget under test, at the default size given (-1: the child's
// natural size), presented at once. The window only shows the child; the test keeps owning it.
std::unique_ptr<Gtk::Window> presentInWindow(Gtk::Widget& child, int width = -1, int height = -1);

// Takes the child out, then destroys the window and lets go of it, so the child goes on its
// own terms after. Does nothing for a window already closed.
void closeWindow(std::unique_ptr<Gtk::Window>& window);

// Runs the main loop until the widget is mapped; answers whether it was within the time.
bool waitUntilMapped(const Gtk::Widget& widget, double timeoutSeconds = 30);

// The first widget under the root, the root itself included, that the test accepts; depth
// first, in the order of the children.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& accepts);

} // namespace vl::test
