/*
 * Switches the sidebar between the timeline and three special lists: bookmarks, mentions and the
 * posts of one site. Entering a list resets the state of the others, shows the items already held,
 * then goes through refreshData to the matching fetch. The answer stores its items, filters and
 * reloads the table, but only while its list is still the current mode. Mode, busy flags, request
 * numbers and item vectors are members shared by these steps, so the order of resetting, storing
 * and fetching matters.
 */
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "storage/TimelineItemBuilder.h"
#include "timeline/VLSidebarController.h"

namespace vl {

using storage::TimelineItemBuilder;

// Each list has a busy flag and a request number: an answer whose number is no longer the
// current one was overtaken (by a mode change or a newer request) and is dropped untouched.

void VLSidebarController::fetchBookmarksIfNeeded()
{
    // An empty list counts as not loaded, so after an answer without bookmarks the next call asks
    // the service again.
    if (m_bookmarkItems.empty() && !m_isFetchingBookmarks) {
        fetchBookmarks();
    }
}

void VLSidebarController::fetchBookmarks()
{
    if (!canUseService() || m_isFetchingBookmarks) {
        return;
    }
    m_isFetchingBookmarks = true;
    // Raised before the callback captures it. If this request gets number 5 and a reset raises the
    // member to 6, the answer carrying 5 no longer matches and is dropped.
    const int64_t requestIdentifier = ++m_bookmarksRequestIdentifier;
    // Held weakly, so a running request does not keep the controller alive.
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    // The items are made on the client's worker: a long list's texts would hold the main loop.
    m_client->fetchRecentBookmarksWithToken<std::vector<VLEntryPtr>>(
        m_requests, m_token, &TimelineItemBuilder::sidebarItemsForBookmarks,
        [weakSelf, requestIdentifier](std::optional<std::vector<VLEntryPtr>> items,
                                      const OptionalError& error) {
            auto self = weakSelf.lock();
            if (!self || self->m_discarded ||
                requestIdentifier != self->m_bookmarksRequestIdentifier) {
                return;
            }
            // Cleared after the number check, since an overtaken answer must not release a flag
            // that now belongs to a newer request, and before the error check, so that a failed
            // fetch can be tried again.
            self->m_isFetchingBookmarks = false;
            if (error || self->m_contentMode != VLSidebarContentMode::Bookmarks) {
                return;
            }
            // A success without a list empties the bookmarks, whereas the error return above
            // leaves the earlier ones in place.
            self->m_bookmarkItems = std::move(items).value_or(std::vector<VLEntryPtr>{});
            self->applyFiltersAndReload();
            self->ensureSpecialModeSelectionIfNeeded();
        });
}

// Works as fetchBookmarks does, with its own flag and number, so the two requests can run side by
// side. In this mode reloadData starts the timeline sync instead; refreshData is what leads here.
void VLSidebarController::fetchMentions()
{
    if (!canUseService() || m_isFetchingMentions) {
        return;
    }
    m_isFetchingMentions = true;
    const int64_t requestIdentifier = ++m_mentionsRequestIdentifier;
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    // Made on the worker too: their text from HTML is the costly part.
    m_client->fetchRecentMentionsWithToken<TimelineItemBuilder::MentionsList>(
        m_requests, m_token, &TimelineItemBuilder::mentionsListFromItems,
        [weakSelf, requestIdentifier](std::optional<TimelineItemBuilder::MentionsList> list,
                                      const OptionalError& error) {
            auto self = weakSelf.lock();
            if (!self || self->m_discarded ||
                requestIdentifier != self->m_mentionsRequestIdentifier) {
                return;
            }
            self->m_isFetchingMentions = false;
            if (error || self->m_contentMode != VLSidebarContentMode::Mentions) {
                return;
            }
            auto made = std::move(list).value_or(TimelineItemBuilder::MentionsList{});
            // Both vectors come from the same answer and are replaced together before the reload,
            // so neither is shown against an older version of the other.
            self->m_mentions = std::move(made.mentions);
            self->m_mentionItems = std::move(made.items);
            self->applyFiltersAndReload();
            self->ensureSpecialModeSelectionIfNeeded();
        });
}

void VLSidebarController::fetchAllPostsIfNeeded()
{
    if (m_allPostsItems.empty() && !m_isFetchingAllPosts) {
        fetchAllPosts();
    }
}

void VLSidebarController::fetchAllPosts()
{
    // The feed ID must be set before the call: at 0, its value after a reset, nothing is
    // requested.
    if (!canUseService() || m_isFetchingAllPosts || m_allPostsFeedID <= 0) {
        return;
    }
    m_isFetchingAllPosts = true;
    const int64_t requestIdentifier = ++m_allPostsRequestIdentifier;
    // The feed ID, site name and host are copied as they are now, so every page is built with the
    // details of the site it was requested for.
    const int64_t feedID = m_allPostsFeedID;
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_client->fetchAllEntriesForFeedID(
        m_requests, feedID, m_token,
        [weakSelf, requestIdentifier, feedID, siteName = m_allPostsSiteName,
         feedHost =
             m_allPostsFeedHost](const std::optional<std::vector<VLFeedEntryDictionary>>& entries,
                                 std::optional<VLEntryIDSet> unreadEntryIDs, bool isFinished,
                                 const OptionalError& error) {
            auto self = weakSelf.lock();
            if (!self || self->m_discarded ||
                requestIdentifier != self->m_allPostsRequestIdentifier) {
                return;
            }
            // The callback can run once per page. The flag stays up until the last one, which
            // keeps a second request from starting between pages.
            if (isFinished) {
                self->m_isFetchingAllPosts = false;
            }
            if (error || self->m_contentMode != VLSidebarContentMode::AllPosts ||
                self->m_allPostsFeedID <= 0) {
                return;
            }
            // Every page brings the whole list so far, so it replaces what is shown.
            self->m_allPostsItems = TimelineItemBuilder::sidebarItemsForEntries(
                entries.value_or(std::vector<VLFeedEntryDictionary>{}), siteName, feedHost,
                unreadEntryIDs ? &*unreadEntryIDs : nullptr, feedID);
            self->applyFiltersAndReload();
            self->ensureSpecialModeSelectionIfNeeded();
        });
}

void VLSidebarController::showBookmarks()
{
    // The site arguments are read for AllPosts alone, so 0 and empty strings do here.
    enterSpecialMode(VLSidebarContentMode::Bookmarks, 0, {}, {});
}

void VLSidebarController::showMentions()
{
    enterSpecialMode(VLSidebarContentMode::Mentions, 0, {}, {});
}

void VLSidebarController::showAllPostsForSelectedSite()
{
    const VLEntryPtr entry = selectedItem();
    if (!canUseService() || !entry || entry->feedID <= 0) {
        return;
    }
    showAllPostsForFeedID(entry->feedID, siteNameForEntry(*entry), feedHostForEntry(*entry));
}

void VLSidebarController::showAllPostsForFeedID(int64_t feedID, const std::string& siteName,
                                                const std::string& feedHost)
{
    if (feedID < 1) {
        return;
    }
    enterSpecialMode(VLSidebarContentMode::AllPosts, feedID, siteName, feedHost);
}

void VLSidebarController::enterSpecialMode(VLSidebarContentMode mode, int64_t feedID,
                                           const std::string& siteName, const std::string& feedHost)
{
    platform::assertMainThread();
    if (!canUseService()) {
        return;
    }
    clearRememberedDeselectedRow();
    // Read before the mode changes. The handler hears of leaving the timeline, not of a move from
    // one special list to another.
    const bool wasShowingSpecialMode = isShowingSpecialMode();
    // Choosing the current mode again skips these resets, so a request already running for it
    // stays valid.
    if (mode != m_contentMode) {
        clearPreservedHiddenReadState();
        if (mode != VLSidebarContentMode::Bookmarks) {
            resetBookmarksModeState();
        }
        if (mode != VLSidebarContentMode::Mentions) {
            resetMentionsModeState();
        }
        if (mode != VLSidebarContentMode::AllPosts) {
            resetAllPostsModeState();
        }
        m_contentMode = mode;
    } else if (mode == VLSidebarContentMode::AllPosts && feedID != m_allPostsFeedID) {
        // Another site: the earlier site's running request must not fill this list.
        resetAllPostsModeState();
    }

    // Stored after the resets, which would wipe these fields, and before refreshData, whose fetch
    // needs the feed ID.
    if (mode == VLSidebarContentMode::AllPosts) {
        m_allPostsFeedID = feedID;
        m_allPostsSiteName = siteName;
        m_allPostsFeedHost = feedHost;
        // What the timeline already holds of the site shows while the service is asked.
        m_allPostsItems = cachedItemsForFeedID(feedID);
    }

    applyFiltersAndReload();
    ensureSpecialModeSelectionIfNeeded();
    // The mode's list is fetched again; a request of that list still running is not doubled.
    refreshData();

    if (!wasShowingSpecialMode && m_specialModeChangedHandler) {
        // Called through a copy, so the handler may replace or clear the member while it runs.
        const auto handler = m_specialModeChangedHandler;
        handler(true);
    }
}

void VLSidebarController::clearSpecialMode()
{
    platform::assertMainThread();
    if (!isShowingSpecialMode() || m_discarded) {
        return;
    }
    clearRememberedDeselectedRow();
    // Read before the list changes: the timeline entry chosen before the special list.
    const int64_t savedEntryID = savedSelectedEntryID();
    clearPreservedHiddenReadState();
    // All three are reset whichever list was showing, so no late answer to any of them is applied
    // to the timeline.
    resetBookmarksModeState();
    resetMentionsModeState();
    resetAllPostsModeState();
    m_contentMode = VLSidebarContentMode::Timeline;
    applyFiltersAndReloadPreservingSelectionEntryID(savedEntryID);
    if (m_specialModeChangedHandler) {
        const auto handler = m_specialModeChangedHandler;
        handler(false);
    }
}

// Needs the rows in place, so callers reload first. A row already selected is left alone, which
// keeps later pages from moving the selection.
void VLSidebarController::ensureSpecialModeSelectionIfNeeded()
{
    // Only a site's list opens on its first post; bookmarks and mentions open unselected.
    if (m_contentMode != VLSidebarContentMode::AllPosts || !m_table || m_items.empty() ||
        m_table->selectedRow() >= 0) {
        return;
    }
    // The table reports the new row, as it does a click.
    m_table->selectRow(0);
    m_selectedRowForStyling = 0;
    m_table->scrollRowToVisible(0);
}

// Both steps are needed: with the flag left up the next fetch would be refused, and with the
// number unchanged the old answer would still be accepted. The fetched bookmarks themselves are
// kept.
void VLSidebarController::resetBookmarksModeState()
{
    m_isFetchingBookmarks = false;
    m_bookmarksRequestIdentifier += 1;
}

void VLSidebarController::resetMentionsModeState()
{
    m_isFetchingMentions = false;
    m_mentionsRequestIdentifier += 1;
}

// Unlike the other two resets, this one also drops the items, because they belong to one site.
// Going from feed 7 to feed 9 must not leave posts of 7 in the list.
void VLSidebarController::resetAllPostsModeState()
{
    m_isFetchingAllPosts = false;
    m_allPostsRequestIdentifier += 1;
    m_allPostsItems.clear();
    m_allPostsFeedID = 0;
    m_allPostsSiteName.clear();
    m_allPostsFeedHost.clear();
}

std::vector<VLEntryPtr> VLSidebarController::cachedItemsForFeedID(int64_t feedID) const
{
    std::vector<VLEntryPtr> items;
    // Without this, a feed ID of 0 would match timeline entries that have no feed.
    if (feedID <= 0) {
        return items;
    }
    for (const auto& entry : m_allItems) {
        if (entry && entry->feedID == feedID) {
            // Copies the pointer, not the entry, so a flag changed through one list shows in the
            // other.
            items.push_back(entry);
        }
    }
    return items;
}

std::string VLSidebarController::feedHostForEntry(const VLEntry& entry)
{
    std::string host = platform::trimWhitespaceAndNewlines(entry.feedHost);
    // Tested after trimming, so a host made of spaces also falls back to the entry's URL.
    if (host.empty()) {
        host = TimelineItemBuilder::normalizedHostFromURLString(
            platform::trimWhitespaceAndNewlines(entry.url));
    }
    return host;
}

std::string VLSidebarController::siteNameForEntry(const VLEntry& entry)
{
    std::string name = platform::trimWhitespaceAndNewlines(entry.subscriptionTitle);
    // A blank subscription title gives way to the host.
    return name.empty() ? feedHostForEntry(entry) : name;
}

} // namespace vl
