#pragma once

#include "conversation/ConversationLookup.h"
#include "mainwindow/MainHeaderBarUi.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/MainWindowUi.h"
#include "mainwindow/NewFeedSheetController.h"
#include "mainwindow/OwnBlog.h"
#include "platform/ApplicationWindows.h"
#include "platform/Guarded.h"
#include "platform/MainQueue.h"
#include "platform/glib/ScopedConnection.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "service/VLSubscription.h"
#include "timeline/SelectionReports.h"
#include "timeline/VLSidebarController.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl {

// The main window: the timeline on the left and the reader on the right in one split view,
// the hub every other window is reached through. One at a time, made, held and dropped by the
// application delegate. Its state and decisions live here free of widgets, so tests drive them
// with fake panes and no display. Main thread only.
class VLMainController
{
public:
    // Settings keys of the window's saved size and of the divider's saved position.
    inline static const char* const kFrameName = "VesketWindow";
    inline static const char* const kSplitName = "VesketSplit";
    // The posting destination the user chose last.
    inline static const char* const kCurrentDestinationKey = "CurrentDestination";
    // New posts go to the companion application or the service's page, not a composer.
    inline static const char* const kNewPostToOstrelAppKey = "NewPostToOstrelApp";
    inline static const char* const kNewPostMenuItemTitle = "New Post...";
    // The alert when the desktop takes neither the companion application's nor the web page's
    // address of a new post; its text is the one sign-in shows.
    inline static const char* const kNewPostFailedTitle = "Couldn't Start a New Post";
    inline static const char* const kBrowserFailedMessage = "Couldn't open your default browser.";
    // The window action of the header bar's New Post button.
    inline static const char* const kToolbarNewPostAction = "newPostFromToolbar";
    static constexpr double kDestinationsRefreshDelay = 1; // seconds after a composer opened
    static constexpr double kAutoRefreshInterval = 300;    // seconds
    static constexpr int kDefaultWidth = 1100;
    static constexpr int kDefaultHeight = 760;
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 520;
    static constexpr int kSidebarMinimumWidth = 310;
    static constexpr int kSidebarMaximumWidth = 520;
    static constexpr int kReaderMinimumWidth = 420;

    // Starts following the client's networking signals at once; makes no pane, window or timer
    // yet. Without parts it makes the program's own over the services.
    VLMainController(const Services& services, std::shared_ptr<VLClient> client, std::string token);
    VLMainController(const Services& services, std::shared_ptr<VLClient> client, std::string token,
                     mainwindow::MainWindowParts parts);
    ~VLMainController();
    VLMainController(const VLMainController&) = delete;
    VLMainController& operator=(const VLMainController&) = delete;

    // Builds the window, its split view and header bar once, makes sure the refresh timer
    // runs, restores the saved size once, then shows the window in front. Without a window
    // among the parts it builds the panes and the header bar over the cached timeline only:
    // nothing is shown, so no sync and no timer start.
    void showWindow();
    // Stops the timer, closes the settings, conversation and highlights windows and every
    // composer, lets the timeline drop its requests, then closes the main window. The caller
    // drops the controller afterwards.
    void close();
    // Before a quit or sign-out: asks each composer, then the reply sheets, to close as the
    // user's close would (unsent text asks, a request under way is waited for), and those
    // opened meanwhile too. Answered once, later or at once: true when all have closed, false
    // when one stays open.
    void closeWritingWindows(std::function<void(bool closed)> answer);
    // Before a sign-out: the writing windows close as above, then, when highlights or read
    // state changes made here have not reached the service yet, the user is told and asked.
    // Answered once, later or at once: true to sign out.
    void confirmSignOut(const std::function<void(bool signOut)>& answer);
    // What signing out now would drop that the service has not got; empty for nothing.
    std::string unsentWorkText() const;
    void showPreferences();
    void showHighlights();
    // Makes a highlight of the reader's selection in the selected entry: stored and drawn at
    // once, then created on the service, which gives it its identifier.
    void highlightSelectedItem();
    void showConversation();
    // Opens the new-feed sheet on the main window, or selects its URL text when it is shown.
    void newFeed();
    // senderTitle is the title of the menu item that asked ("New Post..."), empty for a control.
    // The menu item's text starts with the link to the selected entry even without a selection.
    void openPostWindow(const std::string& senderTitle);

    // Focus hand-offs between the panes; false without the pane or when the focus did not move.
    bool focusSidebarPane();
    bool focusDetailPane();

    // One repeating 300-second timer per controller; showWindow starts it, close stops it.
    void startAutoRefreshTimerIfNeeded();

    // What the timeline's selection callback does while the controller exists.
    void sidebarSelectionChanged(const VLEntryPtr& entry);

    // The date-window control is off while the timeline shows a special list or a search.
    bool isFilterSelectionDisabled() const;

    // Commands, by action name (mainwindow::mainWindowCommandNames), from the main menu, the
    // header bar, the timeline's context menu and the shortcuts. Each does nothing when its
    // condition does not hold.
    mainwindow::CommandState commandState() const;
    mainwindow::CommandValidation validateMenuItem(const std::string& action) const;
    // tag: the find item's target. Answers whether the action is one of the window's.
    bool performCommand(const std::string& action, std::optional<int> tag = std::nullopt);
    // Called after the state that validation reads may have changed; the application's
    // copies of the commands follow it.
    void setCommandsChangedHandler(std::function<void()> handler);

    void filterSegmentChanged(int segment);
    // An index of 3 or more does nothing; otherwise the timeline leaves any special list and
    // shows that date window.
    void selectFilterSegment(int64_t index);
    void selectTodayView();
    void selectRecentView();
    void selectFadingView();
    void sortNewestAtTop();
    void sortOldestAtTop();
    void showLookback();
    void showMentions();
    void replyToSelectedMention();
    void showBookmarks();
    void showAllPosts();
    void refreshView();
    void toggleSelectedItemReadState();
    void markAllItemsAsRead();
    void toggleSelectedItemBookmarkedState();
    void toggleReadPostsVisibility();
    void copyLink();
    // Pops up the sharing menu for the selected entry: Copy Link, Open in Browser, E-mail.
    void share();
    void printDetail();
    // Tag 1 selects the search field's text; other tags do nothing.
    void performFindPanelAction(std::optional<int> tag);
    // The search field's text as typed, at every keystroke.
    void searchFieldTextDidChange(const std::string& text);
    // Return in the search field: the first listed entry is selected and takes the focus.
    void searchFieldDidActivate();

    bool canShareSelectedItem() const;
    bool canPrintCurrentContent() const;
    bool canHighlightSelectedItem() const;
    // The mail address that E-mail opens: the title as subject, the link as body.
    static std::string mailtoURLForSharedItems(const mainwindow::ShareMenu& items);

    // Starts one account-wide highlight sync unless one runs; answers are merged into the
    // client's store and the reader and highlights window redraw.
    void syncHighlightsFromServer();
    // Redraws the reader when it shows the entry, and reloads the highlights window.
    void updateHighlightViewsForEntryID(int64_t entryID);
    // Fetches the posting destinations when none are cached; not shown by the spinner.
    void refreshMicropubDestinationsInBackgroundIfNeeded();
    void refreshMicropubDestinationsInBackground();
    const conversation::ConversationLookup& conversationLookup() const
    {
        return m_conversationLookup;
    }
    // The conversation window is open and can reply to its root post or selected mention.
    bool canReplyToConversation() const;
    // The timeline's mention first, else the open conversation window.
    void reply();

    // The selected entry is a post of the user's own blog and can be opened for editing.
    bool canEditSelectedPost() const;
    // The same with the user's blog already found.
    bool canEditSelectedPost(const VLSubscriptionPtr& ownBlog) const;

    // Posting. New Post quotes the reader's selection of the selected entry; with
    // "NewPostToOstrelApp" set the text goes to the companion application (or the service's
    // page) instead of a composer.
    void openNewPostForMarkdownText(const std::string& markdownText);
    void openNewPostWindowForMarkdownText(const std::string& markdownText,
                                          const std::vector<VLMicropubDestinationDictionary>& list);
    // Edit opens the selected post of the user's own blog in a composer.
    void editPost();
    // The timeline lists the posts of the user's own blog.
    void showCurrentUserPosts();
    // A new composer, in the list of open ones until its window closes; none when the program
    // has no composer.
    std::shared_ptr<mainwindow::PostWindowUi> configuredPostWindowController();
    // The open composer whose window this is; none for any other window, or once it closed.
    std::shared_ptr<VLNewPostController> composerForWindow(const Gtk::Window* window) const;

    // The window's own widgets, made on the first showing; none before.
    mainwindow::MainWindowUi* ui() const { return m_ui.get(); }
    Gtk::Window* window() const { return m_ui ? m_ui->window() : nullptr; }
    const std::shared_ptr<VLClient>& client() const { return m_client; }
    const VLSidebarControllerPtr& sidebarController() const { return m_sidebarController; }
    const std::shared_ptr<mainwindow::NewFeedSheetController>& newFeedSheet() const
    {
        return m_newFeedSheet;
    }
    bool isSyncingHighlights() const { return m_isSyncingHighlights; }

private:
    void clientNetworkingDidStart();
    void clientNetworkingDidStop();
    void stopAutoRefreshTimer();
    // The timer fired: the timeline fetches what it shows again.
    void autoRefreshTimerDidFire();

    // What the other installed callbacks do while the controller exists.
    void sidebarSyncCompleted();
    void sidebarSpecialModeChanged(bool isShowingSpecialMode);
    void detailSelectionChanged(bool hasSelection);
    std::vector<VLHighlight> detailHighlightsForEntryID(int64_t entryID) const;
    void detailHighlightDeleted(const VLHighlight& highlight);
    void sidebarLookbackReceived(const std::string& html);

    // Applies isFilterSelectionDisabled to the header bar's date-window control, when made.
    void updateFilterSegmentedControlEnabledState();
    // Brings the window's actions (enabled flags, check marks) and the menu's titles up to date.
    void validateVisibleItems();
    // Escape in the search field: empties it and goes back to the list.
    void searchFieldDidCancel();

    // What Share offers for the selected entry; the last one shared is kept for the menu.
    mainwindow::ShareMenu sharingItemsForSelectedItem() const;
    // The sharing menu's three commands, on the entry that was shared.
    void copySharedLink();
    void openSharedLinkInBrowser();
    void emailSharedItem();

    // Creates the stored highlight on the service and records the identifier it answers.
    void sendHighlightToService(const VLHighlight& highlight, const std::string& selectionText);
    // Whether the reader shows the entry of a selection report that brings this change.
    bool readerFollowsSelectionReport(timeline::SelectionChange change) const;
    // The highlights and conversation windows follow what a selection report changed.
    void followSelectionInWindows(timeline::SelectionChange change, const VLEntryPtr& entry);
    // The replies lookup of the selected entry starts over for this entry.
    void updateConversationForSelectedItem(const VLEntryPtr& entry);
    // After a reply went: the same conversation again, what it shows kept should that fail.
    void fetchConversationAgain();
    void fetchConversation(const std::string& url, bool keepShownOnFailure);
    // Takes an answer (none when the lookup failed) as the current conversation.
    void applyConversationPayload(std::optional<VLConversationPayload> payload);
    // The header bar's Replies button follows the reply count.
    void refreshRepliesToolbarItemVisibility();

    // The user's own blog among the cached subscriptions, found through the posting
    // destinations; none when there is no match.
    VLSubscriptionPtr currentUserBlogSubscription() const;
    void openNewPostURLForMarkdownText(const std::string& markdownText);
    void openPostEditorForItem(const VLEntryPtr& item);
    // The destination a composer starts with; "CurrentDestination" decides first.
    std::optional<VLMicropubDestinationDictionary> defaultMicropubDestinationFromDestinations(
        const std::vector<VLMicropubDestinationDictionary>& destinations) const;
    static std::string currentUserPostsMenuTitleForSubscription(const VLSubscriptionPtr& blog);
    void postWindowControllerDidClose(const mainwindow::PostWindowUi* postWindow);
    // One quit or sign-out's asking of the writing windows.
    struct WritingRound;
    void continueWritingRound(const std::shared_ptr<WritingRound>& round);
    bool hasWritingWindowLeft(const WritingRound& round) const;
    // One second after a composer opened, the destinations are fetched again.
    void scheduleMicropubDestinationsRefreshAfterOpeningNewPost();

    // Makes the timeline and the reader and installs their callbacks, once, without widgets.
    void buildPanes();
    void buildWindow();
    // The header bar from the parts, installed as the one the controller drives.
    void buildHeaderBar();
    void setHeaderBar(mainwindow::MainHeaderBarUi* headerBar);
    // The divider stops where the timeline is widest; the header bar lines up with it.
    void dividerMoved(int position);
    void updateToolbarProgressIndicator();
    // The panes' empty states, which follow validation.
    void updatePlaceholders();
    mainwindow::TimelineListState timelineListState() const;
    // Validates after the given number of turns of the main queue.
    void validateVisibleItemsLater(int turns);
    // Mentions, bookmarks or one site's posts, with the search emptied first.
    void showSpecialList(void (VLSidebarController::*show)());
    void restoreSavedFrame();
    void saveFrame() const;
    int savedSplitPosition() const;
    // The window's commands ("win." in the menus) and their enabled state.
    void installWindowActions();
    void performWindowCommand(const std::string& name, std::optional<int> tag);
    void updateWindowActionsState();
    // Callbacks hold the controller through this: once it is gone they do nothing.
    // The callback, run only while this controller is not discarded; a default answer after.
    template <typename Callback> auto whileAlive(Callback callback) const
    {
        return platform::guarded(m_lifetime, std::move(callback));
    }

    Services m_services;
    mainwindow::MainWindowParts m_parts;
    // Asked on every validation of the commands.
    mutable mainwindow::OwnBlogFinder m_ownBlogFinder;
    std::unique_ptr<mainwindow::MainWindowUi> m_ui;
    std::shared_ptr<VLClient> m_client;
    std::string m_token;

    bool m_didBuildInterface = false;
    bool m_didBuildPanes = false;
    bool m_didRestoreWindowFrame = false;
    bool m_didInstallWindowActions = false;
    bool m_isNetworkingInProgress = false;
    bool m_isSyncingHighlights = false;
    bool m_isRefreshingMicropubDestinations = false;
    bool m_closed = false;
    // From the first showing to Sign Out, also while the window is hidden.
    std::optional<platform::ApplicationHold> m_applicationHold;

    mainwindow::MainHeaderBarUi* m_headerBar = nullptr;
    // The titles the menu shows now, so that an unchanged one is not set again.
    std::map<std::string, std::string> m_commandTitles;
    std::function<void()> m_commandsChangedHandler;
    std::optional<mainwindow::ShareMenu> m_sharedItems;

    VLSidebarControllerPtr m_sidebarController;
    std::shared_ptr<mainwindow::ReaderPaneUi> m_detailController;
    std::shared_ptr<mainwindow::HighlightsWindowUi> m_highlightsController;
    std::vector<std::shared_ptr<mainwindow::PostWindowUi>> m_postControllers;
    std::shared_ptr<mainwindow::ConversationWindowUi> m_conversationController;
    conversation::ConversationLookup m_conversationLookup;
    // The entry the timeline last reported: a report of it again is no new selection.
    timeline::SelectionFollower m_followedSelection;
    std::shared_ptr<mainwindow::SettingsWindowUi> m_preferencesController;
    std::shared_ptr<mainwindow::NewFeedSheetController> m_newFeedSheet;

    platform::TimerHandle m_autoRefreshTimer;
    // The destinations refresh due after a composer opened; close() drops it.
    platform::TimerHandle m_destinationsRefreshTimer;
    glib::ScopedConnection m_networkingDidStartConnection;
    glib::ScopedConnection m_networkingDidStopConnection;
    glib::ScopedConnection m_appearanceConnection;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    // The requests this window starts; close() cancels them.
    service::RequestOwner m_requests;
};

} // namespace vl
