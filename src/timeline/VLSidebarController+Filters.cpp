#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "timeline/VLSidebarController.h"

#include <algorithm>

namespace vl {

void VLSidebarController::setDateFilter(VLSidebarDateFilter dateFilter)
{
    platform::assertMainThread();
    if (dateFilter == m_dateFilter) {
        return;
    }
    clearPreservedHiddenReadState();
    m_dateFilter = dateFilter;
    // The Lookback belongs to the Fading window; leaving it ends a request still running.
    if (dateFilter != VLSidebarDateFilter::Fading) {
        cancelLookback();
    }
    applyFiltersAndReload();
    // The Lookback page goes with its window: the reader shows the row drawn selected in the
    // new one, or nothing.
    if (dateFilter != VLSidebarDateFilter::Fading && m_readerShowsLookback) {
        m_readerShowsLookback = false;
        notifySelectionChanged();
    }
    scrollTableToTop();
}

void VLSidebarController::setSearchQuery(const std::string& searchQuery)
{
    platform::assertMainThread();
    std::string trimmed = platform::trimWhitespaceAndNewlines(searchQuery);
    if (trimmed == m_searchQuery) {
        return;
    }
    clearPreservedHiddenReadState();
    m_searchQuery = std::move(trimmed);
    applyFiltersAndReload();
}

void VLSidebarController::setSortOrder(VLSidebarSortOrder sortOrder)
{
    platform::assertMainThread();
    if (sortOrder == m_sortOrder) {
        return;
    }
    m_sortOrder = sortOrder;
    m_settings->setInteger(kSortOrderKey, static_cast<long long>(sortOrder));
    applyFiltersAndReload();
}

void VLSidebarController::applyFiltersAndReload()
{
    applyFiltersAndReloadPreservingSelectionEntryID(preferredSelectionEntryIDForReload());
}

void VLSidebarController::applyFiltersAndReloadPreservingSelectionEntryID(int64_t entryID)
{
    const int64_t selectedEntryID = currentSelectedEntryID();
    const bool showsSearchResults =
        m_contentMode == VLSidebarContentMode::Timeline && !m_searchQuery.empty();

    std::vector<VLEntryPtr> list;
    m_hiddenReadItemCount = 0;
    switch (m_contentMode) {
    case VLSidebarContentMode::Bookmarks:
        list = sortedItems(m_bookmarkItems);
        break;
    case VLSidebarContentMode::Mentions:
        // The service's order, row for row with the mentions.
        list = m_mentionItems;
        break;
    case VLSidebarContentMode::AllPosts:
        list = sortedItems(m_allPostsItems);
        break;
    case VLSidebarContentMode::Timeline:
        list = sortedItems(showsSearchResults ? filteredItemsForSearchQuery(m_searchQuery)
                                              : filteredItemsForDateFilter(m_dateFilter));
        break;
    }

    m_itemsAddedSinceShown.clear();
    m_itemsShownUpToAdditions =
        m_contentMode == VLSidebarContentMode::Timeline && !showsSearchResults;
    if (m_contentMode == VLSidebarContentMode::Timeline) {
        m_items =
            filteredItemsForReadVisibility(list, selectedEntryID > 0 ? selectedEntryID : entryID);
        m_hiddenReadItemCount = list.size() - m_items.size();
        // The rows visible now stay listed while read posts are hidden, even once read.
        if (m_hideReadPosts && !m_preservedVisibleEntryIDsForHiddenReadPosts) {
            std::set<int64_t> visible;
            for (const auto& item : m_items) {
                if (item && item->entryID > 0) {
                    visible.insert(item->entryID);
                }
            }
            m_preservedVisibleEntryIDsForHiddenReadPosts = std::move(visible);
        }
    } else {
        m_items = std::move(list);
    }
    forgetRowsByImageURL();

    reloadTablePreservingSelectionForEntryID(entryID, true);
    // A date window keeps its scroll position; a search result or a special list starts over.
    if (showsSearchResults || isShowingSpecialMode()) {
        scrollTableToTop();
    }
    updateRecapUI();
}

void VLSidebarController::noteItemsAdded(std::vector<VLEntryPtr> added, bool othersChanged)
{
    if (othersChanged) {
        m_itemsShownUpToAdditions = false;
    }
    if (!m_itemsShownUpToAdditions) {
        m_itemsAddedSinceShown.clear();
        return;
    }
    m_itemsAddedSinceShown.insert(m_itemsAddedSinceShown.end(),
                                  std::make_move_iterator(added.begin()),
                                  std::make_move_iterator(added.end()));
}

bool VLSidebarController::showAddedItems()
{
    if (!m_itemsShownUpToAdditions || m_contentMode != VLSidebarContentMode::Timeline ||
        !m_searchQuery.empty()) {
        return false;
    }
    const int64_t entryID = preferredSelectionEntryIDForReload();
    const int64_t selectedEntryID = currentSelectedEntryID();
    const std::vector<VLEntryPtr> list = sortedItems(timeline::itemsInDateWindow(
        m_itemsAddedSinceShown, static_cast<int64_t>(m_dateFilter), platform::now()));
    m_itemsAddedSinceShown.clear();
    std::vector<VLEntryPtr> shown =
        filteredItemsForReadVisibility(list, selectedEntryID > 0 ? selectedEntryID : entryID);
    m_hiddenReadItemCount += list.size() - shown.size();
    if (shown.empty()) {
        return true;
    }
    // The new rows mostly come after every row shown (a sync sends newest first), so the merge
    // starts where the first of them goes; a tie keeps the shown row first, as the full sort's
    // stable order keeps the earlier item of the timeline.
    const auto before = [this](const VLEntryPtr& a, const VLEntryPtr& b) {
        return compareEntry(a, b) < 0;
    };
    const auto from = std::upper_bound(m_items.begin(), m_items.end(), shown.front(), before);
    const auto offset = from - m_items.begin();
    const auto middle = static_cast<std::ptrdiff_t>(m_items.size());
    m_items.insert(m_items.end(), std::make_move_iterator(shown.begin()),
                   std::make_move_iterator(shown.end()));
    std::inplace_merge(m_items.begin() + offset, m_items.begin() + middle, m_items.end(), before);
    forgetRowsByImageURL();
    reloadTablePreservingSelectionForEntryID(entryID, true);
    updateRecapUI();
    return true;
}

std::vector<VLEntryPtr>
VLSidebarController::filteredItemsForDateFilter(VLSidebarDateFilter filter) const
{
    return timeline::itemsInDateWindow(m_allItems, static_cast<int64_t>(filter), platform::now());
}

std::vector<VLEntryPtr> VLSidebarController::filteredItemsForSearchQuery(const std::string& query)
{
    if (query.empty() || m_allItems.empty()) {
        return {};
    }
    m_searchIndex.update(m_allItems);
    return m_searchIndex.itemsMatchingFoldedQuery(timeline::foldForSearch(query));
}

std::vector<VLEntryPtr>
VLSidebarController::filteredItemsForReadVisibility(const std::vector<VLEntryPtr>& items,
                                                    int64_t selectedEntryID) const
{
    return timeline::itemsForReadVisibility(items, m_hideReadPosts, selectedEntryID,
                                            m_preservedVisibleEntryIDsForHiddenReadPosts);
}

std::vector<VLEntryPtr> VLSidebarController::sortedItems(const std::vector<VLEntryPtr>& items) const
{
    // Any value but newest-at-top sorts oldest first.
    return timeline::sortedEntries(items, m_sortOrder == VLSidebarSortOrder::NewestAtTop);
}

int VLSidebarController::compareEntry(const VLEntryPtr& a, const VLEntryPtr& b) const
{
    return timeline::compareEntries(a, b, m_sortOrder == VLSidebarSortOrder::NewestAtTop);
}

void VLSidebarController::deselectSidebarSelectionPreservingDetail()
{
    if (!m_table || m_table->selectedRow() < 0) {
        return;
    }
    // The selection handling consumes the flag: it restyles, then neither saves, clears nor
    // reports the change.
    m_suppressSelectionChangedHandler = true;
    m_table->deselectAll();
    // Choosing the entry again is a new selection, which marks it read once more.
    m_followedSelection.forget();
    // The reader keeps the entry, and so does the podcast pane, until another is chosen.
    m_keepsPausedPodcastPaneVisibleUntilSelectionChange = m_currentPodcastEntry != nullptr;
}

bool VLSidebarController::isRowSelectedForStyling(int64_t row) const
{
    if (row < 0) {
        return false;
    }
    return row == m_selectedRowForStyling || (m_table && row == m_table->selectedRow());
}

timeline::SidebarRowColors VLSidebarController::rowColorsForRow(int64_t row) const
{
    const bool coloursUnreadRows = m_contentMode == VLSidebarContentMode::Timeline ||
                                   m_contentMode == VLSidebarContentMode::AllPosts;
    const bool showsRead =
        isRowInItems(row) && entryShowsReadState(m_items[static_cast<size_t>(row)]);
    return timeline::sidebarRowColors(row, static_cast<int64_t>(m_items.size()),
                                      isRowSelectedForStyling(row), hasEmphasizedSelection(),
                                      coloursUnreadRows, showsRead);
}

} // namespace vl
