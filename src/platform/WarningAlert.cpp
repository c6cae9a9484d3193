#include "platform/WarningAlert.h"

#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>
#include <sigc++/adaptors/track_obj.h>

#include <cstdint>

namespace vl::platform {

namespace {

constexpr const char* kAlertKey = "vesket-warning-alert";

// What marks a window as one of these alerts: its place in line and what it says.
struct AlertMark
{
    uint64_t order = 0;
    std::string title;
    std::string message;
};

AlertMark* markOf(Gtk::Window& window)
{
    return static_cast<AlertMark*>(g_object_get_data(G_OBJECT(window.gobj()), kAlertKey));
}

} // namespace

void presentWarningAlert(Gtk::Window* parent, const std::string& title, const std::string& message)
{
    // One alert at a time: the same alert again (a sign-in callback repeated) is the one that
    // shows, and another waits for it to be answered. The alerts themselves are the record, so
    // nothing outlives them.
    Gtk::MessageDialog* last = nullptr;
    uint64_t lastOrder = 0;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        AlertMark* mark = markOf(*window);
        if (!mark) {
            continue;
        }
        auto* alert = dynamic_cast<Gtk::MessageDialog*>(window);
        if (!alert) {
            continue;
        }
        if (mark->title == title) {
            if (mark->message != message) {
                mark->message = message;
                alert->set_secondary_text(message, false);
            }
            if (alert->get_visible()) {
                alert->present();
            }
            return;
        }
        if (!last || mark->order > lastOrder) {
            last = alert;
            lastOrder = mark->order;
        }
    }

    auto* dialog =
        parent ? Gtk::make_managed<Gtk::MessageDialog>(
                     *parent, title, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true)
               : Gtk::make_managed<Gtk::MessageDialog>(title, false, Gtk::MessageType::WARNING,
                                                       Gtk::ButtonsType::OK, true);
    dialog->set_title(title);
    // Service texts are plain text, never markup.
    dialog->set_secondary_text(message, false);
    // Without a parent, modal means modal for every window of the application.
    dialog->set_modal(true);
    dialog->set_hide_on_close(false);
    // An alert about a window that has gone has nothing left to say.
    dialog->set_destroy_with_parent(true);
    g_object_set_data_full(G_OBJECT(dialog->gobj()), kAlertKey,
                           new AlertMark{lastOrder + 1, title, message},
                           [](gpointer mark) { delete static_cast<AlertMark*>(mark); });
    if (auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
        app->add_window(*dialog);
    }
    dialog->signal_response().connect([dialog](int) { dialog->destroy(); });
    if (!last) {
        dialog->present();
        return;
    }
    // Shown once the alert before it is answered, or gone with its window.
    last->signal_destroy().connect(sigc::track_obj([dialog] { dialog->present(); }, *dialog));
}

} // namespace vl::platform
