#include "platform/MainQueue.h"
#include "timeline/VLSidebarController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vl {

bool VLSidebarController::entryShowsReadState(const VLEntryPtr& entry) const
{
    if (!entry) {
        return false;
    }
    const auto pending = m_pendingReadStateOverridesByEntryID.find(entry->entryID);
    return pending != m_pendingReadStateOverridesByEntryID.end() ? pending->second : entry->isRead;
}

void VLSidebarController::markSelectedItemAsReadIfNeeded(const VLEntryPtr& entry, int64_t row)
{
    // Bookmarks and mentions are other people's posts or saved pages: opening one changes
    // no read state.
    if (!entry || entry->isRead || entry->entryID <= 0 || entry->isBookmarkEntry ||
        m_contentMode == VLSidebarContentMode::Bookmarks ||
        m_contentMode == VLSidebarContentMode::Mentions || !canUseService() ||
        m_pendingReadStateOverridesByEntryID.count(entry->entryID) > 0) {
        return;
    }
    const int64_t entryID = entry->entryID;
    m_pendingReadStateOverridesByEntryID[entryID] = true;
    // The row was just restyled as selected, whose colours do not follow the read state, so
    // nothing is redrawn until the answer.
    auto self = shared_from_this();
    m_client->markAsRead(m_requests, entryID, m_token,
                         [self, mainQueue = m_mainQueue, entryID, row](const OptionalError& error) {
                             const bool succeeded = !error;
                             mainQueue->dispatch([self, entryID, row, succeeded] {
                                 self->finishReadStateChange(entryID, row, true, succeeded, false);
                             });
                         });
}

void VLSidebarController::toggleSelectedItemReadState()
{
    const VLEntryPtr entry = selectedItem();
    if (!entry || entry->entryID <= 0 || !canUseService()) {
        return;
    }
    // The direction follows what the row shows, as the menu's title does: an entry being
    // marked read as it was opened is made unread.
    const bool wasRead = entryShowsReadState(entry);
    const int64_t entryID = entry->entryID;
    const int64_t row = m_table->selectedRow();
    m_pendingReadStateOverridesByEntryID[entryID] = !wasRead;
    reloadRowForEntryID(entryID, row);

    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    auto completion = [weakSelf, mainQueue = m_mainQueue, entryID, row,
                       wasRead](const OptionalError& error) {
        const bool succeeded = !error;
        mainQueue->dispatch([weakSelf, entryID, row, wasRead, succeeded] {
            if (auto self = weakSelf.lock()) {
                self->finishReadStateChange(entryID, row, !wasRead, succeeded, true);
            }
        });
    };
    if (wasRead) {
        m_client->markAsUnread(m_requests, entryID, m_token, std::move(completion));
    } else {
        m_client->markAsRead(m_requests, entryID, m_token, std::move(completion));
    }
}

void VLSidebarController::finishReadStateChange(int64_t entryID, int64_t row, bool isRead,
                                                bool succeeded, bool wasToggle)
{
    if (m_discarded) {
        return;
    }
    // Whatever the answer, this request no longer decides what the row shows; a second
    // request still running for the entry shows the cached state from now on.
    m_pendingReadStateOverridesByEntryID.erase(entryID);
    if (succeeded) {
        updateCachedReadState(isRead, entryID);
        if (wasToggle && !isRead && currentSelectedEntryID() == entryID) {
            // Made unread on purpose: leave it unread instead of reading it again at once, and
            // do not reselect it at the next start. The reader keeps showing it.
            clearSavedSelectedEntryID();
            deselectSidebarSelectionPreservingDetail();
            m_rememberedDeselectedRow = row;
        } else if (wasToggle && isRead) {
            clearRememberedDeselectedRow();
        }
        if (m_hideReadPosts) {
            applyFiltersAndReload();
            return;
        }
    }
    reloadRowForEntryID(entryID, row);
}

void VLSidebarController::toggleSelectedItemBookmarkedState()
{
    const VLEntryPtr entry = selectedItem();
    if (!entry || entry->entryID <= 0 || !canUseService()) {
        return;
    }
    const bool wasBookmarked = entry->isBookmarked;
    const int64_t entryID = entry->entryID;
    const int64_t row = m_table->selectedRow();
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    auto completion = [weakSelf, mainQueue = m_mainQueue, entryID, row,
                       wasBookmarked](const OptionalError& error) {
        if (error) {
            return;
        }
        mainQueue->dispatch([weakSelf, entryID, row, wasBookmarked] {
            auto self = weakSelf.lock();
            if (!self || self->m_discarded) {
                return;
            }
            self->updateCachedBookmarkedState(!wasBookmarked, entryID);
            self->reloadRowForEntryID(entryID, row);
        });
    };
    if (wasBookmarked) {
        m_client->unbookmarkEntry(m_requests, entryID, m_token, std::move(completion));
    } else {
        m_client->bookmarkEntry(m_requests, entryID, m_token, std::move(completion));
    }
}

void VLSidebarController::markAllItemsAsRead()
{
    if (!canMarkAllItemsAsRead()) {
        return;
    }
    nlohmann::json entryIDs = nlohmann::json::array();
    std::set<int64_t> entryIDSet;
    for (const auto& entry : m_items) {
        if (entry && entry->entryID > 0 && !entry->isRead) {
            entryIDs.push_back(entry->entryID);
            entryIDSet.insert(entry->entryID);
        }
    }
    if (entryIDSet.empty()) {
        return;
    }
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_client->markEntriesAsRead(
        m_requests, entryIDs, m_token,
        [weakSelf, mainQueue = m_mainQueue, entryIDSet](const OptionalError& error) {
            if (error) {
                return;
            }
            // The lists change on a turn of their own, after the client's delivery has finished.
            mainQueue->dispatch([weakSelf, entryIDSet] {
                auto self = weakSelf.lock();
                if (!self || self->m_discarded) {
                    return;
                }
                self->updateCachedReadStateForEntryIDs(true, entryIDSet);
                self->applyFiltersAndReload();
                self->refreshData();
            });
        });
}

void VLSidebarController::updateCachedReadState(bool isRead, int64_t entryID)
{
    if (entryID >= 1) {
        updateCachedReadStateForEntryIDs(isRead, {entryID});
    }
}

void VLSidebarController::updateCachedReadStateForEntryIDs(bool isRead,
                                                           const std::set<int64_t>& entryIDs)
{
    // The same record may sit in several lists; each is visited, so none is missed. Read
    // changes are not offered among bookmarks and mentions, so their own lists are not.
    for (const auto* list : {&m_allItems, &m_items, &m_allPostsItems}) {
        for (const auto& entry : *list) {
            if (entry && entry->entryID > 0 && entryIDs.count(entry->entryID)) {
                entry->isRead = isRead;
            }
        }
    }
}

void VLSidebarController::updateCachedBookmarkedState(bool isBookmarked, int64_t entryID)
{
    if (entryID < 1) {
        return;
    }
    for (const auto* list : {&m_allItems, &m_items, &m_bookmarkItems, &m_allPostsItems}) {
        for (const auto& entry : *list) {
            if (entry && entry->entryID == entryID) {
                entry->isBookmarked = isBookmarked;
            }
        }
    }
}

void VLSidebarController::reloadRowForEntryID(int64_t entryID, int64_t preferredRow)
{
    if (!m_table) {
        return;
    }
    int64_t row = -1;
    if (isRowInItems(preferredRow) && m_items[static_cast<size_t>(preferredRow)] &&
        m_items[static_cast<size_t>(preferredRow)]->entryID == entryID) {
        row = preferredRow;
    } else {
        row = rowForEntryID(entryID);
    }
    if (row < 0) {
        return;
    }
    const bool shownSelected = m_table->selectedRow() == row || m_selectedRowForStyling == row;
    m_table->reloadRows({row});
    if (shownSelected && m_table->selectedRow() != row) {
        // A redraw can drop the widget's selection of the row; it comes back as the user's.
        m_table->selectRow(row);
        m_selectedRowForStyling = row;
        refreshSelectionStylingForSelectedRow(row);
        restoreSelectionForEntryIDOnNextRunLoop(entryID);
    }
}

bool VLSidebarController::moveSelectionFromRememberedRow(int direction)
{
    const int64_t remembered = m_rememberedDeselectedRow;
    clearRememberedDeselectedRow();
    if (!m_table || m_items.empty() || !isRowInItems(remembered)) {
        return false;
    }
    const int64_t last = static_cast<int64_t>(m_items.size()) - 1;
    const int64_t target = std::clamp<int64_t>(remembered + direction, 0, last);
    m_table->selectRow(target);
    m_selectedRowForStyling = target;
    m_table->scrollRowToVisible(target);
    return true;
}

} // namespace vl
