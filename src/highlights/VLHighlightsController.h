#pragma once

#include "highlights/HighlightsRules.h"
#include "highlights/HighlightsUi.h"
#include "service/AvatarImages.h"
#include "service/FeedIconURLs.h"
#include "service/FeedIcons.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "service/VLHighlight.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vl {

// The floating highlights panel: the stored highlights of the entry the timeline has selected,
// or, while its search field holds text, the matching highlights of all entries. It reads the
// client's local store only; the one request it makes on the service is a highlight's delete.
// Made with std::make_shared by the main window on the first Show Highlights. Main thread only.
class VLHighlightsController : public std::enable_shared_from_this<VLHighlightsController>
{
public:
    using UiFactory = std::function<std::unique_ptr<highlights::HighlightsUi>(
        VLHighlightsController& controller)>;
    using HighlightDeletedHandler = std::function<void(const VLHighlight& highlight)>;
    using PostWindowHandler = std::function<void(const std::string& markdown)>;
    using PasteboardWriter = std::function<void(const std::string& text)>;

    // No panel is made yet. Without a view factory the program's own panel is made.
    VLHighlightsController(const Services& services, VLClientPtr client, std::string token,
                           UiFactory uiFactory = {});
    ~VLHighlightsController();
    VLHighlightsController(const VLHighlightsController&) = delete;
    VLHighlightsController& operator=(const VLHighlightsController&) = delete;

    void setHighlightDeletedHandler(HighlightDeletedHandler handler)
    {
        m_highlightDeletedHandler = std::move(handler);
    }
    // Without one, New Post hands the quote to the companion application or the web page.
    void setPostWindowHandler(PostWindowHandler handler)
    {
        m_postWindowHandler = std::move(handler);
    }
    // Where Copy Text and Copy Link put their text; the desktop's clipboard by default.
    void setPasteboardWriter(PasteboardWriter writer) { m_pasteboardWriter = std::move(writer); }

    // The Show Highlights command: follows the entry (none: no entry) and shows the panel.
    void showHighlightsForEntry(const VLEntryPtr& entry);
    // Builds the panel once, leaves a search, shows it in front and focuses the list.
    void showWindow();
    // Hides the panel; it is kept.
    void close();
    bool isWindowVisible() const;

    // Every timeline selection change; the list reloads only while the panel is shown.
    void updateForSelectedEntry(const VLEntryPtr& entry);
    // Rebuilds the rows from the client's store.
    void reloadHighlights();
    // The entry followed; 0 for none.
    int64_t entryID() const { return m_entryID; }

    // The panel's events.
    void searchFieldTextDidChange();
    // Return in the search field: the list takes the focus; answers whether it did.
    bool searchFieldDidReturn();
    // The Find command: the search field takes the focus with its text selected.
    void performFind();
    // The avatar loader has an image: the header icons that show it redraw.
    void avatarImageDidLoad(const std::string& urlString);

    // The actions on the selected highlight.
    bool canDeleteHighlight(const std::optional<VLHighlight>& highlight) const;
    bool canDeleteSelectedHighlight() const { return canDeleteHighlight(selectedHighlight()); }
    bool canCreatePostFromSelectedHighlight() const;
    bool canOpenSelectedHighlightInBrowser() const;
    bool canCopySelectedHighlightLink() const;
    bool canCopySelectedHighlight() const;
    // Ctrl+Delete: answers whether it opened the delete confirmation.
    bool handleDeleteShortcut();
    bool promptToDeleteSelectedHighlight();
    void deleteHighlight(const VLHighlight& highlight);
    void openPostWindowFromSelectedHighlight();
    void openSelectedHighlightInBrowser();
    void copySelectedHighlightLink();
    void copySelectedHighlight();
    // Menu title of the open item, asked of the desktop each time.
    std::string openInBrowserTitle() const;

    // What a row shows: the highlight's text ("(No highlight text)" when empty) and its date
    // line (empty without a date).
    static std::string cellText(const VLHighlight& highlight);
    // cellText as the row's label shows it above the date: isolated, without direction
    // controls, so that it cannot reorder the date after it.
    static std::string shownCellText(const VLHighlight& highlight);
    // The entry's title (or its feed's name) as the header shows it: isolated, without
    // direction controls, like every other title from the service.
    static std::string shownHeaderTitle(const VLEntry& entry);
    static std::string formattedDateString(const OptionalDate& date);

    const highlights::HighlightRows& highlights() const { return m_highlights; }
    const highlights::HighlightsHeader& header() const { return m_header; }
    bool isFetching() const { return m_isFetching; }
    const std::vector<std::string>& allPostsAvatarHosts() const { return m_allPostsAvatarHosts; }
    const std::string& headerFeedHost() const { return m_headerFeedHost; }
    highlights::HighlightsUi* ui() const { return m_ui.get(); }

private:
    std::optional<VLHighlight> selectedHighlight() const;
    std::string titleForHighlight(const VLHighlight& highlight) const;
    std::string URLStringForHighlight(const VLHighlight& highlight) const;
    std::string markdownTextForNewPostFromHighlight(const VLHighlight& highlight) const;
    bool isSearchActive() const;

    void setupWindowIfNeeded();
    void updateHeaderForEntry(const VLEntry& entry);
    void applyHeaderIfNeeded(bool requestIcons = true);
    void updateAllPostsAvatarImages();
    void pushHeader();
    void fetchFeedIconsIfNeeded();
    void setFetchingState(bool fetching);
    bool focusHighlightsTable();
    void presentDeleteError(const OptionalError& error);
    // Alerts wait in turn: one shows at a time, and only while the panel is shown.
    struct PendingAlert
    {
        std::string message;
        std::string detail;
        std::string confirmLabel; // empty: a plain warning
        std::function<void(bool confirmed)> answer;
    };
    void queueAlert(PendingAlert alert);
    void showNextAlert();
    std::string avatarURLStringForHost(const std::string& host) const;
    highlights::SiteIcon avatarImageForHost(const std::string& host, double fade);
    std::string trimmedSearch() const;
    bool belongsToShownEntry(const VLHighlight& highlight) const;

    Services m_services;
    VLClientPtr m_client;
    std::string m_token;
    UiFactory m_uiFactory;
    std::unique_ptr<highlights::HighlightsUi> m_ui;
    HighlightDeletedHandler m_highlightDeletedHandler;
    PostWindowHandler m_postWindowHandler;
    PasteboardWriter m_pasteboardWriter;

    int64_t m_entryID = 0;
    bool m_isFetching = false;
    // Deletes whose request is still running, by entry and identifier; only their completion
    // clears them, so a reload that ends the busy state cannot let the same delete start twice.
    std::set<std::pair<int64_t, std::string>> m_deletesInFlight;
    highlights::HighlightRows m_highlights;
    highlights::HighlightsHeader m_header;
    std::string m_headerTitle = "Highlights";
    highlights::SiteIcon m_headerAvatarImage{highlights::SiteIcon::Kind::PlainDefault, {}, 0};
    std::string m_headerFeedHost;
    std::string m_entryTitleForPost;
    std::string m_entryURLString;
    service::FeedIconURLs m_iconURLs;
    std::vector<std::string> m_allPostsAvatarHosts;
    std::deque<PendingAlert> m_pendingAlerts;
    bool m_isAlertOpen = false;
    service::AvatarImages m_avatars;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    service::RequestOwner m_requests;
};

using VLHighlightsControllerPtr = std::shared_ptr<VLHighlightsController>;

} // namespace vl
