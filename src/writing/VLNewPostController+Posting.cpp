#include "service/ErrorText.h"
#include "service/JsonReaders.h"
#include "writing/ComposerRules.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostController.h"
#include "writing/VLPreviewButton.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <utility>

namespace vl {

namespace micropub = service::micropub;

namespace {

constexpr const char* kSaveChangesMessage = "Save changes to blog post before closing?";
constexpr const char* kSaveChangesInformation =
    "Saving will store the draft on Ostrel. You can use Ostrel to edit and publish the post.";
constexpr const char* kSourceFailureMessage = "This post could not be loaded.";
constexpr const char* kPostFailurePrefix = "Not sent: ";

// The editor page did not answer with its markdown.
Error markdownReadError()
{
    return Error{micropub::kErrorDomain, 0, "The editor's text could not be read."};
}

} // namespace

void VLNewPostController::beep()
{
    ++m_beepCount;
    if (m_window) {
        m_window->error_bell();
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
        {text, titleText(), m_initialTitleText, m_destinationUID, asDraft}, m_token,
        [self](OptionalError error) { self->finishPostingWithError(error); });
}

void VLNewPostController::updatePostContent(const std::string& text, bool asDraft,
                                            const std::string& postURL)
{
    auto self = shared_from_this();
    m_client->updateMicropubPost(
        postURL, {text, titleText(), m_initialTitleText, m_destinationUID, asDraft}, m_token,
        [self](OptionalError error) { self->finishPostingWithError(error); });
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

void VLNewPostController::fetchEditingPostSource()
{
    m_isLoadingEditingPostSource = true;
    showSourceFailure(false);
    setPosting(true);
    auto self = shared_from_this();
    m_client->fetchMicropubSourceForURL(
        m_editingPostURLString, m_destinationUID, m_token,
        [self](std::string markdown, std::string title, OptionalError error) {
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
    const uint64_t generation = m_previewGenerations.begin();
    if (m_previewButton) {
        m_previewButton->setState(true);
        m_previewButton->set_sensitive(false);
    }
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    readMarkdown([weak, generation](std::optional<std::string> markdown) {
        auto self = weak.lock();
        if (!self || !self->m_previewGenerations.accepts(generation, self->m_isPreviewing)) {
            return;
        }
        if (!markdown) {
            self->previewDidFail();
            return;
        }
        self->postPreviewContent(
            *markdown, [self, generation](std::optional<std::string> html, OptionalError error) {
                if (!self->m_previewGenerations.accepts(generation, self->m_isPreviewing)) {
                    return;
                }
                if (self->m_previewButton) {
                    self->m_previewButton->set_sensitive(true);
                }
                if (error || !html) {
                    self->previewDidFail();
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
    m_client->fetchMicropubPreviewForContent(markdown, m_token, std::move(completion));
}

void VLNewPostController::leavePreview()
{
    resetPreviewState();
    if (m_webView) {
        m_webView->evaluateScript(writing::kLeavePreviewScript, nullptr);
    }
}

void VLNewPostController::previewDidFail()
{
    resetPreviewState();
    beep();
}

bool VLNewPostController::isPreviewButtonEnabled() const
{
    return m_previewButton && m_previewButton->get_sensitive();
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
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    presentSaveChangesAlert([weak](writing::CloseChoice choice) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (choice == writing::CloseChoice::Save) {
            self->saveDraftAndClose();
        } else if (choice == writing::CloseChoice::DontSave) {
            self->m_isDocumentEdited = false;
            self->close();
        }
    });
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
        if (m_window) {
            m_window->present();
        }
        m_afterSending = std::move(answer);
        return;
    case writing::CloseDecision::AskToSave:
        break;
    }
    if (m_window) {
        m_window->present();
    }
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    presentSaveChangesAlert([weak, answer = std::move(answer)](writing::CloseChoice choice) {
        auto self = weak.lock();
        if (!self) {
            answer(true);
            return;
        }
        switch (choice) {
        case writing::CloseChoice::Save:
            self->m_afterSending = answer;
            self->saveDraftAndClose();
            return;
        case writing::CloseChoice::DontSave:
            self->m_isDocumentEdited = false;
            self->close();
            answer(true);
            return;
        case writing::CloseChoice::Cancel:
            answer(false);
            return;
        }
    });
}

void VLNewPostController::saveDraftAndClose()
{
    if (m_isPosting || m_isReadingForPost) {
        finishSending(false);
        return;
    }
    readMarkdownAndSend(true);
}

void VLNewPostController::presentSaveChangesAlert(std::function<void(writing::CloseChoice)> answer)
{
    if (m_saveChangesAlert || !m_window) {
        return;
    }
    auto* alert = Gtk::make_managed<Gtk::MessageDialog>(*m_window, kSaveChangesMessage, false,
                                                        Gtk::MessageType::WARNING,
                                                        Gtk::ButtonsType::NONE, true);
    alert->set_secondary_text(kSaveChangesInformation, false);
    alert->add_button("Save", Gtk::ResponseType::ACCEPT);
    alert->add_button("Don't Save", Gtk::ResponseType::REJECT);
    alert->add_button("Cancel", Gtk::ResponseType::CANCEL);
    alert->set_default_response(Gtk::ResponseType::ACCEPT);
    alert->set_hide_on_close(false);
    alert->set_destroy_with_parent(true);
    m_saveChangesAlert = alert;
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    alert->signal_response().connect([weak, alert, answer = std::move(answer)](int response) {
        auto self = weak.lock();
        if (self) {
            self->m_saveChangesAlert = nullptr;
        }
        alert->destroy();
        if (!self) {
            return;
        }
        switch (static_cast<Gtk::ResponseType>(response)) {
        case Gtk::ResponseType::ACCEPT:
            answer(writing::CloseChoice::Save);
            break;
        case Gtk::ResponseType::REJECT:
            answer(writing::CloseChoice::DontSave);
            break;
        default:
            // Cancel, Escape and the alert's own close all keep the composer.
            answer(writing::CloseChoice::Cancel);
            break;
        }
    });
    alert->present();
}

Gtk::Widget* VLNewPostController::buildSourceFailureBar()
{
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    bar->add_css_class("vesket-composer-load-failure");
    bar->set_margin_start(18);
    bar->set_margin_end(18);
    bar->set_margin_top(8);
    bar->set_margin_bottom(8);
    auto* label = Gtk::make_managed<Gtk::Label>(kSourceFailureMessage);
    label->set_hexpand(true);
    label->set_xalign(0);
    auto* retry = Gtk::make_managed<Gtk::Button>("Try Again");
    retry->signal_clicked().connect([this] {
        if (!m_isPosting && !m_isDocumentEdited) {
            fetchEditingPostSource();
        }
    });
    m_sourceRetryButton = retry;
    bar->append(*label);
    bar->append(*retry);
    bar->set_visible(false);
    m_sourceFailureBar = bar;
    return bar;
}

Gtk::Widget* VLNewPostController::buildPostFailureBar()
{
    m_postFailureLabel = Gtk::make_managed<Gtk::Label>();
    m_postFailureLabel->add_css_class("vesket-composer-post-failure");
    m_postFailureLabel->add_css_class("error");
    m_postFailureLabel->set_wrap(true);
    m_postFailureLabel->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    m_postFailureLabel->set_xalign(0);
    m_postFailureLabel->set_selectable(true);
    m_postFailureLabel->set_margin_start(18);
    m_postFailureLabel->set_margin_end(18);
    m_postFailureLabel->set_margin_top(8);
    m_postFailureLabel->set_margin_bottom(8);
    m_postFailureLabel->set_visible(false);
    return m_postFailureLabel;
}

void VLNewPostController::showPostFailure(const std::string& text)
{
    if (!m_postFailureLabel) {
        return;
    }
    // Plain text: the service's words are never markup.
    m_postFailureLabel->set_text(text.empty() ? "" : kPostFailurePrefix + text);
    m_postFailureLabel->set_visible(!text.empty());
}

std::string VLNewPostController::postFailureText() const
{
    return m_postFailureLabel && m_postFailureLabel->get_visible()
               ? std::string(m_postFailureLabel->get_text())
               : std::string();
}

void VLNewPostController::showSourceFailure(bool shown)
{
    if (m_sourceFailureBar) {
        m_sourceFailureBar->set_visible(shown);
    }
}

bool VLNewPostController::isSourceFailureShown() const
{
    return m_sourceFailureBar && m_sourceFailureBar->get_visible();
}

bool VLNewPostController::isSourceRetryEnabled() const
{
    return isSourceFailureShown() && m_sourceRetryButton && m_sourceRetryButton->get_sensitive();
}

} // namespace vl
