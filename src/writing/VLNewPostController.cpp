/*
 * Runs one composer window: it creates the view on first use, hands text to the editor page,
 * follows what the page reports back and keeps the title, counter, destination and edited state in
 * step. Showing a post resets the state and baselines, then loads the page if needed; once the
 * page is loaded the text is applied by script and the editor revealed after a short wait. Content
 * messages update the current text, and the edited state is worked out by comparing text and title
 * with their baselines. Most calls into the view are skipped while there is none, so the window
 * has to be set up before state is pushed to it.
 */
#include "writing/VLNewPostController.h"

#include "platform/UserSettings.h"
#include "platform/WindowSize.h"
#include "service/JsonReaders.h"
#include "writing/ComposerRules.h"
#include "writing/ComposerWindow.h"
#include "writing/EditorWebView.h"

#include <gtkmm/window.h>

namespace vl {

namespace {

constexpr int kDefaultWidth = 600;
constexpr int kDefaultHeight = 400;
// Both waits start when the script that sets the text has answered, so the editor is revealed
// about 0.3 seconds before the baseline settles by timer.
constexpr double kRevealDelaySeconds = 0.2;
constexpr double kSettleDelaySeconds = 0.5;

} // namespace

VLNewPostController::VLNewPostController(Services services, std::shared_ptr<VLClient> client,
                                         writing::ComposerUiFactory uiFactory)
    : m_services(std::move(services)), m_client(std::move(client)),
      m_uiFactory(std::move(uiFactory))
{}

// The closed flag is set and the handler dropped before the view is destroyed, so a hidden event
// raised by that destruction returns at once from windowWillClose and calls nobody.
VLNewPostController::~VLNewPostController()
{
    m_revealTimer.cancel();
    m_settleTimer.cancel();
    m_isClosed = true;
    m_didCloseHandler = nullptr;
    m_ui.reset();
}

void VLNewPostController::setDestinationsProvider(DestinationsProvider provider)
{
    m_destinationsProvider = std::move(provider);
}

void VLNewPostController::setDidCloseHandler(DidCloseHandler handler)
{
    m_didCloseHandler = std::move(handler);
}

void VLNewPostController::showWithMarkdownText(const std::string& markdownText,
                                               const std::string& destinationName,
                                               const std::string& destinationUID,
                                               const std::vector<nlohmann::json>& destinations,
                                               const std::string& token)
{
    // A page that is already loaded is not loaded again, so no load event would bring the new text
    // in; it is applied here instead. Otherwise webViewDidFinishNavigation applies it when the
    // page arrives.
    const bool wasLoaded = m_didLoadEditorHTML;
    showPost("", markdownText, {destinationName, destinationUID, destinations, token});
    if (wasLoaded) {
        revealEditor();
        applyMarkdownTextToEditor();
        updateDocumentEditedState();
    }
}

void VLNewPostController::showEditingPostURL(const std::string& editingPostURL,
                                             const std::string& destinationName,
                                             const std::string& destinationUID,
                                             const std::vector<nlohmann::json>& destinations,
                                             const std::string& token)
{
    // The text and title stay empty until the Micropub source request fills them in.
    showPost(editingPostURL, "", {destinationName, destinationUID, destinations, token});
    // This has to follow showPost, whose resetPostingState would otherwise clear the posting flag
    // the fetch sets, and the fetch uses the destination and token stored there.
    fetchEditingPostSource();
}

void VLNewPostController::showPost(const std::string& editingPostURL,
                                   const std::string& markdownText, const ShowTarget& target)
{
    // The view must exist first: the setters below skip their work without one, and titleText
    // would return an empty string.
    setupWindowIfNeeded();
    m_editingPostURLString = editingPostURL;
    // Set before the page loads, so the reveal timer leaves the editor hidden while the source is
    // still on its way.
    m_isLoadingEditingPostSource = !editingPostURL.empty();
    m_hasLoadedEditingPostSource = false;
    showSourceFailure(false);
    refreshPostButtonTitle();
    m_markdownText = markdownText;
    m_initialMarkdownText = markdownText;
    m_currentMarkdownText = markdownText;
    m_destinationName = target.destinationName;
    m_destinationUID = target.destinationUID;
    m_destinations = target.destinations;
    m_token = target.token;
    setBlogName(m_destinationName);
    resetCharacterCount();
    // Read back after resetCharacterCount has emptied the field, so the baseline belongs to this
    // post and not to the one shown before.
    m_initialTitleText = titleText();
    if (!m_destinationUID.empty()) {
        m_services.settings->setString(kCurrentDestinationKey, m_destinationUID);
    }
    resetPostingState();
    resetPreviewState();
    updateDocumentEditedState();
    loadEditorHTMLIfNeeded();
    showWindowInFront();
}

void VLNewPostController::close()
{
    // Closing from outside answers an open prompt with nothing.
    if (m_ui) {
        m_ui->close();
    }
}

bool VLNewPostController::isEditingExistingPost() const
{
    return writing::isEditingExistingPost(m_editingPostURLString);
}

std::string VLNewPostController::postToolbarButtonTitle() const
{
    return writing::postButtonTitle(isEditingExistingPost());
}

void VLNewPostController::refreshPostButtonTitle()
{
    if (m_ui) {
        m_ui->setPostTitle(postToolbarButtonTitle());
        m_ui->setDestinationsMenuEnabled(!isEditingExistingPost());
    }
}

void VLNewPostController::setupWindowIfNeeded()
{
    if (m_ui) {
        return;
    }
    m_ui = m_uiFactory ? m_uiFactory()
                       : std::make_unique<writing::ComposerWindow>(m_services.workspace,
                                                                   m_services.appearance);
    m_contentChangedScriptMessageHandler =
        std::make_unique<VLNewPostWeakScriptMessageHandler>(weakSelf());

    // The view goes with the composer, so its events cannot outlive it.
    writing::ComposerUiEvents events;
    events.post = [this] { post(); };
    events.preview = [this] { preview(); };
    // A retry is refused while a request runs, since a fetch sets the posting flag too, and once
    // the user has typed, since the loaded source would take the place of that text.
    events.retrySource = [this] {
        if (!m_isPosting && !m_isDocumentEdited) {
            fetchEditingPostSource();
        }
    };
    events.titleChanged = [this] { titleDidChange(); };
    events.showDestinations = [this] { showDestinationsMenu(); };
    events.chooseDestination = [this](int index) { chooseDestination(index); };
    events.shouldClose = [this] { return windowShouldClose(); };
    events.hidden = [this] { windowWillClose(); };
    events.resized = [this](platform::WindowSize size) { saveFrame(size); };
    events.editorLoaded = [this] { webViewDidFinishNavigation(); };
    // The raw pointer stays valid as long as the view can send events: the composer owns the
    // handler, and its destructor resets the view before its members go.
    events.editorMessage =
        [handler = m_contentChangedScriptMessageHandler.get()](const nlohmann::json& body) {
            handler->userContentController(writing::kContentChangedMessageName, body);
        };
    events.editorProcessEnded = [this] { pageProcessEnded(); };
    m_ui->setEvents(std::move(events));
    m_ui->setEditorVisible(false);
    setCharacterCount("0/" + std::to_string(writing::kCharacterLimit), 0);
    refreshPostButtonTitle();

    // While the flag is set saveFrame returns early, so a resize event caused by restoring the
    // size is not written back to the settings.
    m_isSettingWindowFrame = true;
    restoreFrame();
    m_isSettingWindowFrame = false;
}

void VLNewPostController::restoreFrame()
{
    const platform::WindowSize size = platform::savedWindowSize(
        *m_services.settings, kFrameName, {kDefaultWidth, kDefaultHeight},
        {writing::ComposerWindow::kMinimumWidth, writing::ComposerWindow::kMinimumHeight});
    m_ui->setWindowSize(size);
}

void VLNewPostController::saveFrame(platform::WindowSize size)
{
    if (m_isSettingWindowFrame) {
        return;
    }
    platform::saveWindowSize(
        *m_services.settings, kFrameName, size,
        {writing::ComposerWindow::kMinimumWidth, writing::ComposerWindow::kMinimumHeight});
}

void VLNewPostController::showWindowInFront()
{
    // Cleared on each showing, so the next hide counts as a close again. The close handler is used
    // up by one close and has to be set anew to hear of another.
    m_isClosed = false;
    m_ui->show();
}

void VLNewPostController::revealEditor()
{
    if (!m_ui) {
        return;
    }
    m_isEditorVisible = true;
    m_ui->setEditorVisible(true);
    m_ui->focusEditor();
}

// The closed flag is set before any callback runs, so a second hidden event, or one raised from
// inside a callback, does nothing. A quit or sign-out waiting on the save question hears true
// here, because the window is gone.
void VLNewPostController::windowWillClose()
{
    if (m_isClosed) {
        return;
    }
    m_isClosed = true;
    // A prompt the window took with it was answered by the close.
    m_isAskingToSave = false;
    if (auto waiting = std::exchange(m_afterSaveQuestion, nullptr)) {
        waiting(true);
    }
    // Taken out of the member before the call, so it runs once and may set a new handler without
    // destroying the one that is running.
    if (auto handler = std::exchange(m_didCloseHandler, nullptr)) {
        // The handler may drop the last owner; keep the composer until it returns.
        auto keep = weak_from_this().lock();
        handler(*this);
    }
}

void VLNewPostController::loadEditorHTMLIfNeeded()
{
    if (m_didLoadEditorHTML || !m_ui) {
        return;
    }
    m_isEditorVisible = false;
    m_ui->setEditorVisible(false);
    m_ui->loadEditor();
}

void VLNewPostController::webViewDidFinishNavigation()
{
    // Set first, because applyMarkdownTextToEditorWithCompletion does nothing but call its
    // completion while the page counts as not loaded.
    m_didLoadEditorHTML = true;
    if (std::exchange(m_isRestoringLostPage, false)) {
        // The editor came back after its process went: the text returns, the baseline stays.
        m_ui->evaluateEditorScript(writing::setTextScript(m_markdownText), nullptr);
        revealEditor();
        return;
    }
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    applyMarkdownTextToEditorWithCompletion([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->m_revealTimer =
            self->m_services.mainQueue->dispatchAfter(kRevealDelaySeconds, [weak] {
                auto later = weak.lock();
                // If the source is still loading, finishEditingPostSourceWithMarkdown reveals the
                // editor when the answer comes. If the source came before the page, the flag is
                // already down and this timer does it.
                if (later && !later->m_isLoadingEditingPostSource) {
                    later->revealEditor();
                }
            });
    });
}

// Keeps the last text the page reported, so it can be put back after the reload. The applying flag
// and settle timer are stopped because either would make the restored text the new baseline, and
// unsaved changes would then no longer count as edited.
void VLNewPostController::pageProcessEnded()
{
    m_didLoadEditorHTML = false;
    m_isApplyingInitialMarkdownText = false;
    m_settleTimer.cancel();
    m_markdownText = m_currentMarkdownText;
    m_isRestoringLostPage = true;
}

// Puts m_markdownText into the page and marks the change as the composer's own. The mark is
// cleared by the first content message or, if none comes, by the settle timer after 0.5 seconds;
// either way the current text becomes the baseline. The completion runs at once when there is no
// loaded page, otherwise after the script has answered, even if the evaluation failed.
void VLNewPostController::applyMarkdownTextToEditorWithCompletion(std::function<void()> completion)
{
    auto finish = [&completion] {
        if (completion) {
            completion();
        }
    };
    if (!m_didLoadEditorHTML || !m_ui) {
        finish();
        return;
    }
    m_isApplyingInitialMarkdownText = true;
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    m_ui->evaluateEditorScript(
        writing::setTextScript(m_markdownText),
        [weak, completion = std::move(completion)](const std::optional<nlohmann::json>&) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_settleTimer =
                self->m_services.mainQueue->dispatchAfter(kSettleDelaySeconds, [weak] {
                    auto later = weak.lock();
                    // The flag is already down when a content message arrived first; moving the
                    // baseline again would then swallow what the user has typed since.
                    if (later && later->m_isApplyingInitialMarkdownText) {
                        later->m_isApplyingInitialMarkdownText = false;
                        later->m_initialMarkdownText = later->m_currentMarkdownText;
                        later->updateDocumentEditedState();
                    }
                });
            if (completion) {
                completion();
            }
        });
}

void VLNewPostController::userContentController(const std::string& name, const nlohmann::json& body)
{
    if (name == writing::kContentChangedMessageName) {
        updateCharacterCountWithPayload(body);
    }
}

// A payload that gives no report changes nothing. The over-limit flag is stored before the
// visibility update, because shouldShowTitleField reads it.
void VLNewPostController::updateCharacterCountWithPayload(const nlohmann::json& body)
{
    auto report = writing::contentReportFromPayload(body);
    if (!report) {
        return;
    }
    m_currentMarkdownText = report->markdown;
    m_isContentOverCharacterLimit = report->isOverLimit;
    // The length is passed on just for text over the limit; zero stands for nothing over.
    setCharacterCount(report->counterText, report->isOverLimit ? report->countLength : 0);
    updateTitleAndCharacterCountVisibilityAnimated(true);
    // If "Hi" was handed over and the page reports "Hi" with a line break added, that becomes the
    // baseline and the post stays unedited. The next message finds the flag down and is compared
    // with it.
    if (std::exchange(m_isApplyingInitialMarkdownText, false)) {
        // The page's own normalisation of handed text is no edit.
        m_initialMarkdownText = m_currentMarkdownText;
    }
    updateDocumentEditedState();
}

void VLNewPostController::setCharacterCount(const std::string& text, size_t overLength)
{
    if (m_ui) {
        m_characterCountText = text;
        m_ui->setCharacterCount(text, overLength);
    }
}

// The completion gets none when the text could not be read, which callers treat as a failure. A
// value that is not a string becomes an empty string instead, so it passes as a blank text.
void VLNewPostController::readMarkdown(MarkdownCompletion completion)
{
    if (!m_ui) {
        // No editor yet: no markdown, said later as every answer is.
        m_services.mainQueue->dispatch(
            [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    m_ui->evaluateEditorScript(writing::kMarkdownScript, [completion = std::move(completion)](
                                                             std::optional<nlohmann::json> value) {
        if (!value) {
            completion(std::nullopt);
            return;
        }
        completion(value->is_string() ? value->get<std::string>() : std::string());
    });
}

void VLNewPostController::showPreviewHTML(const std::string& html)
{
    setPreviewBackgroundEnabled(true);
    if (m_ui) {
        m_ui->evaluateEditorScript(writing::showPreviewScript(html), nullptr);
    }
}

void VLNewPostController::resetPreviewState()
{
    m_isPreviewing = false;
    // Answers for the earlier preview carry an older generation and are turned down when they
    // arrive, even if a new preview has begun by then.
    m_previewGenerations.invalidate();
    m_isPreviewButtonEnabled = true;
    if (m_ui) {
        m_ui->setPreviewButton(false, true);
    }
    setPreviewBackgroundEnabled(false);
    if (m_ui) {
        m_ui->evaluateEditorScript(writing::kEditorBackgroundScript, nullptr);
    }
}

void VLNewPostController::setPreviewBackgroundEnabled(bool enabled)
{
    if (m_ui) {
        m_ui->setUsesPreviewBackground(enabled);
    }
}

bool VLNewPostController::shouldShowTitleField() const
{
    return writing::shouldShowTitleField(m_services.settings->objectForKey(kShowTitleFieldKey),
                                         m_isContentOverCharacterLimit, titleText());
}

// Runs after each change of title or content, as the counter depends on the title, and the title
// field on the setting, the over-limit flag and the title.
void VLNewPostController::updateTitleAndCharacterCountVisibilityAnimated(bool animated)
{
    if (m_ui) {
        m_isCharacterCountHidden = writing::isCharacterCounterHidden(titleText());
        m_ui->setCharacterCountVisible(!m_isCharacterCountHidden);
    }
    setTitleFieldVisible(shouldShowTitleField(), animated);
}

void VLNewPostController::setTitleFieldVisible(bool visible, bool animated)
{
    // Content messages come here repeatedly while the user types; an unchanged state returns
    // early, so the window is not asked to slide the field again.
    if (!m_ui || visible == m_isTitleFieldVisible) {
        return;
    }
    m_isTitleFieldVisible = visible;
    m_ui->setTitleFieldVisible(visible, animated);
}

void VLNewPostController::titleDidChange()
{
    updateTitleAndCharacterCountVisibilityAnimated(true);
    updateDocumentEditedState();
}

void VLNewPostController::toggleTitleField()
{
    const bool show = !m_services.settings->boolForKey(kShowTitleFieldKey);
    m_services.settings->setBool(kShowTitleFieldKey, show);
    // Asked before the update, because hiding the field may take the focus away from it and the
    // keyboard would then not be handed to the editor.
    const bool wasEditingTitle = isTitleFieldFocused();
    updateTitleAndCharacterCountVisibilityAnimated(true);
    if (show && m_ui) {
        m_ui->focusTitleField();
    } else if (!show && wasEditingTitle && m_ui) {
        m_ui->focusEditor();
    }
}

// Empties the title as well as the counter, so callers must set a loaded title and take the title
// baseline afterwards. The visibility is worked out last, from the emptied title and the cleared
// flag.
void VLNewPostController::resetCharacterCount()
{
    m_isContentOverCharacterLimit = false;
    if (m_ui) {
        setCharacterCount("0/" + std::to_string(writing::kCharacterLimit), 0);
        m_isCharacterCountHidden = false;
        m_ui->setCharacterCountVisible(true);
        m_ui->setTitleText("");
    }
    updateTitleAndCharacterCountVisibilityAnimated(false);
}

// Serves both sending a post and fetching a source; isSending tells the two apart by
// m_isLoadingEditingPostSource.
void VLNewPostController::setPosting(bool posting)
{
    m_isPosting = posting;
    if (m_ui) {
        m_ui->setPostEnabled(!posting);
        m_ui->setSpinnerRunning(posting);
    }
}

void VLNewPostController::resetPostingState()
{
    setPosting(false);
}

// Has to be called after any change to the text, the title or their baselines, since nothing
// recomputes the state by itself. Retry is enabled just while the post is unedited, matching the
// check in the retrySource event.
void VLNewPostController::updateDocumentEditedState()
{
    const bool edited = writing::isDocumentEdited(
        {m_initialMarkdownText, m_currentMarkdownText, m_initialTitleText, titleText()},
        m_isClosingAfterPost);
    m_isDocumentEdited = edited;
    if (m_ui) {
        m_isSourceRetryEnabled = !edited;
        m_ui->setSourceRetryEnabled(!edited);
        m_ui->setDocumentEdited(edited);
    }
}

void VLNewPostController::showDestinationsMenu()
{
    if (isEditingExistingPost() || !m_ui) {
        return;
    }
    auto titles = destinationMenuTitles();
    if (titles.empty()) {
        return;
    }
    m_ui->showDestinationsMenu(titles);
}

// Fills m_menuEntries side by side with the titles, so a menu index finds its entry. Entries are
// tried one at a time and those that give no item are left out of both lists: if the second of
// three gives none, index 1 is the third entry. A provider that returns none empties the
// destinations.
std::vector<std::pair<std::string, bool>> VLNewPostController::destinationMenuTitles()
{
    if (m_destinationsProvider) {
        m_destinations = m_destinationsProvider().value_or(std::vector<nlohmann::json>());
    }
    m_menuEntries.clear();
    std::vector<std::pair<std::string, bool>> titles;
    for (const auto& entry : m_destinations) {
        auto items = writing::destinationMenuItems({entry}, m_destinationUID);
        if (!items.empty()) {
            m_menuEntries.push_back(entry);
            titles.emplace_back(items.front().name, items.front().isChecked);
        }
    }
    return titles;
}

void VLNewPostController::chooseDestination(int index)
{
    // The index refers to the list built when the menu was last filled; a negative or too large
    // one is ignored.
    if (index >= 0 && static_cast<size_t>(index) < m_menuEntries.size()) {
        selectDestinationFromMenuItem(m_menuEntries[static_cast<size_t>(index)]);
    }
}

void VLNewPostController::selectDestinationFromMenuItem(const nlohmann::json& entry)
{
    if (!entry.is_object()) {
        return;
    }
    writing::DestinationMenuItem destination = writing::destinationFromEntry(entry);
    m_destinationName = destination.name;
    m_destinationUID = destination.uid;
    setBlogName(m_destinationName);
    // A destination without a UID is used for this post, but the one saved in the settings stays.
    if (!m_destinationUID.empty()) {
        m_services.settings->setString(kCurrentDestinationKey, m_destinationUID);
    }
}

void VLNewPostController::setBlogName(const std::string& name)
{
    if (m_ui) {
        m_blogName = name;
        m_ui->setBlogName(name);
    }
}

bool VLNewPostController::isTitleFieldFocused() const
{
    return m_ui && m_ui->isTitleFieldFocused();
}

bool VLNewPostController::isEditorFocused() const
{
    return m_ui && m_ui->isEditorFocused();
}

// The view holds the title, so there is no copy to keep in step; before the window exists the
// title reads as empty.
std::string VLNewPostController::titleText() const
{
    return m_ui ? m_ui->titleText() : std::string();
}

void VLNewPostController::setTitleText(const std::string& text)
{
    if (m_ui) {
        m_ui->setTitleText(text);
    }
}

} // namespace vl
