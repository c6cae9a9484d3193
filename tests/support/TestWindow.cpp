/*
 * Puts a widget in a real window, waits on the main loop until it is mapped, and searches its
 * children. A window from presentInWindow() is meant to end in closeWindow(), which detaches the
 * child first.
 */
#include "support/TestWindow.h"

#include "support/MainLoopRunner.h"

namespace vl::test {

std::unique_ptr<Gtk::Window> presentInWindow(Gtk::Widget& child, int width, int height)
{
    auto window = std::make_unique<Gtk::Window>();
    // One positive side is enough: with 300 and -1 the width is set and the height stays natural.
    if (width > 0 || height > 0) {
        window->set_default_size(width, height);
    }
    window->set_child(child);
    window->present();
    return window;
}

void closeWindow(std::unique_ptr<Gtk::Window>& window)
{
    if (!window) {
        return;
    }
    window->unset_child();
    window->destroy();
    window.reset();
}

bool waitUntilMapped(const Gtk::Widget& widget, double timeoutSeconds)
{
    return MainLoopRunner::runUntil([&] { return widget.get_mapped(); }, timeoutSeconds);
}

Gtk::Widget* findWidget(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& accepts)
{
    if (accepts(root)) {
        return &root;
    }
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (Gtk::Widget* found = findWidget(*child, accepts)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace vl::test
