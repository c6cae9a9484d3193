/*
 * Sets up and tears down the timeline pane's controller and answers which commands apply to the
 * selected row. The constructor restores settings and the cached Fading identifiers;
 * setTableView() and setChrome() then attach the widgets, and discard() lets them go again. In
 * between, the menu queries combine the table's selected row with m_items or m_mentions, and those
 * that concern a service operation also need canUseService(). Images arriving from the avatar
 * loader are led back to their rows through an index that is built on demand. Every path copes
 * with having no table.
 */
#include "timeline/VLSidebarController.h"

#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "service/VLAvatarLoader.h"
#include "service/VLPathUtilities.h"
#include "storage/TimelineItemBuilder.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vl {

using storage::TimelineCache;

// Members are initialised in the order the header declares them, not in the order of this list.
// m_cacheWriter takes m_cacheFiles, so m_cacheFiles must stay declared before it.
VLSidebarController::VLSidebarController(const Services& services,
                                         podcast::MediaPlayerFactory playerFactory)
    : m_podcastController(
          std::make_shared<VLPodcastController>(services, std::move(playerFactory))),
      m_workspace(services.workspace), m_settings(services.settings),
      m_avatarLoader(services.avatarLoader), m_mainQueue(services.mainQueue),
      m_cacheFiles(services.cacheFiles), m_fileQueue(services.fileQueue),
      m_cacheWriter(std::make_unique<service::CacheFileWriter>(services.fileQueue, m_cacheFiles))
{
    VLPathUtilities::cleanupLegacyFiles();

    m_hideReadPosts = m_settings->boolForKey(kHideReadPostsKey);
    // Only a stored 1 turns the list round; anything else is the default.
    const auto storedSortOrder = m_settings->objectForKey(kSortOrderKey);
    // nlohmann compares integers and floats by value, so a stored 1.0 matches too, while a string
    // "1" leaves the newest entries at the top.
    if (storedSortOrder && storedSortOrder->is_number() && *storedSortOrder == 1) {
        m_sortOrder = VLSidebarSortOrder::OldestAtTop;
    }

    // Whether the file exists is kept apart from what it holds, so an empty cached list can be
    // told from having no cache at all.
    m_fading.hasFadingEntryIDsCache = TimelineCache::hasFadingEntryIDsCacheFile();
    if (m_fading.hasFadingEntryIDsCache) {
        m_fading.fadingEntryIDs = TimelineCache::loadCachedFadingEntryIDs();
    }

    // The connection goes with the controller, so `this` never outlives it here.
    m_avatarConnection = m_avatarLoader->signalImageLoaded().connect(
        [this](const std::string& urlString) { avatarImageDidLoad(urlString); });
}

VLSidebarController::~VLSidebarController()
{
    // discard() has already remembered the selection and let go of the table, so this is only for
    // a controller that goes without it.
    if (!m_discarded) {
        rememberSelectionNow();
    }
    // A Lookback loop still running takes its networking activity with it.
    if (m_isRecapFetching && m_client) {
        m_client->endManualNetworkingActivity();
    }
}

void VLSidebarController::setSelectionChangedHandler(VLSidebarSelectionChangedHandler handler)
{
    m_selectionChangedHandler = std::move(handler);
}

void VLSidebarController::setFocusDetailHandler(VLSidebarFocusDetailHandler handler)
{
    m_focusDetailHandler = std::move(handler);
}

void VLSidebarController::setSyncCompletedHandler(VLSidebarSyncCompletedHandler handler)
{
    m_syncCompletedHandler = std::move(handler);
}

void VLSidebarController::setSpecialModeChangedHandler(VLSidebarSpecialModeChangedHandler handler)
{
    m_specialModeChangedHandler = std::move(handler);
}

void VLSidebarController::setLookbackHandler(VLSidebarLookbackHandler handler)
{
    m_lookbackHandler = std::move(handler);
}

void VLSidebarController::setTableView(std::shared_ptr<timeline::SidebarTableUi> table)
{
    m_table = std::move(table);
    if (m_table) {
        // The table gets a weak pointer because the controller owns the table: a shared one would
        // keep both alive for good. weak_from_this() is empty unless a shared_ptr already owns the
        // controller, hence std::make_shared.
        m_table->setDelegate(weak_from_this());
        // A table attached while a sync is running learns of it here, as it was not there when the
        // sync began.
        m_table->setRowsArriving(m_isFetching);
    }
}

void VLSidebarController::setChrome(std::shared_ptr<timeline::SidebarChromeUi> chrome)
{
    m_chrome = std::move(chrome);
    updateRecapUI();
    if (m_chrome && !m_discarded) {
        installPodcastPaneHandlers();
        // The pane starts hidden and empty.
        updatePodcastPaneForSelectedItem(nullptr);
    }
}

void VLSidebarController::discard()
{
    platform::assertMainThread();
    if (m_discarded) {
        return;
    }
    // Moving each number on leaves requests already under way with an outdated one, by which a
    // late answer can be recognised.
    m_bookmarksRequestIdentifier += 1;
    m_mentionsRequestIdentifier += 1;
    m_allPostsRequestIdentifier += 1;
    m_recapRequestIdentifier += 1;
    // The number passed is the one just increased, so it counts as the current loop and the
    // networking activity is ended; the number from before the increase would no longer match.
    finishLookbackPollingForRequestIdentifier(m_recapRequestIdentifier);

    // What the user last chose is kept; the write itself waits for the writer's turn.
    rememberSelectionNow();
    // From here canUseService() answers false even with a client and a token. The flag is set
    // before the requests are cancelled, so a completion set off by cancelling already finds the
    // controller discarded.
    m_discarded = true;
    m_requests.cancelAll();
    m_avatarConnection.disconnect();
    // A sync still running holds this controller until it ends; the window's handlers need
    // not live that long.
    m_selectionChangedHandler = nullptr;
    m_focusDetailHandler = nullptr;
    m_syncCompletedHandler = nullptr;
    m_specialModeChangedHandler = nullptr;
    m_lookbackHandler = nullptr;
    // The pane stops playing and saves nothing more: the account's records may be gone.
    m_podcastController->discard();
    // Others may still share the table, so it must forget its delegate before this controller
    // drops its own reference.
    if (m_table) {
        m_table->setDelegate({});
    }
    m_table.reset();
    m_chrome.reset();
}

VLEntryPtr VLSidebarController::selectedItem() const
{
    if (!m_table) {
        return nullptr;
    }
    // The row may be negative or past the end of the list; isRowInItems() turns both into no
    // entry.
    const int64_t row = m_table->selectedRow();
    return isRowInItems(row) ? m_items[static_cast<size_t>(row)] : nullptr;
}

bool VLSidebarController::canShowAllPostsForSelectedSite() const
{
    const VLEntryPtr entry = selectedItem();
    return entry && entry->feedID > 0 && canUseService();
}

bool VLSidebarController::canToggleSelectedItemReadState() const
{
    // Bookmarks and mentions offer no read toggle. In the two remaining modes the entry needs a
    // positive identifier and must not be a bookmark entry.
    if (m_contentMode != VLSidebarContentMode::Timeline &&
        m_contentMode != VLSidebarContentMode::AllPosts) {
        return false;
    }
    const VLEntryPtr entry = selectedItem();
    return entry && entry->entryID > 0 && !entry->isBookmarkEntry && canUseService();
}

bool VLSidebarController::canToggleSelectedItemBookmarkedState() const
{
    if (m_contentMode == VLSidebarContentMode::Mentions) {
        return false;
    }
    const VLEntryPtr entry = selectedItem();
    return entry && entry->entryID > 0 && canUseService();
}

bool VLSidebarController::canMarkAllItemsAsRead() const
{
    if (!canUseService()) {
        return false;
    }
    // Only the listed rows count, not all of m_allItems: an unread entry left out by a filter does
    // not enable the command, and an empty list gives false.
    return std::any_of(m_items.begin(), m_items.end(), [](const VLEntryPtr& entry) {
        return entry && entry->entryID > 0 && !entry->isRead;
    });
}

bool VLSidebarController::canReplyToSelectedMention() const
{
    return canReplyToMention(selectedMention());
}

VLMentionPtr VLSidebarController::selectedMention() const
{
    if (m_contentMode != VLSidebarContentMode::Mentions || !m_table) {
        return nullptr;
    }
    // The table's row indexes m_mentions directly, so that list must keep the same order as the
    // rows shown.
    const int64_t row = m_table->selectedRow();
    if (row < 0 || row >= static_cast<int64_t>(m_mentions.size())) {
        return nullptr;
    }
    return m_mentions[static_cast<size_t>(row)];
}

bool VLSidebarController::canReplyToMention(const VLMentionPtr& mention) const
{
    // An identifier or user name made only of whitespace counts as missing.
    return mention && canUseService() &&
           !platform::trimWhitespaceAndNewlines(mention->postID).empty() &&
           !platform::trimWhitespaceAndNewlines(mention->username).empty();
}

std::string VLSidebarController::prefillTextForUsername(const std::string& username)
{
    // " ann " becomes "@ann " with a space ready for typing; a blank name gives "" rather than a
    // lone "@".
    const std::string trimmed = platform::trimWhitespaceAndNewlines(username);
    return trimmed.empty() ? std::string() : "@" + trimmed + " ";
}

void VLSidebarController::replyToSelectedMention()
{
    const VLMentionPtr mention = selectedMention();
    if (!canReplyToMention(mention) || m_replyController) {
        return;
    }
    presentReplyControllerWithPostID(mention->postID, prefillTextForUsername(mention->username));
}

void VLSidebarController::presentReplyControllerWithPostID(const std::string& postID,
                                                           const std::string& prefillText)
{
    if (!m_table || !m_table->isInWindow() || m_replyController || !m_replySheetFactory) {
        return;
    }
    // A factory may answer with no sheet. m_replyController then stays empty, so a later attempt
    // is not blocked.
    auto sheet = m_replySheetFactory(m_client, m_token);
    if (!sheet) {
        return;
    }
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    // The controller owns the sheet and the sheet keeps this handler, so a strong capture would be
    // a cycle that frees neither.
    sheet->setDidCloseHandler([weakSelf] {
        // A later reply opens a new sheet. The sheet itself goes on the next turn, not inside
        // its own callback.
        if (auto self = weakSelf.lock()) {
            self->m_mainQueue->dispatch([closed = std::move(self->m_replyController)] {});
            self->m_replyController = nullptr;
        }
    });
    // Stored before it is shown, so that a close reported during showing finds the sheet and
    // clears it. Stored afterwards, a closed sheet would stay here and block every later reply.
    m_replyController = sheet;
    sheet->showWithPostID(postID, prefillText);
}

std::string VLSidebarController::readToggleMenuTitleForSelectedItem(const VLEntryPtr& entry) const
{
    // The state the row shows, a change on its way to the service included: the title says
    // what choosing the item does.
    return entryShowsReadState(entry) ? "Mark as Unread" : "Mark as Read";
}

std::string VLSidebarController::bookmarkToggleMenuTitleForSelectedItem(const VLEntryPtr& entry)
{
    // && binds tighter than ?:, so having no entry gives "Bookmark".
    return entry && entry->isBookmarked ? "Unbookmark" : "Bookmark";
}

std::string VLSidebarController::readToggleMenuTitle() const
{
    return readToggleMenuTitleForSelectedItem(selectedItem());
}

std::string VLSidebarController::bookmarkToggleMenuTitle() const
{
    return bookmarkToggleMenuTitleForSelectedItem(selectedItem());
}

std::string VLSidebarController::readPostsVisibilityMenuTitle() const
{
    return m_hideReadPosts ? "Show Read Posts" : "Hide Read Posts";
}

bool VLSidebarController::focusSidebar()
{
    return m_table && m_table->grabFocus();
}

void VLSidebarController::focusAndSelectFirstItem()
{
    if (!m_table) {
        return;
    }
    if (!m_items.empty()) {
        // A change of row is reported by the table, as a click is; the row already selected
        // is reported here.
        const bool wasSelected = m_table->selectedRow() == 0;
        m_table->selectRow(0);
        // Set here as well as by selecting, because selecting a row that is already selected
        // brings no report from the table.
        m_selectedRowForStyling = 0;
        m_table->scrollRowToVisible(0);
        if (wasSelected) {
            notifySelectionChanged();
        }
    } else {
        // With no rows nothing may stay styled as selected, but the table still takes the focus
        // below.
        m_selectedRowForStyling = -1;
    }
    focusSidebar();
}

void VLSidebarController::toggleReadPostsVisibility()
{
    m_hideReadPosts = !m_hideReadPosts;
    m_settings->setBool(kHideReadPostsKey, m_hideReadPosts);
    clearRememberedDeselectedRow();
    // Hiding or showing, the rows to keep are taken afresh at the next filtering.
    clearPreservedHiddenReadState();
    applyFiltersAndReload();
}

void VLSidebarController::avatarImageDidLoad(const std::string& urlString)
{
    if (urlString.empty() || !m_table) {
        return;
    }
    // The reference points into m_rowsByImageURL and is good only until forgetRowsByImageURL()
    // runs, so it is used at once and not kept.
    const auto& index = rowsByImageURL();
    if (const auto rows = index.find(urlString); rows != index.end()) {
        m_table->reloadRows(rows->second);
    }
}

const std::unordered_map<std::string, std::vector<int64_t>>& VLSidebarController::rowsByImageURL()
{
    if (m_rowsByImageURL) {
        return *m_rowsByImageURL;
    }
    // The optional is engaged before it is filled, so even an index without any URL counts as made
    // and is not rebuilt for each arriving image.
    auto& index = m_rowsByImageURL.emplace();
    const auto add = [&index](const std::string& url, int64_t row) {
        auto& rows = index[url];
        // Rows are visited in ascending order, so a repeat can only be the last one added. If row
        // 3 has the same URL as avatar and as site icon, the list gets 3 once and the row is
        // reloaded once.
        if (rows.empty() || rows.back() != row) {
            rows.push_back(row);
        }
    };
    for (size_t row = 0; row < m_items.size(); ++row) {
        const VLEntry* entry = m_items[row].get();
        // An empty entry still takes up its row number, so the rows after it keep their true
        // positions.
        if (!entry) {
            continue;
        }
        // A site's icon counts for its rows whether or not they have an avatar of their own.
        if (std::string avatar = platform::trimWhitespaceAndNewlines(entry->avatarURL);
            !avatar.empty()) {
            add(avatar, static_cast<int64_t>(row));
        }
        // The lookup only succeeds when the keys of m_iconURLByHost are normalised in the same way
        // as the host is here.
        const auto icon = m_iconURLByHost.find(
            storage::TimelineItemBuilder::normalizedHostString(entry->feedHost));
        if (icon != m_iconURLByHost.end() && !icon->second.empty()) {
            add(icon->second, static_cast<int64_t>(row));
        }
    }
    return index;
}

} // namespace vl
