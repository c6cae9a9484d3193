#include "app/DesktopServices.h"
#include "app/VLAppDelegate.h"
#include "platform/AppInfo.h"
#include "platform/Appearance.h"
#include "platform/DisplayLaunchContext.h"
#include "platform/MainQueue.h"
#include "platform/PrintSetup.h"
#include "platform/Renderer.h"
#include "platform/Style.h"
#include "platform/WebContentFilters.h"
#include "platform/Workspace.h"
#include "service/Services.h"

#include <giomm/file.h>
#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/builder.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    vl::platform::markMainThread();
#ifndef NDEBUG
    // A debug build (the test build) can be pointed at a local stand-in of the service, as
    // scripts/check-demo does; a release build talks only to the service it was built for.
    if (const char* url = std::getenv("VESKET_SERVICE_BASE_URL"); url != nullptr && *url != 0) {
        vl::platform::setServiceBaseURLOverride(std::string(url));
    }
#endif
    // One application id for the desktop entry, the bus name and the storage folders, so a
    // second start with a vesket:// address hands it to the running instance.
    // --gapplication-app-id lets the desktop-launch test run under an id of its own.
    auto app = Gtk::Application::create(vl::platform::appID(),
                                        Gio::Application::Flags::HANDLES_OPEN |
                                            Gio::Application::Flags::CAN_OVERRIDE_APP_ID);
    // The demo build runs under another id but ships the same resources.
    app->set_resource_base_path(vl::platform::resourcePrefix());

    // The one set of services, handed to whatever needs a part of it.
    vl::Services services;
    std::shared_ptr<vl::VLAppDelegate> delegate;
    bool launched = false;
    bool holding = false;

    app->signal_startup().connect([&] {
        // Before any thread starts and any window is realized: it may set GSK_RENDERER.
        vl::platform::chooseRenderer();
        // The services first, so that the cached timeline is read, and the keyring reached,
        // while the styles load and the window is built.
        services = vl::makeStandardServices();
        vl::VLAppDelegate::prepareLaunch(services);
        vl::platform::style::followDesktopColorScheme();
        Gtk::Window::set_default_icon_name(vl::platform::appID());
        auto builder =
            Gtk::Builder::create_from_resource(vl::platform::resourcePrefix() + "/ui/menus.ui");
        // The menu itself is the main window's primary menu; its shortcuts work in every window.
        vl::app::setAccelsFromMenu(*app, builder->get_object<Gio::MenuModel>("menubar"));

        services.printSetup = std::make_shared<vl::platform::PrintSetup>();
        services.appearance = std::make_shared<vl::platform::Appearance>();
        services.appearance->installStylesheet();
        services.contentFilters = std::make_shared<vl::platform::WebContentFilters>();
        // With the display up, launched applications get startup notification and activation.
        services.workspace = vl::platform::makeDesktopWorkspace(vl::platform::displayLaunchContext);
        delegate = std::make_shared<vl::VLAppDelegate>(vl::app::makeDesktopServices(app, services));
        delegate->installActions(*app);
        // The keyring answers before any window shows; the program must not end for having
        // no window meanwhile.
        app->hold();
        holding = true;
        app->signal_window_added().connect([&](Gtk::Window*) {
            if (holding) {
                holding = false;
                app->release();
            }
        });
        app->property_active_window().signal_changed().connect([&] {
            if (delegate) {
                delegate->validateMenuItems();
            }
        });
    });

    auto launchOnce = [&] {
        if (launched || !delegate) {
            return false;
        }
        launched = true;
        delegate->applicationDidFinishLaunching();
        return true;
    };

    app->signal_activate().connect([&] {
        // Started again without an address: the main window comes back, also when hidden.
        if (!launchOnce() && delegate) {
            delegate->applicationShouldHandleReopen();
        }
    });

    app->signal_open().connect(
        [&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
            launchOnce();
            std::vector<std::string> urls;
            for (const auto& file : files) {
                urls.push_back(file->get_uri());
                // Shown with G_MESSAGES_DEBUG=Vesket; the query (a sign-in code) stays out.
                const std::string& url = urls.back();
                g_log("Vesket", G_LOG_LEVEL_DEBUG, "received %s",
                      url.substr(0, url.find_first_of("?#")).c_str());
            }
            if (delegate) {
                delegate->application(urls);
            }
        });

    // Before the toolkit's own shutdown, so the windows go while it still runs.
    app->signal_shutdown().connect(
        [&] {
            if (delegate) {
                delegate->applicationWillTerminate();
                delegate.reset();
            }
        },
        false);

    return app->run(argc, argv);
}
