#include "platform/ApplicationWindows.h"

#include "BuildConfig.h"
#include "platform/AppInfo.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <gtkmm/windowgroup.h>

#include <adwaita.h>

namespace vl::platform {

Gtk::Window& wrapWindow(GtkWindow* window)
{
    // A window of the program's own has its wrapper already, owned where it was made.
    if (auto* own = dynamic_cast<Gtk::Window*>(
            Glib::ObjectBase::_get_current_wrapper(reinterpret_cast<GObject*>(window)))) {
        return *own;
    }
    return *Gtk::manage(Glib::wrap(window));
}

Gtk::Window* activeWindow(Gtk::Application& application)
{
    GtkWindow* active = gtk_application_get_active_window(application.gobj());
    return active ? &wrapWindow(active) : nullptr;
}

void addToApplication(Gtk::Window& window)
{
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (application && application->is_registered() && !window.get_application()) {
        application->add_window(window);
    }
}

namespace {

// The group a window was given for its own sheets, by attachModal.
constexpr const char* kOwnGroupKey = "vesket-own-window-group";

} // namespace

void attachModal(Gtk::Window& sheet, Gtk::Window& parent)
{
    GtkWindow* parentWindow = parent.gobj();
    // A window that joined its owner's group (as a transient window does) has no group of its
    // own yet: its sheet would hold the owner too. A parent that is a modal sheet itself keeps
    // the group it holds: moving it would let go of its own parent.
    GtkWindowGroup* own =
        static_cast<GtkWindowGroup*>(g_object_get_data(G_OBJECT(parentWindow), kOwnGroupKey));
    const bool heldSheet = gtk_window_get_modal(parentWindow) && gtk_window_has_group(parentWindow);
    if (!heldSheet && (!own || gtk_window_get_group(parentWindow) != own)) {
        auto group = Gtk::WindowGroup::create();
        group->add_window(parent);
        // The window keeps its group alive: a group holds no reference of its own windows.
        g_object_set_data_full(G_OBJECT(parentWindow), kOwnGroupKey, g_object_ref(group->gobj()),
                               g_object_unref);
    }
    // A transient window joins its parent's group.
    sheet.set_transient_for(parent);
    sheet.set_modal(true);
}

void setOwnerWindow(Gtk::Window& window, Gtk::Window* owner)
{
    if (!owner) {
        window.unset_transient_for();
        return;
    }
    window.set_transient_for(*owner);
    // Setting the owner put the window in the owner's group when it has one.
    GtkWindowGroup* group = gtk_window_get_group(window.gobj());
    if (gtk_window_has_group(window.gobj()) && group == gtk_window_get_group(owner->gobj())) {
        gtk_window_group_remove_window(group, window.gobj());
    }
}

void ownByActiveWindow(Gtk::Window& window)
{
    if (window.get_transient_for()) {
        return;
    }
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (Gtk::Window* active = application ? activeWindow(*application) : nullptr;
        active && active != &window && active->get_visible()) {
        setOwnerWindow(window, active);
    }
}

void presentAboutWindow(Gtk::Window* parent)
{
    auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (application) {
        for (Gtk::Window* window : application->get_windows()) {
            if (ADW_IS_ABOUT_WINDOW(window->gobj())) {
                window->present();
                return;
            }
        }
    }
    GtkWidget* about = adw_about_window_new();
    AdwAboutWindow* info = ADW_ABOUT_WINDOW(about);
    adw_about_window_set_application_name(info, "Vesket");
    adw_about_window_set_application_icon(info, appID().c_str());
    adw_about_window_set_version(info, build::kVersion);
    adw_about_window_set_comments(info, "Read and write on Ostrel");
    adw_about_window_set_website(info, serviceBaseURL().c_str());
    adw_about_window_set_license_type(info, GTK_LICENSE_CUSTOM);
    adw_about_window_set_license(info, build::kLicense);
    Gtk::Window* window = &wrapWindow(GTK_WINDOW(about));
    if (parent) {
        setOwnerWindow(*window, parent);
    }
    gtk_window_set_hide_on_close(GTK_WINDOW(about), FALSE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
    addToApplication(*window);
    window->present();
}

ApplicationHold::ApplicationHold() : m_application(Gio::Application::get_default())
{
    if (m_application) {
        m_application->hold();
    }
}

ApplicationHold::~ApplicationHold()
{
    if (m_application) {
        m_application->release();
    }
}

} // namespace vl::platform
