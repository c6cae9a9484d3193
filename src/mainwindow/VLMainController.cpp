#include "mainwindow/VLMainController.h"

#include "mainwindow/EmptyStates.h"
#include "mainwindow/OwnBlog.h"
#include "platform/AppInfo.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "platform/WindowSize.h"
#include "service/JsonReaders.h"
#include "timeline/KeyModifiers.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>

#include <algorithm>
#include <utility>

namespace vl {

namespace {

constexpr int kMinimumSavedSide = 200;

int clampedSplitPosition(int position)
{
    return std::clamp(position, VLMainController::kSidebarMinimumWidth,
                      VLMainController::kSidebarMaximumWidth);
}

} // namespace

VLMainController::VLMainController(std::unique_ptr<Gtk::ApplicationWindow> window,
                                   const Services& services, std::shared_ptr<VLClient> client,
                                   std::string token)
    : VLMainController(std::move(window), services, std::move(client), std::move(token),
                       mainwindow::defaultMainWindowParts(services))
{}

VLMainController::VLMainController(std::unique_ptr<Gtk::ApplicationWindow> window,
                                   const Services& services, std::shared_ptr<VLClient> client,
                                   std::string token, mainwindow::MainWindowParts parts)
    : m_services(services), m_parts(std::move(parts)), m_window(std::move(window)),
      m_client(std::move(client)), m_token(std::move(token))
{
    if (!m_client) {
        return;
    }
    // The connections go with the controller, so `this` never outlives them.
    m_networkingDidStartConnection =
        m_client->signalNetworkingDidStart().connect([this] { clientNetworkingDidStart(); });
    m_networkingDidStopConnection =
        m_client->signalNetworkingDidStop().connect([this] { clientNetworkingDidStop(); });
}

VLMainController::~VLMainController()
{
    stopAutoRefreshTimer();
    m_networkingDidStartConnection.disconnect();
    m_networkingDidStopConnection.disconnect();
    m_lifetime.reset();
    if (m_sidebarController && !m_sidebarController->isDiscarded()) {
        m_sidebarController->discard();
    }
    if (m_window && m_window->get_visible()) {
        saveFrame();
    }
    // The panes own their widgets' controllers; take the widgets out of the window before
    // either goes, so neither outlives what it points at. The focus leaves them first: a split
    // view that loses the pane holding the focus looks for it in vain and warns.
    if (m_window) {
        m_window->unset_focus();
    }
    if (m_mainSplitView) {
        m_mainSplitView->property_start_child() = nullptr;
        m_mainSplitView->property_end_child() = nullptr;
    }
    m_window.reset();
}

void VLMainController::showWindow()
{
    platform::assertMainThread();
    setUpWindow();
    if (!m_didBuildInterface) {
        buildPanes();
        buildSplitView();
        buildHeaderBar();
        installWindowActions();
        startAutoRefreshTimerIfNeeded();
        m_didBuildInterface = true;
        // Loading the cache can already report the cached selection; the reader and the
        // conversation lookup follow it, the windows made later pick it up themselves.
        if (m_sidebarController) {
            m_sidebarController->loadCachedRecentEntries();
            m_sidebarController->reloadData();
        }
        validateVisibleItems();
    }
    startAutoRefreshTimerIfNeeded();
    if (!m_didRestoreWindowFrame) {
        m_didRestoreWindowFrame = true;
        restoreSavedFrame();
    }
    // Closing the window only hides it: the program, the timer and the other windows go on
    // until Quit or Sign Out, and showing it again brings back the same window.
    if (!m_applicationHold) {
        m_applicationHold.emplace();
    }
    platform::addToApplication(*m_window);
    m_window->present();
}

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
    m_isSyncingHighlights = false;
    m_isRefreshingMicropubDestinations = false;
    m_closed = true;
    if (m_window && m_window->get_visible()) {
        m_window->set_visible(false);
    }
    m_applicationHold.reset();
}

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
            }));
            m_preferencesController->setSignOutHandler(whileAlive([this] {
                m_preferencesController->close();
                // The application answers Sign Out; it closes this window too.
                if (m_window) {
                    m_window->activate_action("app.signOut");
                }
            }));
        }
    }
    if (m_preferencesController) {
        m_preferencesController->reloadFromDefaults();
        m_preferencesController->showWindow();
    }
}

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

void VLMainController::showConversation()
{
    platform::assertMainThread();
    if (!m_conversationController && m_parts.makeConversationWindow) {
        m_conversationController = m_parts.makeConversationWindow(m_client, m_token);
        if (m_conversationController) {
            m_conversationController->setParentWindow(m_window.get());
        }
    }
    if (m_conversationController) {
        m_conversationController->updateForSelectedEntry(
            m_sidebarController ? m_sidebarController->selectedItem() : nullptr);
        m_conversationController->updateWithConversationPayload(m_conversationLookup.lastPayload());
        m_conversationController->showWindow();
    }
}

void VLMainController::newFeed()
{
    platform::assertMainThread();
    if (!m_window) {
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
        m_newFeedSheet->newFeed(m_window.get());
    }
}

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
        reader.setHighlightsProvider(
            whileAlive([this](int64_t entryID) { return detailHighlightsForEntryID(entryID); }));
        reader.setHighlightDeletedHandler(whileAlive(
            [this](const VLHighlight& highlight) { detailHighlightDeleted(highlight); }));
    }
    sidebar.setLookbackHandler(
        whileAlive([this](const std::string& html) { sidebarLookbackReceived(html); }));
    sidebar.setClient(m_client);
    sidebar.setToken(m_token);
}

void VLMainController::setUpWindow()
{
    if (!m_window) {
        m_window = std::make_unique<Gtk::ApplicationWindow>();
        m_window->set_default_size(kDefaultWidth, kDefaultHeight);
    }
    m_window->set_title("Vesket");
    m_window->set_size_request(kMinimumWidth, kMinimumHeight);
    // The main menu is the header bar's primary menu, not a menu bar as well.
    m_window->set_show_menubar(false);
    // The close button only hides the window: the panes, the timer and the other windows
    // live on until the application shows it again or signs out.
    m_window->set_hide_on_close(true);
}

void VLMainController::buildSplitView()
{
    m_mainSplitView = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
    m_mainSplitView->set_wide_handle(false);
    if (m_parts.makeSidebarView) {
        m_sidebarView = m_parts.makeSidebarView(m_sidebarController);
    }
    if (m_detailController) {
        m_detailView = m_detailController->view();
    }
    if (m_sidebarView) {
        m_sidebarView->set_size_request(kSidebarMinimumWidth, -1);
        m_mainSplitView->set_start_child(*m_sidebarView);
    }
    if (m_detailView) {
        m_detailView->set_size_request(kReaderMinimumWidth, -1);
        m_detailView->set_hexpand(true);
        m_mainSplitView->set_end_child(*m_detailView);
    }
    // The timeline keeps its width as the window grows; neither pane collapses.
    m_mainSplitView->set_resize_start_child(false);
    m_mainSplitView->set_shrink_start_child(false);
    m_mainSplitView->set_resize_end_child(true);
    m_mainSplitView->set_shrink_end_child(false);
    m_mainSplitView->set_position(savedSplitPosition());
    m_mainSplitView->property_position().signal_changed().connect([this] {
        const int position = m_mainSplitView->get_position();
        if (position > kSidebarMaximumWidth) {
            m_mainSplitView->set_position(kSidebarMaximumWidth);
        }
    });
    // The panes' empty states float over them: the timeline's over its column, the reader's
    // over the page.
    auto* root = Gtk::make_managed<Gtk::Overlay>();
    root->set_child(*m_mainSplitView);
    m_timelinePlaceholder = Gtk::make_managed<mainwindow::EmptyStateView>("view-list-symbolic");
    m_timelinePlaceholder->set_halign(Gtk::Align::START);
    root->add_overlay(*m_timelinePlaceholder);
    m_timelineErrorBanner = Gtk::make_managed<mainwindow::ErrorBannerView>();
    m_timelineErrorBanner->set_margin(8);
    root->add_overlay(*m_timelineErrorBanner);
    m_readerPlaceholder = Gtk::make_managed<mainwindow::EmptyStateView>("text-x-generic-symbolic");
    if (auto* readerOverlay = dynamic_cast<Gtk::Overlay*>(m_detailView)) {
        readerOverlay->add_overlay(*m_readerPlaceholder);
    } else {
        m_readerPlaceholder->set_halign(Gtk::Align::END);
        root->add_overlay(*m_readerPlaceholder);
    }
    const auto followDivider = [this] {
        const int position = m_mainSplitView->get_position();
        // The placeholder's box is centred inside the column's width.
        m_timelinePlaceholder->set_size_request(std::max(0, position - 48), -1);
        m_timelinePlaceholder->set_margin_start(24);
        m_timelineErrorBanner->set_size_request(std::max(0, position - 16), -1);
        if (m_chrome) {
            m_chrome->setSidebarWidth(position);
        }
    };
    followDivider();
    m_mainSplitView->property_position().signal_changed().connect(followDivider);
    m_window->set_child(*root);
    installFocusKeys();
}

void VLMainController::buildHeaderBar()
{
    if (auto* chrome = m_parts.makeChrome ? m_parts.makeChrome() : nullptr) {
        if (auto* bar = chrome->widget()) {
            m_window->set_titlebar(*bar);
        }
        setChrome(chrome);
        if (m_mainSplitView) {
            chrome->setSidebarWidth(m_mainSplitView->get_position());
        }
    }

    // Coming back to the window, its commands are checked again for what changed meanwhile.
    m_window->property_is_active().signal_changed().connect(whileAlive([this] {
        if (m_window->is_active()) {
            validateVisibleItems();
        }
    }));
    m_window->signal_hide().connect([this] { saveFrame(); });
}

void VLMainController::setChrome(mainwindow::MainWindowChrome* chrome)
{
    m_chrome = chrome;
    m_commandTitles.clear();
    if (!m_chrome) {
        return;
    }
    mainwindow::ChromeHandlers handlers;
    handlers.filterSegmentChanged = whileAlive([this](int segment) {
        filterSegmentChanged(segment);
        validateVisibleItems();
    });
    handlers.searchTextChanged =
        whileAlive([this](const std::string& text) { searchFieldTextDidChange(text); });
    handlers.searchActivated = whileAlive([this] { searchFieldDidActivate(); });
    handlers.searchCancelled = whileAlive([this] { searchFieldDidCancel(); });
    // The menu is validated as it opens, so its titles and marks are those of the moment.
    handlers.menuOpened = whileAlive([this] { validateVisibleItems(); });
    m_chrome->setHandlers(std::move(handlers));
    if (m_sidebarController) {
        const auto filter = static_cast<int>(m_sidebarController->dateFilter());
        m_chrome->selectFilterSegment(filter);
    }
    updateFilterSegmentedControlEnabledState();
    updateToolbarProgressIndicator();
    refreshRepliesToolbarItemVisibility();
}

void VLMainController::installFocusKeys()
{
    // Plain Left in the reader moves back to the timeline before the page sees the key, so
    // whatever the page holds (a caret, a selection after a click) cannot keep it; when the
    // timeline does not take the focus the key goes on to the page. Plain Right is the
    // timeline table's own key.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if (!timeline::isPlainKeyPress(state)) {
                return false;
            }
            if ((keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) && m_detailView &&
                (m_detailView->get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) ==
                    Gtk::StateFlags::FOCUS_WITHIN) {
                return focusSidebarPane();
            }
            return false;
        },
        false);
    m_mainSplitView->add_controller(keys);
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
    if (m_chrome) {
        m_chrome->setNetworkingIndicatorActive(m_isNetworkingInProgress);
    }
}

void VLMainController::startAutoRefreshTimerIfNeeded()
{
    if (m_autoRefreshTimer.isActive() || m_closed) {
        return;
    }
    m_autoRefreshTimer = m_services.mainQueue->repeating(
        kAutoRefreshInterval, whileAlive([this] { autoRefreshTimerDidFire(); }));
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

void VLMainController::sidebarSelectionChanged(const VLEntryPtr& entry)
{
    if (m_detailController) {
        m_detailController->showSidebarItem(entry);
    }
    if (m_highlightsController) {
        m_highlightsController->updateForSelectedEntry(entry);
    }
    updateConversationForSelectedItem(entry);
    validateVisibleItems();
}

void VLMainController::sidebarSyncCompleted()
{
    // A selection restored by a reload reports nothing, so an empty reader picks it up here;
    // what the user is reading, or the Lookback page, stays.
    const VLEntryPtr selected = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    if (selected && m_detailController && m_detailController->displayedEntryID() < 1 &&
        !m_detailController->isShowingLookback()) {
        m_detailController->showSidebarItem(selected);
        if (m_highlightsController) {
            m_highlightsController->updateForSelectedEntry(selected);
        }
        updateConversationForSelectedItem(selected);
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

void VLMainController::updatePlaceholders()
{
    if (m_readerPlaceholder && m_detailController) {
        m_readerPlaceholder->show(mainwindow::readerPlaceholder(
            m_detailController->displayedEntryID() >= 1, m_detailController->isShowingLookback()));
    }
    if (m_timelinePlaceholder && m_sidebarController) {
        const mainwindow::TimelineListState state = timelineListState();
        m_timelinePlaceholder->show(mainwindow::timelinePlaceholder(state));
        if (m_timelineErrorBanner) {
            m_timelineErrorBanner->show(mainwindow::timelineErrorBanner(state));
        }
    }
}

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
    state.hidesReadItems = sidebar.hiddenReadItemCount() > 0;
    state.hasListedItems = sidebar.numberOfRows() > 0;
    state.holdsAnyEntries = !sidebar.allItems().empty();
    state.isLoading = sidebar.isFetching() || sidebar.isFetchingBookmarks() ||
                      sidebar.isFetchingMentions() || sidebar.isFetchingAllPosts();
    state.hasLoadedRemoteItems = sidebar.hasLoadedRemoteItems();
    state.lastSyncFailed = sidebar.lastSyncFailed();
    return state;
}

void VLMainController::validateVisibleItems()
{
    updateFilterSegmentedControlEnabledState();
    updatePlaceholders();
    updateWindowActionsState();
    if (m_commandsChangedHandler) {
        m_commandsChangedHandler();
    }
}

bool VLMainController::isFilterSelectionDisabled() const
{
    return m_sidebarController && (m_sidebarController->isShowingSpecialMode() ||
                                   !m_sidebarController->searchQuery().empty());
}

void VLMainController::updateFilterSegmentedControlEnabledState()
{
    if (m_chrome) {
        m_chrome->setFilterEnabled(!isFilterSelectionDisabled());
    }
}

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
            if (trimmed.empty() || end <= start) {
                return;
            }
            std::string title = platform::trimWhitespaceAndNewlines(entry->title);
            if (title.empty()) {
                title = platform::trimWhitespaceAndNewlines(entry->subscriptionTitle);
            }
            auto saved = m_client->saveLocalHighlightForEntryID(
                entry->entryID, title, platform::trimWhitespaceAndNewlines(entry->url), trimmed,
                start, end);
            if (!saved) {
                return;
            }
            m_detailController->clearSelection();
            updateHighlightViewsForEntryID(entry->entryID);
            // Without a token it stays here; the next highlight sync sends it.
            if (!m_token.empty()) {
                sendHighlightToService(*saved, text);
            }
        }));
}

void VLMainController::sendHighlightToService(const VLHighlight& highlight,
                                              const std::string& selectionText)
{
    m_client->createHighlightForEntryID(
        m_requests, highlight.entryID, selectionText, highlight.selectionStart,
        highlight.selectionEnd, m_token,
        whileAlive([this, localID = highlight.localID, entryID = highlight.entryID](
                       std::optional<std::string> highlightID, OptionalError) {
            if (!m_client) {
                return;
            }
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

void VLMainController::syncHighlightsFromServer()
{
    if (m_isSyncingHighlights || !m_client || m_token.empty()) {
        return;
    }
    m_isSyncingHighlights = true;
    m_client->fetchAllHighlightsWithToken(
        m_requests, m_token,
        whileAlive([this](std::optional<std::vector<VLHighlight>> highlights, OptionalError error) {
            m_isSyncingHighlights = false;
            if (error || !highlights) {
                return;
            }
            m_client->mergeRemoteHighlightsIntoCache(*highlights);
            if (m_detailController) {
                const VLEntryPtr selected =
                    m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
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

void VLMainController::refreshMicropubDestinationsInBackground()
{
    if (m_isRefreshingMicropubDestinations || !m_client || m_token.empty()) {
        return;
    }
    m_isRefreshingMicropubDestinations = true;
    // The client keeps a good answer as the cached destinations; nothing else is done here.
    m_client->fetchMicropubDestinationsInBackgroundWithToken(
        m_requests, m_token,
        whileAlive([this](auto, OptionalError) { m_isRefreshingMicropubDestinations = false; }));
}

void VLMainController::updateConversationForSelectedItem(const VLEntryPtr& entry)
{
    const std::optional<std::string> url = m_conversationLookup.start(entry ? entry->url : "");
    refreshRepliesToolbarItemVisibility();
    if (m_conversationController) {
        m_conversationController->updateWithConversationPayload(std::nullopt);
        m_conversationController->updateForSelectedEntry(entry);
    }
    if (!url || !m_client) {
        return;
    }
    m_client->fetchConversationForURLString(
        m_requests, *url,
        whileAlive(
            [this, asked = *url](std::optional<VLConversationPayload> payload, OptionalError) {
                if (!m_conversationLookup.acceptAnswerFor(asked)) {
                    return;
                }
                applyConversationPayload(payload);
            }));
}

void VLMainController::applyConversationPayload(const std::optional<VLConversationPayload>& payload)
{
    m_conversationLookup.apply(payload);
    refreshRepliesToolbarItemVisibility();
    if (m_conversationController) {
        const bool taken = payload && payload->is_object();
        m_conversationController->updateWithConversationPayload(
            taken ? std::optional(m_conversationLookup.lastPayload()) : std::nullopt);
    }
    validateVisibleItems();
}

void VLMainController::refreshRepliesToolbarItemVisibility()
{
    if (!m_chrome) {
        return;
    }
    const int64_t count = m_conversationLookup.replyCount();
    m_chrome->setRepliesItem(count < 1 ? std::nullopt
                                       : std::optional(conversation::repliesToolbarTitle(count)));
}

bool VLMainController::canReplyToConversation() const
{
    return m_conversationController && m_conversationController->isVisible() &&
           m_conversationController->canReplyToConversation();
}

void VLMainController::reply()
{
    if (m_sidebarController && m_sidebarController->canReplyToSelectedMention()) {
        m_sidebarController->replyToSelectedMention();
    } else if (canReplyToConversation()) {
        m_conversationController->reply();
    }
}

VLSubscriptionPtr VLMainController::currentUserBlogSubscription() const
{
    if (!m_client) {
        return nullptr;
    }
    return m_ownBlogFinder.find(m_client->cachedMicropubDestinations(),
                                m_client->cachedFeedSubscriptions(),
                                m_services.settings->stringForKey(kCurrentDestinationKey));
}

bool VLMainController::canEditSelectedPost() const
{
    return canEditSelectedPost(currentUserBlogSubscription());
}

bool VLMainController::canEditSelectedPost(const VLSubscriptionPtr& ownBlog) const
{
    const VLEntryPtr selected = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    if (!selected || selected->feedID <= 0 || service::lenient::trimmed(selected->url).empty()) {
        return false;
    }
    return ownBlog && ownBlog->feedID >= 1 && ownBlog->feedID == selected->feedID;
}

int VLMainController::savedSplitPosition() const
{
    auto saved = m_services.settings->objectForKey(kSplitName);
    if (saved && saved->is_object()) {
        auto it = saved->find("position");
        if (it != saved->end() && it->is_number_integer()) {
            const auto position = it->get<long long>();
            if (position >= kSidebarMinimumWidth && position <= kSidebarMaximumWidth) {
                return static_cast<int>(position);
            }
        }
    }
    return kSidebarMinimumWidth;
}

void VLMainController::restoreSavedFrame()
{
    const platform::WindowFrame frame = platform::savedWindowFrame(*m_services.settings, kFrameName,
                                                                   {kDefaultWidth, kDefaultHeight},
                                                                   {kMinimumWidth, kMinimumHeight});
    // Where the window goes is the window manager's choice here, so only the size is kept.
    m_window->set_default_size(frame.size.width, frame.size.height);
    if (frame.maximized) {
        m_window->maximize();
    }
}

void VLMainController::saveFrame() const
{
    if (!m_window || !m_didRestoreWindowFrame) {
        return;
    }
    if (m_mainSplitView) {
        const int position = m_mainSplitView->get_position();
        if (position > 0) {
            m_services.settings->setObject(kSplitName,
                                           {{"position", clampedSplitPosition(position)}});
        }
    }
    platform::WindowFrame frame;
    frame.maximized = m_window->is_maximized();
    // The default size follows the user's resizing (not a maximized size) and is what the next
    // launch gives back; the allocation differs from it by the decorations, so saving that
    // would shrink or grow the window at every launch.
    m_window->get_default_size(frame.size.width, frame.size.height);
    platform::saveWindowFrame(*m_services.settings, kFrameName, frame,
                              {kMinimumSavedSide, kMinimumSavedSide});
}

} // namespace vl
