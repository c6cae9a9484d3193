#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <initializer_list>
#include <string>

// Last where it is included: Xlib's macros (None, True, Bool) would break the headers above.
#include <X11/X.h>
#include <X11/keysym.h>

typedef struct _GdkDisplay GdkDisplay;

namespace vl::test {

// Clicks, drags and key presses through the X server, so that GTK routes them to the widgets
// as it routes the user's.
class XInput
{
public:
    explicit XInput(Gtk::Window& window);

    bool available() const;
    // Gives the window the keyboard, as a click on it would under a window manager.
    bool activate();
    // A left click in the middle of the widget, in a window given the keyboard first.
    bool click(Gtk::Widget& widget);
    // Moves the pointer to a point of the widget, in its own coordinates.
    bool moveTo(Gtk::Widget& widget, double widgetX, double widgetY);
    // A click of the button (1 left, 3 right) at a point of the widget.
    bool clickAt(Gtk::Widget& widget, double widgetX, double widgetY, unsigned button);
    // The left button pressed at one point of the widget, moved in steps to another and let
    // go there, the main loop running between the steps as between a hand's movements.
    bool drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY);
    // The key, with the modifier keys held around it (XK_Control_L).
    bool press(KeySym key, std::initializer_list<KeySym> modifiers = {});
    // The letters as keys, one after the other with no turn of the main loop between them or
    // after them: typed faster than the program reads them. '\b' is Backspace, '\t' Tab.
    bool type(const std::string& letters);

private:
    Gtk::Window& m_window;
    GdkDisplay* m_gdkDisplay = nullptr;
    void* m_display = nullptr;
    unsigned long m_xid = 0;
};

} // namespace vl::test
