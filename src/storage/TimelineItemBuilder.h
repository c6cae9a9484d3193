#pragma once

#include "platform/Date.h"
#include "service/VLEntry.h"
#include "service/VLMention.h"
#include "service/VLSubscription.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl::storage {

// Identifiers of the unread entries as the client hands them with a sync. Passed by pointer:
// none (nullptr) leaves every entry's own read flag alone, while an empty set marks every
// entry with an identifier above 0 as read.
using UnreadEntryIDSet = std::set<int64_t>;

// One service entry as the client shares it with a sync (its VLFeedEntryDictionary).
using SharedEntryDictionary = std::shared_ptr<const nlohmann::json>;

// Turns the service's raw records into the timeline's shared records and merges a running
// sync with the items the timeline holds. Everything here is synchronous, main thread only,
// keeps no state and never fails: an unreadable value becomes empty, 0, false or no date.
// Service entries and JSON Feed items are JSON objects; other members of a list are skipped.
class TimelineItemBuilder
{
public:
    TimelineItemBuilder() = delete;

    // The feed names and site hosts of the subscriptions by feed identifier, as items take them.
    struct FeedNames
    {
        std::unordered_map<int64_t, std::string> names;
        std::unordered_map<int64_t, std::string> hosts;
    };
    static FeedNames feedNamesForSubscriptions(const std::vector<VLSubscriptionPtr>& subscriptions);

    // Timeline items, with feed names and site hosts looked up in the subscriptions by the
    // entry's "feed_id". The items of one list hold each repeated text once among them.
    static std::vector<VLEntryPtr>
    sidebarItemsForEntries(const std::vector<nlohmann::json>& entries,
                           const std::vector<VLSubscriptionPtr>& subscriptions,
                           const UnreadEntryIDSet* unreadEntryIDs);

    // Items of the all-posts list of one site: every item gets the site's name, an item
    // without a feed identifier gets `allPostsFeedID`, one without a host gets `feedHost`.
    static std::vector<VLEntryPtr>
    sidebarItemsForEntries(const std::vector<nlohmann::json>& entries,
                           const std::string& subscriptionTitle, const std::string& feedHost,
                           const UnreadEntryIDSet* unreadEntryIDs, int64_t allPostsFeedID);

    // The same two over the shared read-only entries a sync hands over; a null handle is
    // skipped like any other non-object.
    static std::vector<VLEntryPtr>
    sidebarItemsForEntries(const std::vector<SharedEntryDictionary>& entries,
                           const std::vector<VLSubscriptionPtr>& subscriptions,
                           const UnreadEntryIDSet* unreadEntryIDs);
    static std::vector<VLEntryPtr>
    sidebarItemsForEntries(const std::vector<SharedEntryDictionary>& entries,
                           const std::string& subscriptionTitle, const std::string& feedHost,
                           const UnreadEntryIDSet* unreadEntryIDs, int64_t allPostsFeedID);
    // With the names made once for a list of subscriptions that many pages share.
    static std::vector<VLEntryPtr>
    sidebarItemsForEntries(const std::vector<SharedEntryDictionary>& entries,
                           const FeedNames& feedNames, const UnreadEntryIDSet* unreadEntryIDs);

    // Whether two records read as the same entry: every member but the read and bookmark
    // flags, which change in place. Content HTML compares by its size and hash, dates to the
    // second.
    static bool holdSameEntry(const VLEntry& a, const VLEntry& b);

    // One item from one service entry.
    static VLEntryPtr sidebarItemForEntryDictionary(const nlohmann::json& entryDictionary,
                                                    const std::string& subscriptionTitle,
                                                    const std::string& feedHost,
                                                    const UnreadEntryIDSet* unreadEntryIDs);

    // The fetched items in fetched order, then the held items that the sync did not return
    // and that the preserve rule keeps, in held order; their read flags are refreshed in
    // place from the unread set. Not sorted.
    static std::vector<VLEntryPtr>
    sidebarItemsByMergingFetchedItems(const std::vector<VLEntryPtr>& fetchedItems,
                                      const std::vector<VLEntryPtr>& withExistingItems,
                                      const UnreadEntryIDSet* unreadEntryIDs,
                                      Date now = platform::now());

    // Whether a held item the sync did not return stays: it has an identifier above 0 and a
    // date no later than the oldest fetched date and no earlier than seven days before now.
    static bool shouldPreserveExistingSidebarItemDuringRefresh(
        const VLEntryPtr& item, const OptionalDate& oldestFetchedDate, Date now = platform::now());

    // Items of the recent bookmarks list (read, bookmarked, marked as list items).
    static std::vector<VLEntryPtr>
    sidebarItemsForBookmarks(const std::vector<nlohmann::json>& items);
    // Mentions from the mentions list's JSON Feed items.
    static std::vector<VLMentionPtr> mentionsFromItems(const std::vector<nlohmann::json>& items);
    // One timeline item per mention, same order.
    static std::vector<VLEntryPtr>
    sidebarItemsForMentions(const std::vector<VLMentionPtr>& mentions);
    // The mentions list as the timeline shows it: the mentions and their items.
    struct MentionsList
    {
        std::vector<VLMentionPtr> mentions;
        std::vector<VLEntryPtr> items;
    };
    static MentionsList mentionsListFromItems(const std::vector<nlohmann::json>& items);

    // Blanks and line breaks collapsed to single spaces, none at either end.
    static std::string normalizedPreviewString(const std::string& text);
    // Trimmed content markup; an empty paragraph "<p></p>" counts as no content.
    static std::string normalizedContentHTMLString(std::string_view text);
    // The readable text of HTML, normalised as normalizedTextString.
    static std::string plainTextFromHTMLString(const std::string& html);
    // Line feeds only, at most one empty line in a row, trimmed.
    static std::string normalizedTextString(const std::string& text);

    // The normalised host of a URL text; a text without a scheme is read as an https URL.
    static std::string normalizedHostFromURLString(const std::string& urlString);
    // Lower case, trimmed, one leading "www." and then one trailing dot removed.
    static std::string normalizedHostString(const std::string& host);
};

} // namespace vl::storage
