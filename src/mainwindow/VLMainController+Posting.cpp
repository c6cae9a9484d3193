/*
 * Opens composers for new and edited posts, shows the user's own blog in the timeline, and closes
 * the open writing windows one after another before a sign-out. Text for a new post is built from
 * the selected entry and the reader's selection, then goes to a handoff URL or to a composer
 * window, depending on a setting. Composer windows made here stay in m_postControllers until their
 * close handler removes them, and the closing round reads that same list. A composer starts from
 * the cached destinations, while a delayed refresh brings the cache up to date for later reads.
 */
#include "mainwindow/NewPostText.h"
#include "mainwindow/OwnBlog.h"
#include "mainwindow/VLMainController.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "service/HighlightStore.h"
#include "service/JsonReaders.h"
#include "service/PostHandoff.h"
#include "writing/ComposerRules.h"
#include "writing/VLNewPostController.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

// Gives an empty string for a missing destination, so callers can treat "no destination" and
// "destination without this key" with one emptiness check.
std::string textOf(const std::optional<VLMicropubDestinationDictionary>& destination,
                   const char* key)
{
    if (!destination) {
        return {};
    }
    return service::lenient::stringValueOrNumber(service::lenient::valueForKey(*destination, key));
}

} // namespace

// The title doubles as a switch: text equal to kNewPostMenuItemTitle asks for the entry's link
// even when nothing is selected in the reader, while performWindowCommand passes "" for the
// toolbar button and gets no such link. With a reader present the composer opens from a callback,
// so it may not exist yet when this returns.
void VLMainController::openPostWindow(const std::string& senderTitle)
{
    platform::assertMainThread();
    const bool includeLinkWithoutSelection = senderTitle == kNewPostMenuItemTitle;
    const VLEntryPtr selected = m_sidebarController ? m_sidebarController->selectedItem() : nullptr;
    if (!selected) {
        openNewPostForMarkdownText("");
        return;
    }
    // Without a reader there is no selection to ask for, so the text is built at once with an
    // absent selection.
    if (!m_detailController) {
        openNewPostForMarkdownText(mainwindow::markdownTextForNewPost(selected, std::nullopt,
                                                                      includeLinkWithoutSelection));
        return;
    }
    // The entry is held until the answer comes, even if the timeline moves on meanwhile.
    m_detailController->requestSelectionPayload(whileAlive(
        [this, selected, includeLinkWithoutSelection](std::optional<VLSelectionPayload> payload) {
            const auto selection = payload ? std::optional(payload->selectionText()) : std::nullopt;
            openNewPostForMarkdownText(mainwindow::markdownTextForNewPost(
                selected, selection, includeLinkWithoutSelection));
        }));
}

void VLMainController::openNewPostForMarkdownText(const std::string& markdownText)
{
    // The handoff path ends here: it reads no destinations and schedules no refresh of them, since
    // no composer of this program opens.
    if (m_services.settings->boolForKey(kNewPostToOstrelAppKey)) {
        openNewPostURLForMarkdownText(markdownText);
        return;
    }
    // A missing client and a client with nothing cached both end as an empty list, and the
    // composer still opens with it.
    auto cached = m_client ? m_client->cachedMicropubDestinations() : std::nullopt;
    openNewPostWindowForMarkdownText(markdownText,
                                     cached.value_or(mainwindow::PostWindowUi::Destinations{}));
    scheduleMicropubDestinationsRefreshAfterOpeningNewPost();
}

void VLMainController::openNewPostWindowForMarkdownText(
    const std::string& markdownText, const std::vector<VLMicropubDestinationDictionary>& list)
{
    const auto destination = defaultMicropubDestinationFromDestinations(list);
    const std::string name = textOf(destination, "name");
    const std::string uid = textOf(destination, "uid");
    // The resolved uid is stored so that the next composer and the search for the user's own blog
    // start from the same destination. An empty uid, as with an empty list, leaves the earlier
    // choice in place.
    if (!uid.empty()) {
        m_services.settings->setString(kCurrentDestinationKey, uid);
    }
    if (auto composer = configuredPostWindowController()) {
        composer->showWithMarkdownText(markdownText, name, uid, list, m_token);
    }
}

void VLMainController::openNewPostURLForMarkdownText(const std::string& markdownText)
{
    // Text that cannot be encoded goes as an empty post rather than not at all.
    const std::string encoded = service::encodeNewPostText(markdownText).value_or("");
    const std::string baseURL = m_client ? m_client->baseURL() : std::string();
    // The handoff is tried whether or not a header bar exists; the bar matters just for showing
    // the alert when the handoff fails.
    if (!service::openNewPostHandoff(*m_services.workspace, encoded, baseURL) && m_headerBar) {
        // As sign-in says it: the post would otherwise vanish without a word.
        m_headerBar->presentAlert(kNewPostFailedTitle, kBrowserFailedMessage);
    }
}

void VLMainController::editPost()
{
    // A true answer implies that the sidebar exists and has a selected entry, which is why the
    // next line uses the pointer without a check of its own.
    if (canEditSelectedPost()) {
        openPostEditorForItem(m_sidebarController->selectedItem());
    }
}

// Opens a composer on an existing post, found by its address. A null entry or a blank address
// returns before the stored destination is touched. The rest follows the path of a new post:
// cached destinations, default uid saved, composer shown, refresh scheduled.
void VLMainController::openPostEditorForItem(const VLEntryPtr& item)
{
    const std::string url = item ? platform::trimWhitespaceAndNewlines(item->url) : std::string();
    if (url.empty()) {
        return;
    }
    const auto list = (m_client ? m_client->cachedMicropubDestinations() : std::nullopt)
                          .value_or(mainwindow::PostWindowUi::Destinations{});
    const auto destination = defaultMicropubDestinationFromDestinations(list);
    const std::string uid = textOf(destination, "uid");
    if (!uid.empty()) {
        m_services.settings->setString(kCurrentDestinationKey, uid);
    }
    if (auto composer = configuredPostWindowController()) {
        composer->showEditingPostURL(url, textOf(destination, "name"), uid, list, m_token);
    }
    scheduleMicropubDestinationsRefreshAfterOpeningNewPost();
}

// Turns the timeline to the posts of the user's own blog. Without a blog, a positive feed ID or a
// sidebar it returns before changing the search, so the present view stays as it was.
void VLMainController::showCurrentUserPosts()
{
    const VLSubscriptionPtr blog = currentUserBlogSubscription();
    if (!blog || blog->feedID <= 0 || !m_sidebarController) {
        return;
    }
    // The header bar's text and the timeline's query are held apart, so the text is cleared here
    // and the query further down. Clearing one alone would leave the field and the list
    // disagreeing.
    if (m_headerBar && !m_headerBar->searchText().empty()) {
        m_headerBar->setSearchText("");
    }
    // The site's address is preferred and the feed's is the fallback. With a blank title the host
    // also serves as the name, so a blog with no title and no usable site address is shown under
    // its feed's host.
    std::string host = mainwindow::normalizedHostFromURLString(blog->siteURL);
    if (host.empty()) {
        host = mainwindow::normalizedHostFromURLString(blog->feedURL);
    }
    std::string siteName = platform::trimWhitespaceAndNewlines(blog->title);
    if (siteName.empty()) {
        siteName = host;
    }
    m_sidebarController->setSearchQuery("");
    m_sidebarController->showAllPostsForFeedID(blog->feedID, siteName, host);
    // The filter is disabled during a search or a special mode, and both may just have changed.
    updateFilterSegmentedControlEnabledState();
}

// Reads the stored uid at the time of the call, so a destination saved by one composer counts when
// the next one opens.
std::optional<VLMicropubDestinationDictionary>
VLMainController::defaultMicropubDestinationFromDestinations(
    const std::vector<VLMicropubDestinationDictionary>& destinations) const
{
    return mainwindow::defaultMicropubDestination(
        destinations, m_services.settings->stringForKey(kCurrentDestinationKey));
}

std::string
VLMainController::currentUserPostsMenuTitleForSubscription(const VLSubscriptionPtr& blog)
{
    return mainwindow::currentUserPostsMenuTitle(blog);
}

// Makes a post window, connects it and adds it to m_postControllers before returning it, so
// callers need not keep it themselves. A missing factory or a factory that returns null gives null
// and leaves the list unchanged.
std::shared_ptr<mainwindow::PostWindowUi> VLMainController::configuredPostWindowController()
{
    if (!m_parts.makePostWindow) {
        return nullptr;
    }
    auto composer = m_parts.makePostWindow(m_client);
    if (!composer) {
        return nullptr;
    }
    // The provider reads the cache when it is called, so a composer that is already open can pick
    // up destinations fetched after it was shown.
    composer->setDestinationsProvider(
        whileAlive([this]() -> std::optional<mainwindow::PostWindowUi::Destinations> {
            if (!m_client) {
                return std::nullopt;
            }
            return m_client->cachedMicropubDestinations();
        }));
    // The handler captures a raw pointer because a shared one would make the composer own itself
    // through its own handler. The pointer serves as an identity to compare and is not
    // dereferenced.
    composer->setDidCloseHandler(
        whileAlive([this, raw = composer.get()] { postWindowControllerDidClose(raw); }));
    m_postControllers.push_back(composer);
    return composer;
}

// Finds the composer by the identity of its window. The result is null for a null window and for a
// window that belongs to no composer.
std::shared_ptr<VLNewPostController>
VLMainController::composerForWindow(const Gtk::Window* window) const
{
    if (!window) {
        return nullptr;
    }
    for (const auto& postWindow : m_postControllers) {
        if (auto composer = postWindow->composer(); composer && composer->window() == window) {
            return composer;
        }
    }
    return nullptr;
}

// Removing the entry drops the list's share of ownership. A pointer that is not in the list
// removes nothing, so a second report of the same closing has no effect.
void VLMainController::postWindowControllerDidClose(const mainwindow::PostWindowUi* postWindow)
{
    // The window manager places each composer's window: there is no cascade to reset.
    std::erase_if(m_postControllers,
                  [postWindow](const auto& known) { return known.get() == postWindow; });
}

// State of one run of closeWritingWindows. The callbacks share it, so it stays valid when the
// controller goes away while a window is still waiting for the user.
struct VLMainController::WritingRound
{
    // The composers and timeline sheets that closed in this round; one that closed but is
    // still held is not asked again.
    std::vector<std::weak_ptr<const void>> closed;
    // Receives true when the round ends with the windows closed, and false as soon as one of them
    // stays open.
    std::function<void(bool closed)> answer;

    bool hasClosed(const std::shared_ptr<const void>& window) const
    {
        // Two pointers match when neither orders before the other by owner. That works for expired
        // entries without locking them, and because a weak pointer keeps its control block, a new
        // window at a reused address is not mistaken for a closed one.
        return std::any_of(closed.begin(), closed.end(), [&window](const auto& known) {
            return !known.owner_before(window) && !window.owner_before(known);
        });
    }
};

// Asks the composers one at a time, then the conversation's reply sheet, then the timeline's. With
// composers A and B open, A closing records A and moves on to B; if B refuses, the answer is
// false, A stays closed and the sheets are not asked.
void VLMainController::closeWritingWindows(std::function<void(bool closed)> answer)
{
    platform::assertMainThread();
    auto round = std::make_shared<WritingRound>();
    round->answer = std::move(answer);
    continueWritingRound(round);
}

void VLMainController::continueWritingRound(const std::shared_ptr<WritingRound>& round)
{
    // The list is read again at every step: a composer or sheet opened while an earlier one
    // was asked (its post still sending, its prompt open) is asked too before the round ends.
    const auto next =
        std::find_if(m_postControllers.begin(), m_postControllers.end(),
                     [&round](const auto& composer) { return !round->hasClosed(composer); });
    if (next != m_postControllers.end()) {
        // A copy of the pointer keeps the composer alive through the call, since closing it can
        // remove it from the list that `next` points into.
        std::shared_ptr<mainwindow::PostWindowUi> composer = *next;
        // The body returns true just to show that it ran. A false result therefore means the
        // controller is gone, and the callback below has to answer the round itself.
        auto continued = whileAlive([this, round] {
            continueWritingRound(round);
            return true;
        });
        // The composer is captured weakly so that its own callback does not keep it alive.
        composer->closeAsking([round, weak = std::weak_ptr<const void>(composer),
                               continued = std::move(continued)](bool closed) mutable {
            if (!closed) {
                round->answer(false);
                return;
            }
            // Recorded before going on: a composer that has closed but is still in the list would
            // otherwise be found and asked again.
            round->closed.push_back(weak);
            // A main window closed meanwhile closed every other window with it.
            if (!continued()) {
                round->answer(true);
            }
        });
        return;
    }
    // Reached once the listed composers have closed. The sheets are gathered as steps to run in
    // turn, so the second is not asked until the first has closed.
    std::vector<writing::CloseAsking> sheets;
    if (auto conversation = m_conversationController) {
        sheets.push_back([conversation](std::function<void(bool)> closed) {
            conversation->closeReplySheetAsking(std::move(closed));
        });
    }
    if (m_sidebarController) {
        // The sheet may be gone by the time its turn comes.
        sheets.push_back([sidebar = m_sidebarController, round](std::function<void(bool)> closed) {
            if (const auto& sheet = sidebar->replyController()) {
                // Noted before the sheet is asked. This is harmless if the user refuses, because a
                // refusal ends the round and the record with it.
                round->closed.push_back(std::weak_ptr<const void>(sheet));
                sheet->closeAsking(std::move(closed));
            } else {
                closed(true);
            }
        });
    }
    // Looks once more after the sheets have closed. Anything opened meanwhile starts another pass,
    // so the round succeeds when a look finds nothing left.
    auto continued = whileAlive([this, round] {
        if (hasWritingWindowLeft(*round)) {
            continueWritingRound(round);
        } else {
            round->answer(true);
        }
        return true;
    });
    writing::closeEachInTurn(std::move(sheets),
                             [round, continued = std::move(continued)](bool closed) mutable {
                                 if (!closed) {
                                     round->answer(false);
                                     return;
                                 }
                                 // A main window closed meanwhile closed every other window with
                                 // it.
                                 if (!continued()) {
                                     round->answer(true);
                                 }
                             });
}

// Composers and the timeline's sheet are compared with the closed list, but the conversation's
// sheet is judged by whether it reports itself open. A reply sheet reopened in the same
// conversation window therefore counts again.
bool VLMainController::hasWritingWindowLeft(const WritingRound& round) const
{
    const bool composerLeft =
        std::any_of(m_postControllers.begin(), m_postControllers.end(),
                    [&round](const auto& composer) { return !round.hasClosed(composer); });
    const bool conversationSheetLeft =
        m_conversationController && m_conversationController->hasOpenReplySheet();
    const bool timelineSheetLeft = m_sidebarController && m_sidebarController->replyController() &&
                                   !round.hasClosed(m_sidebarController->replyController());
    return composerLeft || conversationSheetLeft || timelineSheetLeft;
}

// Closes the writing windows first, then asks about unsent work. A refused close answers false. A
// full close answers true at once when nothing is unsent or there is no window to ask in;
// otherwise the user's reply to the prompt decides.
void VLMainController::confirmSignOut(const std::function<void(bool signOut)>& answer)
{
    platform::assertMainThread();
    closeWritingWindows(whileAlive([this, answer](bool closed) {
        const std::string unsent = closed ? unsentWorkText() : std::string();
        if (!closed || unsent.empty() || !m_ui) {
            answer(closed);
            return;
        }
        m_ui->askToSignOut(unsent, answer);
    }));
}

// Builds the sentence shown before signing out, or an empty string when nothing is pending. One
// highlight gives "1 highlight has not reached Ostrel yet. Signing out now loses it." Two
// highlights and one read state give "2 highlights and 1 change of read state have not reached
// Ostrel yet. Signing out now loses them."
std::string VLMainController::unsentWorkText() const
{
    const size_t highlights =
        m_client
            ? service::HighlightStore::pendingHighlights(m_client->cachedAllHighlights()).size()
            : 0;
    const size_t readStates =
        m_sidebarController ? m_sidebarController->pendingReadStateChangeCount() : 0;
    std::vector<std::string> parts;
    if (highlights > 0) {
        parts.push_back(highlights == 1 ? "1 highlight"
                                        : std::to_string(highlights) + " highlights");
    }
    if (readStates > 0) {
        parts.push_back(readStates == 1 ? "1 change of read state"
                                        : std::to_string(readStates) + " changes of read state");
    }
    if (parts.empty()) {
        return {};
    }
    // The singular needs a total of one: one highlight plus one read state makes two parts and
    // takes "have" and "them".
    const bool one = parts.size() == 1 && (highlights + readStates) == 1;
    std::string text = parts[0];
    if (parts.size() > 1) {
        text += " and " + parts[1];
    }
    return text + (one ? " has" : " have") + " not reached Ostrel yet. Signing out now loses " +
           (one ? "it." : "them.");
}

void VLMainController::scheduleMicropubDestinationsRefreshAfterOpeningNewPost()
{
    // close() has already cancelled the timer, so a later call must not start a new one.
    if (m_closed) {
        return;
    }
    // A composer opened within the second moves the one refresh later; it still follows each.
    m_destinationsRefreshTimer = m_services.mainQueue->dispatchAfter(
        kDestinationsRefreshDelay,
        whileAlive([this] { refreshMicropubDestinationsInBackground(); }));
}

} // namespace vl
