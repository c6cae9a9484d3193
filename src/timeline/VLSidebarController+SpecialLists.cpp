#include "timeline/VLSidebarController.h"

namespace vl {

// The special lists' requests join here with the client's bookmarks and mentions operations
// and the modes that show them; until then each list keeps what it holds.

void VLSidebarController::fetchBookmarksIfNeeded()
{
    if (m_bookmarkItems.empty() && !m_isFetchingBookmarks) {
        fetchBookmarks();
    }
}

void VLSidebarController::fetchBookmarks() {}

void VLSidebarController::fetchMentions() {}

void VLSidebarController::fetchAllPostsIfNeeded()
{
    if (m_allPostsItems.empty() && !m_isFetchingAllPosts) {
        fetchAllPosts();
    }
}

void VLSidebarController::fetchAllPosts() {}

} // namespace vl
