#include "platform/WarningAlert.h"

#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>

namespace vl::platform {

void presentWarningAlert(Gtk::Window* parent, const std::string& title, const std::string& message)
{
    auto* dialog =
        parent ? Gtk::make_managed<Gtk::MessageDialog>(
                     *parent, title, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true)
               : Gtk::make_managed<Gtk::MessageDialog>(title, false, Gtk::MessageType::WARNING,
                                                       Gtk::ButtonsType::OK, true);
    // Service texts are plain text, never markup.
    dialog->set_secondary_text(message, false);
    // Without a parent, modal means modal for every window of the application.
    dialog->set_modal(true);
    dialog->set_hide_on_close(false);
    // An alert about a window that has gone has nothing left to say.
    dialog->set_destroy_with_parent(true);
    if (auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
        app->add_window(*dialog);
    }
    dialog->signal_response().connect([dialog](int) { dialog->destroy(); });
    dialog->present();
}

} // namespace vl::platform
