#include "platform/MainQueue.h"
#include "platform/Memory.h"
#include "storage/TimelineItemBuilder.h"
#include "timeline/SidebarFilters.h"
#include "timeline/VLSidebarController.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vl {

using storage::TimelineCache;
using storage::TimelineItemBuilder;

// What one timeline sync remembers between its callbacks.
struct VLSidebarController::SyncRun
{
    bool hasRequestedIcons = false;
    // Table reloads asked for between pages so far.
    int reloadsBetweenPages = 0;
    // Whether a Fading cache existed when the sync started: such a list stays until the end.
    bool preserveCachedFadingEntryIDs = false;

    // Every delivery extends the one before it, so each entry is made into an item once: the
    // entries already built, their items in delivered order and what the merge needs of them.
    GatheredEntries builtEntries;
    std::vector<VLEntryPtr> fetchedItems;
    std::unordered_set<int64_t> fetchedIDs;
    OptionalDate oldestFetchedDate;
    std::vector<VLSubscriptionPtr> builtSubscriptions;
    // Their names by feed, made once for the run's list rather than for every page: an account
    // of many feeds would otherwise read all their addresses again for each page.
    TimelineItemBuilder::FeedNames builtFeedNames;
    bool hasBuiltFeedNames = false;
    // The unread set the items were last given: each page brings the client's set of the
    // time, the same one while nothing changed it.
    std::shared_ptr<const VLEntryIDSet> builtUnread;
    // How many fetched items the last merge put at the head of the timeline.
    size_t mergedCount = 0;
    // The records the timeline held when the run started, by identifier: a fetched entry that
    // reads as one of them keeps that record (its texts built once and its content HTML left
    // where the cache file holds it) and takes only the fetched flags.
    std::unordered_map<int64_t, VLEntryPtr> heldByID;

    // What a merge changed besides putting the new items in.
    struct Merge
    {
        std::vector<VLEntryPtr> added;
        // Held items gone from the timeline.
        bool dropped = false;
    };

    void holdRecords(const std::vector<VLEntryPtr>& held);
    // Answers whether the read state items are given may differ from the last delivery's.
    bool build(const GatheredEntries& entries, const std::vector<VLSubscriptionPtr>& subscriptions,
               const std::shared_ptr<const VLEntryIDSet>& unreadSet);
    std::vector<VLEntryPtr> merged(std::vector<VLEntryPtr> held,
                                   const storage::UnreadEntryIDSet* unread, Merge& merge);
    void noteFetched(const VLEntryPtr& item);
};

void VLSidebarController::SyncRun::holdRecords(const std::vector<VLEntryPtr>& held)
{
    heldByID.reserve(held.size());
    for (const VLEntryPtr& item : held) {
        if (item && item->entryID > 0) {
            heldByID.emplace(item->entryID, item);
        }
    }
}

bool VLSidebarController::SyncRun::build(const GatheredEntries& entries,
                                         const std::vector<VLSubscriptionPtr>& subscriptions,
                                         const std::shared_ptr<const VLEntryIDSet>& unreadSet)
{
    const storage::UnreadEntryIDSet* unread = unreadSet.get();
    // Names come from the subscriptions; a list refreshed during the run names every item anew.
    const bool sameSubscriptions = subscriptions == builtSubscriptions;
    const size_t prefix =
        sameSubscriptions && entries.extends(builtEntries) ? builtEntries.size() : 0;
    if (!sameSubscriptions || !hasBuiltFeedNames) {
        builtSubscriptions = subscriptions;
        builtFeedNames = TimelineItemBuilder::feedNamesForSubscriptions(subscriptions);
        hasBuiltFeedNames = true;
    }
    if (prefix < fetchedItems.size()) {
        fetchedItems.resize(prefix);
        mergedCount = std::min(mergedCount, prefix);
        fetchedIDs.clear();
        oldestFetchedDate.reset();
        for (const VLEntryPtr& item : fetchedItems) {
            noteFetched(item);
        }
    }
    // Items built earlier take the read state of this delivery, as a fresh build would.
    const bool unreadChanged =
        unread && unreadSet != builtUnread && (!builtUnread || *builtUnread != *unread);
    if (unreadChanged) {
        for (const VLEntryPtr& item : fetchedItems) {
            if (item && item->entryID > 0) {
                item->isRead = unread->count(item->entryID) == 0;
            }
        }
    }
    if (unread) {
        builtUnread = unreadSet;
    }
    std::vector<VLFeedEntryDictionary> added(entries.begin() + static_cast<long>(prefix),
                                             entries.end());
    // A held record whose flags the delivery changes shows differently, as a new one would.
    bool heldFlagsChanged = false;
    for (VLEntryPtr& item :
         TimelineItemBuilder::sidebarItemsForEntries(added, builtFeedNames, unread)) {
        if (item && item->entryID > 0) {
            const auto held = heldByID.find(item->entryID);
            if (held != heldByID.end() &&
                TimelineItemBuilder::holdSameEntry(*held->second, *item)) {
                VLEntry& record = *held->second;
                heldFlagsChanged = heldFlagsChanged || record.isRead != item->isRead ||
                                   record.isBookmarked != item->isBookmarked ||
                                   record.isBookmarkEntry != item->isBookmarkEntry;
                record.isRead = item->isRead;
                record.isBookmarked = item->isBookmarked;
                record.isBookmarkEntry = item->isBookmarkEntry;
                item = std::move(held->second);
                heldByID.erase(held);
            }
        }
        fetchedItems.push_back(item);
        noteFetched(item);
    }
    builtEntries = entries;
    return unreadChanged || heldFlagsChanged;
}

void VLSidebarController::SyncRun::noteFetched(const VLEntryPtr& item)
{
    if (!item) {
        return;
    }
    if (item->entryID > 0) {
        fetchedIDs.insert(item->entryID);
    }
    if (item->date && (!oldestFetchedDate || *item->date < *oldestFetchedDate)) {
        oldestFetchedDate = item->date;
    }
}

std::vector<VLEntryPtr>
VLSidebarController::SyncRun::merged(std::vector<VLEntryPtr> held,
                                     const storage::UnreadEntryIDSet* unread, Merge& merge)
{
    // The fetched items in delivered order, then the held ones the sync did not return and
    // the preserve rule keeps. The held items mostly begin with the fetched ones this run
    // merged before, in the same order: those stay where they are. Only this merge changes
    // the timeline during a sync, and the fetched items are kept or made anew all together,
    // so the last of those merged before tells whether they all still lead.
    size_t kept = 0;
    if (mergedCount > 0 && mergedCount <= held.size() && mergedCount <= fetchedItems.size() &&
        held[mergedCount - 1] == fetchedItems[mergedCount - 1]) {
        kept = mergedCount;
    }
    while (kept < held.size() && kept < fetchedItems.size() && held[kept] &&
           held[kept] == fetchedItems[kept] && held[kept]->entryID > 0) {
        ++kept;
    }
    std::vector<VLEntryPtr> rest(std::make_move_iterator(held.begin() + static_cast<long>(kept)),
                                 std::make_move_iterator(held.end()));
    std::vector<VLEntryPtr> items = std::move(held);
    items.resize(kept);
    // The list grows by a page a call: reserved to the size, every call would move it whole
    // into fresh memory.
    const size_t needed = fetchedItems.size() + rest.size();
    if (needed > items.capacity()) {
        items.reserve(std::max(needed, items.capacity() * 2));
    }
    items.insert(items.end(), fetchedItems.begin() + static_cast<long>(kept), fetchedItems.end());
    merge.added.assign(fetchedItems.begin() + static_cast<long>(kept), fetchedItems.end());
    mergedCount = fetchedItems.size();
    const Date now = platform::now();
    for (VLEntryPtr& item : rest) {
        if (!item || (item->entryID > 0 && fetchedIDs.count(item->entryID) > 0) ||
            !TimelineItemBuilder::shouldPreserveExistingSidebarItemDuringRefresh(
                item, oldestFetchedDate, now)) {
            merge.dropped = true;
            continue;
        }
        if (unread) {
            item->isRead = unread->count(item->entryID) == 0;
        }
        items.push_back(std::move(item));
    }
    return items;
}

void VLSidebarController::loadCachedRecentEntries()
{
    platform::assertMainThread();
    if (m_discarded) {
        return;
    }
    if (m_contentMode != VLSidebarContentMode::Timeline || m_isLoadingCachedEntries) {
        return;
    }
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    if (m_cacheFiles &&
        TimelineCache::takeRecentEntriesReadAhead(
            *m_cacheFiles, [weakSelf](std::optional<storage::RecentEntriesCache> cache) {
                if (auto self = weakSelf.lock()) {
                    self->applyCachedRecentEntries(std::move(cache));
                }
            })) {
        m_isLoadingCachedEntries = true;
        return;
    }
    applyCachedRecentEntries(TimelineCache::readCachedRecentEntries());
}

void VLSidebarController::applyCachedRecentEntries(std::optional<storage::RecentEntriesCache> cache)
{
    const bool fetches = std::exchange(m_fetchesAfterCachedEntries, false);
    m_isLoadingCachedEntries = false;
    m_cachedEntriesWait = {};
    // The sync went on without it and its timeline stands: the next write puts the files down
    // whole.
    if (m_discarded || std::exchange(m_cachedEntriesOutwaited, false)) {
        return;
    }
    // Without entries the file's icons are not used either. A list chosen meanwhile leaves the
    // cached timeline unread, as it would have been.
    if (cache && !cache->items.empty() && m_contentMode == VLSidebarContentMode::Timeline) {
        m_allItems = std::move(cache->items);
        m_recentEntriesFile.adopt(std::move(cache->layout));
        if (!m_fading.hasFadingEntryIDsCache) {
            TimelineCache::updateFadingEntryIDsFromCurrentItems(m_fading, allFadingEntryIDs(),
                                                                false, false);
        }
        if (cache->iconURLByHost) {
            m_iconURLByHost = std::move(*cache->iconURLByHost);
            forgetRowsByImageURL();
            // Other windows that show site icons get them before the service answers.
            if (m_client) {
                m_client->primeFeedIconsCacheWithMap(m_iconURLByHost);
            }
        }
        applyFiltersAndReload();
        returnFreeMemoryAfterFrames();
    }
    showCachedSelectedEntryIfNeeded();
    if (fetches) {
        fetchEntriesAfterNextFrame();
    }
}

void VLSidebarController::fetchEntriesAfterNextFrame()
{
    if (!m_table) {
        fetchEntriesIfNeeded();
        return;
    }
    // The start-up sync waits for the frame that shows the cached rows, so none of its work
    // comes before it; a table that paints nothing gets it a second later all the same.
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_syncAfterFrameFallback = platform::dispatchAfterFrame(
        m_mainQueue,
        [this](std::function<void()> then) { m_table->afterNextFrame(std::move(then)); }, 1.0,
        [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->fetchEntriesIfNeeded();
            }
        });
}

void VLSidebarController::reloadData()
{
    platform::assertMainThread();
    if (m_discarded) {
        return;
    }
    applyFiltersAndReload();
    switch (m_contentMode) {
    case VLSidebarContentMode::Bookmarks:
        fetchBookmarksIfNeeded();
        break;
    case VLSidebarContentMode::AllPosts:
        fetchAllPostsIfNeeded();
        break;
    case VLSidebarContentMode::Timeline:
    case VLSidebarContentMode::Mentions:
        fetchEntriesIfNeeded();
        break;
    }
}

void VLSidebarController::refreshData()
{
    platform::assertMainThread();
    if (m_discarded) {
        return;
    }
    clearRememberedDeselectedRow();
    switch (m_contentMode) {
    case VLSidebarContentMode::Bookmarks:
        fetchBookmarks();
        break;
    case VLSidebarContentMode::Mentions:
        fetchMentions();
        break;
    case VLSidebarContentMode::AllPosts:
        fetchAllPosts();
        break;
    case VLSidebarContentMode::Timeline:
        m_hasLoadedRemoteItems = false;
        updateRecapUI();
        fetchEntriesIfNeeded();
        break;
    }
}

void VLSidebarController::fetchEntriesIfNeeded()
{
    if (!canUseService()) {
        return;
    }
    // One sync at a time and no queue: a refresh during a run only clears the loaded flag,
    // which the run's next successful callback sets again.
    if (m_isFetching || m_hasLoadedRemoteItems) {
        return;
    }
    // The sync merges into the cached timeline, so it starts once that is read.
    if (m_isLoadingCachedEntries) {
        m_fetchesAfterCachedEntries = true;
        if (!m_cachedEntriesWait.isActive()) {
            // A reading that takes longer (a file far larger than this program writes, a disk
            // that hangs) must not keep the timeline from the service.
            std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
            m_cachedEntriesWait = m_mainQueue->dispatchAfter(kCachedEntriesWaitLimit, [weakSelf] {
                auto self = weakSelf.lock();
                if (!self || !self->m_isLoadingCachedEntries) {
                    return;
                }
                self->m_isLoadingCachedEntries = false;
                self->m_fetchesAfterCachedEntries = false;
                self->m_cachedEntriesOutwaited = true;
                self->fetchEntriesIfNeeded();
            });
        }
        return;
    }
    m_isFetching = true;
    updateRecapUI();
    if (m_table) {
        m_table->setRowsArriving(true);
    }

    auto run = std::make_shared<SyncRun>();
    run->preserveCachedFadingEntryIDs = m_fading.hasFadingEntryIDsCache;
    run->holdRecords(m_allItems);
    VLEntryIDSet existingEntryIDs;
    for (const auto& entry : m_allItems) {
        if (entry && entry->entryID > 0) {
            existingEntryIDs.insert(entry->entryID);
        }
    }
    // The sync holds the controller until its last callback has run.
    auto self = shared_from_this();
    m_client->fetchFeedEntriesWithToken(
        m_requests, m_token, std::move(existingEntryIDs),
        [self, run](std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
                    std::optional<GatheredEntries> entries,
                    const std::shared_ptr<const VLEntryIDSet>& unreadEntryIDs, bool isFinished,
                    const OptionalError& error) {
            self->handleSyncCallback(*run, std::move(subscriptions), std::move(entries),
                                     unreadEntryIDs, isFinished, error);
        });
}

void VLSidebarController::handleSyncCallback(
    SyncRun& run, std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
    std::optional<GatheredEntries> entries,
    const std::shared_ptr<const VLEntryIDSet>& unreadEntryIDs, bool isFinished,
    const OptionalError& error)
{
    if (m_discarded) {
        return;
    }
    if (isFinished) {
        m_isFetching = false;
        updateRecapUI();
        if (m_table) {
            m_table->setRowsArriving(false);
        }
    }
    // A failed call keeps what earlier pages of this sync applied (the Fading list they made
    // is written), and neither writes the recent-entries cache nor reports a finished sync. The
    // site-icon answer that the first page asked for still stores what the timeline shows then, as
    // every icon answer does.
    if (error) {
        m_lastSyncError = error;
        if (m_fadingEntryIDsUnsaved && !m_fading.fadingEntryIDs.empty()) {
            writeFadingEntryIDs();
        }
        return;
    }
    m_lastSyncError.reset();
    const storage::UnreadEntryIDSet* unread = unreadEntryIDs.get();
    // Read in place: value_or would copy every subscription of the call.
    static const std::vector<VLSubscriptionPtr> kNoSubscriptions;
    const bool unreadChanged =
        run.build(entries ? *entries : GatheredEntries(),
                  subscriptions ? *subscriptions : kNoSubscriptions, unreadEntryIDs);
    SyncRun::Merge merge;
    m_allItems = run.merged(std::move(m_allItems), unread, merge);
    noteItemsAdded(std::move(merge.added), merge.dropped || unreadChanged);
    m_hasLoadedRemoteItems = true;
    if (isFinished) {
        m_pendingSyncReload.cancel();
        showSyncedItems(isFinished, run.preserveCachedFadingEntryIDs);
    } else if (!m_pendingSyncReload.isActive()) {
        // Pages arrive faster than the table can be drawn: the first page shows within a
        // frame, later ones a few times a second.
        std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
        const bool preserve = run.preserveCachedFadingEntryIDs;
        const double delay =
            run.reloadsBetweenPages++ == 0 ? kSyncReloadInterval : kSyncLaterReloadInterval;
        m_pendingSyncReload = m_mainQueue->dispatchAfter(delay, [weakSelf, preserve] {
            if (auto self = weakSelf.lock()) {
                self->m_pendingSyncReload = {};
                if (!self->m_discarded) {
                    self->showSyncedItems(false, preserve);
                }
            }
        });
    }

    if (!run.hasRequestedIcons) {
        run.hasRequestedIcons = true;
        fetchFeedIcons();
    }
    if (isFinished) {
        // The sync counts as complete once its entries are on disk.
        cacheRecentEntries(true);
        returnFreeMemoryAfterFrames();
    }
}

void VLSidebarController::returnFreeMemoryAfterFrames()
{
    // The pages and records a large reading or sync let go stay the process's own until
    // given back; after the frames that show its outcome, and off the main loop, which the
    // walk of a large heap held for as long as a frame or more.
    if (!m_fileQueue) {
        m_mainQueue->dispatchYieldingToFrames([] { platform::returnFreeMemory(); });
        return;
    }
    // Held weakly: the file worker may be the main queue itself.
    m_mainQueue->dispatchYieldingToFrames(
        [fileQueue = std::weak_ptr<platform::TaskQueue>(m_fileQueue)] {
            if (auto queue = fileQueue.lock()) {
                queue->dispatch([] { platform::returnFreeMemory(); });
            }
        });
}

void VLSidebarController::reportSyncCompleted()
{
    if (m_discarded || !m_syncCompletedHandler) {
        return;
    }
    const auto handler = m_syncCompletedHandler;
    handler();
}

void VLSidebarController::showSyncedItems(bool isFinished, bool preserveCachedFadingEntryIDs)
{
    if (isFinished) {
        m_fading.fadingEntryIDs =
            TimelineCache::normalizedFadingEntryIDsFromObjects(allFadingEntryIDs());
        writeFadingEntryIDs();
    } else if (!preserveCachedFadingEntryIDs &&
               (!m_itemsShownUpToAdditions ||
                !timeline::itemsInDateWindow(m_itemsAddedSinceShown,
                                             static_cast<int64_t>(VLSidebarDateFilter::Fading),
                                             platform::now())
                     .empty())) {
        // Between pages a kept Fading list stays, and one made from the timeline changes only
        // when new items reach into its window. It is written once the sync ends (or fails),
        // not for every page: each write held the main loop for the whole list.
        m_fading.fadingEntryIDs =
            TimelineCache::normalizedFadingEntryIDsFromObjects(allFadingEntryIDs());
        m_fadingEntryIDsUnsaved = true;
    }
    if (!isFinished && showAddedItems()) {
        return;
    }
    applyFiltersAndReload();
}

void VLSidebarController::writeFadingEntryIDs()
{
    m_fadingEntryIDsUnsaved = false;
    const std::optional<std::filesystem::path> path = TimelineCache::fadingEntryIDsCacheURL();
    if (!path) {
        return;
    }
    // On the file worker: a durable write on the main loop held it for as long as the disk took.
    m_cacheWriter->write(*path, [ids = m_fading.fadingEntryIDs]() -> std::optional<std::string> {
        return nlohmann::json(ids).dump();
    });
    m_fading.hasFadingEntryIDsCache = true;
}

void VLSidebarController::fetchFeedIcons()
{
    if (!canUseService()) {
        return;
    }
    // Once the client holds the map it answers without a request. Held until answered.
    auto self = shared_from_this();
    m_client->fetchFeedIconsWithToken(
        m_requests, m_token,
        [self](const std::optional<VLFeedIconsByHostMap>& iconsByHost, const OptionalError& error) {
            self->applyFeedIconsAnswer(iconsByHost, error);
        });
}

void VLSidebarController::applyFeedIconsAnswer(
    const std::optional<VLFeedIconsByHostMap>& iconsByHost, const OptionalError& error)
{
    if (m_discarded || error) {
        return;
    }
    m_iconURLByHost =
        TimelineCache::normalizedIconURLByHostFromMap(iconsByHost.value_or(VLFeedIconsByHostMap{}));
    forgetRowsByImageURL();
    cacheRecentEntries();
    // Only the images change: the table's own reload keeps its selection, and no filtering runs.
    if (m_table) {
        m_table->reloadData();
    }
}

void VLSidebarController::cacheRecentEntries(bool reportsSyncCompleted)
{
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    auto report = [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->reportSyncCompleted();
        }
    };
    const std::optional<std::filesystem::path> path = TimelineCache::recentEntriesCacheURL();
    if (!path) {
        if (reportsSyncCompleted) {
            m_mainQueue->dispatch(report);
        }
        return;
    }
    service::CacheFileWriter::Finished finished;
    if (reportsSyncCompleted) {
        finished = [mainQueue = m_mainQueue, report](bool) { mainQueue->dispatch(report); };
    }
    // The worker shares the entries and gets their flags as they are now: the timeline
    // changes those in place.
    m_recentEntriesFile.write(*m_cacheWriter, *path,
                              storage::RecentEntriesSnapshot::of(m_allItems, m_iconURLByHost),
                              std::move(finished));
}

void VLSidebarController::showCachedSelectedEntryIfNeeded()
{
    if (m_contentMode != VLSidebarContentMode::Timeline || !m_selectionChangedHandler) {
        return;
    }
    VLEntryPtr cached = rememberedSelectedEntry();
    if (!cached) {
        return;
    }
    // Another entry chosen meanwhile wins over the remembered one.
    const VLEntryPtr selected = selectedItem();
    if (selected && selected->entryID > 0 && selected->entryID != cached->entryID) {
        return;
    }
    // The reload that finds it in the timeline then reports it again, which is no news.
    if (m_followedSelection.take(cached) == timeline::SelectionChange::NewEntry) {
        m_openedEntryID = 0;
    }
    // The reader opens it: listed, it is marked read now; not yet listed, by the reload that
    // finds its row.
    if (selected && selected->entryID == cached->entryID) {
        markOpenedEntryAsReadOnce(selected, m_table ? m_table->selectedRow() : -1);
    }
    updatePodcastPaneForSelectedItem(cached);
    reportSelectedEntry(cached);
}

} // namespace vl
