#pragma once

#include "platform/glib/ScopedConnection.h"
#include "service/AvatarImages.h"
#include "service/FeedIcons.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "service/VLSubscription.h"
#include "settings/FeedsListUi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// The subscribed feeds inside the settings window: sorted by title, narrowed by the window's
// search text, with the sites' icons, and edited through the service (rename, unsubscribe)
// before the list changes. Made with std::make_shared by the settings window. Main thread only.
class VLFeedsController : public std::enable_shared_from_this<VLFeedsController>
{
public:
    using UiFactory =
        std::function<std::unique_ptr<settings::FeedsListUi>(VLFeedsController& controller)>;

    static constexpr const char* kLoadingMessage = "Loading feeds...";
    static constexpr const char* kNoMatchesMessage = "No matching feeds.";
    static constexpr const char* kNoFeedsMessage = "No feeds.";
    static constexpr const char* kSignedOutMessage = "Sign in to load your feeds.";
    static constexpr const char* kLoadFailedMessage = "Couldn't load feeds.";
    static constexpr const char* kDeleteFailedTitle = "Delete Failed";
    static constexpr const char* kDeleteFailedMessage = "The feed could not be removed.";
    static constexpr const char* kRenameFailedTitle = "Rename Failed";
    static constexpr const char* kRenameFailedMessage = "The feed could not be renamed.";

    // Without a client one is made over the services; the token is kept trimmed. Nothing is
    // loaded and no view is made yet. Without a view factory the program's own list is made.
    VLFeedsController(const Services& services, VLClientPtr client, const std::string& token,
                      UiFactory uiFactory = {});
    ~VLFeedsController();
    VLFeedsController(const VLFeedsController&) = delete;
    VLFeedsController& operator=(const VLFeedsController&) = delete;

    // The view, made on the first call.
    settings::FeedsListUi& ui();
    bool isViewLoaded() const { return m_ui != nullptr; }

    void reloadFeeds();
    // Stops the list's and the icons' loads (the settings window went out of sight); a rename
    // or a removal goes on. The next reloadFeeds() asks again.
    void stopLoading();
    void updateSearchQuery(const std::string& text);
    // Selects the first row when none is; answers whether the table took the focus.
    bool focusFeedsTable();

    // Rows.
    int64_t numberOfRows() const { return static_cast<int64_t>(m_subscriptions.size()); }
    settings::FeedRowModel rowModel(int64_t row);
    VLSubscriptionPtr selectedSubscription() const;

    // Editing: what the context menu offers for the selection, and its commands.
    bool canRenameSubscription(const VLSubscriptionPtr& subscription) const;
    bool canDeleteSubscription(const VLSubscriptionPtr& subscription) const;
    bool canOpenSelectedFeedInBrowser() const;
    bool canCopySelectedFeed() const;
    std::string openInBrowserTitle() const;
    void renameSelectedFeed();
    // Answers whether the confirmation was shown (Ctrl+Delete is consumed then).
    bool deleteSelectedFeed();
    void openSelectedFeedInBrowser();
    void copySelectedFeed();
    void cancelRenameFeed();
    void confirmRenameFeed(const std::string& text);

    const std::vector<VLSubscriptionPtr>& allSubscriptions() const { return m_allSubscriptions; }
    const std::vector<VLSubscriptionPtr>& subscriptions() const { return m_subscriptions; }
    const std::string& searchQuery() const { return m_searchQuery; }
    const std::string& token() const { return m_token; }
    const VLClientPtr& client() const { return m_client; }
    bool isFetching() const { return m_isFetching; }

    // Trimmed title, else site URL, else feed URL; may be empty.
    static std::string displayTitleForSubscription(const VLSubscription& subscription);
    // The row's title: the display title, else "Untitled Feed".
    static std::string cellTitleForSubscription(const VLSubscription& subscription);
    // The trimmed address without a leading "https://" or "http://" in any case.
    static std::string addressLineText(const std::string& urlString);
    static std::string browserURLStringForSubscription(const VLSubscription& subscription);
    std::string avatarURLStringForSubscription(const VLSubscription& subscription) const;

    // The avatar loader has an image: the rows that show it redraw.
    void avatarImageDidLoad(const std::string& urlString);

private:
    // The list's order: display title, site URL, feed URL (all case-insensitive), identifier.
    static std::vector<VLSubscriptionPtr>
    sortedSubscriptions(const std::vector<VLSubscriptionPtr>& subscriptions);
    // Sorts the list on the file worker (at tens of thousands of feeds the titles' collation
    // takes half a second), then hands it to `apply` on the main thread, unless a newer list
    // was handed here meanwhile.
    using ApplySorted = std::function<void(VLFeedsController&, std::vector<VLSubscriptionPtr>)>;
    // `shared`: others hold the same subscriptions and may change them meanwhile, so the worker
    // sorts copies; a list of the controller's own is read where it is.
    void sortThen(std::vector<VLSubscriptionPtr> subscriptions, bool shared, ApplySorted apply);
    void applySearchFilterPreservingSelection(bool preserve, int64_t preferredSubscriptionID);
    void clientFetchedFeedSubscriptions(const std::vector<VLSubscriptionPtr>& subscriptions);
    void restoreSelectionForSubscriptionID(int64_t subscriptionID);
    void updateEmptyState();
    void updateEmptyStateMessage(const std::string& text);
    void fetchFeedIconsIfNeeded();
    void removeSubscriptionWithID(int64_t subscriptionID, std::optional<int64_t> preferredRow);
    // Ends a removal or rename: true on success, else the alert is shown.
    bool finishEditAnswer(const OptionalError& error, const char* title,
                          const char* fallbackMessage);
    void unsubscribe(const VLSubscriptionPtr& subscription, std::optional<int64_t> row);
    platform::Image avatarImageForSubscription(const VLSubscription& subscription);

    Services m_services;
    VLClientPtr m_client;
    std::string m_token;
    UiFactory m_uiFactory;
    std::unique_ptr<settings::FeedsListUi> m_ui;
    std::vector<VLSubscriptionPtr> m_allSubscriptions;
    std::vector<VLSubscriptionPtr> m_subscriptions;
    std::string m_searchQuery;
    VLFeedIconsByHostMap m_iconURLByHost;
    VLSubscriptionPtr m_renameSubscription;
    bool m_isFetching = false;
    uint64_t m_sorting = 0;
    service::AvatarImages m_avatars;
    // The rename and delete requests; a feeds list that goes cancels them.
    service::RequestOwner m_requests;
    // The list's and the icons' loads; stopLoading() cancels them too.
    service::RequestOwner m_loads;
    // Last, so it goes first.
    glib::ScopedConnection m_subscriptionsFetchedConnection;
};

using VLFeedsControllerPtr = std::shared_ptr<VLFeedsController>;

} // namespace vl
