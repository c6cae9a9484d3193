#include "mainwindow/VLMainController.h"

#include "platform/AppInfo.h"
#include "platform/MainQueue.h"
#include "platform/UserSettings.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>

#include <utility>

namespace vl {

namespace {

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 720;
constexpr int kMinimumSide = 200;

Glib::RefPtr<Gtk::Application> runningApplication()
{
    return std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
}

} // namespace

VLMainController::VLMainController(std::unique_ptr<Gtk::ApplicationWindow> window,
                                   std::shared_ptr<VLClient> client, std::string token)
    : m_window(std::move(window)), m_client(std::move(client)), m_token(std::move(token))
{
    if (!m_client) {
        return;
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    m_networkingDidStartObserver =
        center.addObserver(kVLClientNetworkingDidStartNotification, m_client.get(),
                           [this](const platform::Notification&) { setNetworkingActive(true); });
    m_networkingDidStopObserver =
        center.addObserver(kVLClientNetworkingDidStopNotification, m_client.get(),
                           [this](const platform::Notification&) { setNetworkingActive(false); });
}

VLMainController::~VLMainController()
{
    if (m_window && m_window->get_visible()) {
        saveFrame();
    }
}

void VLMainController::showWindow()
{
    platform::assertMainThread();
    buildWindowIfNeeded();
    if (!m_frameRestored) {
        m_frameRestored = true;
        restoreSavedFrame();
    }
    // A hidden window leaves the application so that the program can end with its last
    // visible window; showing it again brings it back.
    if (auto app = runningApplication(); app && !m_window->get_application()) {
        app->add_window(*m_window);
    }
    m_window->present();
}

void VLMainController::close()
{
    platform::assertMainThread();
    if (m_window && m_window->get_visible()) {
        m_window->set_visible(false);
    }
}

void VLMainController::showPreferences()
{
    // The settings window belongs to this controller; until it is built there is nothing to
    // show.
}

void VLMainController::openPostWindow(const std::string& senderTitle)
{
    // Composer windows are opened from here once the composer exists.
    (void)senderTitle;
}

void VLMainController::buildWindowIfNeeded()
{
    if (m_windowBuilt) {
        return;
    }
    m_windowBuilt = true;
    if (!m_window) {
        m_window = std::make_unique<Gtk::ApplicationWindow>();
    }
    m_window->set_title("Vesket");
    m_window->set_show_menubar(true);
    m_window->set_hide_on_close(true);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    // Desktops without a menu bar still reach the application's commands.
    auto builder = Gtk::Builder::create_from_resource(platform::resourcePrefix() + "/ui/menus.ui");
    if (auto menu = builder->get_object<Gio::MenuModel>("app-menu")) {
        auto* menuButton = Gtk::make_managed<Gtk::MenuButton>();
        menuButton->set_icon_name("open-menu-symbolic");
        menuButton->set_menu_model(menu);
        menuButton->set_tooltip_text("Main Menu");
        header->pack_end(*menuButton);
    }
    m_spinner = Gtk::make_managed<Gtk::Spinner>();
    m_spinner->set_tooltip_text("Loading");
    header->pack_end(*m_spinner);
    m_window->set_titlebar(*header);

    m_window->set_child(*Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL));

    m_window->signal_hide().connect([this] {
        saveFrame();
        if (auto app = m_window->get_application()) {
            app->remove_window(*m_window);
        }
    });
    setNetworkingActive(m_networkingActive);
}

void VLMainController::restoreSavedFrame()
{
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    bool maximized = false;
    auto saved = platform::UserSettings::standard().objectForKey(kFrameName);
    if (saved && saved->is_object()) {
        auto readSide = [&](const char* key, int& side) {
            auto it = saved->find(key);
            if (it != saved->end() && it->is_number_integer() &&
                it->get<long long>() >= kMinimumSide && it->get<long long>() <= 100000) {
                side = static_cast<int>(it->get<long long>());
            }
        };
        readSide("width", width);
        readSide("height", height);
        auto it = saved->find("maximized");
        maximized = it != saved->end() && it->is_boolean() && it->get<bool>();
    }
    // Where the window goes is the window manager's choice here, so only the size is kept.
    m_window->set_default_size(width, height);
    if (maximized) {
        m_window->maximize();
    }
}

void VLMainController::saveFrame() const
{
    if (!m_window || !m_frameRestored) {
        return;
    }
    const bool maximized = m_window->is_maximized();
    // A maximized window keeps the size it had before, so unmaximizing later restores it.
    int width = m_window->get_width();
    int height = m_window->get_height();
    if (maximized || width < kMinimumSide || height < kMinimumSide) {
        m_window->get_default_size(width, height);
    }
    if (width < kMinimumSide || height < kMinimumSide) {
        return;
    }
    platform::UserSettings::standard().setObject(
        kFrameName, {{"width", width}, {"height", height}, {"maximized", maximized}});
}

void VLMainController::setNetworkingActive(bool active)
{
    m_networkingActive = active;
    if (m_spinner) {
        m_spinner->set_spinning(active);
        m_spinner->set_visible(active);
    }
}

} // namespace vl
