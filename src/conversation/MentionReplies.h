#pragma once

#include "conversation/ReplySheetUi.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLSidebarController.h"

#include <memory>

namespace vl::conversation {

// Lets the timeline reply to its selected mention through VLReplyController, shown as a sheet
// on the window the pane is in. The one way the program wires it, and the tests too; the view
// factory is for tests, none makes the program's window.
void connectMentionReplies(const std::shared_ptr<timeline::SidebarPaneView>& pane,
                           const std::shared_ptr<VLSidebarController>& controller,
                           const ReplySheetUiFactory& uiFactory = {});

} // namespace vl::conversation
