#include "platform/Guarded.h"
#include "platform/MainQueue.h"
#include "platform/UserSettings.h"
#include "service/VLClient.h"
#include "timeline/VLSidebarController.h"

namespace vl {

using storage::TimelineCache;

void VLSidebarController::reloadTablePreservingSelectionForEntryID(int64_t entryID,
                                                                   bool notifySelectionIfUnchanged)
{
    if (!m_table) {
        m_selectedRowForStyling = -1;
        return;
    }
    const int64_t rowBefore = m_table->selectedRow();
    // Styled before the rows are rebuilt, so they come up with the right look.
    m_selectedRowForStyling = rowForEntryID(entryID);

    // While set, selection changes only move the styled row and tell nobody.
    m_isPreservingSelectionDuringReload = true;
    m_table->reloadData();
    const bool restored = restoreSelectionForEntryID(entryID, notifySelectionIfUnchanged);
    const int64_t rowAfter = m_table->selectedRow();
    if (!restored && rowAfter >= 0) {
        m_table->deselectAll();
        m_selectedRowForStyling = -1;
    } else if (isRowInItems(rowAfter)) {
        m_selectedRowForStyling = rowAfter;
    } else if (!restored) {
        m_selectedRowForStyling = -1;
    }
    m_isPreservingSelectionDuringReload = false;

    const int64_t selectedRow = m_table->selectedRow();
    refreshSelectionStylingForSelectedRow(restored && selectedRow < 0 ? rowForEntryID(entryID)
                                                                      : selectedRow);
    if (restored) {
        // The remembered entry the reader opened at start, from its file, is read once the
        // list holds it.
        const VLEntryPtr& followed = m_followedSelection.entry();
        const VLEntryPtr listed = selectedItem();
        if (followed && listed && timeline::SelectionFollower::isSameEntry(*followed, *listed)) {
            markOpenedEntryAsReadOnce(listed, selectedRow);
        }
        // The widget may drop a selection made during its own reload.
        restoreSelectionForEntryIDOnNextRunLoop(entryID);
    } else if (rowBefore >= 0 && selectedRow < 0) {
        // The selected entry is gone from the list: the reader hears that nothing is selected.
        notifySelectionChanged();
    }
}

bool VLSidebarController::restoreSelectionForEntryID(int64_t entryID,
                                                     bool notifySelectionIfUnchanged)
{
    if (entryID < 1 || !m_table || m_items.empty()) {
        return false;
    }
    const int64_t row = rowForEntryID(entryID);
    if (row < 0) {
        return false;
    }
    const int64_t rowBefore = m_table->selectedRow();
    m_table->selectRow(row);
    m_selectedRowForStyling = row;

    // The remembered entry coming back (at start, or leaving a special mode): when it is on
    // the first screen, show the top of the list rather than scrolling it to the edge.
    if (rowBefore < 0 && entryID == savedSelectedEntryID()) {
        const double visibleHeight = m_table->visibleHeight();
        if (visibleHeight > 0 && visibleHeight >= m_table->bottomOfRow(row)) {
            m_table->scrollToTop();
        } else {
            m_table->scrollRowToVisible(row);
        }
    } else {
        m_table->scrollRowToVisible(row);
    }

    // The table reports no change when the row stayed the same.
    if (rowBefore == row && notifySelectionIfUnchanged) {
        notifySelectionChanged();
    }
    return true;
}

void VLSidebarController::restoreSelectionForEntryIDOnNextRunLoop(int64_t entryID)
{
    if (entryID < 1 || !m_table) {
        return;
    }
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_mainQueue->dispatch([weakSelf, entryID] {
        auto self = weakSelf.lock();
        if (!self || self->m_discarded || !self->m_table) {
            return;
        }
        const int64_t row = self->rowForEntryID(entryID);
        if (!self->isRowInItems(row)) {
            return;
        }
        if (self->m_table->selectedRow() != row) {
            const bool wasPreserving = self->m_isPreservingSelectionDuringReload;
            self->m_isPreservingSelectionDuringReload = true;
            self->m_table->selectRow(row);
            self->m_isPreservingSelectionDuringReload = wasPreserving;
        }
        self->m_selectedRowForStyling = row;
        self->refreshSelectionStylingForSelectedRow(row);
    });
}

int64_t VLSidebarController::rowForEntryID(int64_t entryID) const
{
    if (entryID < 1) {
        return -1;
    }
    for (size_t row = 0; row < m_items.size(); ++row) {
        if (m_items[row] && m_items[row]->entryID == entryID) {
            return static_cast<int64_t>(row);
        }
    }
    return -1;
}

int64_t VLSidebarController::currentSelectedEntryID() const
{
    const VLEntryPtr entry = selectedItem();
    return entry ? entry->entryID : 0;
}

int64_t VLSidebarController::preferredSelectionEntryIDForReload() const
{
    if (m_contentMode == VLSidebarContentMode::Bookmarks ||
        m_contentMode == VLSidebarContentMode::Mentions) {
        return 0;
    }
    const VLEntryPtr entry = selectedItem();
    if (entry && entry->entryID > 0 && !entry->isBookmarkEntry) {
        return entry->entryID;
    }
    return savedSelectedEntryID();
}

int64_t VLSidebarController::savedSelectedEntryID() const
{
    return m_unsavedSelectedEntryID ? *m_unsavedSelectedEntryID
                                    : m_settings->integerForKey(kSelectedEntryIDKey);
}

void VLSidebarController::saveSelectedEntryIDForCurrentSelection()
{
    const int64_t row = m_table ? m_table->selectedRow() : -1;
    if (isRowInItems(row)) {
        // Only timeline entries are remembered; special lists leave the remembered one alone.
        const VLEntryPtr& entry = m_items[static_cast<size_t>(row)];
        if (isShowingSpecialMode() || !entry || entry->entryID <= 0 || entry->isBookmarkEntry) {
            return;
        }
        // Written with the entry's file, which notifySelectionChanged, always following,
        // hands the writer.
        m_unsavedSelectedEntryID = entry->entryID;
        m_selectionAccountGeneration = m_client ? m_client->accountGeneration() : 0;
    } else if (row < 0) {
        clearSavedSelectedEntryID();
    }
}

void VLSidebarController::clearSavedSelectedEntryID()
{
    m_unsavedSelectedEntryID.reset();
    m_rememberedEntry.reset();
    m_rememberSelectionTimer.cancel();
    m_settings->removeObjectForKey(kSelectedEntryIDKey);
    // After any write of it still to come, never before.
    if (const auto path = TimelineCache::selectedEntryCacheURL()) {
        m_cacheWriter->remove(*path);
    }
}

void VLSidebarController::cacheSelectedEntrySoon(const VLEntryPtr& entry)
{
    if (!entry || entry->entryID <= 0 || entry->isBookmarkEntry) {
        return;
    }
    const auto path = TimelineCache::selectedEntryCacheURL();
    if (!path) {
        return;
    }
    // The entry's texts never change once made; its flags may, so they go as they are now.
    m_cacheWriter->writeHeld(*path, [entry, flags = storage::EntryFlags::of(*entry)] {
        return TimelineCache::cacheItemText(*entry, flags);
    });
    m_rememberedEntry = entry;
    if (!m_mainQueue) {
        rememberSelectionNow();
        return;
    }
    m_rememberSelectionTimer = m_mainQueue->dispatchAfter(
        kRememberSelectionDelay,
        platform::guarded(weak_from_this(), [this] { rememberSelectionNow(); }));
}

void VLSidebarController::rememberSelectionNow()
{
    m_rememberSelectionTimer.cancel();
    // A selection made under an account that has signed out since is forgotten with it.
    const bool signedOut = m_unsavedSelectedEntryID && m_client &&
                           m_client->accountGeneration() != m_selectionAccountGeneration;
    if (signedOut) {
        m_cacheWriter->dropHeld();
        m_rememberedEntry.reset();
    } else {
        if (m_unsavedSelectedEntryID) {
            m_settings->setInteger(kSelectedEntryIDKey, *m_unsavedSelectedEntryID);
        }
        m_cacheWriter->releaseHeld();
    }
    m_unsavedSelectedEntryID.reset();
}

VLEntryPtr VLSidebarController::rememberedSelectedEntry() const
{
    const int64_t entryID = savedSelectedEntryID();
    if (m_rememberedEntry && m_rememberedEntry->entryID == entryID) {
        return m_rememberedEntry;
    }
    return TimelineCache::cachedSelectedEntry(entryID);
}

void VLSidebarController::scrollTableToTop()
{
    if (m_table) {
        m_table->scrollToTop();
    }
}

void VLSidebarController::tableViewSelectionDidChange()
{
    // A closing window may clear its table; that must not forget the remembered entry.
    if (m_discarded) {
        return;
    }
    const int64_t row = m_table ? m_table->selectedRow() : -1;
    if (m_isPreservingSelectionDuringReload) {
        m_selectedRowForStyling = row;
        return;
    }
    refreshSelectionStylingForSelectedRow(row);
    // A deselection that keeps the reader's entry is neither saved nor reported.
    if (m_suppressSelectionChangedHandler) {
        m_suppressSelectionChangedHandler = false;
        return;
    }
    clearRememberedDeselectedRow();
    // The entry the user chose wins over a Lookback still being prepared, whose page would
    // replace it in the reader and take the keyboard focus from the timeline.
    cancelLookback();
    saveSelectedEntryIDForCurrentSelection();
    notifySelectionChanged();
}

void VLSidebarController::refreshSelectionStylingForSelectedRow(int64_t row)
{
    std::vector<int64_t> rows;
    if (isRowInItems(m_selectedRowForStyling)) {
        rows.push_back(m_selectedRowForStyling);
    }
    if (isRowInItems(row) && row != m_selectedRowForStyling) {
        rows.push_back(row);
    }
    m_selectedRowForStyling = row;
    if (m_table && !rows.empty()) {
        m_table->reloadRows(rows);
    }
}

void VLSidebarController::notifySelectionChanged()
{
    const int64_t row = m_table ? m_table->selectedRow() : -1;
    const VLEntryPtr entry = isRowInItems(row) ? m_items[static_cast<size_t>(row)] : nullptr;
    // A reload that keeps the entry reports it again; its follow-up work is done once, for a
    // new selection, or again for a record a list fetched anew.
    const timeline::SelectionChange change = m_followedSelection.take(entry);
    if (change == timeline::SelectionChange::NewEntry) {
        m_keepsPausedPodcastPaneVisibleUntilSelectionChange = false;
        // The reader shows what was chosen in place of the Lookback page.
        m_readerShowsLookback = false;
        m_openedEntryID = 0;
    }
    if (change != timeline::SelectionChange::Repeat && entry && !isShowingSpecialMode()) {
        cacheSelectedEntrySoon(entry);
    }
    markOpenedEntryAsReadOnce(entry, row);
    if (change != timeline::SelectionChange::Repeat) {
        updatePodcastPaneForSelectedItem(entry);
    }
    reportSelectedEntry(entry);
}

void VLSidebarController::markOpenedEntryAsReadOnce(const VLEntryPtr& entry, int64_t row)
{
    // Once per selection: the refreshes after a refused mark send nothing more.
    if (!entry || entry->entryID == m_openedEntryID) {
        return;
    }
    m_openedEntryID = entry->entryID;
    markSelectedItemAsReadIfNeeded(entry, row);
}

void VLSidebarController::reportSelectedEntry(const VLEntryPtr& entry)
{
    // Every report reaches the handler, the same entry again included; each listener tells a
    // repeat from a change with a timeline::SelectionFollower of its own.
    if (!m_selectionChangedHandler) {
        return;
    }
    const auto handler = m_selectionChangedHandler;
    handler(entry);
}

} // namespace vl
