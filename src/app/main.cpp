#include "platform/AppInfo.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/builder.h>

#include <memory>

int main(int argc, char* argv[])
{
    // One application id for the desktop entry, the bus name and the storage folders, so a
    // second start with a vesket:// address hands it to the running instance.
    auto app =
        Gtk::Application::create(vl::platform::appID(), Gio::Application::Flags::HANDLES_OPEN);
    // The demo build runs under another id but ships the same resources.
    app->set_resource_base_path(vl::platform::resourcePrefix());

    std::unique_ptr<Gtk::ApplicationWindow> window;
    auto showWindow = [&] {
        if (!window) {
            window = std::make_unique<Gtk::ApplicationWindow>();
            window->set_title("Vesket");
            window->set_default_size(1100, 720);
            window->set_show_menubar(true);
            app->add_window(*window);
        }
        window->present();
    };

    app->signal_startup().connect([&] {
        Gtk::Window::set_default_icon_name(vl::platform::appID());
        auto builder =
            Gtk::Builder::create_from_resource(vl::platform::resourcePrefix() + "/ui/menus.ui");
        app->set_menubar(builder->get_object<Gio::MenuModel>("menubar"));
        app->add_action("quit", [&] { app->quit(); });
        app->set_accels_for_action("app.quit", {"<Control>q"});
    });
    app->signal_activate().connect(showWindow);
    // Delivered addresses (the sign-in callback) are not acted on yet; a start that
    // brings one still shows the window.
    app->signal_open().connect(
        [&](const Gio::Application::type_vec_files&, const Glib::ustring&) { showWindow(); });

    return app->run(argc, argv);
}
