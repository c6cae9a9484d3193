#pragma once

#include "platform/HttpTransport.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "settings/PreferencesUi.h"
#include "settings/VLFeedsController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

// The settings window: the account (avatar, name, Sign Out), the reader's text settings, the
// day the service mails the Lookback summary, where new posts start, and the feeds list with
// its search field. Made with std::make_shared by the main window on the first Settings
// command; hidden on close and shown again. Main thread only.
class VLPreferencesController : public std::enable_shared_from_this<VLPreferencesController>
{
public:
    using UiFactory = std::function<std::unique_ptr<settings::PreferencesUi>(
        VLPreferencesController& controller)>;

    // Without a client one is made over the services; the token is kept trimmed. The feeds
    // list is made with the same client and token; no window is built yet. Without view
    // factories the program's own window and list are made.
    VLPreferencesController(const Services& services, VLClientPtr client, const std::string& token,
                            UiFactory uiFactory = {},
                            VLFeedsController::UiFactory feedsUiFactory = {});
    ~VLPreferencesController();
    VLPreferencesController(const VLPreferencesController&) = delete;
    VLPreferencesController& operator=(const VLPreferencesController&) = delete;

    void setTextSettingsChangedHandler(std::function<void()> handler)
    {
        m_textSettingsChangedHandler = std::move(handler);
    }
    void setSignOutHandler(std::function<void()> handler) { m_signOutHandler = std::move(handler); }

    // Builds the window on first use, fills it, shows it, reloads the feeds and asks the
    // service for the Lookback day.
    void showWindow();
    void close();
    bool isWindowVisible() const;
    void reloadFromDefaults();

    // The controls' actions.
    void signOut();
    void selectBackgroundColor(long index);
    void selectFont(const std::string& title);
    void selectSize(const std::string& title);
    void toggleLookback(bool on, const std::string& popupDay);
    void selectLookbackDay(const std::string& title);
    void selectNewPostDestination(const std::string& title);
    void searchFieldTextDidChange(const std::string& text);
    bool searchFieldDidActivate();
    // The Find command: focuses the search field while this window has the focus.
    void performFindPanelAction();

    const VLFeedsControllerPtr& feedsController() const { return m_feedsController; }
    settings::PreferencesUi* ui() const { return m_ui.get(); }
    const std::string& token() const { return m_token; }

private:
    std::string selectedBackgroundColorHexFromDefaults() const;
    std::string selectedFontNameFromDefaults() const;
    std::string selectedSizeNameFromDefaults() const;
    std::string selectedLookbackDayOfWeekFromDefaults() const;
    void setupWindowIfNeeded();
    void windowDidHide();
    void notifyTextSettingsChanged();
    void refreshLookbackFromServer();
    void saveLookbackPreferenceToServer();
    void refreshLookbackControls();
    void refreshNewPostDestinationControls();
    void refreshBackgroundColorSelection();
    void setLookbackDayOfWeekInDefaults(const std::string& day);
    bool prefersDarkSystemAppearance() const;
    void applyAvatarImageFromURLString(const std::string& urlString);
    bool lookbackSwitchIsOn() const;

    Services m_services;
    VLClientPtr m_client;
    std::string m_token;
    UiFactory m_uiFactory;
    std::unique_ptr<settings::PreferencesUi> m_ui;
    VLFeedsControllerPtr m_feedsController;
    std::function<void()> m_textSettingsChangedHandler;
    std::function<void()> m_signOutHandler;
    int64_t m_lookbackSyncGeneration = 0;
    // The day the popup shows while the e-mail is off.
    std::string m_lastLookbackDayOfWeek = "Monday";
    std::vector<std::shared_ptr<platform::HttpTask>> m_avatarTasks;
    // The Lookback e-mail's saves; a window that goes cancels them.
    service::RequestOwner m_requests;
    // The Lookback day asked of the service; hiding the window cancels it too.
    service::RequestOwner m_lookbackReads;
};

using VLPreferencesControllerPtr = std::shared_ptr<VLPreferencesController>;

} // namespace vl
