/*
 * Opens popover menus and returns the keyboard to where it was. Each window carries its remembered
 * widget as object data, held weakly. popUpMenu installs the focus handlers before opening, so the
 * show handler can call rememberFocus; the closed handler calls giveBackFocus if the focus was
 * lost. focusRemembered serves callers that used rememberFocus themselves.
 */
#include "platform/PopoverMenus.h"

#include "platform/glib/Timers.h"

#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

namespace vl::platform {

namespace {

constexpr const char* kRememberedFocusKey = "vesket-remembered-focus";
constexpr const char* kReturnsFocusKey = "vesket-returns-focus";

// Runs when the window's data is replaced or the window goes. The reference must be cleared before
// its memory is freed, as GObject keeps track of its address.
void freeWeakRef(gpointer data) noexcept
{
    auto* weak = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(weak);
    delete weak;
}

Gtk::Window* windowOf(Gtk::Widget& widget)
{
    return dynamic_cast<Gtk::Window*>(widget.get_root());
}

// The widget the window remembered, while it is still shown in the window.
GtkWidget* rememberedWidget(Gtk::Window& window)
{
    auto* weak =
        static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window.gobj()), kRememberedFocusKey));
    if (!weak) {
        return nullptr;
    }
    // This takes a strong reference, or gives null once the widget is gone. It is dropped after
    // the checks, so the caller gets a borrowed pointer.
    GtkWidget* widget = GTK_WIDGET(g_weak_ref_get(weak));
    if (!widget) {
        return nullptr;
    }
    const bool usable = gtk_widget_get_mapped(widget) && gtk_widget_is_sensitive(widget) &&
                        gtk_widget_get_root(widget) == GTK_ROOT(window.gobj());
    g_object_unref(widget);
    return usable ? widget : nullptr;
}

// Whether the window's keyboard is on nothing it shows: no focus, a widget no longer mapped,
// or one inside the popover that closed.
bool focusIsLost(Gtk::Window& window, Gtk::Widget* closed)
{
    GtkWidget* focus = gtk_window_get_focus(window.gobj());
    return !focus || !gtk_widget_get_mapped(focus) ||
           (closed && (focus == GTK_WIDGET(closed->gobj()) ||
                       gtk_widget_is_ancestor(focus, GTK_WIDGET(closed->gobj()))));
}

void giveBackFocus(Gtk::Window& window)
{
    if (GtkWidget* widget = rememberedWidget(window); widget && gtk_widget_grab_focus(widget)) {
        return;
    }
    // Clearing the focus first makes the forward move start from the window's beginning, not from
    // the current widget.
    gtk_window_set_focus(window.gobj(), nullptr);
    window.child_focus(Gtk::DirectionType::TAB_FORWARD);
}

} // namespace

void popUpMenu(Gtk::PopoverMenu& popover, const Glib::RefPtr<Gio::MenuModel>& model,
               const std::optional<Gdk::Rectangle>& target, TimerHandle& pending)
{
    // An opening still waiting from an earlier call would otherwise pop up with its old target.
    pending.cancel();
    returnFocusOnClose(popover);
    // The target is copied since this may run after the call returns; the popover is held by
    // reference and must outlive a pending opening.
    auto open = [&popover, target] {
        if (target) {
            popover.set_pointing_to(*target);
        }
        popover.popup();
    };
    if (popover.get_menu_model() == model) {
        open();
        return;
    }
    popover.set_menu_model(model);
    pending = glib::idle([open] {
        open();
        return false;
    });
}

void returnFocusOnClose(Gtk::Popover& popover)
{
    // The mark keeps repeated popUpMenu calls from connecting the handlers again.
    if (g_object_get_data(G_OBJECT(popover.gobj()), kReturnsFocusKey)) {
        return;
    }
    g_object_set_data(G_OBJECT(popover.gobj()), kReturnsFocusKey, GINT_TO_POINTER(1));
    popover.signal_show().connect([&popover] {
        if (Gtk::Window* window = windowOf(popover)) {
            rememberFocus(*window);
        }
    });
    popover.signal_closed().connect([&popover] {
        Gtk::Window* window = windowOf(popover);
        // A command of the menu that moved the keyboard on purpose keeps it there.
        if (window && focusIsLost(*window, &popover)) {
            giveBackFocus(*window);
        }
    });
}

void rememberFocus(Gtk::Window& window)
{
    auto* weak = new GWeakRef;
    // With no focus the reference starts empty, and rememberedWidget later finds nothing.
    g_weak_ref_init(weak, gtk_window_get_focus(window.gobj()));
    g_object_set_data_full(G_OBJECT(window.gobj()), kRememberedFocusKey, weak, freeWeakRef);
}

void focusRemembered(Gtk::Window& window)
{
    // Presenting would show a hidden window again.
    if (!window.get_visible()) {
        return;
    }
    window.present();
    // If nothing usable is remembered, a focus still on a shown widget stays.
    if (focusIsLost(window, nullptr) || rememberedWidget(window)) {
        giveBackFocus(window);
    }
}

} // namespace vl::platform
