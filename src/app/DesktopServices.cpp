/*
 * Fills the application delegate's table of services with closures over the real GTK windows,
 * client and desktop, and ties a running Gtk::Application to that delegate. The closures that act
 * on the application hold it weakly, and the factories carry their own copy of the program's
 * services. Questions about the key window start from the application's active window, which is
 * matched against the main window or one of its composers. Once joined, a change of active window
 * revalidates the menu items, and a window hidden or removed makes the delegate check whether to
 * quit.
 */
#include "app/DesktopServices.h"

#include "app/VLWelcomeController.h"
#include "app/WelcomeWindow.h"
#include "mainwindow/VLMainController.h"
#include "platform/ApplicationWindows.h"
#include "platform/WarningAlert.h"
#include "podcast/VLPodcastController.h"
#include "service/VLClient.h"
#include "writing/VLNewPostController.h"

#include <giomm/action.h>
#include <giomm/menuattributeiter.h>
#include <giomm/menulinkiter.h>
#include <glibmm/variant.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vl::app {

namespace {

// Only the presence of data under this key counts; the window's own pointer is stored because it
// is never null.
const Glib::Quark kHideWatchKey("vesket-hide-watched");

// The composer of the key window, for the application's Preview and title-field items.
class KeyNewPostController : public KeyComposer
{
public:
    explicit KeyNewPostController(std::shared_ptr<VLNewPostController> controller)
        : m_controller(std::move(controller))
    {}

    void preview() override { m_controller->preview(); }
    bool isPreviewEnabled() const override { return m_controller->isPreviewEnabled(); }
    void toggleTitleField() override { m_controller->toggleTitleField(); }

private:
    // Shared, so the composer outlives its window's closing for as long as a caller still holds
    // this wrapper.
    std::shared_ptr<VLNewPostController> m_controller;
};

// Gives an empty string for a null value or one of another type. The type is tested first because
// cast_dynamic throws on a mismatch.
std::string stringValue(const Glib::VariantBase& value)
{
    if (!value || !value.is_of_type(Glib::VARIANT_TYPE_STRING)) {
        return {};
    }
    return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
}

// Walks the menu depth first: an item's own shortcut, then the sections and submenus it links to.
void collectAccels(Gtk::Application& application, const Glib::RefPtr<Gio::MenuModel>& menu)
{
    if (!menu) {
        return;
    }
    for (int i = 0; i < menu->get_n_items(); ++i) {
        // Declared anew for each item, so an item without a target or shortcut cannot inherit the
        // previous one's.
        std::string action;
        std::string accel;
        Glib::VariantBase target;
        // get_next() of these iterators reads a null name at the end, so step with next().
        auto attributes = menu->iterate_item_attributes(i);
        while (attributes->next()) {
            const Glib::ustring name = attributes->get_name();
            const Glib::VariantBase value = attributes->get_value();
            if (name == "action") {
                action = stringValue(value);
            } else if (name == "accel") {
                accel = stringValue(value);
            } else if (name == "target") {
                target = value;
            }
        }
        if (!action.empty() && !accel.empty()) {
            // The target is part of the name GTK matches: action "app.find" with an int32 target
            // of 1 becomes "app.find(1)", so items sharing an action but not a target keep
            // separate shortcuts.
            const Glib::ustring detailed =
                target ? Gio::Action::print_detailed_name_variant(action, target)
                       : Glib::ustring(action);
            // This replaces earlier shortcuts for the same detailed name, so of two such items the
            // one visited last wins.
            application.set_accels_for_action(detailed, {accel});
        }
        auto links = menu->iterate_item_links(i);
        while (links->next()) {
            collectAccels(application, links->get_value());
        }
    }
}

// The application's key window, the one its shortcuts reach: a popover of a window keeps it
// key, a dialog or sheet of its own does not.
Gtk::Window* keyWindow()
{
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    return application ? platform::activeWindow(*application) : nullptr;
}

} // namespace

bool MainControllerWindow::isKeyWindow() const
{
    Gtk::Window* window = m_controller.window();
    // The null test comes first: with no main window and no key window, comparing the two null
    // pointers would answer true.
    return window && window->get_visible() && keyWindow() == window;
}

std::shared_ptr<KeyComposer> MainControllerWindow::keyWindowComposer() const
{
    auto composer = m_controller.composerForWindow(keyWindow());
    if (!composer) {
        return nullptr;
    }
    // A new wrapper each call, so two results for one composer differ as pointers; test them for
    // null only.
    return std::make_shared<KeyNewPostController>(std::move(composer));
}

AppServices makeDesktopServices(const Glib::RefPtr<Gtk::Application>& application,
                                Services programServices)
{
    std::weak_ptr<Gtk::Application> weakApplication = application;
    AppServices services;
    // Must come before the closures below, which copy from services.services; programServices is
    // moved from after this.
    services.services = std::move(programServices);
    services.makeClient = [program = services.services] {
        return std::make_shared<VLClient>(program);
    };
    services.makeWelcomeController = [appearance = services.services.appearance] {
        return std::make_unique<VLWelcomeController>(
            [appearance] { return std::make_unique<app::WelcomeWindow>(appearance); });
    };
    services.makeMainController = [program = services.services](std::shared_ptr<VLClient> client,
                                                                std::string token) {
        return std::make_unique<MainControllerWindow>(program, std::move(client), std::move(token));
    };
    services.runApplicationModalAlert = [](const std::string& title, const std::string& message) {
        platform::presentWarningAlert(nullptr, title, message);
    };
    services.cleanupCachedAudioFiles = [] { VLPodcastController::cleanupCachedAudioFiles(); };
    services.quit = [weakApplication] {
        if (auto app = weakApplication.lock()) {
            app->quit();
        }
    };
    // Hidden windows still in the application's list do not count, and an application already gone
    // answers false.
    services.hasWindowOnScreen = [weakApplication] {
        auto app = weakApplication.lock();
        if (!app) {
            return false;
        }
        const auto windows = app->get_windows();
        return std::any_of(windows.begin(), windows.end(),
                           [](const Gtk::Window* window) { return window->get_visible(); });
    };
    services.showAboutWindow = [weakApplication] {
        auto app = weakApplication.lock();
        platform::presentAboutWindow(app ? platform::activeWindow(*app) : nullptr);
    };
    return services;
}

void setAccelsFromMenu(Gtk::Application& application, const Glib::RefPtr<Gio::MenuModel>& menu)
{
    collectAccels(application, menu);
}

// The delegate must be owned by a shared_ptr, since its actions and these handlers reach it
// through weak pointers.
void connectToApplication(Gtk::Application& application,
                          const std::shared_ptr<VLAppDelegate>& delegate)
{
    delegate->installActions(application);
    std::weak_ptr<VLAppDelegate> weakDelegate = delegate;
    // The main window's commands answer only while it is key.
    application.property_active_window().signal_changed().connect([weakDelegate] {
        if (auto self = weakDelegate.lock()) {
            self->validateMenuItems();
        }
    });
    // Hiding a window (its close button, Close Window) takes it out of the application's
    // list; the delegate looks whether any window is left on screen.
    const auto closed = [weakDelegate] {
        if (auto self = weakDelegate.lock()) {
            self->windowDidClose();
        }
    };
    // One closing can report twice, by hiding and by removal; windowDidClose ignores repeats while
    // its check is pending.
    application.signal_window_removed().connect([closed](Gtk::Window*) { closed(); });
    application.signal_window_added().connect([closed](Gtk::Window* window) {
        // A window joins again at each showing; one watch of its hiding is enough.
        if (!window->get_data(kHideWatchKey)) {
            window->set_data(kHideWatchKey, window);
            window->signal_hide().connect(closed);
        }
    });
}

} // namespace vl::app
