/*
 * Holds the state of the conversation panel (rows, header, reply target) and passes it to the
 * panel's widgets. The panel is made on first showing, so updates only store their results until
 * then and setupWindowIfNeeded applies them all at once. A payload update rebuilds the mentions,
 * an index from avatar URL to rows, and the reply target together, since rows are addressed by
 * their position in the list. Images arrive later through avatarImageDidLoad, which refreshes just
 * the header and the rows that use them. One reply sheet at a time is open, marked by
 * m_replyController.
 */
#include "conversation/VLConversationController.h"

#include "conversation/ConversationPanel.h"
#include "conversation/ReplySheetWindow.h"
#include "platform/Date.h"
#include "platform/Guarded.h"
#include "platform/Pasteboard.h"
#include "platform/RowText.h"
#include "platform/WindowSize.h"
#include "service/JsonReaders.h"
#include "service/VLBrowserHelpers.h"

#include <utility>

namespace vl {

namespace lenient = service::lenient;

namespace {

constexpr platform::WindowSize kDefaultWindowSize{conversation::ConversationPanel::kWidth,
                                                  conversation::ConversationPanel::kHeight};
constexpr platform::WindowSize kMinimumWindowSize{conversation::ConversationPanel::kMinimumWidth,
                                                  conversation::ConversationPanel::kMinimumHeight};

// Whether two rows show the same reply: by its identifier, else by what it says and where.
bool isSameMention(const VLMention& a, const VLMention& b)
{
    // One identifier is enough to decide: "12" and "" are different replies even when their text
    // agrees. The other fields count only when both identifiers are empty.
    if (!a.postID.empty() || !b.postID.empty()) {
        return a.postID == b.postID;
    }
    return a.url == b.url && a.username == b.username && a.text == b.text;
}

} // namespace

VLConversationController::VLConversationController(
    const Services& services, VLClientPtr client, std::string token, UiFactory uiFactory,
    conversation::ReplySheetUiFactory replySheetFactory)
    : m_services(services), m_client(std::move(client)), m_token(std::move(token)),
      m_uiFactory(std::move(uiFactory)), m_replySheetFactory(std::move(replySheetFactory)),
      m_avatars(services.avatarLoader,
                [this](const std::string& urlString) { avatarImageDidLoad(urlString); })
{
    // The default factory captures the appearance by value and not this controller, so it does not
    // depend on the controller's lifetime.
    if (!m_replySheetFactory) {
        m_replySheetFactory = [appearance = services.appearance] {
            return std::make_unique<conversation::ReplySheetWindow>(appearance);
        };
    }
}

VLConversationController::~VLConversationController() = default;

// Does nothing once a panel exists. A factory may give none, so the other methods check m_ui
// before they use it.
void VLConversationController::setupWindowIfNeeded()
{
    if (m_ui) {
        return;
    }
    m_ui =
        m_uiFactory ? m_uiFactory(*this) : std::make_unique<conversation::ConversationPanel>(*this);
    if (!m_ui) {
        return;
    }
    conversation::ConversationUiEvents events;
    events.reply = platform::guarded(m_lifetime, [this] { reply(); });
    events.rowActivated =
        platform::guarded(m_lifetime, [this](int64_t row) { openMentionInBrowserAtRow(row); });
    events.didHide = platform::guarded(m_lifetime, [this] { saveWindowSize(); });
    m_ui->setEvents(std::move(events));
    m_ui->setParentWindow(m_parentWindow);
    if (m_services.settings) {
        m_ui->setWindowSize(platform::savedWindowSize(*m_services.settings, kFrameName,
                                                      kDefaultWindowSize, kMinimumWindowSize));
    }
    // Brings the new panel up to what was set while there was none: header, reply button, rows and
    // empty text.
    applyHeaderIfNeeded();
    applyReplyButtonStateIfNeeded();
    m_ui->reloadRows();
    applyEmptyTextIfNeeded();
}

void VLConversationController::showWindow()
{
    setupWindowIfNeeded();
    if (m_ui) {
        m_ui->present();
    }
}

// Remembered even without a panel, which then gets it when it is made.
void VLConversationController::setParentWindow(Gtk::Window* parent)
{
    m_parentWindow = parent;
    if (m_ui) {
        m_ui->setParentWindow(parent);
    }
}

void VLConversationController::saveWindowSize() const
{
    if (m_ui && m_services.settings) {
        platform::saveWindowSize(*m_services.settings, kFrameName, m_ui->windowSize(),
                                 kMinimumWindowSize);
    }
}

void VLConversationController::close()
{
    if (m_ui) {
        m_ui->hide();
    }
}

bool VLConversationController::isWindowVisible() const
{
    return m_ui && m_ui->isVisible();
}

// Copies the payload into a shared one and hands it on; a caller that already has a shared payload
// saves that copy with the other overload.
void VLConversationController::updateWithConversationPayload(
    const std::optional<VLConversationPayload>& payload)
{
    updateWithConversationPayload(payload ? std::make_shared<const VLConversationPayload>(*payload)
                                          : nullptr);
}

void VLConversationController::updateWithConversationPayload(VLSharedConversationPayload payload)
{
    // Read before the payload is moved away below. A null payload and one that is no object are
    // treated alike, as no conversation.
    const bool isDictionary = payload && payload->is_object();
    // Taken while m_mentions still matches the panel's row numbers. The shared pointer keeps the
    // old mention alive after the list is replaced.
    const VLMentionPtr selected = selectedMention();
    m_hasReplyContext = isDictionary;
    // Holds an empty object when there is no conversation, so the pointer can be dereferenced
    // without a check.
    m_conversationPayload =
        isDictionary
            ? std::move(payload)
            : std::make_shared<const VLConversationPayload>(VLConversationPayload::object());
    m_mentions = conversation::mentionsFromConversationPayload(*m_conversationPayload);
    // Keyed by the trimmed URL, the same form avatarImageForMention asks for, so the URL reported
    // with a loaded image finds its rows. Rows may share an avatar: if rows 0 and 2 do, the entry
    // holds 0 and 2. Blank URLs get no entry.
    m_rowsByAvatarURL.clear();
    for (size_t row = 0; row < m_mentions.size(); ++row) {
        if (std::string url = lenient::trimmed(m_mentions[row]->avatarURL); !url.empty()) {
            m_rowsByAvatarURL[std::move(url)].push_back(static_cast<int64_t>(row));
        }
    }
    // Without a client the base URL is empty, which gives an empty target.
    m_replyTarget =
        isDictionary ? conversation::replyTargetFromConversationPayload(
                           *m_conversationPayload, m_client ? m_client->baseURL() : std::string())
                     : conversation::ReplyTarget{};
    if (m_ui) {
        // The selection goes before the reload, because an old row number could point at another
        // reply or past the end of the new list.
        m_ui->selectRow(std::nullopt);
        m_ui->reloadRows();
        applyEmptyTextIfNeeded();
        // The selected reply stays selected while the conversation still holds it.
        for (size_t row = 0; selected && row < m_mentions.size(); ++row) {
            if (isSameMention(*m_mentions[row], *selected)) {
                m_ui->selectRow(static_cast<int64_t>(row));
                break;
            }
        }
    }
    // Must follow the update of the context and the target, on which the button's visibility
    // rests.
    applyReplyButtonStateIfNeeded();
}

// Tries the entry's title, then its subscription's title, then the word "Conversation". Trimming
// comes first, so a title of blanks counts as none.
std::string VLConversationController::shownHeaderTitle(const VLEntry& entry)
{
    // Isolated, so that no title reads backwards or reorders what is shown beside it.
    std::string shown = platform::isolatedDisplayText(lenient::trimmed(entry.title),
                                                      platform::kTitleCharacterLimit);
    if (shown.empty()) {
        shown = platform::isolatedDisplayText(lenient::trimmed(entry.subscriptionTitle),
                                              platform::kTitleCharacterLimit);
    }
    return shown.empty() ? std::string("Conversation") : shown;
}

void VLConversationController::updateForSelectedEntry(const VLEntryPtr& entry)
{
    if (!entry) {
        m_headerTitle = "Conversation";
        m_headerFeedHost.clear();
        m_headerAvatarImage = {};
        applyHeaderIfNeeded();
        return;
    }
    m_headerTitle = shownHeaderTitle(*entry);
    m_headerFeedHost = conversation::normalizedHostString(entry->feedHost);
    // Icon URLs the client already has are taken before the image is looked up, so the header can
    // show the icon at once. The refresh at the end may bring newer ones, which go through
    // updateHeaderAvatarImage.
    m_iconURLs.takeCached(m_client.get());
    m_headerAvatarImage = headerAvatarImageForHost(m_headerFeedHost);
    applyHeaderIfNeeded();
    fetchFeedIconsIfNeeded();
}

void VLConversationController::applyHeaderIfNeeded()
{
    if (m_ui) {
        m_ui->setHeader(m_headerTitle, m_headerAvatarImage);
    }
}

void VLConversationController::applyReplyButtonStateIfNeeded()
{
    if (m_ui) {
        m_ui->setReplyButtonVisible(canReplyToConversation());
    }
}

void VLConversationController::applyEmptyTextIfNeeded()
{
    if (!m_ui) {
        return;
    }
    if (m_hasReplyContext) {
        m_ui->setEmptyText("No Replies", "Replies to this post show here.");
    } else {
        m_ui->setEmptyText("No Conversation", "The replies to the selected post show here.");
    }
}

// Works from the host stored now and not from one captured when a fetch began, so a late answer
// for an earlier entry cannot put that entry's icon in the header.
void VLConversationController::updateHeaderAvatarImage()
{
    m_headerAvatarImage = headerAvatarImageForHost(m_headerFeedHost);
    applyHeaderIfNeeded();
}

void VLConversationController::fetchFeedIconsIfNeeded()
{
    m_iconURLs.refresh(m_client.get(), m_token, m_lifetime, [this] { updateHeaderAvatarImage(); });
}

std::string VLConversationController::headerAvatarURLStringForHost(const std::string& host) const
{
    return m_iconURLs.urlForHost(host);
}

// May start a load as well as look up; when the image arrives, avatarImageDidLoad fills it in.
platform::Image VLConversationController::headerAvatarImageForHost(const std::string& host)
{
    return m_avatars.imageOrLoad(headerAvatarURLStringForHost(host));
}

platform::Image VLConversationController::avatarImageForMention(const VLMention& mention)
{
    return m_avatars.imageOrLoad(lenient::trimmed(mention.avatarURL));
}

std::string VLConversationController::formattedDateString(const OptionalDate& date)
{
    if (!date) {
        return {};
    }
    return platform::localShortDateAndTimeText(*date);
}

void VLConversationController::avatarImageDidLoad(const std::string& urlString)
{
    // A host without a known icon can have an empty URL too, so an empty one must not reach the
    // comparison below.
    if (urlString.empty()) {
        return;
    }
    // The same image can belong to the header and to rows, so a match here does not end the
    // method.
    if (urlString == headerAvatarURLStringForHost(m_headerFeedHost)) {
        updateHeaderAvatarImage();
    }
    if (!m_ui) {
        return;
    }
    // Only the image of the rows that show it: a long conversation with an avatar for each
    // reply would otherwise lay out its rows again for every avatar that arrives.
    const auto rows = m_rowsByAvatarURL.find(urlString);
    if (rows == m_rowsByAvatarURL.end()) {
        return;
    }
    const platform::Image image = m_avatars.imageOrLoad(urlString);
    for (const int64_t row : rows->second) {
        m_ui->setRowAvatarImage(row, image);
    }
}

// Checks the panel's row against the list, so a selection outside it gives null. The shared
// pointer stays valid if a new payload replaces the list.
VLMentionPtr VLConversationController::selectedMention() const
{
    if (!m_ui) {
        return nullptr;
    }
    const auto row = m_ui->selectedRow();
    if (!row || *row < 0 || *row >= static_cast<int64_t>(m_mentions.size())) {
        return nullptr;
    }
    return m_mentions[static_cast<size_t>(*row)];
}

bool VLConversationController::canOpenSelectedMentionInBrowser() const
{
    const auto mention = selectedMention();
    return mention && conversation::isBrowserURL(mention->url);
}

// Asks less than opening does: a link with a scheme other than http or https can be copied but not
// opened.
bool VLConversationController::canCopySelectedMentionLink() const
{
    const auto mention = selectedMention();
    return mention && !lenient::trimmed(mention->url).empty();
}

bool VLConversationController::canCopySelectedMentionUsername() const
{
    const auto mention = selectedMention();
    return mention && !lenient::trimmed(mention->username).empty();
}

void VLConversationController::openSelectedMentionInBrowser()
{
    if (canOpenSelectedMentionInBrowser() && m_services.workspace) {
        openURLStringInBrowser(*m_services.workspace, lenient::trimmed(selectedMention()->url));
    }
}

void VLConversationController::openMentionInBrowserAtRow(int64_t row)
{
    if (!m_ui || row < 0 || row >= static_cast<int64_t>(m_mentions.size())) {
        return;
    }
    // The row becomes the selection first, because opening works on the selected mention and
    // applies its link check there.
    m_ui->selectRow(row);
    openSelectedMentionInBrowser();
}

void VLConversationController::copySelectedMentionLink()
{
    if (canCopySelectedMentionLink()) {
        platform::copyPlainText(lenient::trimmed(selectedMention()->url));
    }
}

void VLConversationController::copySelectedMentionUsername()
{
    if (canCopySelectedMentionUsername()) {
        platform::copyPlainText(lenient::trimmed(selectedMention()->username));
    }
}

std::string VLConversationController::openInBrowserTitle() const
{
    return m_services.workspace ? openInBrowserString(*m_services.workspace) : "Open in Browser";
}

// The selected mention comes first. With no selection, or one that lacks a post identifier or user
// name, the reply goes to the conversation's root post, if there is one to reply to.
void VLConversationController::reply()
{
    if (!m_ui || m_replyController) {
        return;
    }
    const auto mention = selectedMention();
    if (conversation::canReplyToMention(mention.get())) {
        presentReplyControllerWithPostID(mention->postID,
                                         conversation::prefillTextForUsername(mention->username));
    } else if (canReplyToConversation()) {
        presentReplyControllerWithPostID(m_replyTarget.postID, m_replyTarget.prefillText);
    }
}

// Unlike reply, this does not fall back to the root post: without a suitable selection nothing
// opens.
void VLConversationController::replyToSelectedMention()
{
    const auto mention = selectedMention();
    if (conversation::canReplyToMention(mention.get())) {
        presentReplyControllerWithPostID(mention->postID,
                                         conversation::prefillTextForUsername(mention->username));
    }
}

void VLConversationController::presentReplyControllerWithPostID(const std::string& postID,
                                                                const std::string& prefillText)
{
    if (!m_ui || m_replyController) {
        return;
    }
    m_replyController = std::make_shared<VLReplyController>(m_client, m_token, m_replySheetFactory);
    // Both handlers are set before the sheet is shown, so that nothing it reports is missed.
    m_replyController->setDidCloseHandler(platform::guarded(m_lifetime, [this] {
        // A later reply opens a new sheet. The sheet itself goes on the next turn: its window
        // and the button whose handler ends it are still in use here.
        auto closed = std::move(m_replyController);
        m_replyController = nullptr;
        if (m_services.mainQueue) {
            m_services.mainQueue->dispatch([closed = std::move(closed)] {});
        }
    }));
    m_replyController->setReplyPostedHandler(platform::guarded(m_lifetime, [this] {
        if (m_replyPostedHandler) {
            m_replyPostedHandler();
        }
    }));
    // Showing the sheet can run the close handler, which clears m_replyController; that is why the
    // pointer is checked again below.
    m_replyController->showForWindow(m_ui->window(), postID, prefillText);
    // A sheet that could not attach never closes, so it must not block the next reply.
    if (m_replyController && m_replyController->ui() &&
        !m_replyController->ui()->isAttachedAsSheet()) {
        m_replyController.reset();
    }
}

} // namespace vl
