/*
 * Runs the reader pane, which shows either a timeline entry or a Lookback summary, and turns what
 * the page reports into state and callbacks. showSidebarItem and showLookbackHTML build a themed
 * page and load it; pageDidFinishLoading then sends the text settings and the highlights to it,
 * and the page's own messages arrive through didReceiveScriptMessage. m_currentEntryID,
 * m_isShowingLookback and m_shownPageEnd tell the methods what is on show and whether its page was
 * ended. Page functions need a page view, from setPageUi or loadViewIfNeeded, and do nothing
 * without one. Callbacks into the controller hold it weakly, so it has to be owned by a
 * shared_ptr.
 */
#include "reader/VLDetailController.h"

#include "platform/Appearance.h"
#include "platform/MainQueue.h"
#include "platform/PrintSetup.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/UserSettings.h"
#include "reader/DetailPage.h"
#include "reader/DetailPane.h"
#include "reader/PageBridge.h"
#include "reader/PhotoModel.h"
#include "reader/VLPhotoZoomController.h"
#include "service/VLBrowserHelpers.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <set>

namespace vl {

// The page view's client is not set here: weak_from_this is still empty during construction, so
// setPageUi does it later. textSettingsInput uses m_appearance without a null check and relies on
// appearanceOrOwn for that.
VLDetailController::VLDetailController(std::shared_ptr<platform::Workspace> workspace,
                                       std::shared_ptr<platform::MainQueue> mainQueue,
                                       std::shared_ptr<platform::PrintSetup> printSetup,
                                       std::shared_ptr<platform::Appearance> appearance,
                                       std::shared_ptr<platform::WebContentFilters> contentFilters)
    : m_workspace(std::move(workspace)), m_mainQueue(std::move(mainQueue)),
      m_printSetup(std::move(printSetup)),
      m_appearance(platform::appearanceOrOwn(std::move(appearance))),
      m_contentFilters(std::move(contentFilters))
{}

VLDetailController::~VLDetailController()
{
    // The pane's widget may outlive the reader inside the window: it must not call back.
    if (m_pageView) {
        m_pageView->tearDown();
    }
    // The photo windows go with the reader, without calling back into it.
    auto photoWindows = std::move(m_photoZoomControllers);
    // The loop runs over a list already taken out of the member, so nothing that close() sets off
    // can change the vector being walked.
    for (const auto& photoWindow : photoWindows) {
        photoWindow->setWindowWillCloseHandler(nullptr);
        photoWindow->close();
    }
}

// Nothing is redrawn here; new settings show at the next applyPreferredTextSettings or page load.
// With no settings the theme falls back to the desktop's black or white background, the default
// sans-serif face and size 17.
void VLDetailController::setSettings(std::shared_ptr<platform::UserSettings> settings)
{
    m_settings = std::move(settings);
}

// When set, the provider takes the place of m_appearance and is asked again each time a theme is
// worked out.
void VLDetailController::setDarkAppearanceProvider(std::function<bool()> provider)
{
    m_darkAppearanceProvider = std::move(provider);
}

// The handler hears of changes from now on; it is not told the present state when it is set.
void VLDetailController::setSelectionChangedHandler(VLDetailSelectionChangedHandler handler)
{
    m_selectionChangedHandler = std::move(handler);
}

// The handler's result says whether the focus moved, and pageKeyPressed returns it as the answer
// for the Left key.
void VLDetailController::setFocusSidebarHandler(VLDetailFocusSidebarHandler handler)
{
    m_focusSidebarHandler = std::move(handler);
}

// The provider is asked afresh at each highlight refresh and each mouseover, with the current
// entry's ID, so no copy of its list has to be kept in step.
void VLDetailController::setHighlightsProvider(VLDetailHighlightsProvider handler)
{
    m_highlightsProvider = std::move(handler);
}

void VLDetailController::setHighlightDeletedHandler(VLDetailHighlightDeletedHandler handler)
{
    m_highlightDeletedHandler = std::move(handler);
}

// Without a factory a clicked image opens no new window, though one already open for the same
// image is still brought up.
void VLDetailController::setPhotoWindowFactory(reader::PhotoZoomUiFactory factory)
{
    m_photoWindowFactory = std::move(factory);
}

Gtk::Widget& VLDetailController::view()
{
    loadViewIfNeeded();
    return *m_pageView->widget();
}

void VLDetailController::loadViewIfNeeded()
{
    if (!m_pageView) {
        setPageUi(std::make_shared<reader::DetailPane>(m_workspace, m_printSetup, m_appearance,
                                                       m_contentFilters));
    }
}

// The first page view stays for the controller's life: a second one, or null, is ignored. A caller
// that wants its own must set it before anything calls loadViewIfNeeded, which would otherwise
// create a DetailPane.
void VLDetailController::setPageUi(std::shared_ptr<reader::PageUi> pageView)
{
    platform::assertMainThread();
    if (m_pageView || !pageView) {
        return;
    }
    m_pageView = std::move(pageView);
    m_pageView->setClient(weak_from_this());
    updateWebViewUnderPageBackgroundColor();
}

// Clears what the outgoing page had reported, since that page will not send the matching "gone"
// messages once it is replaced. The selection, top bar and link updates skip unchanged values, so
// resetting a pane that is already clear calls no selection handler.
void VLDetailController::resetPane()
{
    updateSelectionState(false);
    updateTopBarMaterialForScrolledDown(false);
    updateHoveredLinkURLString("");
    clearHoveredHighlight();
}

// Accepts null, which shows the empty page with entry ID 0. The new page is built first and
// compared with the shown one, and the pane is reset and loaded only when something differs.
void VLDetailController::showSidebarItem(const VLEntryPtr& entry)
{
    platform::assertMainThread();
    loadViewIfNeeded();
    // An entry whose page was ended once is not run again: its notice comes back at once,
    // over the empty page.
    auto ended = entry ? m_endedEntryPages.find(entry->entryID) : m_endedEntryPages.end();
    // Suppose entry 7 crashed. When it is reported again, pageEnd is Crashed and the page is built
    // for no entry, which differs from the real page in m_shownPage, so the empty page loads with
    // the notice. A further report of the same record matches on every count and returns early.
    decltype(m_shownPageEnd) pageEnd =
        ended != m_endedEntryPages.end() ? std::optional(ended->second) : std::nullopt;
    reader::PageLoad page = pageForEntry(pageEnd ? nullptr : entry.get());
    // Has to be worked out before m_currentSidebarItem is overwritten below. Two nulls do not
    // count as the same record, so a null entry loads again each time.
    const bool sameRecord = m_currentSidebarItem && entry &&
                            m_currentSidebarItem->entryID == entry->entryID &&
                            m_currentSidebarItem->isBookmarkEntry == entry->isBookmarkEntry;
    m_currentEntryID = entry ? entry->entryID : 0;
    // The record is replaced even when the page is kept, so the post address and photo window
    // titles used later come from the newest one.
    m_currentSidebarItem = entry;
    // The same entry reported again with the same record keeps its page as the reader left
    // it, scrolled and selected; new text or another entry loads afresh.
    if (sameRecord && !m_isShowingLookback && m_shownPage == page && m_shownPageEnd == pageEnd) {
        return;
    }
    m_shownPageEnd = pageEnd;
    resetPane();
    m_isShowingLookback = false;
    m_shownLookbackPage.clear();
    m_pageView->loadHTML(page.html, page.baseURL);
    // Kept for the comparison at the next call. The style block is part of what the page is built
    // from, so a changed text setting can also make the same entry load afresh.
    m_shownPage = std::move(page);
    updateWebViewUnderPageBackgroundColor();
    updateEndedNotice();
}

// Unlike an entry, a summary is not compared with what is shown: each call loads it anew.
void VLDetailController::showLookbackHTML(const std::string& html)
{
    platform::assertMainThread();
    loadViewIfNeeded();
    resetPane();
    m_isShowingLookback = true;
    // With ID 0 and no item, highlight lookups find nothing, the highlight menu item is hidden and
    // there is no post address to offer.
    m_currentEntryID = 0;
    m_currentSidebarItem = nullptr;
    m_shownPage.reset();
    reader::ReaderTheme theme = currentTheme();
    // The boxes are coloured in the HTML itself, so the summary has its theme's colours before any
    // script runs; applyLookbackColorsForDarkTheme recolours them when the settings are applied
    // later.
    std::string page = reader::htmlForLookbackContent(
        reader::recapTemplate().value_or(""), reader::themeStyleBlockForLookback(theme),
        reader::processedLookbackHTML(html, theme.darkBackground));
    // An ended summary is not remembered the way an ended entry is, so showing it again clears the
    // notice and runs it.
    m_shownPageEnd.reset();
    m_pageView->loadHTML(page, reader::kPlaceholderBaseURL);
    m_shownLookbackPage = std::move(page);
    updateWebViewUnderPageBackgroundColor();
    updateEndedNotice();
    // The arrow keys page through the summary at once.
    focusDetailPane();
}

// Scripts can act on the page from here on, so settings and highlights are sent now, for entries
// and summaries alike. A summary has entry ID 0 and gets an empty highlight list.
void VLDetailController::pageDidFinishLoading()
{
    applyPreferredTextSettings();
    refreshHighlights();
    updateTopBarMaterialForScrolledDown(false);
}

reader::TextSettingsInput VLDetailController::textSettingsInput() const
{
    reader::TextSettingsInput input;
    if (m_settings) {
        // The background is passed on as raw JSON because a missing value and an invalid one
        // differ: missing follows the desktop, black or white, while invalid gives "#ffffff".
        input.backgroundColor = m_settings->objectForKey(reader::kTextBackgroundColorKey);
        input.fontName = m_settings->stringForKey(reader::kTextFontNameKey);
        input.sizeName = m_settings->stringForKey(reader::kTextSizeNameKey);
    }
    input.systemDark =
        m_darkAppearanceProvider ? m_darkAppearanceProvider() : m_appearance->isDark();
    return input;
}

// Worked out anew on each call. The page's darkness follows the background, not the desktop: a
// stored "#1c2435" has a luminance of about 0.14, below the 0.45 limit, so text is light even on a
// light desktop.
reader::ReaderTheme VLDetailController::currentTheme() const
{
    return reader::readerTheme(textSettingsInput());
}

std::string VLDetailController::initialThemeStyleBlockForPosts() const
{
    return reader::themeStyleBlockForPosts(currentTheme());
}

std::string VLDetailController::initialThemeStyleBlockForLookback() const
{
    return reader::themeStyleBlockForLookback(currentTheme());
}

// Colours the area behind the page to match it. Channels run from 0 to 1, so "#1c2435" becomes
// about 0.11, 0.14 and 0.21.
void VLDetailController::updateWebViewUnderPageBackgroundColor()
{
    if (!m_pageView) {
        return;
    }
    reader::RGB color = reader::colorFromHexString(currentTheme().backgroundHex);
    m_pageView->setUnderPageColor(color.red, color.green, color.blue);
}

void VLDetailController::applyPreferredTextSettings()
{
    platform::assertMainThread();
    if (!m_pageView) {
        return;
    }
    updateWebViewUnderPageBackgroundColor();
    reader::ReaderTheme theme = currentTheme();
    // The boxes are recoloured once the theme is in, whether or not its evaluation succeeded.
    std::weak_ptr<VLDetailController> weak = weak_from_this();
    // Taken by value so the boxes get the colours of the theme that was sent, even if the settings
    // change before the evaluation completes.
    bool dark = theme.darkBackground;
    runPageFunction("applyPreferredTextSettings", reader::themePayload(theme),
                    [weak, dark](const std::optional<nlohmann::json>&) {
                        if (auto self = weak.lock()) {
                            self->applyLookbackColorsForDarkTheme(dark);
                        }
                    });
}

void VLDetailController::applyLookbackColorsForDarkTheme(bool darkTheme)
{
    if (!m_pageView) {
        return;
    }
    runPageFunction("applyLookbackColors", nlohmann::json{{"is_dark_theme", darkTheme}});
}

// True means the reader has dealt with the key. Outside a Lookback the vertical keys return false,
// leaving an entry's page to scroll by itself.
bool VLDetailController::pageKeyPressed(unsigned keyval, bool modifierHeld)
{
    // The key reaches the reader only while the page holds the focus, so keys typed in the
    // timeline or another window never page the Lookback.
    if (modifierHeld) {
        return false;
    }
    switch (keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        // The timeline takes the focus back when it can; else the page has the key.
        return m_focusSidebarHandler && m_focusSidebarHandler();
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return handleLookbackPageUp();
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return handleLookbackPageDown();
    default:
        return false;
    }
}

// Answers true as soon as the scroll is requested, without waiting for it, so the key counts as
// handled even when the summary is already at its top.
bool VLDetailController::handleLookbackPageUp()
{
    if (!m_isShowingLookback || !m_pageView) {
        return false;
    }
    scrollLookbackForward(false);
    return true;
}

bool VLDetailController::handleLookbackPageDown()
{
    if (!m_isShowingLookback || !m_pageView) {
        return false;
    }
    scrollLookbackForward(true);
    return true;
}

void VLDetailController::scrollLookbackForward(bool forward)
{
    if (!m_pageView) {
        return;
    }
    runPageFunction("scrollLookback",
                    nlohmann::json{{"is_forward", forward}, {"scroll_inset", 70.0}});
}

// The hovered highlight is dropped first because it is a copy and may no longer be in the list
// about to be sent.
void VLDetailController::refreshHighlights()
{
    clearHoveredHighlight();
    std::vector<VLHighlight> highlights;
    if (m_currentEntryID >= 1 && m_highlightsProvider) {
        highlights = m_highlightsProvider(m_currentEntryID);
    }
    // Sent also when empty, so a page is cleared of highlights that went.
    runPageFunction("restoreHighlights",
                    reader::highlightRecordsForEntry(highlights, m_currentEntryID));
}

namespace {

// A highlight can be known by either ID. The identifier must not be empty, since an unacknowledged
// highlight has an empty highlightID and would match it.
bool highlightHasIdentifier(const VLHighlight& highlight, const std::string& identifier)
{
    return platform::trimWhitespaceAndNewlines(highlight.highlightID) == identifier ||
           platform::trimWhitespaceAndNewlines(highlight.localID) == identifier;
}

} // namespace

// Returns a copy, so the hovered highlight stays usable when the provider's list changes. The
// entry ID is checked too, which keeps out a highlight of another entry if the provider returns
// one.
std::optional<VLHighlight>
VLDetailController::highlightForHoverIdentifier(const std::string& identifier) const
{
    std::string wanted = platform::trimWhitespaceAndNewlines(identifier);
    if (wanted.empty() || m_currentEntryID < 1 || !m_highlightsProvider) {
        return std::nullopt;
    }
    for (const VLHighlight& highlight : m_highlightsProvider(m_currentEntryID)) {
        if (highlight.entryID == m_currentEntryID && highlightHasIdentifier(highlight, wanted)) {
            return highlight;
        }
    }
    return std::nullopt;
}

void VLDetailController::updateHoveredHighlightWithScriptMessageBody(const nlohmann::json& body)
{
    const auto hover = reader::highlightHoverFromMessageBody(body);
    if (!hover) {
        clearHoveredHighlight();
        return;
    }
    const std::string& event = hover->event;
    const std::string& identifier = hover->highlightID;
    if (event.empty() || identifier.empty()) {
        clearHoveredHighlight();
    } else if (event == "mouseover") {
        // An identifier that is not found leaves no hovered highlight, replacing the previous one,
        // so a delete cannot act on a highlight the pointer has left.
        m_hoveredHighlight = highlightForHoverIdentifier(identifier);
    } else if (event == "mouseout") {
        // A late mouseout of another highlight leaves the current one alone.
        if (m_hoveredHighlight && highlightHasIdentifier(*m_hoveredHighlight, identifier)) {
            clearHoveredHighlight();
        }
    }
}

// One delete runs at a time, and the highlight must belong to a real entry. With an empty token, a
// highlight that has a highlightID is refused while one without is allowed.
bool VLDetailController::canDeleteHighlight(const VLHighlight& highlight) const
{
    if (m_isDeletingHighlight || !m_client || highlight.entryID < 1) {
        return false;
    }
    // One the service never acknowledged is removed from this computer alone, without a token.
    bool acknowledged = !platform::trimWhitespaceAndNewlines(highlight.highlightID).empty();
    return !acknowledged || !m_token.empty();
}

bool VLDetailController::canDeleteHoveredHighlight() const
{
    return m_hoveredHighlight && canDeleteHighlight(*m_hoveredHighlight);
}

// A summary never qualifies because its entry ID is 0, and bookmark entries are excluded
// explicitly.
bool VLDetailController::shouldShowHighlightMenuItem() const
{
    return m_hasTextSelection && m_currentEntryID > 0 && m_currentSidebarItem &&
           !m_currentSidebarItem->isBookmarkEntry;
}

void VLDetailController::promptToDeleteHoveredHighlight()
{
    if (!m_pageView || !canDeleteHoveredHighlight()) {
        return;
    }
    // Copied because the pointer may move to another highlight while the question is open; the one
    // asked about is the one deleted.
    VLHighlight highlight = *m_hoveredHighlight;
    std::weak_ptr<VLDetailController> weak = weak_from_this();
    // One the service has not acknowledged may or may not have reached it: the words say what
    // the delete does either way.
    const bool acknowledged = !platform::trimWhitespaceAndNewlines(highlight.highlightID).empty();
    m_pageView->presentConfirmation("Delete Highlight?",
                                    acknowledged ? kDeleteHighlightInformation
                                                 : kDeleteUnconfirmedHighlightInformation,
                                    "Delete", [weak, highlight](bool confirmed) {
                                        auto self = weak.lock();
                                        if (self && confirmed) {
                                            // deleteHighlight checks canDeleteHighlight again,
                                            // since another delete may have started or the token
                                            // changed before the answer came.
                                            self->deleteHighlight(highlight);
                                        }
                                    });
}

void VLDetailController::deleteHighlight(const VLHighlight& highlight)
{
    if (!canDeleteHighlight(highlight)) {
        return;
    }
    // Set before the request goes out, so a second delete is refused until the completion clears
    // it.
    m_isDeletingHighlight = true;
    clearHoveredHighlight();
    std::weak_ptr<VLDetailController> weak = weak_from_this();
    m_client->deleteHighlight(m_requests, highlight, m_token,
                              [weak, highlight](OptionalError error) {
                                  auto self = weak.lock();
                                  if (!self) {
                                      return;
                                  }
                                  // Cleared before the error is looked at, so a failed delete can
                                  // be tried again.
                                  self->m_isDeletingHighlight = false;
                                  if (error) {
                                      self->presentDeleteError(*error);
                                      return;
                                  }
                                  // Refreshes whatever entry is current now, which may no longer
                                  // be the one the highlight belonged to.
                                  self->refreshHighlights();
                                  if (self->m_highlightDeletedHandler) {
                                      // A local copy keeps the callable alive if the handler
                                      // replaces m_highlightDeletedHandler while it runs.
                                      auto handler = self->m_highlightDeletedHandler;
                                      handler(highlight);
                                  }
                              });
}

void VLDetailController::presentDeleteError(const Error& error)
{
    if (!m_pageView) {
        return;
    }
    m_pageView->presentWarning("Delete Failed", error.message.empty()
                                                    ? "The highlight could not be deleted."
                                                    : error.message);
}

// The completion gets nullopt when there is no page view or the evaluation yields nothing;
// otherwise the result is read by fromDictionary. A null completion makes the call a no-op.
void VLDetailController::requestSelectionHighlightPayloadWithCompletion(
    VLSelectionPayloadCompletion completion)
{
    platform::assertMainThread();
    if (!completion) {
        return;
    }
    if (!m_pageView) {
        // Posted to the queue so that the completion does not run inside this call.
        m_mainQueue->dispatch([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    runPageFunction("getSelectionPayload", std::nullopt,
                    [completion = std::move(completion)](std::optional<nlohmann::json> result) {
                        completion(result ? VLSelectionPayload::fromDictionary(*result)
                                          : std::nullopt);
                    });
}

void VLDetailController::clearSelection()
{
    platform::assertMainThread();
    runPageFunction("clearSelection", std::nullopt);
    // Updated without waiting for the page; if it later reports "selectionChanged" as false, that
    // is no change and the handler is not called twice.
    updateSelectionState(false);
}

bool VLDetailController::focusDetailPane()
{
    return m_pageView && m_pageView->focusPage();
}

void VLDetailController::printCurrentContentForWindow(Gtk::Window* window)
{
    if (!window || !m_pageView) {
        return;
    }
    m_pageView->printPage(*window);
}

// The names are a contract with the page's script: a message with another name is ignored without
// an error, so renaming one needs both sides changed.
void VLDetailController::didReceiveScriptMessage(const std::string& name,
                                                 const nlohmann::json& body)
{
    if (name == "scrollChanged") {
        updateTopBarMaterialForScrolledDown(reader::flagFromMessageBody(body));
    } else if (name == "highlightHover") {
        updateHoveredHighlightWithScriptMessageBody(body);
    } else if (name == "linkHover") {
        updateHoveredLinkWithScriptMessageBody(body);
    } else if (name == "imageClicked") {
        handleImageClickedScriptMessageBody(body);
    } else if (name == "selectionChanged") {
        updateSelectionState(reader::flagFromMessageBody(body));
    }
}

void VLDetailController::pageContentWasLost()
{
    // The page comes back in a fresh process, unselected and at its top.
    resetPane();
}

// Crashed leaves the switch for the last return. With no default case, a compiler can warn when a
// new PageEnd value is not handled here.
std::string VLDetailController::messageForPageEnd(reader::PageEnd reason)
{
    switch (reason) {
    case reader::PageEnd::StoppedResponding:
        return "This page stopped responding.";
    case reader::PageEnd::ExceededMemoryLimit:
        return "This page used too much memory and was stopped.";
    case reader::PageEnd::KeptAskingForDialogs:
        return "This page kept trying to open dialogs and was stopped.";
    case reader::PageEnd::Crashed:
        break;
    }
    return "This page quit unexpectedly.";
}

// The reason is kept twice: m_shownPageEnd drives the notice on show, and m_endedEntryPages brings
// it back when the entry is chosen again. A summary has ID 0 and gets only the first.
void VLDetailController::pageWasEnded(reader::PageEnd reason)
{
    resetPane();
    m_shownPageEnd = reason;
    if (m_currentEntryID > 0) {
        m_endedEntryPages[m_currentEntryID] = reason;
    }
    updateEndedNotice();
}

// Recovery applies to StoppedResponding alone; the other reasons keep their notice until the user
// tries again. With no ended page the comparison also fails and nothing happens. For a summary the
// erase finds no ID 0 and does nothing.
void VLDetailController::pageRespondsAgain()
{
    if (m_shownPageEnd != reader::PageEnd::StoppedResponding) {
        return;
    }
    m_shownPageEnd.reset();
    m_endedEntryPages.erase(m_currentEntryID);
    updateEndedNotice();
}

void VLDetailController::pageChoseTryAgain()
{
    if (!m_shownPageEnd) {
        return;
    }
    // Asked for again, the page runs afresh, away from whatever held its process.
    m_shownPageEnd.reset();
    // Without this the next showSidebarItem for the entry would bring the notice back over the
    // page now being retried.
    m_endedEntryPages.erase(m_currentEntryID);
    resetPane();
    if (m_isShowingLookback) {
        m_pageView->loadHTMLInFreshProcess(m_shownLookbackPage, reader::kPlaceholderBaseURL);
    } else {
        // Built from the real entry, because m_shownPage may hold the empty page shown under the
        // notice. Storing the new page afterwards lets a repeated report of the entry keep it.
        reader::PageLoad page = pageForEntry(m_currentSidebarItem.get());
        m_pageView->loadHTMLInFreshProcess(page.html, page.baseURL);
        m_shownPage = std::move(page);
    }
    updateEndedNotice();
}

// A null entry is valid and stands for no post, which is how both an empty selection and an ended
// entry get their page.
reader::PageLoad VLDetailController::pageForEntry(const VLEntry* entry) const
{
    // Without its template (a packaging fault) the reader shows an empty page.
    return reader::postPageForEntry(reader::postTemplate().value_or(""),
                                    initialThemeStyleBlockForPosts(), entry);
}

void VLDetailController::pageChoseOpenInBrowser()
{
    if (auto url = currentPostURL()) {
        openURLStringInBrowser(*m_workspace, *url);
    }
}

void VLDetailController::updateEndedNotice()
{
    if (!m_pageView) {
        return;
    }
    if (!m_shownPageEnd) {
        m_pageView->hideEndedNotice();
        return;
    }
    // The browser label is empty when there is no web address to open, as for a summary.
    m_pageView->showEndedNotice(messageForPageEnd(*m_shownPageEnd),
                                currentPostURL() ? openInBrowserString(*m_workspace) : "");
}

void VLDetailController::updateSelectionState(bool hasSelection)
{
    if (hasSelection == m_hasTextSelection) {
        return;
    }
    // Stored before the handler runs, so a handler that asks shouldShowHighlightMenuItem gets the
    // new answer.
    m_hasTextSelection = hasSelection;
    if (m_selectionChangedHandler) {
        auto handler = m_selectionChangedHandler;
        handler(hasSelection);
    }
}

// Without a page view the flag is left alone too, so it keeps matching what the view was last
// told.
void VLDetailController::updateTopBarMaterialForScrolledDown(bool scrolledDown)
{
    if (!m_pageView || scrolledDown == m_isTopBarMaterialVisible) {
        return;
    }
    m_isTopBarMaterialVisible = scrolledDown;
    m_pageView->setTopBarVisible(scrolledDown);
}

void VLDetailController::updateHoveredLinkWithScriptMessageBody(const nlohmann::json& body)
{
    updateHoveredLinkURLString(reader::textFromMessageBody(body));
}

void VLDetailController::updateHoveredLinkURLString(const std::string& text)
{
    std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    if (trimmed == m_hoveredLinkURLString) {
        return;
    }
    m_hoveredLinkURLString = std::move(trimmed);
    if (m_pageView) {
        m_pageView->setHoveredLink(m_hoveredLinkURLString);
    }
}

// Returns the trimmed text or nullopt. Image, link and entry addresses all pass through here, so
// the web-address rule is the same for each.
std::optional<std::string> VLDetailController::urlFromScriptMessageValue(const std::string& value)
{
    std::string text = platform::trimWhitespaceAndNewlines(value);
    // A page may point anywhere; a photo window only loads and opens web addresses.
    if (text.empty() || !reader::isWebURL(text)) {
        return std::nullopt;
    }
    return text;
}

// Judges by the extension in the path's last part, without loading anything. "/pics/Cat%20One.JPG"
// decodes to the name "Cat One.JPG" and then "jpg", so it is an image; "/v1.png/view" has the name
// "view" with no dot, so it is not.
bool VLDetailController::URLLooksLikeImage(const std::string& url)
{
    static const std::set<std::string> extensions = {"apng", "avif", "bmp", "gif", "heic",
                                                     "heif", "jpeg", "jpg", "png", "svg",
                                                     "tif",  "tiff", "webp"};
    auto parsed = platform::Url::parse(url);
    if (!parsed) {
        return false;
    }
    std::string path = platform::Url::decode(parsed->path());
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string extension =
        platform::lowercase(platform::trimWhitespaceAndNewlines(name.substr(dot + 1)));
    return !extension.empty() && extensions.count(extension) > 0;
}

std::optional<std::string> VLDetailController::currentPostURL() const
{
    if (!m_currentSidebarItem) {
        return std::nullopt;
    }
    return urlFromScriptMessageValue(m_currentSidebarItem->url);
}

void VLDetailController::handleImageClickedScriptMessageBody(const nlohmann::json& body)
{
    auto message = reader::imageClickFromMessageBody(body);
    if (!message) {
        return;
    }
    // The source is used only when imageURL is empty. An imageURL that is present but not a web
    // address ends the click here rather than falling back to the source.
    auto imageURL = urlFromScriptMessageValue(message->imageURL.empty() ? message->imageSource
                                                                        : message->imageURL);
    if (!imageURL) {
        return;
    }
    // An image that links to a larger copy of itself belongs to the entry; one that links to
    // a post belongs to that post.
    auto anchorURL = urlFromScriptMessageValue(message->anchorHref);
    // A link ending in "/large.jpg" gives the current post, and one ending in "/story.html" gives
    // the link itself. In a summary there is no current post, so an image without a post link has
    // no related post.
    std::optional<std::string> relatedPostURL =
        anchorURL && !URLLooksLikeImage(*anchorURL) ? anchorURL : currentPostURL();
    presentPhotoWindowForURL(*imageURL, relatedPostURL);
}

// The address is normalised before comparing, so differently written forms of one image that
// normalise alike share a window. One that cannot be normalised matches none.
std::shared_ptr<reader::PhotoZoomUi>
VLDetailController::existingPhotoWindowControllerForURL(const std::string& imageURL) const
{
    auto normalized = VLPhotoZoomController::normalizedImageURL(imageURL);
    if (!normalized) {
        return nullptr;
    }
    for (const auto& photoWindow : m_photoZoomControllers) {
        if (photoWindow->imageURL() == *normalized) {
            return photoWindow;
        }
    }
    return nullptr;
}

void VLDetailController::presentPhotoWindowForURL(const std::string& imageURL,
                                                  const std::optional<std::string>& relatedPostURL)
{
    platform::assertMainThread();
    if (imageURL.empty()) {
        return;
    }
    // The window is named after the post whose page showed the image.
    std::string postTitle;
    if (m_currentSidebarItem) {
        postTitle = platform::trimWhitespaceAndNewlines(m_currentSidebarItem->title);
        if (postTitle.empty()) {
            postTitle = platform::trimWhitespaceAndNewlines(m_currentSidebarItem->author);
        }
    }
    // One window per image: a second click updates the title and related post of the open window
    // and brings it up, without asking for the image again here.
    if (auto existing = existingPhotoWindowControllerForURL(imageURL)) {
        existing->setPostTitle(postTitle);
        existing->updateRelatedPostURL(relatedPostURL);
        existing->showWindow();
        return;
    }
    if (!m_photoWindowFactory) {
        return;
    }
    auto photoWindow = m_photoWindowFactory();
    if (!photoWindow) {
        return;
    }
    // The window manager places new windows, so there is no cascade to keep here.
    std::weak_ptr<VLDetailController> weak = weak_from_this();
    photoWindow->setWindowWillCloseHandler([weak](reader::PhotoZoomUi& closing) {
        if (auto self = weak.lock()) {
            self->removePhotoWindowController(closing);
        }
    });
    // Listed before it is shown, so if it closes while being shown the handler above still finds
    // it to remove.
    m_photoZoomControllers.push_back(photoWindow);
    photoWindow->setPostTitle(postTitle);
    photoWindow->showWindowForImageURL(imageURL, relatedPostURL);
}

void VLDetailController::removePhotoWindowController(reader::PhotoZoomUi& closing)
{
    // Matched by object identity, not by image address, so exactly the closing window is removed.
    auto it = std::find_if(m_photoZoomControllers.begin(), m_photoZoomControllers.end(),
                           [&](const auto& photoWindow) { return photoWindow.get() == &closing; });
    if (it == m_photoZoomControllers.end()) {
        return;
    }
    // The window is closing inside its own handler: it goes once that has returned.
    auto leaving = std::move(*it);
    m_photoZoomControllers.erase(it);
    // The empty task exists for what it captures: it holds a reference to the window, released
    // when the queue is done with the task.
    m_mainQueue->dispatch([leaving = std::move(leaving)] {});
}

// Without a page view the completion is dropped uncalled, so a caller that owes someone an answer
// must check first, as requestSelectionHighlightPayloadWithCompletion does.
void VLDetailController::runPageFunction(const std::string& functionName,
                                         const std::optional<nlohmann::json>& payload,
                                         reader::EvaluationCompletion completion)
{
    if (!m_pageView) {
        return;
    }
    m_pageView->evaluateScript(reader::javaScriptForRuntimeFunction(functionName, payload),
                               std::move(completion));
}

} // namespace vl
