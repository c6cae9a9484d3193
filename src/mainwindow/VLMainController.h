#pragma once

#include "platform/NotificationCenter.h"
#include "service/VLClient.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>

namespace vl {

// The main window: one at a time, made, held and dropped by the application delegate.
// Main thread only.
class VLMainController
{
public:
    // Settings key of the window's saved size.
    inline static const char* const kFrameName = "VesketWindow";

    // Without a window the controller builds its own on first show. Starts following the
    // client's networking notifications at once.
    VLMainController(std::unique_ptr<Gtk::ApplicationWindow> window,
                     std::shared_ptr<VLClient> client, std::string token);
    ~VLMainController();
    VLMainController(const VLMainController&) = delete;
    VLMainController& operator=(const VLMainController&) = delete;

    // Builds the window once, restores its saved size once, then shows it in front.
    void showWindow();
    // Closes the window; the caller drops the controller afterwards.
    void close();
    void showPreferences();
    // senderTitle is the title of the menu item that asked ("New Post..."), empty for a control.
    void openPostWindow(const std::string& senderTitle);

    Gtk::ApplicationWindow* window() const { return m_window.get(); }
    const std::shared_ptr<VLClient>& client() const { return m_client; }
    const std::string& token() const { return m_token; }
    // Whether the client has requests running, as the header bar's spinner shows.
    bool isNetworkingIndicatorActive() const { return m_networkingActive; }

private:
    void buildWindowIfNeeded();
    void restoreSavedFrame();
    void saveFrame() const;
    void setNetworkingActive(bool active);

    std::unique_ptr<Gtk::ApplicationWindow> m_window;
    std::shared_ptr<VLClient> m_client;
    std::string m_token;
    bool m_windowBuilt = false;
    bool m_frameRestored = false;
    bool m_networkingActive = false;
    Gtk::Spinner* m_spinner = nullptr;
    platform::ObserverToken m_networkingDidStartObserver;
    platform::ObserverToken m_networkingDidStopObserver;
};

} // namespace vl
