#pragma once

#include "conversation/ConversationPayload.h"
#include "conversation/ConversationUi.h"
#include "conversation/VLReplyController.h"
#include "service/AvatarImages.h"
#include "service/FeedIconURLs.h"
#include "service/FeedIcons.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl {

// The floating conversation panel: the replies and mentions around the post the timeline has
// selected, under a header with the post's title, its site icon and a Reply button. It reads
// the service's answer and changes nothing on the service; replies go through the reply sheet,
// and its owner fetches the conversation again after one went.
// Made with std::make_shared by the main window on the first Show Conversation. Main thread only.
class VLConversationController : public std::enable_shared_from_this<VLConversationController>
{
public:
    using UiFactory = std::function<std::unique_ptr<conversation::ConversationUi>(
        VLConversationController& controller)>;

    // Settings key of the panel's saved size.
    inline static const char* const kFrameName = "ConversationWindow";

    // No panel is made yet. Without a view factory the program's own panel is made.
    VLConversationController(const Services& services, VLClientPtr client, std::string token,
                             UiFactory uiFactory = {},
                             conversation::ReplySheetUiFactory replySheetFactory = {});
    ~VLConversationController();
    VLConversationController(const VLConversationController&) = delete;
    VLConversationController& operator=(const VLConversationController&) = delete;

    // Builds the panel on first use, then shows it in front.
    void showWindow();
    // The panel stays above the main window.
    void setParentWindow(Gtk::Window* parent);
    void close();
    bool isWindowVisible() const;
    // Called when the service took a reply from its sheet, for the owner to fetch the
    // conversation again.
    void setReplyPostedHandler(std::function<void()> handler)
    {
        m_replyPostedHandler = std::move(handler);
    }

    // Any object: a dictionary is the conversation, anything else (none) empties the list,
    // hides the Reply button and clears the root post.
    void updateWithConversationPayload(VLSharedConversationPayload payload);
    void updateWithConversationPayload(const std::optional<VLConversationPayload>& payload);
    void updateForSelectedEntry(const VLEntryPtr& entry);
    // The entry's title isolated, else its feed's name, else "Conversation".
    static std::string shownHeaderTitle(const VLEntry& entry);

    // The selected mention, else the root post; nothing while a sheet is open or unshown.
    void reply();
    // The context menu's Reply: the selected mention only.
    void replyToSelectedMention();
    bool canReplyToConversation() const
    {
        return m_hasReplyContext && !m_replyTarget.postID.empty();
    }

    VLMentionPtr selectedMention() const;
    bool canOpenSelectedMentionInBrowser() const;
    bool canCopySelectedMentionLink() const;
    bool canCopySelectedMentionUsername() const;
    void openSelectedMentionInBrowser();
    void copySelectedMentionLink();
    void copySelectedMentionUsername();
    // Menu title of the open item, asked of the desktop each time.
    std::string openInBrowserTitle() const;

    // What a row shows: its avatar (empty: the default) and its date text.
    platform::Image avatarImageForMention(const VLMention& mention);
    static std::string formattedDateString(const OptionalDate& date);

    const std::vector<VLMentionPtr>& mentions() const { return m_mentions; }
    const std::string& headerTitle() const { return m_headerTitle; }
    const std::string& headerFeedHost() const { return m_headerFeedHost; }
    const VLReplyControllerPtr& replyController() const { return m_replyController; }
    conversation::ConversationUi* ui() const { return m_ui.get(); }

    // The avatar loader has an image: the header and the rows that use it show it.
    void avatarImageDidLoad(const std::string& urlString);

private:
    void openMentionInBrowserAtRow(int64_t row);
    void setupWindowIfNeeded();
    void saveWindowSize() const;
    void applyHeaderIfNeeded();
    void applyReplyButtonStateIfNeeded();
    void applyEmptyTextIfNeeded();
    void updateHeaderAvatarImage();
    void fetchFeedIconsIfNeeded();
    std::string headerAvatarURLStringForHost(const std::string& host) const;
    platform::Image headerAvatarImageForHost(const std::string& host);
    void presentReplyControllerWithPostID(const std::string& postID,
                                          const std::string& prefillText);

    Services m_services;
    VLClientPtr m_client;
    std::string m_token;
    UiFactory m_uiFactory;
    conversation::ReplySheetUiFactory m_replySheetFactory;
    std::unique_ptr<conversation::ConversationUi> m_ui;
    Gtk::Window* m_parentWindow = nullptr;

    VLSharedConversationPayload m_conversationPayload;
    std::vector<VLMentionPtr> m_mentions;
    // The rows of each trimmed avatar URL, so an arriving avatar finds its rows without a scan.
    std::unordered_map<std::string, std::vector<int64_t>> m_rowsByAvatarURL;
    bool m_hasReplyContext = false;
    conversation::ReplyTarget m_replyTarget;
    std::string m_headerTitle = "Conversation";
    platform::Image m_headerAvatarImage;
    std::string m_headerFeedHost;
    service::FeedIconURLs m_iconURLs;
    VLReplyControllerPtr m_replyController;
    std::function<void()> m_replyPostedHandler;
    service::AvatarImages m_avatars;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

using VLConversationControllerPtr = std::shared_ptr<VLConversationController>;

} // namespace vl
