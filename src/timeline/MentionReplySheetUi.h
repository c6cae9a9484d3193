#pragma once

#include "service/VLClient.h"

#include <functional>
#include <memory>
#include <string>

namespace vl::timeline {

// The reply sheet the timeline opens for a selected mention, on the window of the timeline's
// view. The main window supplies the sheet; the timeline keeps one while it is open. Main
// thread only.
class MentionReplySheetUi
{
public:
    virtual ~MentionReplySheetUi() = default;

    // Called once, on the main thread, when the sheet ends.
    virtual void setDidCloseHandler(std::function<void()> handler) = 0;
    virtual void showWithPostID(const std::string& postID, const std::string& prefillText) = 0;
    // Ends the sheet as Quit and Sign Out ask (unsent text asks, a reply being sent is waited
    // for); answered once with whether it ended.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides keep the callback.
    virtual void closeAsking(std::function<void(bool closed)> answer) { answer(true); }
};

using MentionReplySheetUiFactory = std::function<std::shared_ptr<MentionReplySheetUi>(
    const VLClientPtr& client, const std::string& token)>;

} // namespace vl::timeline
