#pragma once

#include "app/WelcomeUi.h"
#include "platform/Appearance.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

namespace vl::app {

// The welcome window as the desktop shows it: the icon, what Vesket does and the one button
// that starts browser sign-in, on the welcome colour. The user cannot close it. Main thread
// only.
class WelcomeWindow : public WelcomeUi
{
public:
    // Without an appearance the window keeps its own.
    explicit WelcomeWindow(std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~WelcomeWindow() override;
    WelcomeWindow(const WelcomeWindow&) = delete;
    WelcomeWindow& operator=(const WelcomeWindow&) = delete;

    void setEvents(WelcomeUiEvents events) override { m_events = std::move(events); }
    void show() override;
    void close() override;
    void presentAlert(const std::string& title, const std::string& message) override;

    Gtk::ApplicationWindow& window() { return m_window; }
    // The widgets, for tests.
    Gtk::Label* descriptionLabel() const { return m_description; }
    Gtk::Button* signInButton() const { return m_button; }
    bool hasServiceLogo() const { return m_hasServiceLogo; }
    bool hasBackgroundColor() const { return m_hasBackgroundColor; }

private:
    void buildContent();

    std::shared_ptr<platform::Appearance> m_appearance;
    WelcomeUiEvents m_events;
    Gtk::ApplicationWindow m_window;
    Gtk::Label* m_description = nullptr;
    Gtk::Button* m_button = nullptr;
    bool m_hasServiceLogo = false;
    bool m_hasBackgroundColor = false;
};

} // namespace vl::app
