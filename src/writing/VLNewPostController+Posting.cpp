#include "service/ErrorText.h"
#include "service/JsonReaders.h"
#include "writing/ComposerRules.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostController.h"

#include <utility>

namespace vl {

namespace micropub = service::micropub;

namespace {

constexpr const char* kPostFailurePrefix = "Not sent: ";
constexpr const char* kPreviewFailurePrefix = "No preview: ";
constexpr const char* kSourceNotLoadedText =
    "the post hasn't loaded from Ostrel yet, so it can't be replaced. Use Try Again first.";
constexpr const char* kBlankDraftText = "an empty draft would empty the published post.";

// The editor page did not answer with its markdown.
Error markdownReadError()
{
    return Error{micropub::kErrorDomain, 0, "The editor's text could not be read."};
}

} // namespace

void VLNewPostController::beep()
{
    ++m_beepCount;
    if (m_ui) {
        m_ui->beep();
    }
}

void VLNewPostController::post()
{
    if (m_isPosting || m_isReadingForPost) {
        return;
    }
    readMarkdownAndSend(false);
}

void VLNewPostController::readMarkdownAndSend(bool asDraft)
{
    m_isReadingForPost = true;
    // The last failure stands until this try has its own answer.
    showPostFailure("");
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    readMarkdown([weak, asDraft](std::optional<std::string> markdown) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->m_isReadingForPost = false;
        if (!markdown) {
            self->finishPostingWithError(markdownReadError());
            return;
        }
        switch (writing::sendDecision(*markdown, asDraft, self->isEditingExistingPost(),
                                      self->m_hasLoadedEditingPostSource)) {
        case writing::SendDecision::Ignore:
            self->finishSending(false);
            return;
        case writing::SendDecision::Refuse:
            // The bell alone is silent on many desktops: the window says why.
            self->showFailure(kPostFailurePrefix, self->m_hasLoadedEditingPostSource
                                                      ? kBlankDraftText
                                                      : kSourceNotLoadedText);
            self->beep();
            self->finishSending(false);
            return;
        case writing::SendDecision::Send:
            self->setPosting(true);
            self->postContent(*markdown, asDraft);
            return;
        }
    });
}

void VLNewPostController::postContent(const std::string& text, bool asDraft)
{
    if (isEditingExistingPost()) {
        updatePostContent(text, asDraft, service::lenient::trimmed(m_editingPostURLString));
        return;
    }
    auto self = shared_from_this();
    m_client->createMicropubPost(
        m_requests, {text, titleText(), m_initialTitleText, m_destinationUID, asDraft}, m_token,
        [self](const OptionalError& error) { self->finishPostingWithError(error); });
}

void VLNewPostController::updatePostContent(const std::string& text, bool asDraft,
                                            const std::string& postURL)
{
    auto self = shared_from_this();
    m_client->updateMicropubPost(
        m_requests, postURL, {text, titleText(), m_initialTitleText, m_destinationUID, asDraft},
        m_token, [self](const OptionalError& error) { self->finishPostingWithError(error); });
}

void VLNewPostController::finishPostingWithError(const OptionalError& error)
{
    setPosting(false);
    if (error) {
        // The bell alone is silent on many desktops: the window says what failed.
        showPostFailure(service::failureText(*error));
        beep();
        finishSending(false);
        return;
    }
    m_isClosingAfterPost = true;
    updateDocumentEditedState();
    close();
    finishSending(true);
}

void VLNewPostController::finishSending(bool closed)
{
    if (auto answer = std::exchange(m_afterSending, nullptr)) {
        answer(closed);
    }
}

void VLNewPostController::addWaiter(std::function<void(bool closed)>& waiting,
                                    std::function<void(bool closed)> answer)
{
    // A quit and a sign-out may both wait on the same answer: each hears it.
    if (!waiting) {
        waiting = std::move(answer);
        return;
    }
    waiting = [first = std::move(waiting), second = std::move(answer)](bool closed) {
        first(closed);
        second(closed);
    };
}

void VLNewPostController::fetchEditingPostSource()
{
    m_isLoadingEditingPostSource = true;
    showSourceFailure(false);
    setPosting(true);
    auto self = shared_from_this();
    m_client->fetchMicropubSourceForURL(
        m_requests, m_editingPostURLString, m_destinationUID, m_token,
        [self](const std::string& markdown, const std::string& title, const OptionalError& error) {
            self->finishEditingPostSourceWithMarkdown(markdown, title, error);
        });
}

void VLNewPostController::finishEditingPostSourceWithMarkdown(const std::string& markdown,
                                                              const std::string& title,
                                                              const OptionalError& error)
{
    m_isLoadingEditingPostSource = false;
    setPosting(false);
    if (error) {
        if (m_didLoadEditorHTML) {
            revealEditor();
        }
        showSourceFailure(true);
        beep();
        return;
    }
    if (m_isDocumentEdited) {
        // Typed while Try Again was loading: what the user wrote stays, and the post stays
        // unloaded, so neither Update nor a draft can replace it with this text.
        showSourceFailure(true);
        return;
    }
    m_hasLoadedEditingPostSource = true;
    m_markdownText = markdown;
    m_initialMarkdownText = markdown;
    m_currentMarkdownText = markdown;
    resetCharacterCount();
    setTitleText(title);
    m_initialTitleText = titleText();
    updateTitleAndCharacterCountVisibilityAnimated(false);
    updateDocumentEditedState();
    if (m_didLoadEditorHTML) {
        std::weak_ptr<VLNewPostController> weak = weakSelf();
        applyMarkdownTextToEditorWithCompletion([weak] {
            if (auto later = weak.lock()) {
                later->revealEditor();
            }
        });
    }
}

void VLNewPostController::preview()
{
    if (m_isPreviewing) {
        // Any answer still on its way is for a preview that is gone.
        leavePreview();
        return;
    }
    m_isPreviewing = true;
    // A failed preview's notice goes with the next try; a failed post's stays until it is sent.
    if (m_postFailureText.rfind(kPreviewFailurePrefix, 0) == 0) {
        showPostFailure("");
    }
    const uint64_t generation = m_previewGenerations.begin();
    m_isPreviewButtonEnabled = false;
    if (m_ui) {
        m_ui->setPreviewButton(true, false);
    }
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    readMarkdown([weak, generation](std::optional<std::string> markdown) {
        auto self = weak.lock();
        if (!self || !self->m_previewGenerations.accepts(generation, self->m_isPreviewing)) {
            return;
        }
        if (!markdown) {
            self->previewDidFail(markdownReadError());
            return;
        }
        self->postPreviewContent(*markdown, [self, generation](std::optional<std::string> html,
                                                               const OptionalError& error) {
            if (!self->m_previewGenerations.accepts(generation, self->m_isPreviewing)) {
                return;
            }
            self->m_isPreviewButtonEnabled = true;
            if (self->m_ui) {
                self->m_ui->setPreviewButton(true, true);
            }
            if (error || !html) {
                self->previewDidFail(error.value_or(
                    Error{micropub::kErrorDomain, 0, "The service sent no preview."}));
                return;
            }
            if (html->empty()) {
                // The page takes an empty rendering for "back to the editor"; the
                // composer goes back with it rather than stay previewing nothing.
                self->leavePreview();
                return;
            }
            self->showPreviewHTML(*html);
        });
    });
}

void VLNewPostController::postPreviewContent(const std::string& markdown,
                                             VLClient::MicropubPreviewCompletion completion)
{
    m_client->fetchMicropubPreviewForContent(m_requests, markdown, m_token, std::move(completion));
}

void VLNewPostController::leavePreview()
{
    resetPreviewState();
    if (m_ui) {
        m_ui->evaluateEditorScript(writing::kLeavePreviewScript, nullptr);
    }
}

void VLNewPostController::previewDidFail(const Error& error)
{
    resetPreviewState();
    showFailure(kPreviewFailurePrefix, service::failureText(error));
    beep();
}

bool VLNewPostController::isSending() const
{
    // The source of a post being edited is no text of the user's.
    return (m_isPosting && !m_isLoadingEditingPostSource) || m_isReadingForPost;
}

bool VLNewPostController::windowShouldClose()
{
    switch (writing::closeDecision(m_isClosingAfterPost, m_isDocumentEdited, isSending())) {
    case writing::CloseDecision::Close:
        return true;
    case writing::CloseDecision::Wait:
        // Refused without a word; the user closes again once the answer came.
        return false;
    case writing::CloseDecision::AskToSave:
        break;
    }
    presentSaveChangesAlert();
    return false;
}

void VLNewPostController::closeAsking(std::function<void(bool closed)> answer)
{
    switch (writing::closeDecision(m_isClosingAfterPost, m_isDocumentEdited, isSending())) {
    case writing::CloseDecision::Close:
        close();
        answer(true);
        return;
    case writing::CloseDecision::Wait:
        // The answer decides: a post that went through closes the window, a failure keeps it
        // and its text.
        if (m_ui) {
            m_ui->present();
        }
        addWaiter(m_afterSending, std::move(answer));
        return;
    case writing::CloseDecision::AskToSave:
        break;
    }
    if (m_ui) {
        m_ui->present();
    }
    // A prompt the user's own close opened is the one question: its answer goes on to the
    // quit or sign-out as well.
    addWaiter(m_afterSaveQuestion, std::move(answer));
    if (!m_isAskingToSave) {
        presentSaveChangesAlert();
    }
}

void VLNewPostController::answerSaveQuestion(writing::CloseChoice choice)
{
    m_isAskingToSave = false;
    auto waiting = std::exchange(m_afterSaveQuestion, nullptr);
    switch (choice) {
    case writing::CloseChoice::Save:
        if (waiting) {
            addWaiter(m_afterSending, std::move(waiting));
        }
        saveDraftAndClose();
        return;
    case writing::CloseChoice::DontSave:
        m_isDocumentEdited = false;
        close();
        if (waiting) {
            waiting(true);
        }
        return;
    case writing::CloseChoice::Cancel:
        if (waiting) {
            waiting(false);
        }
        return;
    }
}

void VLNewPostController::saveDraftAndClose()
{
    if (m_isPosting || m_isReadingForPost) {
        finishSending(false);
        return;
    }
    readMarkdownAndSend(true);
}

bool VLNewPostController::canSaveDraft() const
{
    // An existing post is not saved over before its source has loaded (and while Try Again
    // loads it): the prompt offers no Save rather than one that does nothing.
    return !isEditingExistingPost() || m_hasLoadedEditingPostSource;
}

void VLNewPostController::presentSaveChangesAlert()
{
    if (!m_ui) {
        return;
    }
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    m_isAskingToSave = m_ui->askToSave(canSaveDraft(), [weak](writing::CloseChoice choice) {
        if (auto self = weak.lock()) {
            self->answerSaveQuestion(choice);
        }
    });
}

void VLNewPostController::showPostFailure(const std::string& text)
{
    showFailure(kPostFailurePrefix, text);
}

void VLNewPostController::showFailure(const char* prefix, const std::string& text)
{
    if (!m_ui) {
        return;
    }
    m_postFailureText = text.empty() ? "" : prefix + text;
    m_ui->setPostFailureText(m_postFailureText);
}

std::string VLNewPostController::postFailureText() const
{
    return m_postFailureText;
}

void VLNewPostController::showSourceFailure(bool shown)
{
    if (m_ui) {
        m_isSourceFailureShown = shown;
        m_ui->setSourceFailureShown(shown);
    }
}

bool VLNewPostController::isSourceFailureShown() const
{
    return m_isSourceFailureShown;
}

bool VLNewPostController::isSourceRetryEnabled() const
{
    return m_isSourceFailureShown && m_isSourceRetryEnabled;
}

} // namespace vl
