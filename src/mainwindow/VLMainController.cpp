/*
 * Builds the main window and ties the timeline, the reader, the header bar and the secondary
 * windows together. Selections and finished syncs reported by the timeline pass through here to
 * the reader, the highlights window and the conversation lookup, and end in validateVisibleItems,
 * which refreshes commands and placeholders. Highlights are saved locally first and sent to the
 * service afterwards, with later syncs repeating what was not acknowledged. Secondary windows are
 * made on first use and kept. showWindow has to build the panes before the window, while close()
 * ends timers and requests for good, unlike hiding the window.
 */
#include "mainwindow/VLMainController.h"

#include "mainwindow/EmptyStates.h"
#include "mainwindow/OwnBlog.h"
#include "platform/AppInfo.h"
#include "platform/Appearance.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "platform/WindowSize.h"
#include "service/JsonReaders.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

constexpr int kMinimumSavedSide = 200;

// Keeps a saved position inside the range that savedSplitPosition accepts; a value outside it
// would be read back as the minimum width.
int clampedSplitPosition(int position)
{
    return std::clamp(position, VLMainController::kSidebarMinimumWidth,
                      VLMainController::kSidebarMaximumWidth);
}

} // namespace

VLMainController::VLMainController(const Services& services, std::shared_ptr<VLClient> client,
                                   std::string token)
    : VLMainController(services, std::move(client), std::move(token),
                       mainwindow::defaultMainWindowParts(services))
{}

// Stores its parts and connects signals but builds no interface; that waits for showWindow.
// Without a client it returns before the connections, the one for appearance changes included.
VLMainController::VLMainController(const Services& services, std::shared_ptr<VLClient> client,
                                   std::string token, mainwindow::MainWindowParts parts)
    : m_services(services), m_parts(std::move(parts)), m_client(std::move(client)),
      m_token(std::move(token))
{
    if (!m_client) {
        return;
    }
    // The connections go with the controller, so `this` never outlives them.
    m_networkingDidStartConnection =
        m_client->signalNetworkingDidStart().connect([this] { clientNetworkingDidStart(); });
    m_networkingDidStopConnection =
        m_client->signalNetworkingDidStop().connect([this] { clientNetworkingDidStop(); });
    // Without a stored background the reading theme follows the desktop's light or dark
    // style, and so does the reader's empty state.
    if (m_services.appearance) {
        m_appearanceConnection =
            m_services.appearance->signalChanged().connect([this] { updatePlaceholders(); });
    }
}

// Stops the timer and the signals before taking the panes and the window apart, so that neither
// can start new work halfway through.
VLMainController::~VLMainController()
{
    stopAutoRefreshTimer();
    m_networkingDidStartConnection.disconnect();
    m_networkingDidStopConnection.disconnect();
    m_appearanceConnection.disconnect();
    m_lifetime.reset();
    if (m_sidebarController && !m_sidebarController->isDiscarded()) {
        m_sidebarController->discard();
    }
    // A window that is already hidden saved its frame through its hidden event, so this covers the
    // one that is still on screen.
    if (m_ui && m_ui->isVisible()) {
        saveFrame();
    }
    // The window lets go of the panes' widgets as it goes, before the panes do.
    m_ui.reset();
}

// The first call builds everything and loads the cache; later calls go straight to the timer, the
// hold and presenting the window. Without a window UI the panes are still built and the cached
// entries loaded, but nothing is shown.
void VLMainController::showWindow()
{
    platform::assertMainThread();
    if (!m_ui && m_parts.makeWindowUi) {
        m_ui = m_parts.makeWindowUi();
    }
    if (!m_didBuildInterface) {
        // The order matters: the window takes the panes' views, the header bar reads the window's
        // divider position, and the actions send their titles to the header bar.
        buildPanes();
        buildWindow();
        buildHeaderBar();
        installWindowActions();
        // A running timer makes the later start in this method do nothing, so starting it here
        // does not produce a second one.
        if (m_ui) {
            startAutoRefreshTimerIfNeeded();
        }
        m_didBuildInterface = true;
        // Loading the cache can already report the cached selection; the reader and the
        // conversation lookup follow it, the windows made later pick it up themselves.
        if (m_sidebarController) {
            m_sidebarController->loadCachedRecentEntries();
            if (m_ui) {
                m_sidebarController->reloadData();
            }
        }
        validateVisibleItems();
    }
    if (!m_ui) {
        return;
    }
    startAutoRefreshTimerIfNeeded();
    // Restored on the first showing alone, so that a window brought back later keeps the size the
    // user gave it. saveFrame waits for this flag, which keeps a frame from being saved before the
    // stored one has been applied.
    if (!m_didRestoreWindowFrame) {
        m_didRestoreWindowFrame = true;
        restoreSavedFrame();
    }
    // Closing the window only hides it: the program, the timer and the other windows go on
    // until Quit or Sign Out, and showing it again brings back the same window.
    if (!m_applicationHold) {
        m_applicationHold.emplace();
    }
    m_ui->present();
}

// Ends the controller's work rather than just hiding its window. Secondary windows close first,
// then the timeline is discarded and the requests cancelled, and the hold on the application is
// released last.
void VLMainController::close()
{
    platform::assertMainThread();
    stopAutoRefreshTimer();
    if (m_preferencesController) {
        m_preferencesController->close();
    }
    if (m_conversationController) {
        m_conversationController->close();
    }
    if (m_newFeedSheet) {
        m_newFeedSheet->close();
    }
    if (m_highlightsController) {
        m_highlightsController->close();
    }
    // A closing composer leaves the list, so walk a copy.
    const auto postControllers = m_postControllers;
    for (const auto& postController : postControllers) {
        postController->close();
    }
    // From here no answer of the timeline touches files or calls back into this window.
    if (m_sidebarController && !m_sidebarController->isDiscarded()) {
        m_sidebarController->discard();
    }
    m_requests.cancelAll();
    m_destinationsRefreshTimer.cancel();
    // The callbacks that clear these flags belong to requests that were just cancelled, so the
    // flags are cleared here instead.
    m_isSyncingHighlights = false;
    m_isRefreshingMicropubDestinations = false;
    // From now on neither the refresh timer nor the delayed destinations refresh can be started
    // again.
    m_closed = true;
    if (m_ui) {
        m_ui->hide();
    }
    m_applicationHold.reset();
}

// The window is made on the first call and kept, so its handlers are connected once. It takes the
// client and token of that moment.
void VLMainController::showPreferences()
{
    platform::assertMainThread();
    if (!m_preferencesController && m_parts.makePreferencesWindow) {
        m_preferencesController = m_parts.makePreferencesWindow(m_client, m_token);
        if (m_preferencesController) {
            m_preferencesController->setTextSettingsChangedHandler(whileAlive([this] {
                if (m_detailController) {
                    m_detailController->applyPreferredTextSettings();
                }
                // The reader's empty state takes the new background's colours.
                updatePlaceholders();
            }));
            m_preferencesController->setSignOutHandler(whileAlive([this] {
                m_preferencesController->close();
                // The application answers Sign Out; it closes this window too.
                if (m_ui) {
                    m_ui->activateAction("app.signOut");
                }
            }));
        }
    }
    if (m_preferencesController) {
        // The window outlives its closing, so its controls are read from the settings again before
        // each showing.
        m_preferencesController->reloadFromDefaults();
        m_preferencesController->showWindow();
    }
}

// Made once and reused. With nothing selected the window is given a null entry rather than being
// left on the one it showed before.
void VLMainController::showHighlights()
{
    platform::assertMainThread();
    if (!m_highlightsController && m_parts.makeHighlightsWindow) {
        m_highlightsController = m_parts.makeHighlightsWindow(m_client, m_token);
        if (m_highlightsController) {
            // The reader redraws when the deleted highlight is on the selected entry's page.
            m_highlightsController->setHighlightDeletedHandler(
                whileAlive([this](const VLHighlight& highlight) {
                    const VLEntryPtr selected =
                        m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
                    if (selected && m_detailController && selected->entryID == highlight.entryID) {
                        m_detailController->updateHighlightViewsForEntryID(highlight.entryID);
                    }
                }));
            // A highlight's quote starts a post as New Post does.
            m_highlightsController->setPostWindowHandler(whileAlive(
                [this](const std::string& markdown) { openNewPostForMarkdownText(markdown); }));
        }
    }
    if (m_highlightsController) {
        m_highlightsController->showHighlightsForEntry(
            m_sidebarController ? m_sidebarController->selectedItem() : nullptr);
    }
}

// Made once and reused. Opening it starts no request: it is filled from the last lookup, which
// follows the selection even while no conversation window exists.
void VLMainController::showConversation()
{
    platform::assertMainThread();
    if (!m_conversationController && m_parts.makeConversationWindow) {
        m_conversationController = m_parts.makeConversationWindow(m_client, m_token);
        if (m_conversationController) {
            m_conversationController->setParentWindow(window());
            // The reply is on the service now: the window and the count show it.
            m_conversationController->setReplyPostedHandler(
                whileAlive([this] { fetchConversationAgain(); }));
        }
    }
    if (m_conversationController) {
        // The entry goes in before its payload, the order in which a reused window moves from an
        // earlier post to the present one.
        m_conversationController->updateForSelectedEntry(
            m_sidebarController ? m_sidebarController->selectedItem() : nullptr);
        m_conversationController->updateWithConversationPayload(
            m_conversationLookup.sharedLastPayload());
        m_conversationController->showWindow();
    }
}

// Needs the main window as the sheet's parent, so it does nothing without one. The sheet
// controller is kept between uses, and a new subscription makes the timeline refresh to bring in
// its entries.
void VLMainController::newFeed()
{
    platform::assertMainThread();
    if (!m_ui) {
        return;
    }
    if (!m_newFeedSheet && m_parts.makeNewFeedSheetUi) {
        m_newFeedSheet = std::make_shared<mainwindow::NewFeedSheetController>(
            m_client, m_token, m_parts.makeNewFeedSheetUi);
        m_newFeedSheet->setDidSubscribeHandler(whileAlive([this] {
            if (m_sidebarController) {
                m_sidebarController->refreshData();
            }
        }));
    }
    if (m_newFeedSheet) {
        m_newFeedSheet->newFeed(window());
    }
}

// Has its own guard and does not need a window, so the timeline and reader can work while m_ui is
// null. The reader is optional, while a sidebar is made here when no factory supplies one.
void VLMainController::buildPanes()
{
    platform::assertMainThread();
    if (m_didBuildPanes) {
        return;
    }
    m_didBuildPanes = true;
    m_sidebarController = m_parts.makeSidebarController
                              ? m_parts.makeSidebarController()
                              : std::make_shared<VLSidebarController>(m_services);
    if (m_parts.makeReader) {
        m_detailController = m_parts.makeReader(m_client, m_token);
    }
    if (m_detailController) {
        m_detailController->setClient(m_client);
        m_detailController->setToken(m_token);
    }

    auto& sidebar = *m_sidebarController;
    sidebar.setSelectionChangedHandler(
        whileAlive([this](const VLEntryPtr& entry) { sidebarSelectionChanged(entry); }));
    sidebar.setFocusDetailHandler(whileAlive([this] { return focusDetailPane(); }));
    sidebar.setSyncCompletedHandler(whileAlive([this] { sidebarSyncCompleted(); }));
    sidebar.setSpecialModeChangedHandler(whileAlive(
        [this](bool isShowingSpecialMode) { sidebarSpecialModeChanged(isShowingSpecialMode); }));
    if (m_detailController) {
        auto& reader = *m_detailController;
        reader.setSelectionChangedHandler(
            whileAlive([this](bool hasSelection) { detailSelectionChanged(hasSelection); }));
        reader.setFocusSidebarHandler(whileAlive([this] { return focusSidebarPane(); }));
        // The reader asks for highlights by entry ID when it needs them, and the answer comes from
        // the client's cache without a request.
        reader.setHighlightsProvider(
            whileAlive([this](int64_t entryID) { return detailHighlightsForEntryID(entryID); }));
        reader.setHighlightDeletedHandler(whileAlive(
            [this](const VLHighlight& highlight) { detailHighlightDeleted(highlight); }));
    }
    sidebar.setLookbackHandler(
        whileAlive([this](const std::string& html) { sidebarLookbackReceived(html); }));
    // Set after the handlers, so that anything the timeline reports on receiving the client or
    // token finds them connected.
    sidebar.setClient(m_client);
    sidebar.setToken(m_token);
}

// Connects the window's events before giving it the panes and the divider position. Either view
// may be null, when its factory or the reader is missing.
void VLMainController::buildWindow()
{
    if (!m_ui) {
        return;
    }
    mainwindow::MainWindowUiEvents events;
    events.command = whileAlive([this](const std::string& name, std::optional<int> tag) {
        performWindowCommand(name, tag);
    });
    events.leftInReader = whileAlive([this] { return focusSidebarPane(); });
    events.dividerMoved = whileAlive([this](int position) { dividerMoved(position); });
    // Coming back to the window, its commands are checked again for what changed meanwhile.
    events.activated = whileAlive([this] { validateVisibleItems(); });
    events.hidden = whileAlive([this] { saveFrame(); });
    m_ui->setEvents(std::move(events));
    Gtk::Widget* sidebarView =
        m_parts.makeSidebarView ? m_parts.makeSidebarView(m_sidebarController) : nullptr;
    m_ui->setPanes(sidebarView, m_detailController ? m_detailController->view() : nullptr);
    m_ui->setDividerPosition(savedSplitPosition());
}

// Holds the divider at the maximum width and passes the corrected value to the header bar, so the
// two stay aligned. Putting the divider back may report another move, but that one arrives at the
// maximum itself, fails the comparison and so does not loop.
void VLMainController::dividerMoved(int position)
{
    // Just the upper limit is enforced here; the lower one is applied when the position is saved.
    if (position > kSidebarMaximumWidth) {
        position = kSidebarMaximumWidth;
        m_ui->setDividerPosition(position);
    }
    if (m_headerBar) {
        m_headerBar->setSidebarWidth(position);
    }
}

void VLMainController::buildHeaderBar()
{
    if (auto* bar = m_parts.makeHeaderBar ? m_parts.makeHeaderBar() : nullptr) {
        if (m_ui) {
            m_ui->setTitlebar(bar->widget());
        }
        setHeaderBar(bar);
        if (m_ui) {
            // buildWindow placed the divider before there was a header bar to tell, so the bar
            // gets its first width here.
            bar->setSidebarWidth(m_ui->dividerPosition());
        }
    }
}

// Keeps a plain pointer and does not own the bar. A new bar knows nothing yet, so it is given its
// events, the filter, the progress indicator and the replies item in one go. Null detaches the
// present bar.
void VLMainController::setHeaderBar(mainwindow::MainHeaderBarUi* headerBar)
{
    m_headerBar = headerBar;
    m_commandTitles.clear();
    if (!m_headerBar) {
        return;
    }
    mainwindow::MainHeaderBarUiEvents events;
    events.filterSegmentChanged = whileAlive([this](int segment) {
        filterSegmentChanged(segment);
        validateVisibleItems();
    });
    events.searchTextChanged =
        whileAlive([this](const std::string& text) { searchFieldTextDidChange(text); });
    events.searchActivated = whileAlive([this] { searchFieldDidActivate(); });
    events.searchCancelled = whileAlive([this] { searchFieldDidCancel(); });
    // The menu is validated as it opens, so its titles and marks are those of the moment.
    events.menuOpened = whileAlive([this] { validateVisibleItems(); });
    m_headerBar->setEvents(std::move(events));
    if (m_sidebarController) {
        // A segment's number is the numeric value of the date filter, so the bar's segments must
        // follow the order of VLSidebarDateFilter.
        const auto filter = static_cast<int>(m_sidebarController->dateFilter());
        m_headerBar->selectFilterSegment(filter);
    }
    updateFilterSegmentedControlEnabledState();
    updateToolbarProgressIndicator();
    refreshRepliesToolbarItemVisibility();
}

bool VLMainController::focusSidebarPane()
{
    return m_sidebarController && m_sidebarController->focusSidebar();
}

bool VLMainController::focusDetailPane()
{
    return m_detailController && m_detailController->focusDetailPane();
}

void VLMainController::clientNetworkingDidStart()
{
    m_isNetworkingInProgress = true;
    updateToolbarProgressIndicator();
}

void VLMainController::clientNetworkingDidStop()
{
    m_isNetworkingInProgress = false;
    updateToolbarProgressIndicator();
    // An answer changes what the commands apply to (a read state the service accepted, a
    // list that arrived), and the timeline applies it a turn after it came.
    validateVisibleItemsLater(2);
}

// Counts down by queueing itself. With 2 turns the first queued call arrives with 1, which queues
// the validation itself behind the frame lane, so the check runs two turns after the request.
void VLMainController::validateVisibleItemsLater(int turns)
{
    if (turns > 1) {
        m_services.mainQueue->dispatch(
            whileAlive([this, turns] { validateVisibleItemsLater(turns - 1); }));
        return;
    }
    // The last turn waits behind the frame lane too, where a sync's answers queue.
    m_services.mainQueue->dispatchYieldingToFrames(whileAlive([this] { validateVisibleItems(); }));
}

void VLMainController::updateToolbarProgressIndicator()
{
    if (m_headerBar) {
        m_headerBar->setNetworkingIndicatorActive(m_isNetworkingInProgress);
    }
}

// May be called repeatedly: an active timer is kept, and a closed controller starts none. The
// parts can replace the usual interval.
void VLMainController::startAutoRefreshTimerIfNeeded()
{
    if (m_autoRefreshTimer.isActive() || m_closed) {
        return;
    }
    m_autoRefreshTimer =
        m_services.mainQueue->repeating(m_parts.autoRefreshInterval.value_or(kAutoRefreshInterval),
                                        whileAlive([this] { autoRefreshTimerDidFire(); }));
}

void VLMainController::stopAutoRefreshTimer()
{
    m_autoRefreshTimer.cancel();
}

void VLMainController::autoRefreshTimerDidFire()
{
    if (m_sidebarController) {
        m_sidebarController->refreshData();
    }
}

// take() both classifies the report and remembers the entry, so it has to run once per report,
// before anything acts on the result. The same classification then decides for the reader and for
// the secondary windows.
void VLMainController::sidebarSelectionChanged(const VLEntryPtr& entry)
{
    const timeline::SelectionChange change = m_followedSelection.take(entry);
    if (m_detailController && readerFollowsSelectionReport(change)) {
        m_detailController->showSidebarItem(entry);
    }
    followSelectionInWindows(change, entry);
    validateVisibleItems();
}

// Needs a reader; the caller checks for one first. A new entry is shown in any case. With the
// Lookback page up under the Fading filter, a new record or a repeat leaves the page alone; once
// the filter has changed, both replace it. With no Lookback page, a new record is passed on and a
// repeat is not.
bool VLMainController::readerFollowsSelectionReport(timeline::SelectionChange change) const
{
    // The Lookback page stays over a report of the entry already chosen until the timeline
    // leaves the Fading window it belongs to.
    const bool showsLookback = m_detailController->isShowingLookback();
    const bool keepsLookback = showsLookback && m_sidebarController &&
                               m_sidebarController->dateFilter() == VLSidebarDateFilter::Fading;
    switch (change) {
    case timeline::SelectionChange::NewEntry:
        return true;
    case timeline::SelectionChange::NewRecord:
        // The reader keeps a page whose text is unchanged as the user left it.
        return !keepsLookback;
    case timeline::SelectionChange::Repeat:
        return showsLookback && !keepsLookback;
    }
    return false;
}

// Keeps the highlights and conversation windows on the selected entry. A repeat stops here, so
// reselecting the same entry does not look up its replies again.
void VLMainController::followSelectionInWindows(timeline::SelectionChange change,
                                                const VLEntryPtr& entry)
{
    if (change == timeline::SelectionChange::Repeat) {
        return;
    }
    if (m_highlightsController) {
        m_highlightsController->updateForSelectedEntry(entry);
    }
    if (change == timeline::SelectionChange::NewEntry) {
        // Another identifier or address: its replies are looked up anew.
        updateConversationForSelectedItem(entry);
    } else if (m_conversationController) {
        // The same post with other texts keeps the conversation; only its header follows.
        m_conversationController->updateForSelectedEntry(entry);
    }
}

// Runs after a timeline sync and uses the occasion to sync highlights and, if none are cached, to
// fetch the destinations. Both return early when a request of their kind is still running.
void VLMainController::sidebarSyncCompleted()
{
    // An entry selected while the reader shows nothing (the reader emptied by a lost
    // selection that came back) is shown now; what the user is reading, or the Lookback page,
    // stays.
    const VLEntryPtr selected = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    // An ID below 1 means that the reader displays no entry.
    if (selected && m_detailController && m_detailController->displayedEntryID() < 1 &&
        !m_detailController->isShowingLookback()) {
        m_detailController->showSidebarItem(selected);
        // The selection is recorded as followed, so a later report of the same entry counts as a
        // repeat and not as a new one.
        followSelectionInWindows(m_followedSelection.take(selected), selected);
    }
    syncHighlightsFromServer();
    refreshMicropubDestinationsInBackgroundIfNeeded();
    // New entries can make "Mark All as Read" apply.
    validateVisibleItems();
}

void VLMainController::sidebarSpecialModeChanged(bool)
{
    validateVisibleItems();
}

void VLMainController::detailSelectionChanged(bool)
{
    validateVisibleItems();
}

std::vector<VLHighlight> VLMainController::detailHighlightsForEntryID(int64_t entryID) const
{
    return m_client ? m_client->cachedHighlightsForEntryID(entryID) : std::vector<VLHighlight>{};
}

// The reader has already dealt with its own page, so the highlights window is what remains to be
// told. The opposite direction is connected in showHighlights.
void VLMainController::detailHighlightDeleted(const VLHighlight&)
{
    if (m_highlightsController) {
        m_highlightsController->reloadHighlights();
    }
}

void VLMainController::sidebarLookbackReceived(const std::string& html)
{
    if (m_detailController) {
        m_detailController->showLookbackHTML(html);
    }
}

// Chooses what the reader and the timeline show when they have no content. It runs with each
// validation and on appearance changes, and it covers the two panes independently, so a missing
// reader does not hold back the timeline.
void VLMainController::updatePlaceholders()
{
    if (!m_ui) {
        return;
    }
    if (m_detailController) {
        m_ui->setReaderPlaceholderColors(m_detailController->emptyStateColors());
        m_ui->showReaderPlaceholder(mainwindow::readerPlaceholder(
            m_detailController->displayedEntryID() >= 1, m_detailController->isShowingLookback()));
    }
    if (m_sidebarController) {
        const mainwindow::TimelineListState state = timelineListState();
        m_ui->showTimelinePlaceholder(mainwindow::timelinePlaceholder(state));
        m_ui->showTimelineErrorBanner(mainwindow::timelineErrorBanner(state));
    }
}

// Gathers the facts from which the placeholder and the error banner are chosen, so both are judged
// on the same snapshot. Without a sidebar the state keeps its defaults.
mainwindow::TimelineListState VLMainController::timelineListState() const
{
    mainwindow::TimelineListState state;
    if (!m_sidebarController) {
        return state;
    }
    const VLSidebarController& sidebar = *m_sidebarController;
    state.contentMode = static_cast<int64_t>(sidebar.contentMode());
    state.dateFilter = static_cast<int64_t>(sidebar.dateFilter());
    state.isSearching = !sidebar.searchQuery().empty();
    // True when read entries are in fact being held back, not merely when hiding is switched on: a
    // count of 0 gives false.
    state.hidesReadItems = sidebar.hiddenReadItemCount() > 0;
    state.hasListedItems = sidebar.numberOfRows() > 0;
    state.holdsAnyEntries = !sidebar.allItems().empty();
    // Any one of the four fetches counts as loading.
    state.isLoading = sidebar.isFetching() || sidebar.isFetchingBookmarks() ||
                      sidebar.isFetchingMentions() || sidebar.isFetchingAllPosts();
    state.hasLoadedRemoteItems = sidebar.hasLoadedRemoteItems();
    state.lastSyncError = sidebar.lastSyncError();
    return state;
}

// The common end of nearly every change of state. It is cheap to repeat and starts no requests, so
// callers need not work out which part is affected. The outside handler runs last and finds the
// header bar, placeholders and actions already updated.
void VLMainController::validateVisibleItems()
{
    updateFilterSegmentedControlEnabledState();
    updatePlaceholders();
    updateWindowActionsState();
    if (m_commandsChangedHandler) {
        m_commandsChangedHandler();
    }
}

// The date filter does not apply to a special mode or to search results. Without a sidebar the
// answer is false, which leaves the control enabled.
bool VLMainController::isFilterSelectionDisabled() const
{
    return m_sidebarController && (m_sidebarController->isShowingSpecialMode() ||
                                   !m_sidebarController->searchQuery().empty());
}

void VLMainController::updateFilterSegmentedControlEnabledState()
{
    if (m_headerBar) {
        m_headerBar->setFilterEnabled(!isFilterSelectionDisabled());
    }
}

// Saves the reader's selection as a highlight of the selected entry. The selection arrives later,
// so the entry is captured now and the highlight goes to the one that was selected when the
// command was given. Bookmark entries and entries without a positive ID are refused before the
// reader is asked.
void VLMainController::highlightSelectedItem()
{
    const VLEntryPtr entry = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    if (!entry || entry->entryID < 1 || entry->isBookmarkEntry || !m_detailController) {
        return;
    }
    m_detailController->requestSelectionPayload(
        whileAlive([this, entry](std::optional<VLSelectionPayload> payload) {
            if (!payload || !m_client) {
                return;
            }
            const std::string text = payload->selectionText();
            const int64_t start = payload->startOffset();
            const int64_t end = payload->endOffset();
            const std::string trimmed = platform::trimWhitespaceAndNewlines(text);
            // Refuses a selection of nothing but whitespace and a range without length: offsets 10
            // to 10 are refused, 10 to 11 pass.
            if (trimmed.empty() || end <= start) {
                return;
            }
            // An untitled post is filed under the title of its subscription.
            std::string title = platform::trimWhitespaceAndNewlines(entry->title);
            if (title.empty()) {
                title = platform::trimWhitespaceAndNewlines(entry->subscriptionTitle);
            }
            // The text is stored trimmed, but the offsets still span the selection as it was made:
            // two words with a space on either side lose the spaces while start and end stay the
            // same.
            auto saved = m_client->saveLocalHighlightForEntryID(
                entry->entryID, title, platform::trimWhitespaceAndNewlines(entry->url), trimmed,
                start, end);
            if (!saved) {
                return;
            }
            // Done after the save succeeded, so a failed save leaves the user's selection in place
            // to try again.
            m_detailController->clearSelection();
            // The local copy is drawn at once, without waiting for the service to answer.
            updateHighlightViewsForEntryID(entry->entryID);
            // Without a token it stays here; the next highlight sync sends it.
            if (!m_token.empty()) {
                sendHighlightToService(*saved, text);
            }
        }));
}

// Sends one highlight and, on success, ties the service's ID to the cached copy. Both callers make
// sure that there is a client and a token. The request belongs to m_requests, so close() cancels
// it.
void VLMainController::sendHighlightToService(const VLHighlight& highlight,
                                              const std::string& selectionText)
{
    m_client->createHighlightForEntryID(
        m_requests, highlight.entryID, selectionText, highlight.selectionStart,
        highlight.selectionEnd, m_token,
        whileAlive([this, localID = highlight.localID, entryID = highlight.entryID](
                       const std::optional<std::string>& highlightID, const OptionalError&) {
            if (!m_client) {
                return;
            }
            // The error is not examined: a failed create is recognised by its missing or blank ID.
            const std::string remoteID =
                platform::trimWhitespaceAndNewlines(highlightID.value_or(""));
            // A failed create leaves it unacknowledged; the next sync sends it again.
            if (remoteID.empty() || localID.empty()) {
                return;
            }
            m_client->assignRemoteHighlightID(remoteID, localID, entryID);
            updateHighlightViewsForEntryID(entryID);
        }));
}

// Redraws where the entry is on show: in the reader when it is selected, and in the highlights
// window when that window is set to it. Other entries read the cache when their turn comes.
void VLMainController::updateHighlightViewsForEntryID(int64_t entryID)
{
    const VLEntryPtr selected = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    if (m_detailController && selected && selected->entryID == entryID) {
        m_detailController->updateHighlightViewsForEntryID(entryID);
    }
    if (m_highlightsController && m_highlightsController->entryID() == entryID) {
        m_highlightsController->reloadHighlights();
    }
}

// Fetches the service's highlights, merges them into the cache, redraws, and then sends what is
// still pending. The flag allows one sync at a time, so overlapping runs cannot send the same
// pending highlight twice.
void VLMainController::syncHighlightsFromServer()
{
    if (m_isSyncingHighlights || !m_client || m_token.empty()) {
        return;
    }
    m_isSyncingHighlights = true;
    m_client->fetchAllHighlightsWithToken(
        m_requests, m_token,
        whileAlive(
            [this](std::optional<std::vector<VLHighlight>> highlights, const OptionalError& error) {
                // Cleared before the result is looked at, so a failed fetch does not block the
                // next sync.
                m_isSyncingHighlights = false;
                if (error || !highlights) {
                    return;
                }
                // The merge has to come first: the views read the cache, and the pending list
                // further down is right only once the service's copies have been matched.
                m_client->mergeRemoteHighlightsIntoCache(*highlights);
                if (m_detailController) {
                    const VLEntryPtr selected =
                        m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
                    // Passes 0, which is no entry's ID, when nothing is selected.
                    m_detailController->updateHighlightViewsForEntryID(selected ? selected->entryID
                                                                                : 0);
                }
                if (m_highlightsController) {
                    m_highlightsController->reloadHighlights();
                }
                // What is still unacknowledged after the merge goes out again, once per sync. A
                // create whose answer was lost is on the service already and matched its copy, so
                // it is not sent a second time.
                for (const VLHighlight& pending : m_client->pendingHighlights()) {
                    sendHighlightToService(pending, pending.selectionText);
                }
            }));
}

// Called after each timeline sync, but it fetches only while the cache is missing or empty. The
// refresh after opening a composer skips this test and renews a filled cache too.
void VLMainController::refreshMicropubDestinationsInBackgroundIfNeeded()
{
    if (!m_client) {
        return;
    }
    const auto cached = m_client->cachedMicropubDestinations();
    if (!cached || cached->empty()) {
        refreshMicropubDestinationsInBackground();
    }
}

// One request at a time, and none without a client and a token. The flag is cleared on success and
// failure alike, so a failed fetch can be repeated.
void VLMainController::refreshMicropubDestinationsInBackground()
{
    if (m_isRefreshingMicropubDestinations || !m_client || m_token.empty()) {
        return;
    }
    m_isRefreshingMicropubDestinations = true;
    // The client keeps a good answer as the cached destinations; nothing else is done here.
    m_client->fetchMicropubDestinationsInBackgroundWithToken(
        m_requests, m_token, whileAlive([this](auto, const OptionalError&) {
            m_isRefreshingMicropubDestinations = false;
        }));
}

// Starts the lookup for a newly selected entry. The replies item and the conversation window are
// reset before the request goes out, so the previous post's replies are not shown under the new
// one while the answer is awaited. A null entry counts as an empty address.
void VLMainController::updateConversationForSelectedItem(const VLEntryPtr& entry)
{
    const std::optional<std::string> url = m_conversationLookup.start(entry ? entry->url : "");
    refreshRepliesToolbarItemVisibility();
    if (m_conversationController) {
        m_conversationController->updateWithConversationPayload(nullptr);
        m_conversationController->updateForSelectedEntry(entry);
    }
    if (url) {
        // Nothing of this post is on show yet, so a failure has nothing to preserve and is applied
        // as an empty conversation.
        fetchConversation(*url, /*keepShownOnFailure=*/false);
    }
}

// Asks for the same conversation once more after a reply was posted. What is shown stays up in the
// meantime, and also if the request fails.
void VLMainController::fetchConversationAgain()
{
    if (const std::optional<std::string> url = m_conversationLookup.askAgain()) {
        fetchConversation(*url, /*keepShownOnFailure=*/true);
    }
}

void VLMainController::fetchConversation(const std::string& url, bool keepShownOnFailure)
{
    if (!m_client) {
        return;
    }
    m_client->fetchConversationForURLString(
        m_requests, url,
        whileAlive([this, asked = url, keepShownOnFailure](
                       std::optional<VLConversationPayload> payload, const OptionalError&) {
            // The callback carries the address it asked for. If the user selects post A and then
            // post B, a late answer for A can be told apart and dropped instead of being shown
            // under B.
            if (!m_conversationLookup.acceptAnswerFor(asked)) {
                return;
            }
            if (!payload && keepShownOnFailure) {
                return;
            }
            applyConversationPayload(std::move(payload));
        }));
}

void VLMainController::applyConversationPayload(std::optional<VLConversationPayload> payload)
{
    // Worked out before the payload is moved into the lookup, after which it can no longer be
    // inspected. A payload that is not a JSON object empties the conversation window.
    const bool taken = payload && payload->is_object();
    m_conversationLookup.apply(std::move(payload));
    refreshRepliesToolbarItemVisibility();
    if (m_conversationController) {
        m_conversationController->updateWithConversationPayload(
            taken ? m_conversationLookup.sharedLastPayload() : nullptr);
    }
    validateVisibleItems();
}

// A count below 1 passes no title, which takes the item away; from 1 on the title is made from the
// count.
void VLMainController::refreshRepliesToolbarItemVisibility()
{
    if (!m_headerBar) {
        return;
    }
    const int64_t count = m_conversationLookup.replyCount();
    m_headerBar->setRepliesItem(
        count < 1 ? std::nullopt : std::optional(conversation::repliesToolbarTitle(count)));
}

// The window must be visible as well as able to reply: it is kept after closing, and a hidden
// conversation should not receive the command.
bool VLMainController::canReplyToConversation() const
{
    return m_conversationController && m_conversationController->isVisible() &&
           m_conversationController->canReplyToConversation();
}

// A selected mention takes precedence over the open conversation. When neither can be replied to,
// nothing happens.
void VLMainController::reply()
{
    if (m_sidebarController && m_sidebarController->canReplyToSelectedMention()) {
        m_sidebarController->replyToSelectedMention();
    } else if (canReplyToConversation()) {
        m_conversationController->reply();
    }
}

// Finds the subscription that belongs to the current posting destination, or null. The result is a
// separate object, so a caller that changes it does not alter the client's list.
VLSubscriptionPtr VLMainController::currentUserBlogSubscription() const
{
    if (!m_client) {
        return nullptr;
    }
    // The look reads the client's own list, without copying tens of thousands of subscriptions;
    // what it finds is handed on as a copy, as that list is never to be changed.
    const VLSubscriptionPtr blog = m_ownBlogFinder.find(
        m_client->cachedMicropubDestinations(),
        [&client = *m_client] { return client.cachedFeedSubscriptionsStamp(); },
        [&client = *m_client]() -> std::optional<std::vector<VLSubscriptionPtr>> {
            if (auto shared = client.cachedFeedSubscriptionsShared()) {
                // This copies the pointers, not the subscriptions they refer to.
                return *shared;
            }
            return std::nullopt;
        },
        m_services.settings->stringForKey(kCurrentDestinationKey));
    return blog ? std::make_shared<VLSubscription>(*blog) : nullptr;
}

bool VLMainController::canEditSelectedPost() const
{
    return canEditSelectedPost(currentUserBlogSubscription());
}

// Takes the blog as an argument, so a caller that already has it need not search again. A post
// counts as the user's own when its feed ID equals the blog's: with the blog at feed 7, an entry
// of feed 7 with an address can be edited and one of feed 8 cannot.
bool VLMainController::canEditSelectedPost(const VLSubscriptionPtr& ownBlog) const
{
    const VLEntryPtr selected = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    if (!selected || selected->feedID <= 0 || service::lenient::trimmed(selected->url).empty()) {
        return false;
    }
    return ownBlog && ownBlog->feedID >= 1 && ownBlog->feedID == selected->feedID;
}

// Reads back what saveFrame stored under kSplitName. A missing object, a value that is not an
// integer or one outside the allowed widths gives the minimum width.
int VLMainController::savedSplitPosition() const
{
    auto saved = m_services.settings->objectForKey(kSplitName);
    if (saved && saved->is_object()) {
        auto it = saved->find("position");
        if (it != saved->end() && it->is_number_integer()) {
            // Read as a wide integer and checked before the cast, so a huge stored number is
            // rejected rather than wrapped into the valid range.
            const auto position = it->get<long long>();
            if (position >= kSidebarMinimumWidth && position <= kSidebarMaximumWidth) {
                return static_cast<int>(position);
            }
        }
    }
    return kSidebarMinimumWidth;
}

// Applies the saved frame, with the default and minimum sizes supplied for the lookup. showWindow
// calls it after making sure that m_ui exists.
void VLMainController::restoreSavedFrame()
{
    const platform::WindowFrame frame = platform::savedWindowFrame(*m_services.settings, kFrameName,
                                                                   {kDefaultWidth, kDefaultHeight},
                                                                   {kMinimumWidth, kMinimumHeight});
    m_ui->restoreFrame(frame);
}

// Runs when the window is hidden and once more from the destructor if it is still visible. Before
// the stored frame has been restored it does nothing, so a window that has not been set up yet
// cannot overwrite the user's values.
void VLMainController::saveFrame() const
{
    if (!m_ui || !m_didRestoreWindowFrame) {
        return;
    }
    const int position = m_ui->dividerPosition();
    // A position of 0 or less is no usable width, so the stored one is kept. Other values are
    // clamped first: a divider dragged below the minimum is saved as the minimum.
    if (position > 0) {
        m_services.settings->setObject(kSplitName, {{"position", clampedSplitPosition(position)}});
    }
    // The default size, not the allocation, is what the next launch gives back: the allocation
    // differs from it by the decorations, so saving that would shrink or grow the window at
    // every launch.
    platform::saveWindowFrame(*m_services.settings, kFrameName, m_ui->frame(),
                              {kMinimumSavedSide, kMinimumSavedSide});
}

} // namespace vl
