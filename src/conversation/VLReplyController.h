#pragma once

#include "conversation/ReplySheetUi.h"
#include "service/RequestOwner.h"
#include "service/VLClient.h"

#include <functional>
#include <memory>
#include <string>

namespace vl {

// The reply sheet: a small window, modal to the window it is shown on, in which the user
// writes a reply to one post of the service and sends it. A failure beeps, says what failed and
// keeps the sheet open with its text; a success says so as the sheet closes. Its owner makes one
// per reply with std::make_shared, keeps it while the sheet is open and forgets it in the did-close
// callback. Main thread only.
class VLReplyController : public std::enable_shared_from_this<VLReplyController>
{
public:
    // No window is made yet. The view factory makes the sheet's widgets; without one the
    // program's own window is made.
    VLReplyController(VLClientPtr client, std::string token,
                      conversation::ReplySheetUiFactory uiFactory = {});
    ~VLReplyController();
    VLReplyController(const VLReplyController&) = delete;
    VLReplyController& operator=(const VLReplyController&) = delete;

    // Builds the window on first use, then shows it as a sheet on the parent with the
    // trimmed post identifier and the prefill, the insertion point after it. Nothing more
    // without a parent or while the sheet is already shown.
    void showForWindow(Gtk::Window* parent, const std::string& postID,
                       const std::string& prefillText);
    // Called once when the sheet ends, then forgotten.
    void setDidCloseHandler(std::function<void()> handler)
    {
        m_didCloseHandler = std::move(handler);
    }
    const std::function<void()>& didCloseHandler() const { return m_didCloseHandler; }
    // Called once the service took the reply, before the sheet ends.
    void setReplyPostedHandler(std::function<void()> handler)
    {
        m_replyPostedHandler = std::move(handler);
    }
    // What the sheet says as it ends after a reply went.
    inline static const char* const kReplyPostedText = "Reply posted.";

    // Actions, also Escape and Ctrl+Return. While the reply is being sent, Cancel stops it and
    // keeps the sheet open with the text, and Post does nothing.
    void cancel();
    void post();
    void textDidChange() { updatePostButtonEnabledState(); }
    // The close Quit and Sign Out ask for: a sheet whose text is its own (not empty, not the
    // prefill) asks whether to discard it, one whose reply is being sent waits for the answer.
    // Answered once, later or at once, with whether the sheet ended.
    void closeAsking(std::function<void(bool closed)> answer);

    const VLClientPtr& client() const { return m_client; }
    const std::string& token() const { return m_token; }
    // "0" until the sheet is shown, and for a blank identifier.
    const std::string& postID() const { return m_postID; }
    bool isPosting() const { return m_isPosting; }
    // What the sheet says of a failed reply.
    static std::string failureText(const Error& error);
    conversation::ReplySheetUi* ui() const { return m_ui.get(); }

private:
    void setupWindowIfNeeded();
    void resetWindowState();
    void applyPrefillText(const std::string& prefillText);
    void updatePostButtonEnabledState();
    void closeReplyWindow();
    void stopPosting();
    void finishPosting(const OptionalError& error);

    VLClientPtr m_client;
    std::string m_token;
    conversation::ReplySheetUiFactory m_uiFactory;
    std::unique_ptr<conversation::ReplySheetUi> m_ui;
    std::string m_postID = "0";
    // A blank identifier is never sent as a reply to post "0".
    bool m_hasPostID = false;
    bool m_isPosting = false;
    std::string m_prefillText;
    // The quit or sign-out waiting for the reply being sent.
    std::function<void(bool closed)> m_afterPosting;
    std::function<void()> m_didCloseHandler;
    std::function<void()> m_replyPostedHandler;
    // The reply went; the sheet says so while it ends.
    bool m_isEndingAfterPost = false;
    service::RequestOwner m_requests;
};

using VLReplyControllerPtr = std::shared_ptr<VLReplyController>;

} // namespace vl
