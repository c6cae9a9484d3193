#include "conversation/VLReplyController.h"

#include "conversation/ReplySheetWindow.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "service/ClientErrors.h"

#include <utility>

namespace vl {

namespace {

constexpr size_t kLongestFailureText = 200;

} // namespace

std::string VLReplyController::failureText(const Error& error)
{
    // The service's words, or the transport's; a page of markup, a long body or the client's
    // default words say less than the status does.
    const std::string text = platform::trimWhitespaceAndNewlines(error.message);
    const bool isStatus =
        error.domain == client::kErrorDomain && error.code >= 100 && error.code < 600;
    if (isStatus && (text.empty() || text.front() == '<' || text.size() > kLongestFailureText ||
                     text == client::kReplyFailedMessage)) {
        return "The service refused the reply (status " + std::to_string(error.code) + ").";
    }
    return text.empty() ? std::string("The reply could not be sent.") : text;
}

VLReplyController::VLReplyController(VLClientPtr client, std::string token,
                                     conversation::ReplySheetUiFactory uiFactory)
    : m_client(std::move(client)), m_token(std::move(token)), m_uiFactory(std::move(uiFactory))
{}

VLReplyController::~VLReplyController() = default;

void VLReplyController::setupWindowIfNeeded()
{
    if (m_ui) {
        return;
    }
    m_ui = m_uiFactory ? m_uiFactory() : std::make_unique<conversation::ReplySheetWindow>();
    std::weak_ptr<VLReplyController> weakSelf = weak_from_this();
    const auto forward = [weakSelf](void (VLReplyController::*action)()) {
        return [weakSelf, action] {
            if (auto self = weakSelf.lock()) {
                ((*self).*action)();
            }
        };
    };
    m_ui->setEvents({forward(&VLReplyController::textDidChange),
                     forward(&VLReplyController::cancel), forward(&VLReplyController::post)});
}

void VLReplyController::showForWindow(Gtk::Window* parent, const std::string& postID,
                                      const std::string& prefillText)
{
    platform::assertMainThread();
    setupWindowIfNeeded();
    if (!m_ui->canBeginSheetOn(parent) || m_ui->isAttachedAsSheet()) {
        return;
    }
    const std::string trimmed = platform::trimWhitespaceAndNewlines(postID);
    m_hasPostID = !trimmed.empty();
    m_postID = m_hasPostID ? trimmed : "0";
    resetWindowState();
    applyPrefillText(prefillText);

    std::weak_ptr<VLReplyController> weakSelf = weak_from_this();
    m_ui->beginSheet(parent, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Taken first, so a handler that sets a new one keeps it.
        auto handler = std::move(self->m_didCloseHandler);
        self->m_didCloseHandler = nullptr;
        if (handler) {
            handler();
        }
    });
}

void VLReplyController::resetWindowState()
{
    m_isPosting = false;
    m_isEndingAfterPost = false;
    m_ui->setText("");
    m_ui->setTextEditable(true);
    m_ui->setCancelEnabled(true);
    m_ui->setSpinnerRunning(false);
    m_ui->setFailureText("");
    updatePostButtonEnabledState();
}

void VLReplyController::applyPrefillText(const std::string& prefillText)
{
    m_prefillText = prefillText;
    m_ui->setText(prefillText);
    m_ui->moveInsertionPointToEnd();
    updatePostButtonEnabledState();
}

void VLReplyController::updatePostButtonEnabledState()
{
    if (!m_ui) {
        return;
    }
    // The text is sent as typed, blanks included; there is no length limit.
    m_ui->setPostEnabled(!m_isPosting && m_hasPostID && !m_ui->text().empty());
}

void VLReplyController::post()
{
    if (!m_ui || m_isPosting || m_isEndingAfterPost || !m_hasPostID) {
        return;
    }
    const std::string text = m_ui->text();
    if (text.empty()) {
        return;
    }
    m_isPosting = true;
    m_ui->setFailureText("");
    // Cancel stays: it stops a reply that does not come back.
    m_ui->setCancelEnabled(true);
    m_ui->setPostEnabled(false);
    m_ui->setSpinnerRunning(true);

    if (!m_client) {
        finishPosting(Error{"vesket.reply", 0, "No service client."});
        return;
    }
    std::weak_ptr<VLReplyController> weakSelf = weak_from_this();
    m_client->createReplyForPostID(m_requests, m_postID, text, m_token,
                                   [weakSelf](const OptionalError& error) {
                                       if (auto self = weakSelf.lock()) {
                                           self->finishPosting(error);
                                       }
                                   });
}

void VLReplyController::finishPosting(const OptionalError& error)
{
    m_isPosting = false;
    auto waiting = std::exchange(m_afterPosting, nullptr);
    if (!error) {
        if (m_replyPostedHandler) {
            m_replyPostedHandler();
        }
        if (waiting) {
            // A quit or sign-out is waiting: the sheet goes at once.
            closeReplyWindow();
            waiting(true);
            return;
        }
        m_isEndingAfterPost = true;
        m_ui->setSpinnerRunning(false);
        m_ui->endSheetSaying(kReplyPostedText);
        return;
    }
    // The text stays for another try. The bell is silent on many desktops, so the sheet also
    // says what failed.
    m_ui->setSpinnerRunning(false);
    m_ui->setCancelEnabled(true);
    updatePostButtonEnabledState();
    m_ui->setFailureText(failureText(*error));
    m_ui->beep();
    if (waiting) {
        waiting(false);
    }
}

void VLReplyController::closeAsking(std::function<void(bool closed)> answer)
{
    if (!m_ui || !m_ui->isAttachedAsSheet()) {
        answer(true);
        return;
    }
    if (m_isPosting) {
        m_afterPosting = std::move(answer);
        return;
    }
    const std::string text = m_ui->text();
    if (m_isEndingAfterPost || text.empty() || text == m_prefillText) {
        closeReplyWindow();
        answer(true);
        return;
    }
    std::weak_ptr<VLReplyController> weakSelf = weak_from_this();
    m_ui->askToDiscard([weakSelf, answer = std::move(answer)](bool discard) {
        auto self = weakSelf.lock();
        // A reply sent or cancelled meanwhile has nothing left to lose.
        if (self && discard && self->m_ui->isAttachedAsSheet() && !self->m_isPosting) {
            self->closeReplyWindow();
        }
        answer(!self || !self->m_ui->isAttachedAsSheet());
    });
}

void VLReplyController::cancel()
{
    if (!m_ui) {
        return;
    }
    if (m_isPosting) {
        stopPosting();
        return;
    }
    closeReplyWindow();
}

void VLReplyController::stopPosting()
{
    // The answer, should it still come, runs nothing; the text stays for another try, so a
    // Quit or sign-out waiting for the reply hears that the sheet stays.
    m_requests.cancelAll();
    m_isPosting = false;
    auto waiting = std::exchange(m_afterPosting, nullptr);
    m_ui->setSpinnerRunning(false);
    m_ui->setCancelEnabled(true);
    updatePostButtonEnabledState();
    m_ui->setFailureText("Stopped. The service may have received the reply.");
    if (waiting) {
        waiting(false);
    }
}

void VLReplyController::closeReplyWindow()
{
    m_ui->setSpinnerRunning(false);
    if (m_ui->isAttachedAsSheet()) {
        m_ui->endSheet();
    } else {
        m_ui->closeWindow();
    }
}

} // namespace vl
