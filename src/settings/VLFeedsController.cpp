/*
 * Keeps the account's feeds for the settings list: it loads, sorts and filters them, supplies the
 * rows, and carries out unsubscribing and renaming. A fetched list passes through sortThen into
 * m_allSubscriptions, from which applySearchFilterPreservingSelection derives m_subscriptions; row
 * numbers index the latter. m_isFetching covers loads and edits alike, and neither starts while it
 * is set. The view is made on the first call of ui(), so the other methods must cope without one.
 * Answers arrive through weak pointers, which requires the controller to be owned by a shared_ptr.
 */
#include "settings/VLFeedsController.h"

#include "platform/Pasteboard.h"
#include "platform/RowText.h"
#include "platform/Text.h"
#include "service/SubscriptionsFileMemo.h"
#include "service/VLBrowserHelpers.h"
#include "settings/FeedsListWidget.h"
#include "storage/TimelineItemBuilder.h"
#include "timeline/SidebarFilters.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

using platform::trimWhitespaceAndNewlines;

std::string lowerTrimmed(const std::string& text)
{
    return platform::lowercase(trimWhitespaceAndNewlines(text));
}

// compare clips the range to the text's length, so a text shorter than the prefix simply does not
// match.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Negative, zero or positive, as in a three-way comparison. Feeds with equal titles are told apart
// by site, then feed address, then ID, so two with different IDs do not tie and their order does
// not depend on how the list arrived.
int compareSubscriptions(const VLSubscription& a, const VLSubscription& b)
{
    if (int c = timeline::compareTitles(VLFeedsController::displayTitleForSubscription(a),
                                        VLFeedsController::displayTitleForSubscription(b)))
        return c;
    if (int c = timeline::compareTitles(trimWhitespaceAndNewlines(a.siteURL),
                                        trimWhitespaceAndNewlines(b.siteURL)))
        return c;
    if (int c = timeline::compareTitles(trimWhitespaceAndNewlines(a.feedURL),
                                        trimWhitespaceAndNewlines(b.feedURL)))
        return c;
    return a.subscriptionID < b.subscriptionID ? -1 : (a.subscriptionID > b.subscriptionID ? 1 : 0);
}

// The fallback serves both a missing error and one with an empty message, so an alert is not left
// without text.
std::string errorMessageOr(const OptionalError& error, const char* fallback)
{
    return error && !error->message.empty() ? error->message : fallback;
}

} // namespace

// A null client is replaced by a new one. Members are initialised in the order of their
// declaration, so m_client must be declared ahead of m_iconURLByHost, which reads it. Both
// callbacks capture this directly because weak_from_this yields nothing usable during
// construction; they are valid only while the controller lives.
VLFeedsController::VLFeedsController(const Services& services, VLClientPtr client,
                                     const std::string& token, UiFactory uiFactory)
    : m_services(services),
      m_client(client ? std::move(client) : std::make_shared<VLClient>(services)),
      m_token(trimWhitespaceAndNewlines(token)), m_uiFactory(std::move(uiFactory)),
      m_iconURLByHost(m_client->cachedFeedIconsByHost()),
      m_avatars(services.avatarLoader,
                [this](const std::string& urlString) { avatarImageDidLoad(urlString); })
{
    // The list follows the account's subscriptions as they change elsewhere in the program.
    m_subscriptionsFetchedConnection = m_client->signalFeedSubscriptionsFetched().connect(
        [this](const std::vector<VLSubscriptionPtr>& subscriptions) {
            clientFetchedFeedSubscriptions(subscriptions);
        });
}

VLFeedsController::~VLFeedsController() = default;

settings::FeedsListUi& VLFeedsController::ui()
{
    if (!m_ui) {
        m_ui =
            m_uiFactory ? m_uiFactory(*this) : std::make_unique<settings::FeedsListWidget>(*this);
        // Messages sent before the view existed were dropped by updateEmptyStateMessage, so the
        // present state is worked out again for the new view.
        updateEmptyState();
    }
    return *m_ui;
}

// A call during a load or an edit does nothing. With a blank token both lists are emptied and no
// request is made; otherwise the rows already on view stay until the new list has been sorted.
void VLFeedsController::reloadFeeds()
{
    if (m_isFetching) {
        return;
    }
    if (m_token.empty()) {
        m_allSubscriptions.clear();
        m_subscriptions.clear();
        if (m_ui) {
            m_ui->reloadRows();
        }
        // Set directly, since updateEmptyState has no case for being signed out and would report
        // an account without feeds.
        updateEmptyStateMessage(kSignedOutMessage);
        return;
    }
    m_isFetching = true;
    updateEmptyState();
    std::weak_ptr<VLFeedsController> weak = weak_from_this();
    m_client->fetchFeedSubscriptionsWithToken(
        m_loads, m_token, [weak](auto subscriptions, const OptionalError& error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A failed load leaves both lists as they were. The failure is told only when there
            // are no rows; with rows on view, updateEmptyState blanks the message instead.
            if (error) {
                self->m_isFetching = false;
                if (self->m_subscriptions.empty()) {
                    self->updateEmptyStateMessage(kLoadFailedMessage);
                } else {
                    self->updateEmptyState();
                }
                return;
            }
            // Still loading while the list is sorted. The answer is this load's alone.
            self->sortThen(subscriptions.value_or(std::vector<VLSubscriptionPtr>{}), false,
                           [](VLFeedsController& sorted, std::vector<VLSubscriptionPtr> list) {
                               // Cleared before the filter runs, because the filter ends in
                               // updateEmptyState: with the flag still set, an account without
                               // feeds would keep saying that it is loading.
                               sorted.m_isFetching = false;
                               sorted.m_allSubscriptions = std::move(list);
                               sorted.m_iconURLByHost = sorted.m_client->cachedFeedIconsByHost();
                               sorted.applySearchFilterPreservingSelection(false, 0);
                               sorted.fetchFeedIconsIfNeeded();
                           });
        });
}

// The list and icon requests run under m_loads. A removal or rename runs under m_requests and is
// not cancelled here.
void VLFeedsController::stopLoading()
{
    m_loads.cancelAll();
    // The list keeps what it showed; the next showing loads it again and says so meanwhile.
    m_isFetching = false;
}

void VLFeedsController::clientFetchedFeedSubscriptions(
    const std::vector<VLSubscriptionPtr>& subscriptions)
{
    // The list's own load applies its answer in its completion; a removal or a rename under way
    // changes the list itself when it ends.
    if (m_isFetching || m_token.empty()) {
        return;
    }
    sortThen(subscriptions, true,
             [](VLFeedsController& sorted, std::vector<VLSubscriptionPtr> list) {
                 // Read after the sort, not before it, so a row the user picked meanwhile is the
                 // one kept. It must also precede the filter, which replaces the list that row
                 // numbers refer to.
                 const VLSubscriptionPtr selected = sorted.selectedSubscription();
                 sorted.m_allSubscriptions = std::move(list);
                 sorted.applySearchFilterPreservingSelection(
                     true, selected ? selected->subscriptionID : 0);
                 sorted.fetchFeedIconsIfNeeded();
             });
}

// Queries are compared after trimming, so typing a space after "news" filters nothing again. A
// real change does not restore the selection, as it passes neither a wish to preserve it nor an
// ID.
void VLFeedsController::updateSearchQuery(const std::string& text)
{
    std::string query = trimWhitespaceAndNewlines(text);
    if (query == m_searchQuery) {
        return;
    }
    m_searchQuery = std::move(query);
    applySearchFilterPreservingSelection(false, 0);
}

// Selects the first row when none is selected, so that the keyboard has a place to start. False
// means that there is no view, that it is not in a window, or that the table did not take the
// focus.
bool VLFeedsController::focusFeedsTable()
{
    if (!m_ui) {
        return false;
    }
    if (!m_subscriptions.empty() && !m_ui->selectedRow()) {
        m_ui->selectRow(0, true);
    }
    return m_ui->isInWindow() && m_ui->focusTable();
}

// Sorts at once on the caller's thread, comparing whole subscriptions instead of prepared keys as
// sortThen does. Nulls are dropped first because the comparison dereferences both sides.
std::vector<VLSubscriptionPtr>
VLFeedsController::sortedSubscriptions(const std::vector<VLSubscriptionPtr>& subscriptions)
{
    std::vector<VLSubscriptionPtr> sorted;
    std::copy_if(subscriptions.begin(), subscriptions.end(), std::back_inserter(sorted),
                 [](const auto& subscription) { return subscription != nullptr; });
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return compareSubscriptions(*a, *b) < 0; });
    return sorted;
}

// Sorts on the file queue and runs apply on the main queue with the result. A newer call voids an
// older one: if sort 2 starts before sort 1 reports back, the first finds m_sorting at 2 and its
// apply is skipped. An apply that clears m_isFetching therefore depends on
// clientFetchedFeedSubscriptions starting no sort while that flag is set.
void VLFeedsController::sortThen(std::vector<VLSubscriptionPtr> subscriptions, bool shared,
                                 ApplySorted apply)
{
    const uint64_t sorting = ++m_sorting;
    // Nulls go before the list is shared or copied: the worker dereferences the entries, and the
    // positions it returns must fit this same list.
    std::erase(subscriptions, nullptr);
    auto list = std::make_shared<const std::vector<VLSubscriptionPtr>>(std::move(subscriptions));
    // Where others may rename a subscription meanwhile, the worker sorts copies; tens of
    // thousands of them take longer than a frame, so a list of our own is not copied.
    auto copies = shared ? service::SubscriptionsFileMemo::ownCopies(*list) : list;
    std::weak_ptr<VLFeedsController> weak = weak_from_this();
    auto finish = [weak, sorting, mainQueue = m_services.mainQueue, list,
                   apply = std::move(apply)](std::vector<size_t> order) mutable {
        mainQueue->dispatch([weak, sorting, list = std::move(list), apply = std::move(apply),
                             order = std::move(order)] {
            auto self = weak.lock();
            if (!self || self->m_sorting != sorting) {
                return;
            }
            std::vector<VLSubscriptionPtr> sorted;
            sorted.reserve(order.size());
            // The worker returns positions, not subscriptions, so the sorted list holds the
            // original objects even when copies were compared. For titles C, A, B the order is 1,
            // 2, 0, which gives A, B, C.
            for (size_t index : order) {
                sorted.push_back((*list)[index]);
            }
            apply(*self, std::move(sorted));
        });
    };
    // The worker uses the captured lists and static functions and leaves the controller's members
    // alone, so they need no lock.
    auto sort = [copies, finish = std::move(finish)]() mutable {
        std::vector<size_t> order(copies->size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Each display title is folded and collated once, not at every comparison.
        std::vector<std::string> keys;
        keys.reserve(copies->size());
        for (const auto& subscription : *copies) {
            keys.push_back(timeline::titleSortKey(displayTitleForSubscription(*subscription)));
        }
        // Equal keys fall through to the full comparison, where site, feed address and ID decide.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (const int byKey = keys[a].compare(keys[b])) {
                return byKey < 0;
            }
            return compareSubscriptions(*(*copies)[a], *(*copies)[b]) < 0;
        });
        finish(std::move(order));
    };
    // Without a file queue the sort goes through the main queue, and its result still comes back
    // by the same second dispatch.
    if (m_services.fileQueue) {
        m_services.fileQueue->dispatch(std::move(sort));
    } else {
        m_services.mainQueue->dispatch(std::move(sort));
    }
}

// The first of title, site and feed address that is not blank, trimmed. It is empty when all three
// are blank, and callers supply their own wording for that: cellTitleForSubscription a stock
// title, deleteSelectedFeed a question without a name.
std::string VLFeedsController::displayTitleForSubscription(const VLSubscription& subscription)
{
    for (const std::string* text :
         {&subscription.title, &subscription.siteURL, &subscription.feedURL}) {
        std::string trimmed = trimWhitespaceAndNewlines(*text);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return {};
}

std::string VLFeedsController::cellTitleForSubscription(const VLSubscription& subscription)
{
    std::string title = displayTitleForSubscription(subscription);
    return title.empty() ? "Untitled Feed" : title;
}

std::string VLFeedsController::addressLineText(const std::string& urlString)
{
    std::string text = trimWhitespaceAndNewlines(urlString);
    const std::string lower = platform::lowercase(text);
    for (const char* scheme : {"https://", "http://"}) {
        if (startsWith(lower, scheme)) {
            return text.substr(std::char_traits<char>::length(scheme));
        }
    }
    return text;
}

// Prefers the site and falls back to the feed address. An empty result means there is nothing to
// open, which canOpenSelectedFeedInBrowser tests for.
std::string VLFeedsController::browserURLStringForSubscription(const VLSubscription& subscription)
{
    std::string site = trimWhitespaceAndNewlines(subscription.siteURL);
    return site.empty() ? trimWhitespaceAndNewlines(subscription.feedURL) : site;
}

// Rebuilds the visible rows from the full list, then reloads the view and selects again. A
// preferred ID above 0 wins whether or not preserve is set; preserve looks up the current
// selection only when no such ID is given, and with neither no row is selected here.
void VLFeedsController::applySearchFilterPreservingSelection(bool preserve,
                                                             int64_t preferredSubscriptionID)
{
    int64_t selectID = preferredSubscriptionID;
    // The selected row is a position in the old m_subscriptions, so it must be turned into an ID
    // before that list is replaced below.
    if (preserve && selectID < 1) {
        auto selected = selectedSubscription();
        selectID = selected ? selected->subscriptionID : 0;
    }
    const std::string needle = lowerTrimmed(m_searchQuery);
    if (needle.empty()) {
        m_subscriptions = m_allSubscriptions;
    } else {
        m_subscriptions.clear();
        for (const auto& subscription : m_allSubscriptions) {
            for (const std::string* text :
                 {&subscription->title, &subscription->siteURL, &subscription->feedURL}) {
                if (lowerTrimmed(*text).find(needle) != std::string::npos) {
                    m_subscriptions.push_back(subscription);
                    // One matching field is enough; without the break a feed with "news" in both
                    // title and site would be listed twice.
                    break;
                }
            }
        }
    }
    if (m_ui) {
        // The view must know the new rows before one of them is selected by number.
        m_ui->reloadRows();
    }
    restoreSelectionForSubscriptionID(selectID);
    updateEmptyState();
}

// IDs below 1 mean that there is nothing to restore. An ID that the filter has hidden is not
// found, and no row is selected.
void VLFeedsController::restoreSelectionForSubscriptionID(int64_t subscriptionID)
{
    if (!m_ui || subscriptionID < 1) {
        return;
    }
    auto found = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
                              [subscriptionID](const auto& subscription) {
                                  return subscription->subscriptionID == subscriptionID;
                              });
    // At its sorted place after a rename, or wherever a new list puts it: still in view.
    if (found != m_subscriptions.end()) {
        m_ui->selectRow(found - m_subscriptions.begin(), true);
    }
}

// The order of the cases matters. Rows on view blank the message even during a load, and loading
// comes before a failed search. A search in an account without feeds reports no feeds, not a lack
// of matches.
void VLFeedsController::updateEmptyState()
{
    if (!m_subscriptions.empty()) {
        updateEmptyStateMessage("");
    } else if (m_isFetching) {
        updateEmptyStateMessage(kLoadingMessage);
    } else if (!m_searchQuery.empty() && !m_allSubscriptions.empty()) {
        updateEmptyStateMessage(kNoMatchesMessage);
    } else {
        updateEmptyStateMessage(kNoFeedsMessage);
    }
}

void VLFeedsController::updateEmptyStateMessage(const std::string& text)
{
    if (m_ui) {
        m_ui->setEmptyStateMessage(text);
    }
}

// A row outside the list gets an empty model, so a view that still counts by an older list does
// not read past the end.
settings::FeedRowModel VLFeedsController::rowModel(int64_t row)
{
    if (row < 0 || row >= numberOfRows()) {
        return {};
    }
    const VLSubscription& subscription = *m_subscriptions[static_cast<size_t>(row)];
    // The service's texts without direction controls, so that no title reads backwards.
    return {platform::rowDisplayText(cellTitleForSubscription(subscription),
                                     platform::kTitleCharacterLimit),
            platform::rowDisplayText(addressLineText(subscription.siteURL),
                                     platform::kTitleCharacterLimit),
            platform::rowDisplayText(addressLineText(subscription.feedURL),
                                     platform::kTitleCharacterLimit),
            avatarImageForSubscription(subscription)};
}

// Null without a view, without a selection, or when the view's row lies outside the present list.
VLSubscriptionPtr VLFeedsController::selectedSubscription() const
{
    auto row = m_ui ? m_ui->selectedRow() : std::nullopt;
    if (!row || *row < 0 || *row >= numberOfRows()) {
        return nullptr;
    }
    return m_subscriptions[static_cast<size_t>(*row)];
}

// The feed's own avatar comes first, then the icon known for its site's host. Empty when neither
// is there.
std::string
VLFeedsController::avatarURLStringForSubscription(const VLSubscription& subscription) const
{
    std::string avatar = trimWhitespaceAndNewlines(subscription.avatarURL);
    if (!avatar.empty()) {
        return avatar;
    }
    // The stored site URL, untrimmed: the host reading copes with it.
    const std::string host =
        storage::TimelineItemBuilder::normalizedHostFromURLString(subscription.siteURL);
    if (host.empty()) {
        return {};
    }
    auto found = m_iconURLByHost.find(host);
    return found == m_iconURLByHost.end() ? std::string()
                                          : trimWhitespaceAndNewlines(found->second);
}

// An image that is not at hand yet is announced later through avatarImageDidLoad, which redraws
// the rows concerned.
platform::Image VLFeedsController::avatarImageForSubscription(const VLSubscription& subscription)
{
    return m_avatars.imageOrLoad(avatarURLStringForSubscription(subscription));
}

// Rows are matched by image address because feeds of one host can share an icon. The address is
// worked out just as it was when the image was requested, so the two agree.
void VLFeedsController::avatarImageDidLoad(const std::string& urlString)
{
    const std::string url = trimWhitespaceAndNewlines(urlString);
    if (url.empty() || m_subscriptions.empty() || !m_ui) {
        return;
    }
    // Only the rows on screen drew an image; the others take it when they are shown.
    std::vector<int64_t> rows;
    for (int64_t row : m_ui->shownRows()) {
        if (row >= 0 && row < numberOfRows() &&
            avatarURLStringForSubscription(*m_subscriptions[static_cast<size_t>(row)]) == url) {
            rows.push_back(row);
        }
    }
    if (!rows.empty()) {
        m_ui->reloadRows(rows);
    }
}

void VLFeedsController::fetchFeedIconsIfNeeded()
{
    // A single feed without an avatar of its own is enough to ask for the icons; when all have
    // one, the request is spared.
    const bool needsFeedIcons =
        std::any_of(m_allSubscriptions.begin(), m_allSubscriptions.end(),
                    [](const auto& s) { return trimWhitespaceAndNewlines(s->avatarURL).empty(); });
    if (m_token.empty() || !needsFeedIcons) {
        return;
    }
    std::weak_ptr<VLFeedsController> weak = weak_from_this();
    m_client->fetchFeedIconsWithToken(
        m_loads, m_token, [weak](auto map, const OptionalError& error) {
            auto self = weak.lock();
            if (!self || error) {
                return;
            }
            // The answer replaces the whole map, and the visible rows are then reloaded because a
            // host's icon may belong to several of them. After an error the former map stays in
            // use.
            self->m_iconURLByHost = service::icons::normalizedIconURLByHostFromMap(
                map.value_or(VLFeedIconsByHostMap{}));
            if (self->m_ui) {
                self->m_ui->reloadRows();
            }
        });
}

// Editing

bool VLFeedsController::canDeleteSubscription(const VLSubscriptionPtr& subscription) const
{
    // Edits need a positive ID and a token, and they wait for a running load or edit to end, since
    // its result could otherwise undo or overtake them.
    return subscription && subscription->subscriptionID > 0 && !m_token.empty() && !m_isFetching;
}

bool VLFeedsController::canRenameSubscription(const VLSubscriptionPtr& subscription) const
{
    return canDeleteSubscription(subscription);
}

bool VLFeedsController::canOpenSelectedFeedInBrowser() const
{
    auto selected = selectedSubscription();
    return selected && !browserURLStringForSubscription(*selected).empty();
}

bool VLFeedsController::canCopySelectedFeed() const
{
    auto selected = selectedSubscription();
    return selected && !trimWhitespaceAndNewlines(selected->feedURL).empty();
}

std::string VLFeedsController::openInBrowserTitle() const
{
    return m_services.workspace ? openInBrowserString(*m_services.workspace)
                                : std::string("Open in Browser");
}

// True means that the question was put to the user, not that the feed is gone.
bool VLFeedsController::deleteSelectedFeed()
{
    auto subscription = selectedSubscription();
    if (!canDeleteSubscription(subscription) || !m_ui || !m_ui->isInWindow()) {
        return false;
    }
    const std::string title = platform::isolatedDisplayText(
        displayTitleForSubscription(*subscription), platform::kTitleCharacterLimit);
    const std::string message =
        title.empty() ? "Are you sure you want to unsubscribe from this feed?"
                      : "Are you sure you want to unsubscribe from the feed " + title + "?";
    // The row and the subscription are captured now, so the answer applies to the feed named in
    // the question even if the selection moves while it is open.
    const auto row = m_ui->selectedRow();
    std::weak_ptr<VLFeedsController> weak = weak_from_this();
    m_ui->presentRemovalConfirmation(message, [weak, subscription, row](bool unsubscribe) {
        if (auto self = weak.lock(); self && unsubscribe) {
            self->unsubscribe(subscription, row);
        }
    });
    return true;
}

void VLFeedsController::unsubscribe(const VLSubscriptionPtr& subscription,
                                    std::optional<int64_t> row)
{
    // A list load that started before the removal would bring the feed back when it lands.
    if (m_isFetching) {
        if (m_ui) {
            m_ui->beep();
        }
        return;
    }
    m_isFetching = true;
    updateEmptyState();
    std::weak_ptr<VLFeedsController> weak = weak_from_this();
    m_client->deleteFeedSubscription(
        m_requests, subscription, m_token, [weak, subscription, row](const OptionalError& error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!self->finishEditAnswer(error, kDeleteFailedTitle, kDeleteFailedMessage)) {
                return;
            }
            self->removeSubscriptionWithID(subscription->subscriptionID, row);
        });
}

// Ends the busy state for both kinds of edit and returns whether the service accepted it. After
// success the caller must refresh the list itself. After a failure the alert appears only if the
// list is in a window.
bool VLFeedsController::finishEditAnswer(const OptionalError& error, const char* title,
                                         const char* fallbackMessage)
{
    m_isFetching = false;
    if (!error) {
        return true;
    }
    // Nothing changes locally: the row and its title stay as the service still has them.
    updateEmptyState();
    if (m_ui && m_ui->isInWindow()) {
        m_ui->presentErrorAlert(title, errorMessageOr(error, fallbackMessage));
    }
    return false;
}

// Drops the feed and selects its neighbour. With IDs 11, 12, 13, removing 12 leaves 13 at position
// 1, so 13 is selected; removing 13 leaves position 2 past the end, so the last one, 12, is taken.
// An emptied list gives 0. The neighbour comes from the full list, so a search may hide it, and
// then no row is newly selected.
void VLFeedsController::removeSubscriptionWithID(int64_t subscriptionID,
                                                 std::optional<int64_t> preferredRow)
{
    auto found = std::find_if(m_allSubscriptions.begin(), m_allSubscriptions.end(),
                              [subscriptionID](const auto& subscription) {
                                  return subscription->subscriptionID == subscriptionID;
                              });
    // The row from the view serves only if the ID is no longer in the full list.
    int64_t position = preferredRow.value_or(-1);
    if (found != m_allSubscriptions.end()) {
        position = found - m_allSubscriptions.begin();
        m_allSubscriptions.erase(found);
    }
    int64_t next = 0;
    if (position >= 0 && position < static_cast<int64_t>(m_allSubscriptions.size())) {
        next = m_allSubscriptions[static_cast<size_t>(position)]->subscriptionID;
    } else if (!m_allSubscriptions.empty()) {
        next = m_allSubscriptions.back()->subscriptionID;
    }
    applySearchFilterPreservingSelection(true, next);
}

void VLFeedsController::openSelectedFeedInBrowser()
{
    auto selected = selectedSubscription();
    if (selected && m_services.workspace) {
        openURLStringInBrowser(*m_services.workspace, browserURLStringForSubscription(*selected));
    }
}

void VLFeedsController::copySelectedFeed()
{
    if (canCopySelectedFeed()) {
        // canCopySelectedFeed has just established that there is a selection, which makes this
        // dereference valid.
        platform::copyPlainText(trimWhitespaceAndNewlines(selectedSubscription()->feedURL));
    }
}

void VLFeedsController::renameSelectedFeed()
{
    auto subscription = selectedSubscription();
    if (!canRenameSubscription(subscription) || !m_ui || !m_ui->isInWindow()) {
        return;
    }
    // Remembered because the sheet returns only text: confirmRenameFeed must rename the feed the
    // sheet was opened for, whatever is selected by then.
    m_renameSubscription = subscription;
    m_ui->presentRenameSheet(displayTitleForSubscription(*subscription));
}

void VLFeedsController::cancelRenameFeed()
{
    if (m_ui) {
        m_ui->closeRenameSheet();
    }
}

// The sheet closes before the checks, so it goes away even when a load begun meanwhile stops the
// rename. A blank title is sent as it is; once accepted, the feed is shown by its site or feed
// address.
void VLFeedsController::confirmRenameFeed(const std::string& text)
{
    auto subscription = m_renameSubscription;
    if (m_ui) {
        m_ui->closeRenameSheet();
    }
    if (!canRenameSubscription(subscription)) {
        return;
    }
    const std::string title = trimWhitespaceAndNewlines(text);
    m_isFetching = true;
    updateEmptyState();
    std::weak_ptr<VLFeedsController> weak = weak_from_this();
    m_client->updateFeedSubscription(
        m_requests, subscription, title, m_token,
        [weak, subscription, title](const OptionalError& error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!self->finishEditAnswer(error, kRenameFailedTitle, kRenameFailedMessage)) {
                return;
            }
            // Changed only after the service has accepted it. The object is the one that the lists
            // point to, so the new title is in place for the sort.
            subscription->title = title;
            // finishEditAnswer has just cleared the flag, but the sort is still to come. Without
            // setting it again, a list fetched elsewhere could start a newer sort and void this
            // one.
            self->m_isFetching = true;
            self->sortThen(
                self->m_allSubscriptions, true,
                [subscription](VLFeedsController& sorted, std::vector<VLSubscriptionPtr> list) {
                    sorted.m_isFetching = false;
                    sorted.m_allSubscriptions = std::move(list);
                    // Found again by ID, since the new title may have moved the feed to another
                    // row.
                    sorted.applySearchFilterPreservingSelection(true, subscription->subscriptionID);
                });
        });
}

} // namespace vl
