#include "mainwindow/VLMainController.h"

namespace vl {

void VLMainController::installTimelineActions()
{
    if (!m_window || !m_timelineActions.empty()) {
        return;
    }
    const std::weak_ptr<void> alive = lifetime();
    // Each command reaches the timeline while both exist; its test decides whether the menu
    // offers it for the selection and mode of the moment.
    const auto add = [this, alive](const char* name, void (VLSidebarController::*command)(),
                                   bool (VLSidebarController::*enabled)() const) {
        auto action = Gio::SimpleAction::create(name);
        action->signal_activate().connect([this, alive, command](const Glib::VariantBase&) {
            if (alive.lock() && m_sidebarController) {
                ((*m_sidebarController).*command)();
                validateVisibleItems();
            }
        });
        m_window->add_action(action);
        m_timelineActions.emplace_back(action, [this, enabled] {
            return m_sidebarController && ((*m_sidebarController).*enabled)();
        });
    };
    add("toggleSelectedItemReadState", &VLSidebarController::toggleSelectedItemReadState,
        &VLSidebarController::canToggleSelectedItemReadState);
    add("toggleSelectedItemBookmarkedState",
        &VLSidebarController::toggleSelectedItemBookmarkedState,
        &VLSidebarController::canToggleSelectedItemBookmarkedState);
    add("markAllItemsAsRead", &VLSidebarController::markAllItemsAsRead,
        &VLSidebarController::canMarkAllItemsAsRead);
    add("showBookmarks", &VLSidebarController::showBookmarks,
        &VLSidebarController::canShowSpecialLists);
    add("showMentions", &VLSidebarController::showMentions,
        &VLSidebarController::canShowSpecialLists);
    add("showAllPosts", &VLSidebarController::showAllPostsForSelectedSite,
        &VLSidebarController::canShowAllPostsForSelectedSite);
    updateTimelineActionsEnabledState();
}

void VLMainController::updateTimelineActionsEnabledState()
{
    for (const auto& [action, enabled] : m_timelineActions) {
        action->set_enabled(enabled());
    }
}

} // namespace vl
