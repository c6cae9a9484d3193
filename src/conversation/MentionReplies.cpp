/*
 * Lets the timeline's sidebar controller open reply sheets without knowing VLReplyController. The
 * factory registered here makes a new reply controller for each request and wraps it in an adapter
 * that forwards the calls. The adapter asks the pane for its window only when the sheet is shown.
 */
#include "conversation/MentionReplies.h"

#include "conversation/VLReplyController.h"

#include <gtkmm/window.h>

namespace vl::conversation {

namespace {

class ReplySheetOnPane : public timeline::MentionReplySheetUi
{
public:
    ReplySheetOnPane(VLReplyControllerPtr reply, std::weak_ptr<timeline::SidebarPaneView> pane)
        : m_reply(std::move(reply)), m_pane(std::move(pane))
    {}

    void setDidCloseHandler(std::function<void()> handler) override
    {
        m_reply->setDidCloseHandler(std::move(handler));
    }

    void showWithPostID(const std::string& postID, const std::string& prefillText) override
    {
        // Looked up at each showing, since the pane may have gone or moved to another window;
        // without a pane or window the parent is null.
        auto pane = m_pane.lock();
        m_reply->showForWindow(pane ? dynamic_cast<Gtk::Window*>(pane->get_root()) : nullptr,
                               postID, prefillText);
    }

    void closeAsking(std::function<void(bool closed)> answer) override
    {
        m_reply->closeAsking(std::move(answer));
    }

private:
    VLReplyControllerPtr m_reply;
    std::weak_ptr<timeline::SidebarPaneView> m_pane;
};

} // namespace

void connectMentionReplies(const std::shared_ptr<timeline::SidebarPaneView>& pane,
                           const std::shared_ptr<VLSidebarController>& controller,
                           const ReplySheetUiFactory& uiFactory)
{
    if (!pane || !controller) {
        return;
    }
    // The factory holds the pane weakly, so neither it nor the sheets it makes keep the pane
    // alive.
    std::weak_ptr<timeline::SidebarPaneView> weakPane = pane;
    controller->setReplySheetFactory(
        [weakPane, uiFactory](const VLClientPtr& client, const std::string& token) {
            return std::make_shared<ReplySheetOnPane>(
                std::make_shared<VLReplyController>(client, token, uiFactory), weakPane);
        });
}

} // namespace vl::conversation
