#pragma once

#include "platform/Workspace.h"
#include "reader/DetailPage.h"
#include "reader/PageUi.h"
#include "reader/PhotoZoomUi.h"
#include "reader/ReaderTheme.h"
#include "reader/VLSelectionPayload.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "service/VLHighlight.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vl {

namespace platform {
class Appearance;
class PrintSetup;
class UserSettings;
class WebContentFilters;
} // namespace platform

// The reader's handlers, installed by the main window; each is optional and runs on the main
// thread. Handlers that hold their installer hold it weakly.
// The page's text selection came (true) or went (false).
using VLDetailSelectionChangedHandler = std::function<void(bool hasSelection)>;
// Asks to move the keyboard focus to the timeline; answers whether it moved.
using VLDetailFocusSidebarHandler = std::function<bool()>;
// The stored highlights of an entry, newest first.
using VLDetailHighlightsProvider = std::function<std::vector<VLHighlight>(int64_t entryID)>;
// The service deleted this highlight on the reader's request.
using VLDetailHighlightDeletedHandler = std::function<void(const VLHighlight& highlight)>;
// The page's selection, none when there is none or the page did not answer.
using VLSelectionPayloadCompletion = std::function<void(std::optional<VLSelectionPayload> payload)>;

// The reader pane: shows the entry the timeline selected, or the Lookback page, as a web page
// built from the bundle's templates, and talks to that page through its script bridge. It
// keeps the pane's state in plain C++ and drives the web view through reader::PageUi, so it
// runs without a display once a view is put in. Make it with std::make_shared. Main thread only.
class VLDetailController : public reader::PageUiClient,
                           public std::enable_shared_from_this<VLDetailController>
{
public:
    // What the delete confirmation says of a highlight the service has, and of one it has not
    // acknowledged yet.
    inline static const char* const kDeleteHighlightInformation =
        "This will delete the selected highlight from your account.";
    inline static const char* const kDeleteUnconfirmedHighlightInformation =
        "Ostrel hasn't confirmed this highlight yet. It will be deleted here now, and from your "
        "account too if it reached Ostrel.";
    // The page's links that leave the reader go to the workspace's browser; its prints start
    // from what the print setup remembers; the reading theme follows the appearance without a
    // stored background; its web view takes its main-frame guard from the content filters
    // (none of each: the reader keeps its own).
    VLDetailController(std::shared_ptr<platform::Workspace> workspace,
                       std::shared_ptr<platform::MainQueue> mainQueue,
                       std::shared_ptr<platform::PrintSetup> printSetup = nullptr,
                       std::shared_ptr<platform::Appearance> appearance = nullptr,
                       std::shared_ptr<platform::WebContentFilters> contentFilters = nullptr);
    ~VLDetailController() override;
    VLDetailController(const VLDetailController&) = delete;
    VLDetailController& operator=(const VLDetailController&) = delete;

    void setClient(VLClientPtr client) { m_client = std::move(client); }
    const VLClientPtr& client() const { return m_client; }
    void setToken(std::string token) { m_token = std::move(token); }
    const std::string& token() const { return m_token; }

    // The text settings the reading theme is read from, afresh every time; without them the
    // theme follows the desktop's appearance alone.
    void setSettings(std::shared_ptr<platform::UserSettings> settings);
    // Whether the desktop prefers a dark appearance; the style manager's answer by default.
    void setDarkAppearanceProvider(std::function<bool()> provider);

    void setSelectionChangedHandler(VLDetailSelectionChangedHandler handler);
    void setFocusSidebarHandler(VLDetailFocusSidebarHandler handler);
    void setHighlightsProvider(VLDetailHighlightsProvider handler);
    void setHighlightDeletedHandler(VLDetailHighlightDeletedHandler handler);
    // Makes the photo windows that image clicks open; without one an image click does nothing.
    void setPhotoWindowFactory(reader::PhotoZoomUiFactory factory);

    // The pane's widget for the main window's split view, built on first use. Needs GTK.
    Gtk::Widget& view();
    bool isViewLoaded() const { return static_cast<bool>(m_pageView); }
    // Puts in the pane's view (view() puts in the web view's; tests their own). Once.
    void setPageUi(std::shared_ptr<reader::PageUi> pageView);

    // Shows the entry's page, or the empty page for none.
    void showSidebarItem(const VLEntryPtr& entry);
    // The reading theme as the settings and the appearance make it now.
    reader::ReaderTheme readingTheme() const { return currentTheme(); }
    // Shows the Lookback page made of the service's HTML and moves the focus into it.
    void showLookbackHTML(const std::string& html);
    // Draws the shown entry's stored highlights over its page (none: clears them).
    void refreshHighlights();
    // Asks the page for its selection; the completion runs later on the main thread, once.
    void requestSelectionHighlightPayloadWithCompletion(VLSelectionPayloadCompletion completion);
    // Removes the page's selection and forgets it at once.
    void clearSelection();
    bool hasSelection() const { return m_hasTextSelection; }
    // The shown entry's identifier; 0 for none and for the Lookback page.
    int64_t displayedEntryID() const { return m_currentEntryID; }
    bool isShowingLookback() const { return m_isShowingLookback; }
    // Moves the keyboard focus into the page; false without a view in a window.
    bool focusDetailPane();
    // The print dialog for the page, modal for the window; nothing without window or view.
    void printCurrentContentForWindow(Gtk::Window* window);
    // Hands the reading theme to the shown page (and recolours a Lookback page's boxes);
    // called after every load and when the text settings or the appearance change.
    void applyPreferredTextSettings();
    // The context menu's answers: Highlight for a selection on a post, Delete Highlight for a
    // deletable highlight under the pointer.
    bool shouldShowHighlightMenuItem() const;
    bool shouldShowDeleteHighlightMenuItem() const { return canDeleteHoveredHighlight(); }
    // Asks to confirm, then deletes the highlight under the pointer as it is now.
    void promptToDeleteHoveredHighlight();
    // The shown entry's address as a post link; none without an entry or a web address.
    std::optional<std::string> currentPostURL() const;

    // reader::PageUiClient
    void pageDidFinishLoading() override;
    void didReceiveScriptMessage(const std::string& name, const nlohmann::json& body) override;
    void pageContentWasLost() override;
    void pageWasEnded(reader::PageEnd reason) override;
    void pageRespondsAgain() override;
    void pageChoseOpenInBrowser() override;
    void pageChoseTryAgain() override;
    bool pageKeyPressed(unsigned keyval, bool modifierHeld) override;
    bool pageOffersHighlightMenuItem() override { return shouldShowHighlightMenuItem(); }
    bool pageOffersDeleteHighlightMenuItem() override
    {
        return shouldShowDeleteHighlightMenuItem();
    }
    void pageChoseDeleteHighlight() override { promptToDeleteHoveredHighlight(); }

private:
    // The theme as the settings and the appearance make it now.
    reader::ReaderTheme currentTheme() const;
    // The arrow keys page through the Lookback page; true when the key was taken.
    bool handleLookbackPageUp();
    bool handleLookbackPageDown();
    // The shown entry's stored highlight with this service or local identifier.
    std::optional<VLHighlight> highlightForHoverIdentifier(const std::string& identifier) const;
    // Whether the reader can delete it now: no delete running, a client, an entry, and either
    // a service identifier with a token, or none at all (then it only leaves this computer).
    bool canDeleteHighlight(const VLHighlight& highlight) const;
    bool canDeleteHoveredHighlight() const;
    // Takes a copy: the caller's highlight may be the hovered one, which this clears.
    void deleteHighlight(const VLHighlight& highlight);
    // Image clicks: the address of an image or link as the page sent it, read as a URL with
    // a scheme; only http and https addresses are taken. None otherwise.
    static std::optional<std::string> urlFromScriptMessageValue(const std::string& value);
    // Whether the URL's path ends in an image file's extension (any case).
    static bool URLLooksLikeImage(const std::string& url);
    // Brings forward the photo window of the image when one is open (with the new post link),
    // else opens a new one.
    void presentPhotoWindowForURL(const std::string& imageURL,
                                  const std::optional<std::string>& relatedPostURL);
    // The open photo window whose image is this one (proxy links unwrapped); none otherwise.
    std::shared_ptr<reader::PhotoZoomUi>
    existingPhotoWindowControllerForURL(const std::string& imageURL) const;
    // The notice's text for each reason.
    static std::string messageForPageEnd(reader::PageEnd reason);

    void loadViewIfNeeded();
    void resetPane();
    void updateSelectionState(bool hasSelection);
    void updateEndedNotice();
    void updateTopBarMaterialForScrolledDown(bool scrolledDown);
    void runPageFunction(const std::string& functionName,
                         const std::optional<nlohmann::json>& payload,
                         reader::EvaluationCompletion completion = nullptr);

    // The style rules written into a template before it loads.
    std::string initialThemeStyleBlockForPosts() const;
    reader::PageLoad pageForEntry(const VLEntry* entry) const;
    std::string initialThemeStyleBlockForLookback() const;
    reader::TextSettingsInput textSettingsInput() const;
    void updateWebViewUnderPageBackgroundColor();
    void applyLookbackColorsForDarkTheme(bool darkTheme);
    void scrollLookbackForward(bool forward);

    void updateHoveredHighlightWithScriptMessageBody(const nlohmann::json& body);
    void clearHoveredHighlight() { m_hoveredHighlight.reset(); }
    void presentDeleteError(const Error& error);
    void updateHoveredLinkWithScriptMessageBody(const nlohmann::json& body);
    void updateHoveredLinkURLString(const std::string& text);
    void handleImageClickedScriptMessageBody(const nlohmann::json& body);
    void removePhotoWindowController(reader::PhotoZoomUi& closing);

    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    std::shared_ptr<platform::PrintSetup> m_printSetup;
    std::shared_ptr<platform::Appearance> m_appearance;
    std::shared_ptr<platform::WebContentFilters> m_contentFilters;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::function<bool()> m_darkAppearanceProvider;
    VLClientPtr m_client;
    std::string m_token;
    VLDetailSelectionChangedHandler m_selectionChangedHandler;
    VLDetailFocusSidebarHandler m_focusSidebarHandler;
    VLDetailHighlightsProvider m_highlightsProvider;
    VLDetailHighlightDeletedHandler m_highlightDeletedHandler;

    std::shared_ptr<reader::PageUi> m_pageView;
    bool m_isShowingLookback = false;
    bool m_hasTextSelection = false;
    bool m_isTopBarMaterialVisible = false;
    bool m_isDeletingHighlight = false;
    std::optional<VLHighlight> m_hoveredHighlight;
    int64_t m_currentEntryID = 0;
    VLEntryPtr m_currentSidebarItem;
    // The entry page last loaded; none while the Lookback page is shown.
    std::optional<reader::PageLoad> m_shownPage;
    std::string m_shownLookbackPage; // while the Lookback page shows
    std::string m_hoveredLinkURLString;
    std::optional<reader::PageEnd> m_shownPageEnd;
    // The entries whose pages went this run, and why.
    std::map<int64_t, reader::PageEnd> m_endedEntryPages;
    reader::PhotoZoomUiFactory m_photoWindowFactory;
    std::vector<std::shared_ptr<reader::PhotoZoomUi>> m_photoZoomControllers;
    // The highlight delete; the reader that goes cancels it.
    service::RequestOwner m_requests;
};

using VLDetailControllerPtr = std::shared_ptr<VLDetailController>;

} // namespace vl
