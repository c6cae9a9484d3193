#pragma once

#include "app/AppWindows.h"
#include "app/VLAppDelegate.h"
#include "mainwindow/VLMainController.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>

namespace vl::app {

// The program's main window behind the delegate's interface.
class MainControllerWindow : public MainWindowController
{
public:
    MainControllerWindow(const Services& services, std::shared_ptr<VLClient> client,
                         std::string token)
        : m_controller(services, std::move(client), std::move(token))
    {}

    void showWindow() override { m_controller.showWindow(); }
    void close() override { m_controller.close(); }
    void closeWritingWindows(std::function<void(bool closed)> answer) override
    {
        m_controller.closeWritingWindows(std::move(answer));
    }
    void confirmSignOut(std::function<void(bool signOut)> answer) override
    {
        m_controller.confirmSignOut(answer);
    }
    void showPreferences() override { m_controller.showPreferences(); }
    void openPostWindow(const std::string& senderTitle) override
    {
        m_controller.openPostWindow(senderTitle);
    }
    mainwindow::CommandState commandState() const override { return m_controller.commandState(); }
    void performCommand(const std::string& action, std::optional<int> tag) override
    {
        m_controller.performCommand(action, tag);
    }
    bool isKeyWindow() const override;
    std::shared_ptr<KeyComposer> keyWindowComposer() const override;
    void setCommandsChangedHandler(std::function<void()> handler) override
    {
        m_controller.setCommandsChangedHandler(std::move(handler));
    }
    // The timeline's table paints the window's first frame, with the cached rows.
    void afterNextFrame(std::function<void()> then) override
    {
        const auto& sidebar = m_controller.sidebarController();
        if (sidebar && sidebar->tableView()) {
            sidebar->tableView()->afterNextFrame(std::move(then));
            return;
        }
        then();
    }

    // The controller itself, for a benchmark that watches what the window shows.
    VLMainController& controller() { return m_controller; }

private:
    VLMainController m_controller;
};

// The real windows and client for the application delegate, inside the running application,
// over the program's services.
AppServices makeDesktopServices(const Glib::RefPtr<Gtk::Application>& application,
                                Services services);

// Gives the application the shortcuts that the menu's items name in their "accel" attribute.
void setAccelsFromMenu(Gtk::Application& application, const Glib::RefPtr<Gio::MenuModel>& menu);

// Joins the delegate to the running application as the program runs it: the application's
// actions, their validation each time another window becomes key, and the quit round once the
// program's last window has closed. The connections do nothing once the delegate is gone.
void connectToApplication(Gtk::Application& application,
                          const std::shared_ptr<VLAppDelegate>& delegate);

} // namespace vl::app
