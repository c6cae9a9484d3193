#include "timeline/VLSidebarController.h"

namespace vl {

void VLSidebarController::updatePodcastPaneForSelectedItem(const VLEntryPtr&)
{
    // The pane below the table follows the selection once it hosts the podcast player; with
    // no player there is nothing to load or show.
}

} // namespace vl
