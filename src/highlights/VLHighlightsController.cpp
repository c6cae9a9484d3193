/*
 * Keeps the followed entry, the rows and the header, and hands them to a panel object that is
 * built on the first showing. Non-blank search text takes precedence over the followed entry: it
 * picks matching rows from the whole store, otherwise only the entry's own rows are read. Rows are
 * replaced before the header is worked out, because the header's stacked icons come from them. A
 * delete passes through a queue of alerts, then a request whose completion reads the store again.
 * Most methods also work without a panel, so an entry can be followed before one exists.
 */
#include "highlights/VLHighlightsController.h"

#include "highlights/HighlightsPanel.h"
#include "highlights/HighlightsRules.h"
#include "platform/AppInfo.h"
#include "platform/Date.h"
#include "platform/Guarded.h"
#include "platform/Pasteboard.h"
#include "platform/RowText.h"
#include "platform/Text.h"
#include "service/PostHandoff.h"
#include "service/VLBrowserHelpers.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

using highlights::HeaderMode;
using highlights::SiteIcon;
using platform::trimWhitespaceAndNewlines;

// The identifier is trimmed here for both the insert and the lookup in m_deletesInFlight, so "a1"
// and " a1 " count as the same delete. The entry's number keeps equal identifiers of two entries
// apart.
std::pair<int64_t, std::string> deleteKey(const VLHighlight& highlight)
{
    return {highlight.entryID, trimWhitespaceAndNewlines(highlight.highlightID)};
}

// The entry's title, else its feed's name, without direction controls, so that no title reads
// backwards; empty for neither.
std::string serviceTitleForEntry(const VLEntry& entry)
{
    std::string title = platform::rowDisplayText(trimWhitespaceAndNewlines(entry.title),
                                                 platform::kTitleCharacterLimit);
    // The test runs on the cleaned title, so a title of white space alone also falls back to the
    // feed's name.
    if (title.empty()) {
        title = platform::rowDisplayText(trimWhitespaceAndNewlines(entry.subscriptionTitle),
                                         platform::kTitleCharacterLimit);
    }
    return title;
}

// Gives entry 42 the title "Post 42", so a followed entry has a title for the header and for a new
// post even when the service sent none.
std::string untitledEntryTitle(const VLEntry& entry)
{
    return "Post " + std::to_string(entry.entryID);
}

} // namespace

VLHighlightsController::VLHighlightsController(const Services& services, VLClientPtr client,
                                               std::string token, UiFactory uiFactory)
    : m_services(services), m_client(std::move(client)), m_token(std::move(token)),
      m_uiFactory(std::move(uiFactory)), m_pasteboardWriter(platform::copyPlainText),
      m_avatars(services.avatarLoader,
                [this](const std::string& urlString) { avatarImageDidLoad(urlString); })
{
    m_iconURLs.takeCached(m_client.get());
}

VLHighlightsController::~VLHighlightsController() = default;

void VLHighlightsController::setupWindowIfNeeded()
{
    if (m_ui) {
        return;
    }
    // While the factory runs, m_ui is still null. A panel that asks the controller something
    // during its own construction therefore gets the answers for no panel: no search text and no
    // selected highlight.
    m_ui = m_uiFactory ? m_uiFactory(*this)
                       : std::make_unique<highlights::HighlightsPanel>(*this, m_services.settings,
                                                                       m_services.appearance);
    if (!m_ui) {
        return;
    }
    // An entry may have been followed before the panel existed, so the header, the busy state and
    // the rows gathered until now are handed over here.
    applyHeaderIfNeeded();
    m_ui->setBusy(m_isFetching);
    m_ui->reloadRows();
}

void VLHighlightsController::showHighlightsForEntry(const VLEntryPtr& entry)
{
    if (entry && entry->entryID > 0) {
        updateForSelectedEntry(entry);
        // Loaded before showing, so the list takes the focus on its first row.
        reloadHighlights();
        showWindow();
    } else {
        // An entry numbered 0 or less is treated as no entry. The update empties the rows itself,
        // so this branch needs no reload.
        updateForSelectedEntry(nullptr);
        showWindow();
    }
}

void VLHighlightsController::showWindow()
{
    setupWindowIfNeeded();
    if (!m_ui) {
        return;
    }
    // Every explicit showing starts in the entry view.
    if (!m_ui->searchText().empty()) {
        // The field is emptied before the change is reported, because searchFieldTextDidChange
        // reads it back to choose between the search rows and the entry's rows.
        m_ui->setSearchText("");
        searchFieldTextDidChange();
    }
    // The panel must be visible before the last step: showNextAlert does nothing for a hidden
    // panel, and alerts queued while it was hidden get their turn here.
    m_ui->present();
    focusHighlightsTable();
    showNextAlert();
}

void VLHighlightsController::close()
{
    if (m_ui) {
        m_ui->hide();
    }
}

bool VLHighlightsController::isWindowVisible() const
{
    return m_ui && m_ui->isVisible();
}

void VLHighlightsController::updateForSelectedEntry(const VLEntryPtr& entry)
{
    if (entry && entry->entryID > 0) {
        m_entryID = entry->entryID;
        updateHeaderForEntry(*entry);
        // While the panel is hidden the header data changes but the rows stay, which spares a
        // store read on each selection change. showHighlightsForEntry does its own reload before
        // it shows the panel.
        if (isWindowVisible()) {
            reloadHighlights();
        }
        return;
    }
    m_entryID = 0;
    m_headerTitle = "Highlights";
    m_headerFeedHost.clear();
    m_headerAvatarImage = {SiteIcon::Kind::PlainDefault, {}, 0};
    m_entryTitleForPost.clear();
    m_entryURLString.clear();
    setFetchingState(false);
    // Emptied before the header is applied, since applyHeaderIfNeeded derives the stacked icons
    // from these rows.
    m_highlights = {};
    applyHeaderIfNeeded();
    if (m_ui) {
        m_ui->reloadRows();
    }
}

std::string VLHighlightsController::shownHeaderTitle(const VLEntry& entry)
{
    const std::string title = serviceTitleForEntry(entry);
    // The fallback is plain letters and digits made here, so only a title from the service is
    // isolated.
    return title.empty() ? untitledEntryTitle(entry)
                         : platform::isolatedDisplayText(title, platform::kTitleCharacterLimit);
}

void VLHighlightsController::updateHeaderForEntry(const VLEntry& entry)
{
    std::string title = serviceTitleForEntry(entry);
    if (title.empty()) {
        title = untitledEntryTitle(entry);
    }
    // Two forms of the title are kept: the isolated one is for the header alone, while
    // m_entryTitleForPost holds it without isolation for the text of a new post.
    m_headerTitle = shownHeaderTitle(entry);
    m_headerFeedHost = highlights::normalizedHostString(entry.feedHost);
    // Cached icon URLs are taken in first, because the header's icon is looked up through them on
    // the next line.
    m_iconURLs.takeCached(m_client.get());
    m_headerAvatarImage = avatarImageForHost(m_headerFeedHost, 0);
    m_entryTitleForPost = title;
    m_entryURLString = trimWhitespaceAndNewlines(entry.url);
    applyHeaderIfNeeded();
    fetchFeedIconsIfNeeded();
}

std::string VLHighlightsController::trimmedSearch() const
{
    // Without a panel there is no search, so calls made before it is built take the entry's path.
    // Text of spaces alone counts as no search too.
    return m_ui ? trimWhitespaceAndNewlines(m_ui->searchText()) : std::string();
}

bool VLHighlightsController::isSearchActive() const
{
    return !trimmedSearch().empty();
}

void VLHighlightsController::reloadHighlights()
{
    const std::string search = trimmedSearch();
    if (!search.empty() && m_client) {
        // The matches are read from one copy of the store by position, not copied each.
        m_highlights = highlights::highlightsMatchingQuery(
            std::make_shared<const std::vector<VLHighlight>>(m_client->cachedAllHighlights()),
            search);
    } else if (m_entryID >= 1 && m_client) {
        // Unlike the search branch, the two branches without a search also end the busy state.
        setFetchingState(false);
        m_highlights = m_client->cachedHighlightsForEntryID(m_entryID);
    } else {
        setFetchingState(false);
        m_highlights = {};
    }
    if (m_ui) {
        m_ui->reloadRows();
    }
    // Runs after the rows are replaced, because it collects the icon hosts from them. It also
    // pushes the header, but leaves its mode and title as they were.
    updateAllPostsAvatarImages();
}

void VLHighlightsController::applyHeaderIfNeeded(bool requestIcons)
{
    // Without a panel m_header is not updated. The entry's title and icon wait in their own
    // fields, and setupWindowIfNeeded calls this again once the panel exists.
    if (!m_ui) {
        return;
    }
    // A search wins over a followed entry, whose title and icon stay stored and come back when the
    // search text is cleared.
    if (isSearchActive()) {
        if (requestIcons) {
            fetchFeedIconsIfNeeded();
        }
        m_header.mode = HeaderMode::AllPosts;
        m_header.title = "All posts";
        m_header.titleVisible = true;
        m_header.entryIcon = {};
    } else if (m_entryID > 0) {
        m_header.mode = HeaderMode::Entry;
        m_header.title = m_headerTitle.empty() ? "Highlights" : m_headerTitle;
        m_header.titleVisible = true;
        m_header.entryIcon = m_headerAvatarImage;
    } else {
        m_header.mode = HeaderMode::None;
        m_header.title.clear();
        m_header.titleVisible = false;
        m_header.entryIcon = {};
    }
    // Only this step sends the header on, so the panel receives mode, title and stacked icons
    // together.
    updateAllPostsAvatarImages();
}

void VLHighlightsController::updateAllPostsAvatarImages()
{
    const bool searching = isSearchActive();
    m_allPostsAvatarHosts =
        searching ? highlights::allPostsAvatarHosts(m_highlights) : std::vector<std::string>{};
    const size_t count = m_allPostsAvatarHosts.size();
    // Two hosts give icons with fades 0 and 0.1 and place the title after icon 1. Five hosts would
    // give index 4, which is capped at 2. A search without hosts shows one plain icon and uses
    // index 0. Slots left over get a default SiteIcon, which clears icons from an earlier search.
    for (size_t i = 0; i < m_header.stackedIcons.size(); ++i) {
        SiteIcon icon;
        if (searching && i < count) {
            icon = avatarImageForHost(m_allPostsAvatarHosts[i], static_cast<double>(i) * 0.1);
        } else if (searching && i == 0) {
            icon.kind = SiteIcon::Kind::PlainDefault;
        }
        m_header.stackedIcons[i] = icon;
    }
    m_header.titleAfterStackedIcon =
        searching
            ? std::optional<int>(count == 0 ? 0 : static_cast<int>(std::min<size_t>(count - 1, 2)))
            : std::nullopt;
    pushHeader();
}

void VLHighlightsController::pushHeader()
{
    if (!m_ui) {
        return;
    }
    m_ui->setHeader(m_header);
    // The list's empty state follows the header's mode.
    switch (m_header.mode) {
    case HeaderMode::AllPosts:
        m_ui->setEmptyText("No Results", "No highlight matches the search.");
        break;
    case HeaderMode::Entry:
        m_ui->setEmptyText("No Highlights", "Text you highlight in this post shows here.");
        break;
    case HeaderMode::None:
        m_ui->setEmptyText("No Post Selected",
                           "Choose a post in the timeline to see its highlights.");
        break;
    }
}

void VLHighlightsController::fetchFeedIconsIfNeeded()
{
    m_iconURLs.refresh(m_client.get(), m_token, m_lifetime, [this] {
        // Reads the host followed now, not the one followed when the request began, so a late
        // delivery cannot put a previous entry's icon in the header.
        m_headerAvatarImage = avatarImageForHost(m_headerFeedHost, 0);
        // The delivery's own redraw asks for no map again.
        applyHeaderIfNeeded(false);
    });
}

std::string VLHighlightsController::avatarURLStringForHost(const std::string& host) const
{
    return m_iconURLs.urlForHost(host);
}

SiteIcon VLHighlightsController::avatarImageForHost(const std::string& host, double fade)
{
    // An image that finishes loading later is announced through avatarImageDidLoad, which comes
    // back here to fetch it.
    return SiteIcon::prepared(m_avatars.imageOrLoad(avatarURLStringForHost(host)), fade);
}

void VLHighlightsController::avatarImageDidLoad(const std::string& urlString)
{
    // An empty string would match any host whose own lookup gives an empty URL, and cause a
    // pointless redraw.
    if (urlString.empty()) {
        return;
    }
    if (urlString == avatarURLStringForHost(m_headerFeedHost)) {
        m_headerAvatarImage = avatarImageForHost(m_headerFeedHost, 0);
        // This also rebuilds the stacked icons, so returning right after it still covers a search
        // result that shows the same image.
        applyHeaderIfNeeded(false);
        return;
    }
    for (const auto& host : m_allPostsAvatarHosts) {
        if (urlString == avatarURLStringForHost(host)) {
            // The call assigns m_allPostsAvatarHosts anew, which invalidates the loop's iterators.
            // The loop must be left immediately afterwards.
            updateAllPostsAvatarImages();
            return;
        }
    }
}

void VLHighlightsController::searchFieldTextDidChange()
{
    // The rows go first because the icons depend on them; applyHeaderIfNeeded then switches the
    // mode and title between search and entry.
    reloadHighlights();
    applyHeaderIfNeeded();
}

bool VLHighlightsController::searchFieldDidReturn()
{
    return focusHighlightsTable();
}

void VLHighlightsController::performFind()
{
    if (m_ui) {
        m_ui->focusSearchField();
    }
}

bool VLHighlightsController::focusHighlightsTable()
{
    if (!m_ui) {
        return false;
    }
    // Tests whether a row is selected, not its number, so a selected row 0 counts and an existing
    // selection is kept. An empty list can still take the focus.
    if (!m_highlights.empty() && !m_ui->selectedRow()) {
        m_ui->selectRow(0);
    }
    return m_ui->focusList();
}

void VLHighlightsController::setFetchingState(bool fetching)
{
    // Stored even without a panel, because canDeleteHighlight reads it and setupWindowIfNeeded
    // passes it on.
    m_isFetching = fetching;
    if (m_ui) {
        m_ui->setBusy(fetching);
    }
}

std::string VLHighlightsController::cellText(const VLHighlight& highlight)
{
    return highlight.selectionText.empty() ? "(No highlight text)" : highlight.selectionText;
}

std::string VLHighlightsController::shownCellText(const VLHighlight& highlight)
{
    // The label shows three lines at most.
    return platform::isolatedDisplayText(cellText(highlight), platform::kSummaryCharacterLimit);
}

std::string VLHighlightsController::formattedDateString(const OptionalDate& date)
{
    if (!date) {
        return {};
    }
    return platform::localShortDateAndTimeText(*date);
}

// The actions on the selected highlight

std::optional<VLHighlight> VLHighlightsController::selectedHighlight() const
{
    if (!m_ui) {
        return std::nullopt;
    }
    const auto row = m_ui->selectedRow();
    // The row number comes from the panel and is checked against the current rows: with three
    // rows, only 0 to 2 yield a highlight.
    if (!row || *row < 0 || *row >= static_cast<int64_t>(m_highlights.size())) {
        return std::nullopt;
    }
    // Returned as a copy, so an alert or a request can hold it after a reload has replaced the
    // rows.
    return m_highlights[static_cast<size_t>(*row)];
}

bool VLHighlightsController::belongsToShownEntry(const VLHighlight& highlight) const
{
    // Without the first test, a highlight whose entry number is 0 would match the state in which
    // no entry is followed.
    return m_entryID > 0 && highlight.entryID == m_entryID;
}

std::string VLHighlightsController::titleForHighlight(const VLHighlight& highlight) const
{
    std::string title = trimWhitespaceAndNewlines(highlight.postTitle);
    // During a search the rows can come from other entries, so the followed entry's title is lent
    // only to its own highlights. Otherwise the title stays empty, which disables New Post.
    if (title.empty() && belongsToShownEntry(highlight)) {
        title = trimWhitespaceAndNewlines(m_entryTitleForPost);
    }
    return title;
}

std::string VLHighlightsController::URLStringForHighlight(const VLHighlight& highlight) const
{
    std::string link = trimWhitespaceAndNewlines(highlight.postURL);
    if (link.empty() && belongsToShownEntry(highlight)) {
        link = trimWhitespaceAndNewlines(m_entryURLString);
    }
    return link;
}

bool VLHighlightsController::canDeleteHighlight(const std::optional<VLHighlight>& highlight) const
{
    // The busy flag blocks every delete, while the set blocks just the highlight whose request is
    // running. The highlight is tested for presence before its fields are read.
    return !m_isFetching && m_client && !m_token.empty() && highlight && highlight->entryID > 0 &&
           !trimWhitespaceAndNewlines(highlight->highlightID).empty() &&
           !m_deletesInFlight.count(deleteKey(*highlight));
}

bool VLHighlightsController::canCreatePostFromSelectedHighlight() const
{
    const auto highlight = selectedHighlight();
    return highlight && !titleForHighlight(*highlight).empty() &&
           !URLStringForHighlight(*highlight).empty() && !highlight->selectionText.empty();
}

bool VLHighlightsController::canOpenSelectedHighlightInBrowser() const
{
    // Only web links go to the browser; Copy Link takes any.
    const auto highlight = selectedHighlight();
    return highlight && highlights::isBrowserLink(URLStringForHighlight(*highlight));
}

bool VLHighlightsController::canCopySelectedHighlightLink() const
{
    const auto highlight = selectedHighlight();
    return highlight && !URLStringForHighlight(*highlight).empty();
}

bool VLHighlightsController::canCopySelectedHighlight() const
{
    const auto highlight = selectedHighlight();
    return highlight && !highlight->selectionText.empty();
}

bool VLHighlightsController::handleDeleteShortcut()
{
    return promptToDeleteSelectedHighlight();
}

bool VLHighlightsController::promptToDeleteSelectedHighlight()
{
    const auto highlight = selectedHighlight();
    // A hidden panel is refused here, since the queued question would otherwise wait and appear at
    // some later showing.
    if (!canDeleteHighlight(highlight) || !isWindowVisible()) {
        return false;
    }
    // The alert keeps the highlight selected when it opened.
    queueAlert({"Delete Highlight?", "This will delete the selected highlight from your account.",
                "Delete", [this, highlight = *highlight](bool confirmed) {
                    if (confirmed) {
                        deleteHighlight(highlight);
                    }
                }});
    return true;
}

void VLHighlightsController::deleteHighlight(const VLHighlight& highlight)
{
    // Checked again because time passes between the question and the answer: another delete may
    // have started, or the same question may have been queued twice.
    if (!canDeleteHighlight(highlight)) {
        return;
    }
    setFetchingState(true);
    const auto key = deleteKey(highlight);
    // Recorded before the request starts, so the completion finds the key to erase however soon it
    // comes.
    m_deletesInFlight.insert(key);
    m_client->deleteHighlight(
        m_requests, highlight, m_token,
        platform::guarded(m_lifetime, [this, highlight, key](const OptionalError& error) {
            m_deletesInFlight.erase(key);
            setFetchingState(false);
            if (error) {
                presentDeleteError(error);
                return;
            }
            // The handler hears of the delete before the rows are read again. After an error
            // neither happens, and the rows stay as they were.
            if (m_highlightDeletedHandler) {
                m_highlightDeletedHandler(highlight);
            }
            reloadHighlights();
        }));
}

void VLHighlightsController::presentDeleteError(const OptionalError& error)
{
    if (!error || !m_ui) {
        return;
    }
    // The empty label makes showNextAlert present a plain warning, and the empty answer means that
    // dismissing it only moves the queue on.
    queueAlert({"Delete Failed",
                error->message.empty() ? "The highlight could not be deleted." : error->message,
                "",
                {}});
}

void VLHighlightsController::queueAlert(PendingAlert alert)
{
    m_pendingAlerts.push_back(std::move(alert));
    showNextAlert();
}

void VLHighlightsController::showNextAlert()
{
    if (m_isAlertOpen || m_pendingAlerts.empty() || !isWindowVisible()) {
        return;
    }
    const PendingAlert& next = m_pendingAlerts.front();
    // The answer is copied into the callback, because the queued alert is popped as soon as it
    // shows, before the user has replied.
    auto answered = platform::guarded(m_lifetime, [this, answer = next.answer](bool confirmed) {
        // Lowered before the answer runs, so an alert that the answer queues is not held back by
        // the one just closed.
        m_isAlertOpen = false;
        if (answer) {
            answer(confirmed);
        }
        showNextAlert();
    });
    // Raised before the panel is asked, so a nested call during the presentation returns at the
    // first test instead of showing the same alert twice.
    m_isAlertOpen = true;
    const bool shown =
        next.confirmLabel.empty()
            ? m_ui->presentWarning(next.message, next.detail,
                                   [answered]() mutable { answered(false); })
            : m_ui->presentConfirmation(next.message, next.detail, next.confirmLabel, answered);
    // An alert that the panel did not show stays at the front, and the next queueAlert or
    // showWindow tries it again.
    if (shown) {
        m_pendingAlerts.pop_front();
    } else {
        m_isAlertOpen = false;
    }
}

std::string
VLHighlightsController::markdownTextForNewPostFromHighlight(const VLHighlight& highlight) const
{
    return highlights::markdownTextForNewPost(
        titleForHighlight(highlight), URLStringForHighlight(highlight), highlight.selectionText);
}

void VLHighlightsController::openPostWindowFromSelectedHighlight()
{
    const auto highlight = selectedHighlight();
    if (!highlight) {
        return;
    }
    const std::string markdown = markdownTextForNewPostFromHighlight(*highlight);
    if (markdown.empty()) {
        return;
    }
    // A handler replaces the handoff entirely. Without one, the text must encode to something and
    // a workspace must exist, or nothing opens.
    if (m_postWindowHandler) {
        m_postWindowHandler(markdown);
        return;
    }
    const auto encoded = service::encodeNewPostText(markdown);
    if (!encoded || encoded->empty() || !m_services.workspace) {
        return;
    }
    service::openNewPostHandoff(*m_services.workspace, *encoded, platform::serviceBaseURL());
}

void VLHighlightsController::openSelectedHighlightInBrowser()
{
    // The test has just found a highlight for the current selection, which is why the second
    // lookup is dereferenced directly.
    if (canOpenSelectedHighlightInBrowser() && m_services.workspace) {
        openURLStringInBrowser(*m_services.workspace, URLStringForHighlight(*selectedHighlight()));
    }
}

void VLHighlightsController::copySelectedHighlightLink()
{
    if (canCopySelectedHighlightLink() && m_pasteboardWriter) {
        m_pasteboardWriter(URLStringForHighlight(*selectedHighlight()));
    }
}

void VLHighlightsController::copySelectedHighlight()
{
    // The text as it was highlighted, white space included.
    if (canCopySelectedHighlight() && m_pasteboardWriter) {
        m_pasteboardWriter(selectedHighlight()->selectionText);
    }
}

std::string VLHighlightsController::openInBrowserTitle() const
{
    return m_services.workspace ? openInBrowserString(*m_services.workspace) : "Open in Browser";
}

} // namespace vl
