#include "platform/MainQueue.h"
#include "timeline/TimelineItemBuilder.h"
#include "timeline/VLSidebarController.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vl {

using timeline::TimelineCache;
using timeline::TimelineItemBuilder;

// What one timeline sync remembers between its callbacks.
struct VLSidebarController::SyncRun
{
    bool hasRequestedIcons = false;
    // Table reloads asked for between pages so far.
    int reloadsBetweenPages = 0;
    // Whether a Fading cache existed when the sync started: such a list stays until the end.
    bool preserveCachedFadingEntryIDs = false;

    // Every delivery extends the one before it, so each entry is made into an item once: the
    // handles already built, their items in delivered order and what the merge needs of them.
    std::vector<const nlohmann::json*> builtHandles;
    std::vector<VLEntryPtr> fetchedItems;
    std::unordered_set<int64_t> fetchedIDs;
    OptionalDate oldestFetchedDate;
    std::vector<VLSubscriptionPtr> builtSubscriptions;
    // The unread set the items were last given, in order: each page brings the whole set
    // again, mostly unchanged, and a flat copy compares with a walk of one tree, not two.
    std::optional<std::vector<int64_t>> builtUnread;

    void build(const std::vector<VLFeedEntryDictionary>& entries,
               const std::vector<VLSubscriptionPtr>& subscriptions,
               const timeline::UnreadEntryIDSet* unread);
    std::vector<VLEntryPtr> merged(std::vector<VLEntryPtr> held,
                                   const timeline::UnreadEntryIDSet* unread) const;
    void noteFetched(const VLEntryPtr& item);
};

void VLSidebarController::SyncRun::build(const std::vector<VLFeedEntryDictionary>& entries,
                                         const std::vector<VLSubscriptionPtr>& subscriptions,
                                         const timeline::UnreadEntryIDSet* unread)
{
    // Names come from the subscriptions; a list refreshed during the run names every item anew.
    const size_t reusable = subscriptions == builtSubscriptions ? builtHandles.size() : 0;
    size_t prefix = 0;
    while (prefix < reusable && prefix < entries.size() &&
           builtHandles[prefix] == entries[prefix].get()) {
        ++prefix;
    }
    builtSubscriptions = subscriptions;
    if (prefix < builtHandles.size()) {
        builtHandles.resize(prefix);
        fetchedItems.resize(prefix);
        fetchedIDs.clear();
        oldestFetchedDate.reset();
        for (const VLEntryPtr& item : fetchedItems) {
            noteFetched(item);
        }
    }
    // Items built earlier take the read state of this delivery, as a fresh build would.
    if (unread && (!builtUnread || builtUnread->size() != unread->size() ||
                   !std::equal(unread->begin(), unread->end(), builtUnread->begin()))) {
        for (const VLEntryPtr& item : fetchedItems) {
            if (item && item->entryID > 0) {
                item->isRead = unread->count(item->entryID) == 0;
            }
        }
        builtUnread.emplace(unread->begin(), unread->end());
    }
    std::vector<VLFeedEntryDictionary> added(entries.begin() + static_cast<long>(prefix),
                                             entries.end());
    for (const VLEntryPtr& item :
         TimelineItemBuilder::sidebarItemsForEntries(added, subscriptions, unread)) {
        fetchedItems.push_back(item);
        noteFetched(item);
    }
    for (size_t i = prefix; i < entries.size(); ++i) {
        builtHandles.push_back(entries[i].get());
    }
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
                                     const timeline::UnreadEntryIDSet* unread) const
{
    // The fetched items in delivered order, then the held ones the sync did not return and
    // the preserve rule keeps. The held items mostly begin with the fetched ones this run
    // merged before, in the same order: those stay where they are.
    size_t kept = 0;
    while (kept < held.size() && kept < fetchedItems.size() && held[kept] &&
           held[kept] == fetchedItems[kept] && held[kept]->entryID > 0) {
        ++kept;
    }
    std::vector<VLEntryPtr> rest(std::make_move_iterator(held.begin() + static_cast<long>(kept)),
                                 std::make_move_iterator(held.end()));
    std::vector<VLEntryPtr> items = std::move(held);
    items.resize(kept);
    items.reserve(fetchedItems.size() + rest.size());
    items.insert(items.end(), fetchedItems.begin() + static_cast<long>(kept), fetchedItems.end());
    const Date now = platform::now();
    for (VLEntryPtr& item : rest) {
        if (!item || (item->entryID > 0 && fetchedIDs.count(item->entryID) > 0)) {
            continue;
        }
        if (!TimelineItemBuilder::shouldPreserveExistingSidebarItemDuringRefresh(
                item, oldestFetchedDate, now)) {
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
            *m_cacheFiles, [weakSelf](std::optional<timeline::RecentEntriesCache> cache) {
                if (auto self = weakSelf.lock()) {
                    self->applyCachedRecentEntries(std::move(cache));
                }
            })) {
        m_isLoadingCachedEntries = true;
        return;
    }
    applyCachedRecentEntries(TimelineCache::readCachedRecentEntries());
}

void VLSidebarController::applyCachedRecentEntries(
    std::optional<timeline::RecentEntriesCache> cache)
{
    const bool fetches = std::exchange(m_fetchesAfterCachedEntries, false);
    m_isLoadingCachedEntries = false;
    if (m_discarded) {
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
            // Other windows that show site icons get them before the service answers.
            if (m_client) {
                m_client->primeFeedIconsCacheWithMap(m_iconURLByHost);
            }
        }
        applyFiltersAndReload();
    }
    showCachedSelectedEntryIfNeeded();
    if (fetches) {
        fetchEntriesIfNeeded();
    }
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
        return;
    }
    m_isFetching = true;
    updateRecapUI();

    auto run = std::make_shared<SyncRun>();
    run->preserveCachedFadingEntryIDs = m_fading.hasFadingEntryIDsCache;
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
                    std::optional<std::vector<VLFeedEntryDictionary>> entries,
                    std::optional<VLEntryIDSet> unreadEntryIDs, bool isFinished,
                    OptionalError error) {
            self->handleSyncCallback(*run, std::move(subscriptions), std::move(entries),
                                     std::move(unreadEntryIDs), isFinished, std::move(error));
        });
}

void VLSidebarController::handleSyncCallback(
    SyncRun& run, std::optional<std::vector<VLSubscriptionPtr>> subscriptions,
    std::optional<std::vector<VLFeedEntryDictionary>> entries,
    std::optional<VLEntryIDSet> unreadEntryIDs, bool isFinished, OptionalError error)
{
    if (m_discarded) {
        return;
    }
    if (isFinished) {
        m_isFetching = false;
        updateRecapUI();
    }
    // A failed call keeps what earlier pages of this sync applied, and neither writes the
    // recent-entries cache nor reports a finished sync. The site-icon answer that the first
    // page asked for still stores what the timeline shows then, as every icon answer does.
    if (error) {
        m_lastSyncFailed = true;
        return;
    }
    m_lastSyncFailed = false;
    const timeline::UnreadEntryIDSet* unread = unreadEntryIDs ? &*unreadEntryIDs : nullptr;
    // Read in place: value_or would copy every handle and subscription of the call.
    static const std::vector<VLFeedEntryDictionary> kNoEntries;
    static const std::vector<VLSubscriptionPtr> kNoSubscriptions;
    run.build(entries ? *entries : kNoEntries, subscriptions ? *subscriptions : kNoSubscriptions,
              unread);
    m_allItems = run.merged(std::move(m_allItems), unread);
    m_hasLoadedRemoteItems = true;
    if (isFinished) {
        m_pendingSyncReload.cancel();
        showSyncedItems(isFinished, run.preserveCachedFadingEntryIDs);
    } else if (!m_pendingSyncReload.isActive()) {
        // Pages arrive faster than the table can be drawn: the first page shows within a
        // frame, later ones a few times a second, as each reload sorts and filters the whole
        // timeline gathered so far.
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
    }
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
    TimelineCache::updateFadingEntryIDsFromCurrentItems(m_fading, allFadingEntryIDs(), isFinished,
                                                        preserveCachedFadingEntryIDs);
    applyFiltersAndReload();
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
        [self](std::optional<VLFeedIconsByHostMap> iconsByHost, OptionalError error) {
            self->applyFeedIconsAnswer(std::move(iconsByHost), std::move(error));
        });
}

void VLSidebarController::applyFeedIconsAnswer(std::optional<VLFeedIconsByHostMap> iconsByHost,
                                               OptionalError error)
{
    if (m_discarded || error) {
        return;
    }
    m_iconURLByHost =
        TimelineCache::normalizedIconURLByHostFromMap(iconsByHost.value_or(VLFeedIconsByHostMap{}));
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
                              timeline::RecentEntriesSnapshot::of(m_allItems, m_iconURLByHost),
                              std::move(finished));
}

void VLSidebarController::showCachedSelectedEntryIfNeeded()
{
    if (m_contentMode != VLSidebarContentMode::Timeline || !m_selectionChangedHandler) {
        return;
    }
    VLEntryPtr cached = TimelineCache::cachedSelectedEntry(savedSelectedEntryID());
    if (!cached) {
        return;
    }
    // Another entry chosen meanwhile wins over the remembered one.
    const VLEntryPtr selected = selectedItem();
    if (selected && selected->entryID > 0 && selected->entryID != cached->entryID) {
        return;
    }
    updatePodcastPaneForSelectedItem(cached);
    reportSelectedEntry(cached);
}

} // namespace vl
