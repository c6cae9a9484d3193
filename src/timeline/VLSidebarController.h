#pragma once

#include "platform/MainQueue.h"
#include "platform/glib/ScopedConnection.h"
#include "podcast/MediaPlayer.h"
#include "podcast/VLPodcastController.h"
#include "service/CacheFileWriter.h"
#include "service/Services.h"
#include "service/VLAvatarLoader.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "service/VLMention.h"
#include "storage/TimelineCache.h"
#include "timeline/MentionReplySheetUi.h"
#include "timeline/SelectionReports.h"
#include "timeline/SidebarCellModel.h"
#include "timeline/SidebarChromeUi.h"
#include "timeline/SidebarFilters.h"
#include "timeline/SidebarRowSource.h"
#include "timeline/SidebarTableUi.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl {

namespace platform {
class UserSettings;
class Workspace;
} // namespace platform

// What the timeline lists; every mode but the timeline is a special mode.
enum class VLSidebarContentMode : int64_t
{
    Timeline = 0,
    Bookmarks = 1,
    Mentions = 2,
    AllPosts = 3,
};

// The date window of the timeline mode.
enum class VLSidebarDateFilter : int64_t
{
    Today = 0,
    Recent = 1,
    Fading = 2,
};

enum class VLSidebarSortOrder : int64_t
{
    NewestAtTop = 0,
    OldestAtTop = 1,
};

// The timeline's handlers, installed by the main window, each called on the main thread and
// each optional. Handlers that hold their installer hold it weakly.
// The selected entry, or none when nothing is selected.
using VLSidebarSelectionChangedHandler = std::function<void(const VLEntryPtr& entry)>;
// Asks to move the keyboard focus to the reader; answers whether it moved.
using VLSidebarFocusDetailHandler = std::function<bool()>;
// A timeline sync ended without error and the recent-entries cache was written.
using VLSidebarSyncCompletedHandler = std::function<void()>;
// True when a special mode was entered from the timeline, false when the timeline returns.
using VLSidebarSpecialModeChangedHandler = std::function<void(bool isShowingSpecialMode)>;
// The finished Lookback page.
using VLSidebarLookbackHandler = std::function<void(const std::string& html)>;

// The timeline pane: the entries of the last seven days or one of the special lists, kept in
// step with the service through the one client. It owns the pane's whole state and drives its
// widgets through SidebarTableUi and SidebarChromeUi, so it runs without a display. Make it with
// std::make_shared: a running sync keeps it alive until the sync has ended. Main thread only.
class VLSidebarController : public timeline::SidebarTableDelegate,
                            public timeline::SidebarRowSource,
                            public std::enable_shared_from_this<VLSidebarController>
{
public:
    // Removes legacy files, reads "HideReadPosts", "SidebarSortOrder" and the Fading cache from
    // the services' settings, and starts following the images their avatar loader loads.
    // The podcast pane under the table plays through players of the factory; without one it
    // still shows and keeps its entry but plays nothing.
    explicit VLSidebarController(const Services& services,
                                 podcast::MediaPlayerFactory playerFactory = {});
    ~VLSidebarController() override;
    VLSidebarController(const VLSidebarController&) = delete;
    VLSidebarController& operator=(const VLSidebarController&) = delete;

    void setClient(VLClientPtr client) { m_client = std::move(client); }
    const VLClientPtr& client() const { return m_client; }
    // An empty token disables every service operation of the timeline.
    void setToken(std::string token) { m_token = std::move(token); }
    const std::string& token() const { return m_token; }

    void setSelectionChangedHandler(VLSidebarSelectionChangedHandler handler);
    void setFocusDetailHandler(VLSidebarFocusDetailHandler handler);
    void setSyncCompletedHandler(VLSidebarSyncCompletedHandler handler);
    void setSpecialModeChangedHandler(VLSidebarSpecialModeChangedHandler handler);
    void setLookbackHandler(VLSidebarLookbackHandler handler);
    // The table's Right arrow asks this one; none when the main window installed none.
    const VLSidebarFocusDetailHandler& focusDetailHandler() const { return m_focusDetailHandler; }

    // The pane's widgets, made when the pane is built; the controller becomes the table's
    // delegate and fills the box at once.
    void setTableView(std::shared_ptr<timeline::SidebarTableUi> table);
    void setChrome(std::shared_ptr<timeline::SidebarChromeUi> chrome);
    const std::shared_ptr<timeline::SidebarTableUi>& tableView() const { return m_table; }

    // Shows the timeline from "RecentEntries.json" before the service answers, then the
    // cached selected entry. Once, after the pane is set up; the timeline mode only. A reading
    // made ahead of the window is taken when it is done, later on the main loop; the sync
    // waits for it.
    void loadCachedRecentEntries();
    // Re-applies the filters and starts whatever fetch the current mode still lacks.
    void reloadData();
    // Fetches the current mode's list again. A timeline sync that is running is not doubled:
    // its next successful page marks the timeline loaded again.
    void refreshData();

    // Called by the main window as it closes, before it lets go: every running request is
    // cancelled, a running Lookback ends with its networking activity, the table and chrome it
    // was handed are let go, and from now on no completion touches state, files or handlers,
    // and no new request starts.
    void discard();
    bool isDiscarded() const { return m_discarded; }

    // The podcast pane under the table, and what the timeline last gave it.
    const VLPodcastControllerPtr& podcastController() const { return m_podcastController; }
    // The entry's avatar, else its site's icon, else "".
    std::string podcastArtworkURLStringForEntry(const VLEntryPtr& entry) const;
    // Shows or hides the pane, sliding and fading over 0.18 seconds; from any thread.
    void setPodcastPaneVisible(bool visible);
    // Moves the shown pane to the pane's preferred height; from any thread.
    void updatePodcastPaneHeightAnimated(bool animated);
    static constexpr double kPodcastAnimationDuration = 0.18;

    // Menu and toolbar state; pure reads.
    bool isShowingSpecialMode() const { return m_contentMode != VLSidebarContentMode::Timeline; }
    bool canShowAllPostsForSelectedSite() const;
    // The bookmarks and mentions lists need only a client and a token.
    // The entry at the table's selected row, or none.
    VLEntryPtr selectedItem() const;
    bool canToggleSelectedItemReadState() const;
    bool canToggleSelectedItemBookmarkedState() const;
    bool canMarkAllItemsAsRead() const;
    bool canReplyToSelectedMention() const;
    // The mention at the selected row of the mentions list, or none.
    VLMentionPtr selectedMention() const;
    // A mention with a post identifier and a user name, and a client with a token.
    bool canReplyToMention(const VLMentionPtr& mention) const;
    // "@username " for a user name that is not blank, else "".
    static std::string prefillTextForUsername(const std::string& username);
    // Opens the reply sheet for the selected mention, unless one is open already.
    void replyToSelectedMention();
    // Nothing without a window for the sheet, while a sheet is open, or without a factory.
    void presentReplyControllerWithPostID(const std::string& postID,
                                          const std::string& prefillText);
    // Makes the reply sheets; installed by the main window.
    void setReplySheetFactory(timeline::MentionReplySheetUiFactory factory)
    {
        m_replySheetFactory = std::move(factory);
    }
    // The open reply sheet, none when there is none.
    const std::shared_ptr<timeline::MentionReplySheetUi>& replyController() const
    {
        return m_replyController;
    }
    // "Mark as Unread" for a read selected entry, else "Mark as Read".
    std::string readToggleMenuTitle() const;
    // "Unbookmark" for a bookmarked selected entry, else "Bookmark".
    std::string bookmarkToggleMenuTitle() const;
    // "Show Read Posts" while read posts are hidden, else "Hide Read Posts".
    std::string readPostsVisibilityMenuTitle() const;

    // The table's context menu: its own three items act through contextMenuActions() (the
    // action group kContextMenuActionGroup), the others reach the main window's and the
    // application's actions. Made on first use and kept; each call titles and enables the
    // items for the entry selected now.
    Glib::RefPtr<Gio::Menu> sidebarContextMenu();
    Glib::RefPtr<Gio::SimpleActionGroup> contextMenuActions();
    static constexpr const char* kContextMenuActionGroup = "timeline";
    static constexpr const char* kToggleReadStateAction = "toggleSelectedItemReadState";
    static constexpr const char* kToggleBookmarkedStateAction = "toggleSelectedItemBookmarkedState";
    static constexpr const char* kShowLookbackAction = "showLookback";
    static constexpr const char* kOpenInBrowserAction = "openSelectedItemInBrowser";
    static constexpr const char* kCopyLinkAction = "copySelectedItemLink";
    struct MenuItemState
    {
        bool enabled = true;
        // The title the item takes, when the action decides it.
        std::optional<std::string> title;
    };
    // Whether a command of the timeline's is available now, by its action name.
    MenuItemState validateMenuItem(const std::string& action) const;
    // Opens the selected entry's web link in the default browser; answers whether it did.
    bool openSelectedItemInBrowser();
    // Puts the selected entry's trimmed link on the clipboard as plain text.
    void copySelectedItemLinkAction();
    // Where copied links go; the clipboard when none is set.
    void setLinkCopier(std::function<void(const std::string&)> copier)
    {
        m_linkCopier = std::move(copier);
    }

    // Moves the keyboard focus into the table; answers whether it moved.
    bool focusSidebar();
    // Return in the search field: selects the first row (when there is one), then focuses.
    void focusAndSelectFirstItem();

    // Marks every listed unread entry read once the service accepts, then refreshes.
    void markAllItemsAsRead();
    // Read or unread for the selected entry: shown at once, undone when the service refuses.
    // An entry made unread while still selected is deselected, the reader keeping it.
    void toggleSelectedItemReadState();
    // Bookmark or unbookmark the selected entry; the row changes once the service accepts.
    void toggleSelectedItemBookmarkedState();
    // Up (-1) or Down (+1) while nothing is selected after an entry was made unread: selects
    // the row next to the one it had. Answers whether a row was selected.
    bool moveSelectionFromRememberedRow(int direction);

    // Special lists. Each show operation enters its mode and fetches the list again; leaving
    // the timeline tells the special-mode handler, switching between lists does not.
    void showBookmarks();
    void showMentions();
    void showAllPostsForSelectedSite();
    void showAllPostsForFeedID(int64_t feedID, const std::string& siteName,
                               const std::string& feedHost);
    // Back to the timeline, selecting again the entry selected before the special list.
    void clearSpecialMode();
    // The site's host: the trimmed feed host, else the host of the entry's address.
    static std::string feedHostForEntry(const VLEntry& entry);
    // The site's name: the trimmed feed title, else its host.
    static std::string siteNameForEntry(const VLEntry& entry);

    // Hides or shows read posts and remembers the choice in "HideReadPosts".
    void toggleReadPostsVisibility();

    VLSidebarDateFilter dateFilter() const { return m_dateFilter; }
    VLSidebarSortOrder sortOrder() const { return m_sortOrder; }
    const std::string& searchQuery() const { return m_searchQuery; }
    // Each rebuilds the list when the value changes and keeps the selection. A new date window
    // also scrolls to the top and ends a Lookback request outside Fading; the search text is
    // trimmed first and searches every day of the timeline; the sort direction is remembered
    // in "SidebarSortOrder".
    void setDateFilter(VLSidebarDateFilter dateFilter);
    void setSearchQuery(const std::string& searchQuery);
    void setSortOrder(VLSidebarSortOrder sortOrder);

    // Rows as the table draws them (row source).
    timeline::SidebarRowModel rowModelForRow(int64_t row) const override;
    Glib::RefPtr<Gdk::Texture> avatarImageForRow(int64_t row) override;
    // The row is drawn as selected: the styled row or the table's selected one.
    bool isRowSelectedForStyling(int64_t row) const;
    // The date text of a row in the current mode and date window.
    std::string displayDateStringForCurrentMode(const OptionalDate& date) const;
    // The read state a row shows.
    bool entryShowsReadState(const VLEntryPtr& entry) const;
    Glib::RefPtr<Gdk::Texture> avatarImageForMention(const VLMentionPtr& mention);
    // A 26 x 26 grey square.
    Glib::RefPtr<Gdk::Texture> fallbackAvatarImage();
    // The table's focus or its window's active state changed: the selected row is restyled
    // on the next turn of the main queue, once the change has settled.
    void tableFocusDidChange();

    // Whether a Lookback request may start now.
    bool canShowLookback() const;
    // Asks the service for the Lookback page of the Fading identifiers, again every 3 seconds
    // while it is being prepared (at most 20 requests); the finished page goes to the Lookback
    // handler. Failures end the loop silently. Nothing when canShowLookback() says no.
    void showLookback();
    // The longest a sync waits for the cached timeline's reading before it starts without it.
    static constexpr double kCachedEntriesWaitLimit = 10.0;
    static constexpr int kLookbackMaximumAttempts = 20;
    static constexpr double kLookbackRetryInterval = 3.0;

    // State, for the pane's views and for tests.
    // Read state changes sent that the service has not answered yet.
    size_t pendingReadStateChangeCount() const
    {
        return m_pendingReadStateOverridesByEntryID.size();
    }
    const std::vector<VLEntryPtr>& items() const { return m_items; }
    const std::vector<VLEntryPtr>& allItems() const { return m_allItems; }
    const std::vector<VLMentionPtr>& mentions() const { return m_mentions; }
    bool isFetchingBookmarks() const { return m_isFetchingBookmarks; }
    bool isFetchingMentions() const { return m_isFetchingMentions; }
    bool isFetchingAllPosts() const { return m_isFetchingAllPosts; }
    VLSidebarContentMode contentMode() const { return m_contentMode; }
    const storage::IconURLByHostMap& iconURLByHost() const { return m_iconURLByHost; }
    const std::vector<int64_t>& fadingEntryIDs() const { return m_fading.fadingEntryIDs; }
    bool hasFadingEntryIDsCache() const { return m_fading.hasFadingEntryIDsCache; }
    // Rows of the timeline's list that the last rebuild left out because they are read.
    size_t hiddenReadItemCount() const { return m_hiddenReadItemCount; }
    bool isFetching() const { return m_isFetching; }
    bool hasLoadedRemoteItems() const { return m_hasLoadedRemoteItems; }
    // The last timeline sync ended in an error; its next successful answer clears this.
    bool lastSyncFailed() const { return m_lastSyncError.has_value(); }
    // How the last timeline sync failed; none after a good one.
    const OptionalError& lastSyncError() const { return m_lastSyncError; }

    // Table delegate.
    int64_t numberOfRows() const override { return static_cast<int64_t>(m_items.size()); }
    void tableViewSelectionDidChange() override;

    static constexpr const char* kHideReadPostsKey = "HideReadPosts";
    static constexpr const char* kSortOrderKey = "SidebarSortOrder";
    static constexpr const char* kSelectedEntryIDKey = "SidebarSelectedEntryID";
    // How long a selection stands before it is written.
    static constexpr double kRememberSelectionDelay = 1.0;

private:
    struct SyncRun;
    bool canUseService() const { return !m_discarded && m_client && !m_token.empty(); }

    // The row image of an entry: its avatar, else its site's icon, else the fallback; an image
    // that is not cached yet starts loading and the fallback stands in.
    Glib::RefPtr<Gdk::Texture> avatarImageForEntry(const VLEntryPtr& entry);
    std::string readToggleMenuTitleForSelectedItem(const VLEntryPtr& entry) const;
    static std::string bookmarkToggleMenuTitleForSelectedItem(const VLEntryPtr& entry);
    // The held timeline items of one feed, in list order.
    std::vector<VLEntryPtr> cachedItemsForFeedID(int64_t feedID) const;
    bool hasEmphasizedSelection() const { return m_table && m_table->isEmphasized(); }
    void openSelectedItemInBrowserAction();
    static std::string recapCountStringForPostsCount(int64_t count);
    std::string specialModeBannerTitle() const;
    // Record updates, in place on every list that holds the entry.
    void updateCachedReadState(bool isRead, int64_t entryID);
    void updateCachedBookmarkedState(bool isBookmarked, int64_t entryID);
    // Redraws the entry's row (the preferred row when it holds the entry) and keeps it
    // selected when it was.
    void reloadRowForEntryID(int64_t entryID, int64_t preferredRow);
    // The colours behind a row: selection, or the unread background and border.
    timeline::SidebarRowColors rowColorsForRow(int64_t row) const;

    // Timeline sync and site icons.
    void fetchEntriesIfNeeded();
    // The sync that waited for the cached entries, once the table has painted them.
    void fetchEntriesAfterNextFrame();
    void applyCachedRecentEntries(std::optional<storage::RecentEntriesCache> cache);
    // Gives the allocator's free pages back on the file worker, after the frames due.
    void returnFreeMemoryAfterFrames();
    // Fading list and table from m_allItems after a sync's delivery.
    void showSyncedItems(bool isFinished, bool preserveCachedFadingEntryIDs);
    // Stores the Fading list as it is now through the cache writer.
    void writeFadingEntryIDs();
    // Items new to m_allItems since the shown list was made; with `othersChanged` (items gone,
    // read state changed) only a full reload can show what changed.
    void noteItemsAdded(std::vector<VLEntryPtr> added, bool othersChanged);
    // Sorts and filters only the items added since into the shown timeline and reloads the
    // table, as a full reload would show them; false when only a full reload can.
    bool showAddedItems();
    void handleSyncCallback(SyncRun& run,
                            std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
                            std::optional<GatheredEntries> entries,
                            const std::shared_ptr<const VLEntryIDSet>& unreadEntryIDs,
                            bool isFinished, const OptionalError& error);
    void fetchFeedIcons();
    void applyFeedIconsAnswer(const std::optional<VLFeedIconsByHostMap>& iconsByHost,
                              const OptionalError& error);
    // Writes the recent entries on the file worker from a copy of them, so neither making the
    // file nor writing it holds the main loop; with `reportsSyncCompleted` the sync-completed
    // handler runs on the main loop once the write is over, written or not.
    void cacheRecentEntries(bool reportsSyncCompleted = false);
    void reportSyncCompleted();
    void showCachedSelectedEntryIfNeeded();

    // Special lists.
    void fetchBookmarksIfNeeded();
    void fetchBookmarks();
    void fetchMentions();
    void fetchAllPostsIfNeeded();
    void fetchAllPosts();
    void enterSpecialMode(VLSidebarContentMode mode, int64_t feedID, const std::string& siteName,
                          const std::string& feedHost);
    void ensureSpecialModeSelectionIfNeeded();
    void resetBookmarksModeState();
    void resetMentionsModeState();
    void resetAllPostsModeState();

    // Filters.
    void applyFiltersAndReload();
    void applyFiltersAndReloadPreservingSelectionEntryID(int64_t entryID);
    std::vector<VLEntryPtr> filteredItemsForDateFilter(VLSidebarDateFilter filter) const;
    std::vector<VLEntryPtr> filteredItemsForSearchQuery(const std::string& searchQuery);
    std::vector<VLEntryPtr> filteredItemsForReadVisibility(const std::vector<VLEntryPtr>& items,
                                                           int64_t selectedEntryID) const;
    std::vector<VLEntryPtr> sortedItems(const std::vector<VLEntryPtr>& items) const;
    int compareEntry(const VLEntryPtr& a, const VLEntryPtr& b) const;
    void clearPreservedHiddenReadState() { m_preservedVisibleEntryIDsForHiddenReadPosts.reset(); }

    // Selection keeping.
    void reloadTablePreservingSelectionForEntryID(int64_t entryID, bool notifySelectionIfUnchanged);
    bool restoreSelectionForEntryID(int64_t entryID, bool notifySelectionIfUnchanged);
    void restoreSelectionForEntryIDOnNextRunLoop(int64_t entryID);
    int64_t rowForEntryID(int64_t entryID) const;
    int64_t currentSelectedEntryID() const;
    int64_t preferredSelectionEntryIDForReload() const;
    int64_t savedSelectedEntryID() const;
    void saveSelectedEntryIDForCurrentSelection();
    void clearSavedSelectedEntryID();
    // The remembered selection goes to the settings and its file once the user has stayed on
    // a row for a moment: a walk down the list writes only where it stops.
    void cacheSelectedEntrySoon(const VLEntryPtr& entry);
    void rememberSelectionNow();
    // The remembered entry's record, none when there is none.
    VLEntryPtr rememberedSelectedEntry() const;
    void clearRememberedDeselectedRow() { m_rememberedDeselectedRow = -1; }
    // Deselects without telling the selection handler, so the reader keeps showing the entry
    // and the remembered selection stays.
    void deselectSidebarSelectionPreservingDetail();
    void scrollTableToTop();
    void refreshSelectionStylingForSelectedRow(int64_t row);
    void notifySelectionChanged();
    void reportSelectedEntry(const VLEntryPtr& entry);
    void markOpenedEntryAsReadOnce(const VLEntryPtr& entry, int64_t row);
    bool isRowInItems(int64_t row) const
    {
        return row >= 0 && row < static_cast<int64_t>(m_items.size());
    }

    // Podcast pane hosting.
    void updatePodcastPaneForSelectedItem(const VLEntryPtr& entry);
    void installPodcastPaneHandlers();
    void podcastPlaybackStateDidChange(bool playing);
    // Off the main thread: runs the work there later, holding this weakly, and answers true.
    bool movedToMainQueue(std::function<void(VLSidebarController&)> work);

    // Read state.
    void markSelectedItemAsReadIfNeeded(const VLEntryPtr& entry, int64_t row);
    void updateCachedReadStateForEntryIDs(bool isRead, const std::set<int64_t>& entryIDs);
    // The answer of a read or unread request, on a turn of its own.
    void finishReadStateChange(int64_t entryID, int64_t row, bool isRead, bool succeeded,
                               bool wasToggle);

    // Fading window and the box over the table.
    std::vector<VLEntryPtr> allFadingItems() const;
    std::vector<int64_t> allFadingEntryIDs() const;
    void updateRecapUI();
    void updateContextMenuActions();
    void pollLookbackForEntryIDs(const std::vector<int64_t>& entryIDs, int attempt,
                                 int64_t requestIdentifier);
    // Marks a Lookback request as running or not and updates the box.
    void setRecapFetching(bool fetching);
    // Ends the Lookback loop when it is still the current one, with its networking activity.
    void finishLookbackPollingForRequestIdentifier(int64_t requestIdentifier);
    // Ends a running Lookback loop; the answer of its request in flight is ignored.
    void cancelLookback();

    // Row images.
    void avatarImageDidLoad(const std::string& urlString);
    // The rows of each image URL a row may show (its avatar, its site's icon), made when an
    // image arrives after the rows or the icons changed, so an arriving image reaches its rows
    // without normalising every row's host again.
    const std::unordered_map<std::string, std::vector<int64_t>>& rowsByImageURL();
    // m_items or m_iconURLByHost changed.
    void forgetRowsByImageURL() { m_rowsByImageURL.reset(); }

    VLClientPtr m_client;
    // Every request this controller starts belongs to it; discard() cancels them.
    service::RequestOwner m_requests;
    std::string m_token;
    // Declared before the pane's widgets, so the widgets let go of the podcast view first.
    VLPodcastControllerPtr m_podcastController;
    VLEntryPtr m_currentPodcastEntry;
    bool m_podcastPaneDisplayed = false;
    bool m_keepsPausedPodcastPaneVisibleUntilSelectionChange = false;
    bool m_podcastHandlersInstalled = false;
    std::shared_ptr<timeline::SidebarTableUi> m_table;
    std::shared_ptr<timeline::SidebarChromeUi> m_chrome;

    VLSidebarSelectionChangedHandler m_selectionChangedHandler;
    VLSidebarFocusDetailHandler m_focusDetailHandler;
    VLSidebarSyncCompletedHandler m_syncCompletedHandler;
    VLSidebarSpecialModeChangedHandler m_specialModeChangedHandler;
    VLSidebarLookbackHandler m_lookbackHandler;

    VLSidebarDateFilter m_dateFilter = VLSidebarDateFilter::Today;
    VLSidebarSortOrder m_sortOrder = VLSidebarSortOrder::NewestAtTop;
    std::string m_searchQuery;
    VLSidebarContentMode m_contentMode = VLSidebarContentMode::Timeline;

    // Changing it forgets m_rowsByImageURL.
    std::vector<VLEntryPtr> m_items;
    std::optional<std::unordered_map<std::string, std::vector<int64_t>>> m_rowsByImageURL;
    std::vector<VLEntryPtr> m_allItems;
    // The timeline items added to m_allItems since m_items was made from it, while m_items is
    // that list with nothing else changed since: a sync's reload then sorts and filters only
    // these into it, so the work while pages arrive grows with what arrived.
    std::vector<VLEntryPtr> m_itemsAddedSinceShown;
    bool m_itemsShownUpToAdditions = false;
    // A table reload a sync's delivery asked for, run once its interval has passed: a frame
    // for the sync's first, longer for the later ones.
    platform::TimerHandle m_pendingSyncReload;
    static constexpr double kSyncReloadInterval = 1.0 / 60;
    static constexpr double kSyncLaterReloadInterval = 0.25;
    std::vector<VLEntryPtr> m_bookmarkItems;
    std::vector<VLMentionPtr> m_mentions;
    std::vector<VLEntryPtr> m_mentionItems;
    std::vector<VLEntryPtr> m_allPostsItems;

    // Changing it forgets m_rowsByImageURL.
    storage::IconURLByHostMap m_iconURLByHost;
    int64_t m_allPostsFeedID = 0;
    std::string m_allPostsSiteName;
    std::string m_allPostsFeedHost;
    bool m_hideReadPosts = false;
    size_t m_hiddenReadItemCount = 0;
    std::optional<std::set<int64_t>> m_preservedVisibleEntryIDsForHiddenReadPosts;
    // The read state shown while a read or unread request for the entry is under way.
    std::map<int64_t, bool> m_pendingReadStateOverridesByEntryID;
    // The folded search texts of m_allItems, so that a keystroke only scans.
    timeline::SearchIndex m_searchIndex;
    Glib::RefPtr<Gdk::Texture> m_defaultAvatarImage;
    storage::FadingEntryIDsState m_fading;
    // A sync's pages changed the Fading list in memory since it was last written.
    bool m_fadingEntryIDsUnsaved = false;

    bool m_isFetching = false;
    bool m_hasLoadedRemoteItems = false;
    OptionalError m_lastSyncError;
    // The cached timeline is still being read; a sync asked for meanwhile waits for it, for
    // kCachedEntriesWaitLimit at most.
    bool m_isLoadingCachedEntries = false;
    bool m_fetchesAfterCachedEntries = false;
    // The sync stopped waiting: the reading, when it comes, is not shown.
    bool m_cachedEntriesOutwaited = false;
    platform::TimerHandle m_cachedEntriesWait;
    platform::TimerHandle m_syncAfterFrameFallback;
    bool m_isFetchingBookmarks = false;
    int64_t m_bookmarksRequestIdentifier = 0;
    bool m_isFetchingMentions = false;
    int64_t m_mentionsRequestIdentifier = 0;
    bool m_isFetchingAllPosts = false;
    int64_t m_allPostsRequestIdentifier = 0;
    bool m_isRecapFetching = false;
    // The Lookback page was handed to the reader and no other entry has been chosen since.
    bool m_readerShowsLookback = false;
    int64_t m_recapRequestIdentifier = 0;
    platform::TimerHandle m_lookbackRetry;

    int64_t m_selectedRowForStyling = -1;
    int64_t m_rememberedDeselectedRow = -1;
    bool m_isPreservingSelectionDuringReload = false;
    bool m_suppressSelectionChangedHandler = false;
    // The entry the last selection report carried, for the follow-up work a report asks for.
    timeline::SelectionFollower m_followedSelection;
    // The followed entry whose opening was acted on (marked read when unread), 0 until the
    // list holds it: the remembered entry shown from its file at start is opened once its row
    // is there.
    int64_t m_openedEntryID = 0;

    timeline::MentionReplySheetUiFactory m_replySheetFactory;
    std::shared_ptr<timeline::MentionReplySheetUi> m_replyController;
    Glib::RefPtr<Gio::Menu> m_contextMenu;
    Glib::RefPtr<Gio::Menu> m_contextMenuPostSection;
    Glib::RefPtr<Gio::SimpleActionGroup> m_contextMenuActions;
    std::function<void(const std::string&)> m_linkCopier;

    bool m_discarded = false;
    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::shared_ptr<VLAvatarLoader> m_avatarLoader;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    glib::ScopedConnection m_avatarConnection;
    std::shared_ptr<service::CacheFiles> m_cacheFiles;
    std::shared_ptr<platform::TaskQueue> m_fileQueue;
    // What the recent-entries file holds where, so an unchanged timeline writes nothing.
    storage::RecentEntriesFile m_recentEntriesFile;
    // The remembered entry not yet in the settings, with the account it was chosen under.
    std::optional<int64_t> m_unsavedSelectedEntryID;
    uint64_t m_selectionAccountGeneration = 0;
    // The last record handed to the writer for the selected-entry file, which may not be on
    // disk yet: what this run remembers is read from here, not from the file.
    VLEntryPtr m_rememberedEntry;
    platform::TimerHandle m_rememberSelectionTimer;
    // Waits for its write when the controller goes, so a quit keeps the last sync's file and
    // the last selection.
    std::unique_ptr<service::CacheFileWriter> m_cacheWriter;
};

using VLSidebarControllerPtr = std::shared_ptr<VLSidebarController>;

} // namespace vl
