/*
 * Carries out the main window's menu and shortcut commands on the timeline, the header bar and the
 * detail view. performCommand takes an action name, checks it against a fresh commandState and
 * calls the method entered for it in a table. The search field and filter segment handlers keep
 * the header bar in step with the timeline's query, date filter and special mode. Sharing runs in
 * two parts: share keeps the selected entry's data in m_sharedItems, and the copy, browser and
 * mail methods work on that copy. The sidebar controller may be absent, so the methods that work
 * on it test it first.
 */
#include "mainwindow/VLMainController.h"
#include "platform/Pasteboard.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/Workspace.h"
#include "service/VLBrowserHelpers.h"

#include <functional>
#include <map>

namespace vl {

namespace {

using mainwindow::CommandState;
using mainwindow::CommandValidation;

// The find item's target that stands for showing the find field.
constexpr int kShowFindPanelTag = 1;

// A missing sidebar and a sidebar that returns no entry both come out as null, so callers need one
// test.
VLEntryPtr selectedEntry(const VLSidebarControllerPtr& sidebar)
{
    return sidebar ? sidebar->selectedItem() : nullptr;
}

} // namespace

CommandState VLMainController::commandState() const
{
    CommandState state;
    const VLSidebarController* sidebar = m_sidebarController.get();
    state.hasTimeline = sidebar != nullptr;
    state.isFilterSelectionDisabled = isFilterSelectionDisabled();
    state.canShareSelectedItem = canShareSelectedItem();
    state.canPrintCurrentContent = canPrintCurrentContent();
    state.canHighlightSelectedItem = canHighlightSelectedItem();
    state.hasAccount = m_client && !m_token.empty();
    // Without a sidebar these fields keep the values a new CommandState starts with.
    if (sidebar) {
        state.sortOrder = static_cast<int64_t>(sidebar->sortOrder());
        state.canToggleSelectedItemReadState = sidebar->canToggleSelectedItemReadState();
        state.readToggleMenuTitle = sidebar->readToggleMenuTitle();
        state.canMarkAllItemsAsRead = sidebar->canMarkAllItemsAsRead();
        state.canToggleSelectedItemBookmarkedState =
            sidebar->canToggleSelectedItemBookmarkedState();
        state.bookmarkToggleMenuTitle = sidebar->bookmarkToggleMenuTitle();
        state.readPostsVisibilityMenuTitle = sidebar->readPostsVisibilityMenuTitle();
        state.canShowLookback = sidebar->canShowLookback();
        state.canReply = sidebar->canReplyToSelectedMention();
        state.canShowAllPostsForSelectedSite = sidebar->canShowAllPostsForSelectedSite();
    }
    // A window that cannot be made is not offered. Show Conversation opens the window even
    // without replies, with an empty conversation.
    state.canCreateHighlights = static_cast<bool>(m_client);
    // For these three windows an existing controller is enough, even where no factory is set to
    // make another.
    state.canShowPreferences = m_preferencesController || m_parts.makePreferencesWindow;
    state.canShowHighlights = m_highlightsController || m_parts.makeHighlightsWindow;
    state.canShowConversation = m_conversationController || m_parts.makeConversationWindow;
    // Adds to the sidebar's answer, so Reply is offered for a selected mention or for the
    // conversation. It has to stay below the sidebar block, whose assignment would overwrite it.
    state.canReply = state.canReply || canReplyToConversation();
    state.canOpenPostWindow = static_cast<bool>(m_parts.makePostWindow);
    // Found once: it takes a look at every subscription.
    const VLSubscriptionPtr blog = currentUserBlogSubscription();
    // Reads canOpenPostWindow back from the state, so that field must be set before this line.
    state.canEditSelectedPost = state.canOpenPostWindow && canEditSelectedPost(blog);
    state.canShowCurrentUserPosts = sidebar != nullptr && blog && blog->feedID > 0;
    state.currentUserPostsMenuTitle = currentUserPostsMenuTitleForSubscription(blog);
    state.canSubscribeToFeeds = state.hasAccount && (m_newFeedSheet || m_parts.makeNewFeedSheetUi);
    return state;
}

CommandValidation VLMainController::validateMenuItem(const std::string& action) const
{
    // The state is gathered anew on each call, so the answer fits the selection of this moment.
    return mainwindow::validateCommand(action, commandState());
}

// The result tells whether the action is one of the main window's, not whether anything was done:
// a disabled command gives true as well, and false is left for names isMainWindowCommand does not
// accept.
bool VLMainController::performCommand(const std::string& action, std::optional<int> tag)
{
    using Command = std::function<void(VLMainController&, std::optional<int>)>;
    // Gives a method without arguments the signature of the table and drops the tag, which only
    // performFindPanelAction reads.
    const auto plain = [](void (VLMainController::*method)()) -> Command {
        return
            [method](VLMainController& controller, std::optional<int>) { (controller.*method)(); };
    };
    // Built on the first call and shared by every controller. The entries therefore take the
    // controller as an argument; a captured `this` would tie the table to the controller that was
    // first to run a command.
    static const std::map<std::string, Command> commands = {
        {"refreshView", plain(&VLMainController::refreshView)},
        {"selectTodayView", plain(&VLMainController::selectTodayView)},
        {"selectRecentView", plain(&VLMainController::selectRecentView)},
        {"selectFadingView", plain(&VLMainController::selectFadingView)},
        {"sortNewestAtTop", plain(&VLMainController::sortNewestAtTop)},
        {"sortOldestAtTop", plain(&VLMainController::sortOldestAtTop)},
        {"showLookback", plain(&VLMainController::showLookback)},
        {"showMentions", plain(&VLMainController::showMentions)},
        {"showBookmarks", plain(&VLMainController::showBookmarks)},
        {"showAllPosts", plain(&VLMainController::showAllPosts)},
        {"toggleSelectedItemReadState", plain(&VLMainController::toggleSelectedItemReadState)},
        {"markAllItemsAsRead", plain(&VLMainController::markAllItemsAsRead)},
        {"toggleSelectedItemBookmarkedState",
         plain(&VLMainController::toggleSelectedItemBookmarkedState)},
        {"toggleReadPostsVisibility", plain(&VLMainController::toggleReadPostsVisibility)},
        {"copyLink", plain(&VLMainController::copyLink)},
        {"share", plain(&VLMainController::share)},
        {"printDetail", plain(&VLMainController::printDetail)},
        {"performFindPanelAction",
         [](VLMainController& controller, std::optional<int> findTag) {
             controller.performFindPanelAction(findTag);
         }},
        {"showHighlights", plain(&VLMainController::showHighlights)},
        {"highlightSelectedItem", plain(&VLMainController::highlightSelectedItem)},
        {"showConversation", plain(&VLMainController::showConversation)},
        {"reply", plain(&VLMainController::reply)},
        {"editPost", plain(&VLMainController::editPost)},
        {"showCurrentUserPosts", plain(&VLMainController::showCurrentUserPosts)},
        {"newFeed", plain(&VLMainController::newFeed)},
    };
    if (!mainwindow::isMainWindowCommand(action)) {
        return false;
    }
    // The menu keeps a command that does not apply disabled; a shortcut or a stale menu that
    // still sends it finds it doing nothing.
    if (!validateMenuItem(action).enabled) {
        return true;
    }
    // A name that isMainWindowCommand accepts but the table lacks runs nothing and still returns
    // true, so a new command has to be entered in both.
    if (auto it = commands.find(action); it != commands.end()) {
        it->second(*this, tag);
    }
    // Comes after the command, which may have changed what the state of the visible items depends
    // on.
    validateVisibleItems();
    return true;
}

void VLMainController::setCommandsChangedHandler(std::function<void()> handler)
{
    m_commandsChangedHandler = std::move(handler);
}

void VLMainController::filterSegmentChanged(int segment)
{
    if (!isFilterSelectionDisabled()) {
        selectFilterSegment(segment);
    }
}

// Does not ask isFilterSelectionDisabled itself; filterSegmentChanged and the three view commands
// do so before they call it. An index outside 0 to 2 changes nothing.
void VLMainController::selectFilterSegment(int64_t index)
{
    if (index < 0 || index >= 3 || !m_sidebarController) {
        return;
    }
    m_sidebarController->clearSpecialMode();
    m_sidebarController->setDateFilter(
        static_cast<VLSidebarDateFilter>(mainwindow::sidebarDateFilterForSegmentIndex(index)));
    // Brings the header bar along when the change came from the menu. A bar with too few segments
    // is left alone: with two of them, index 2 still sets the timeline's filter but selects
    // nothing here.
    if (m_headerBar && m_headerBar->filterSegmentCount() > index) {
        m_headerBar->selectFilterSegment(static_cast<int>(index));
    }
}

// This command and the two after it pass the segment indexes 0, 1 and 2, whose order has to agree
// with sidebarDateFilterForSegmentIndex.
void VLMainController::selectTodayView()
{
    if (!isFilterSelectionDisabled()) {
        selectFilterSegment(0);
    }
}

void VLMainController::selectRecentView()
{
    if (!isFilterSelectionDisabled()) {
        selectFilterSegment(1);
    }
}

void VLMainController::selectFadingView()
{
    if (!isFilterSelectionDisabled()) {
        selectFilterSegment(2);
    }
}

void VLMainController::sortNewestAtTop()
{
    if (m_sidebarController) {
        m_sidebarController->setSortOrder(VLSidebarSortOrder::NewestAtTop);
    }
}

void VLMainController::sortOldestAtTop()
{
    if (m_sidebarController) {
        m_sidebarController->setSortOrder(VLSidebarSortOrder::OldestAtTop);
    }
}

void VLMainController::showLookback()
{
    if (m_sidebarController) {
        m_sidebarController->showLookback();
    }
}

// The common path of the mentions, the bookmarks and the posts of one site. The search is emptied
// before `show` runs, so an old query does not narrow the new list.
void VLMainController::showSpecialList(void (VLSidebarController::*show)())
{
    if (!m_sidebarController) {
        return;
    }
    // Emptying the field in code reports no edit, so the timeline's query is emptied here.
    if (m_headerBar && !m_headerBar->searchText().empty()) {
        m_headerBar->setSearchText("");
    }
    m_sidebarController->setSearchQuery("");
    ((*m_sidebarController).*show)();
    // Refreshed after the list has changed, since whether a date filter can be chosen may depend
    // on what the timeline now shows.
    updateFilterSegmentedControlEnabledState();
}

void VLMainController::showMentions()
{
    showSpecialList(&VLSidebarController::showMentions);
}

void VLMainController::replyToSelectedMention()
{
    if (m_sidebarController) {
        m_sidebarController->replyToSelectedMention();
    }
}

void VLMainController::showBookmarks()
{
    showSpecialList(&VLSidebarController::showBookmarks);
}

void VLMainController::showAllPosts()
{
    showSpecialList(&VLSidebarController::showAllPostsForSelectedSite);
}

void VLMainController::refreshView()
{
    if (m_sidebarController) {
        m_sidebarController->refreshData();
    }
}

void VLMainController::toggleSelectedItemReadState()
{
    if (m_sidebarController) {
        m_sidebarController->toggleSelectedItemReadState();
    }
}

void VLMainController::markAllItemsAsRead()
{
    if (m_sidebarController) {
        m_sidebarController->markAllItemsAsRead();
    }
}

void VLMainController::toggleSelectedItemBookmarkedState()
{
    if (m_sidebarController) {
        m_sidebarController->toggleSelectedItemBookmarkedState();
    }
}

void VLMainController::toggleReadPostsVisibility()
{
    if (m_sidebarController) {
        m_sidebarController->toggleReadPostsVisibility();
    }
}

void VLMainController::copyLink()
{
    const VLEntryPtr selected = selectedEntry(m_sidebarController);
    const std::string url =
        selected ? platform::trimWhitespaceAndNewlines(selected->url) : std::string();
    // An address of nothing but white space counts as none, and the pasteboard then keeps what it
    // holds.
    if (!url.empty()) {
        platform::copyPlainText(url);
    }
}

void VLMainController::share()
{
    if (!canShareSelectedItem() || !m_headerBar) {
        return;
    }
    // Taken before the menu opens and kept, so the menu's actions apply to the entry that was
    // selected then, even if the selection moves on.
    m_sharedItems = sharingItemsForSelectedItem();
    m_headerBar->showShareMenu(*m_sharedItems);
}

void VLMainController::printDetail()
{
    // canPrintCurrentContent has already tested m_detailController, which is why it is used here
    // without another test.
    if (canPrintCurrentContent() && m_ui) {
        m_detailController->printCurrentContentForWindow(window());
    }
}

void VLMainController::performFindPanelAction(std::optional<int> tag)
{
    // An empty tag equals no number, so a find action without a tag does nothing, like one with a
    // tag other than this.
    if (tag == kShowFindPanelTag && m_headerBar) {
        m_headerBar->selectAllSearchText();
    }
}

void VLMainController::searchFieldTextDidChange(const std::string& text)
{
    if (!m_sidebarController) {
        return;
    }
    // Searching leaves the special list. Emptying the field does not, nor do blanks alone: after
    // "" a special list stays in place with an empty query.
    if (!platform::trimWhitespaceAndNewlines(text).empty() &&
        m_sidebarController->isShowingSpecialMode()) {
        m_sidebarController->clearSpecialMode();
    }
    // The text goes on as typed; the trimming above serves only the test.
    m_sidebarController->setSearchQuery(text);
    updateFilterSegmentedControlEnabledState();
    validateVisibleItems();
}

void VLMainController::searchFieldDidActivate()
{
    if (m_sidebarController) {
        m_sidebarController->focusAndSelectFirstItem();
    }
}

void VLMainController::searchFieldDidCancel()
{
    if (!m_sidebarController) {
        return;
    }
    // The header bar may be absent; the timeline's query is emptied either way.
    if (m_headerBar) {
        m_headerBar->setSearchText("");
    }
    // Emptying the field in code reports no edit, so the query is emptied here.
    searchFieldTextDidChange("");
    m_sidebarController->focusSidebar();
}

// The address alone decides, so an entry without a title can be shared.
bool VLMainController::canShareSelectedItem() const
{
    const VLEntryPtr selected = selectedEntry(m_sidebarController);
    return selected && !platform::trimWhitespaceAndNewlines(selected->url).empty();
}

bool VLMainController::canPrintCurrentContent() const
{
    return selectedEntry(m_sidebarController) && m_detailController;
}

bool VLMainController::canHighlightSelectedItem() const
{
    const VLEntryPtr selected = selectedEntry(m_sidebarController);
    // m_detailController is tested before it is asked for a selection, so the order of these
    // conditions matters.
    return selected && selected->entryID > 0 && !selected->isBookmarkEntry && m_detailController &&
           m_detailController->hasSelection();
}

mainwindow::ShareMenu VLMainController::sharingItemsForSelectedItem() const
{
    mainwindow::ShareMenu items;
    const VLEntryPtr selected = selectedEntry(m_sidebarController);
    if (!selected) {
        return items;
    }
    items.title = platform::trimWhitespaceAndNewlines(selected->title);
    items.url = platform::trimWhitespaceAndNewlines(selected->url);
    const auto parsed = platform::Url::parse(items.url);
    items.isWebURL =
        parsed && parsed->hasHost() && (parsed->scheme() == "http" || parsed->scheme() == "https");
    return items;
}

void VLMainController::copySharedLink()
{
    // Reads the kept items, not the current selection; until share has filled them there is
    // nothing to copy.
    if (m_sharedItems && !m_sharedItems->url.empty()) {
        platform::copyPlainText(m_sharedItems->url);
    }
}

void VLMainController::openSharedLinkInBrowser()
{
    if (m_sharedItems && m_sharedItems->isWebURL) {
        (void)openURLStringInBrowser(*m_services.workspace, m_sharedItems->url);
    }
}

void VLMainController::emailSharedItem()
{
    // Unlike opening in the browser, this asks for no web address: whatever address the entry has
    // goes into the body.
    if (m_sharedItems) {
        (void)m_services.workspace->openSchemeURL(mailtoURLForSharedItems(*m_sharedItems));
    }
}

std::string VLMainController::mailtoURLForSharedItems(const mainwindow::ShareMenu& items)
{
    // Both go in as query values, so neither can add a recipient or another header.
    std::string url = "mailto:";
    // Cleared only once a part has been added, so the first part present gets the '?'. A title
    // "News" without an address gives "mailto:?subject=News", and an empty title makes the body
    // the first part.
    bool first = true;
    for (const auto& [name, value] : {std::pair{"subject", items.title}, {"body", items.url}}) {
        if (value.empty()) {
            continue;
        }
        // A value that cannot be encoded is left out, and the other one still goes in.
        if (auto encoded = platform::Url::encodeQueryComponent(value)) {
            url += first ? '?' : '&';
            url += name;
            url += '=';
            url += *encoded;
            first = false;
        }
    }
    return url;
}

} // namespace vl
