/*
 * Drives a GTK window with fake input from the X server's XTEST extension, so that events reach
 * widgets by the usual road through GTK. The constructor looks up the window's GDK display, Xlib
 * display and X window id once, and the other methods work from these. Pointer methods build on
 * moveTo: click goes through clickAt, which moves and then presses, and drag repeats moveTo with
 * the button held. press and type call activate first, because the server sends keys to whatever
 * has the focus. Faked events are followed by XSync before a method reports success.
 */
#include "support/XInput.h"

#include "support/MainLoopRunner.h"

#include <gdk/x11/gdkx.h>

#include <X11/extensions/XTest.h>

namespace vl::test {

namespace {

// The header stores the Xlib display as void*, and this cast gives it back the type the X calls
// need.
Display* xDisplay(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

XInput::XInput(Gtk::Window& window) : m_window(window)
{
    // A GtkNative has a surface only while it is realized, so the window must be realized before
    // an XInput is made for it. The gdk_x11 calls also need GDK to be running on its X11 backend.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    m_gdkDisplay = gdk_surface_get_display(surface);
    m_display = gdk_x11_display_get_xdisplay(m_gdkDisplay);
    m_xid = gdk_x11_surface_get_xid(surface);
}

bool XInput::available() const
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(xDisplay(m_display), &event, &error, &major, &minor);
}

bool XInput::activate()
{
    // The server may not show the window yet; the next try then succeeds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Focusing a window that is not viewable raises an X error, and GDK's usual handler would
        // end the program on it. The trap swallows that error so that the loop can try again.
        gdk_x11_display_error_trap_push(m_gdkDisplay);
        XRaiseWindow(xDisplay(m_display), m_xid);
        XSetInputFocus(xDisplay(m_display), m_xid, RevertToParent, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored(m_gdkDisplay);
        // GTK learns of the new focus from an event, so is_active can change only while the main
        // loop runs.
        if (MainLoopRunner::runUntil([this] { return m_window.is_active(); }, 0.5)) {
            return true;
        }
    }
    return false;
}

bool XInput::click(Gtk::Widget& widget)
{
    return clickAt(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, 1);
}

bool XInput::moveTo(Gtk::Widget& widget, double widgetX, double widgetY)
{
    // A popover's widgets sit on a surface of their own; giving the window the keyboard again
    // would close the popover.
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    // A widget that is not inside a window or popover has no native, hence no surface to point at.
    if (!native) {
        return false;
    }
    if (native == GTK_NATIVE(m_window.gobj()) && !activate()) {
        return false;
    }
    const graphene_point_t inWidget =
        GRAPHENE_POINT_INIT(static_cast<float>(widgetX), static_cast<float>(widgetY));
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &inWidget, &inNative)) {
        return false;
    }
    double surfaceX = 0;
    double surfaceY = 0;
    // The native widget's origin can lie inside its surface, for example past a client-side
    // shadow. With inNative.x at 40.5 and surfaceX at 12, the surface coordinate becomes 52 after
    // truncation.
    gtk_native_get_surface_transform(native, &surfaceX, &surfaceY);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // Fake motion takes root window coordinates, so the point is translated from the surface's X
    // window to the root.
    XTranslateCoordinates(
        xDisplay(m_display), gdk_x11_surface_get_xid(gtk_native_get_surface(native)),
        DefaultRootWindow(xDisplay(m_display)), static_cast<int>(inNative.x + surfaceX),
        static_cast<int>(inNative.y + surfaceY), &rootX, &rootY, &child);
    XTestFakeMotionEvent(xDisplay(m_display), -1, rootX, rootY, CurrentTime);
    // Synced, not flushed: once the server has taken the fake events, what they cause is queued
    // for GTK, so the main loop's next turns see it however busy the machine is.
    XSync(xDisplay(m_display), False);
    return true;
}

bool XInput::clickAt(Gtk::Widget& widget, double widgetX, double widgetY, unsigned button)
{
    if (!moveTo(widget, widgetX, widgetY)) {
        return false;
    }
    XTestFakeButtonEvent(xDisplay(m_display), button, True, CurrentTime);
    XTestFakeButtonEvent(xDisplay(m_display), button, False, CurrentTime);
    XSync(xDisplay(m_display), False);
    return true;
}

bool XInput::drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY)
{
    if (!moveTo(widget, fromX, fromY)) {
        return false;
    }
    // The loop runs here so that GTK sees the pointer over the start point before the button goes
    // down, and again after the press so that the press is handled before the first movement.
    MainLoopRunner::runUntilSettled();
    XTestFakeButtonEvent(xDisplay(m_display), 1, True, CurrentTime);
    XSync(xDisplay(m_display), False);
    MainLoopRunner::runUntilSettled();
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        // Dragging from 0 to 80 visits 10, 20 and so on up to 80: part is 1 in the last step, so
        // the release happens at the target point.
        const double part = static_cast<double>(step) / kSteps;
        if (!moveTo(widget, fromX + (toX - fromX) * part, fromY + (toY - fromY) * part)) {
            return false;
        }
        MainLoopRunner::runUntilSettled();
    }
    XTestFakeButtonEvent(xDisplay(m_display), 1, False, CurrentTime);
    XSync(xDisplay(m_display), False);
    MainLoopRunner::runUntilSettled();
    return true;
}

bool XInput::press(KeySym key, std::initializer_list<KeySym> modifiers)
{
    if (!activate()) {
        return false;
    }
    Display* display = xDisplay(m_display);
    // Modifiers go down before the key and come up after it, so the server's modifier state covers
    // both the press and the release of the key.
    for (KeySym modifier : modifiers) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
    }
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (KeySym modifier : modifiers) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

bool XInput::type(const std::string& letters)
{
    if (!activate()) {
        return false;
    }
    Display* display = xDisplay(m_display);
    for (char letter : letters) {
        // Keysyms of printable Latin-1 characters equal their character codes, so an ASCII letter
        // can be cast directly. Backspace and Tab have keysyms of their own and need the mapping.
        const KeySym key = letter == '\b'   ? XK_BackSpace
                           : letter == '\t' ? XK_Tab
                                            : static_cast<KeySym>(letter);
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

} // namespace vl::test
