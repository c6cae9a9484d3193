/*
 * Turns named commands into actions and opens a popover menu of them at a row of the list. Both
 * ways of opening end in popUpAt, which selects the row before it refreshes the enabled states,
 * since a command's isEnabled may look at the selection. The actions hold the answer from the last
 * refresh, so activateAction refreshes again before it runs one.
 */
#include "platform/ListContextMenu.h"

#include "platform/PopoverMenus.h"

namespace vl::platform {

ListContextMenu::ListContextMenu(RowListView& list, Gtk::Widget& actionHost,
                                 const std::string& group, const std::vector<Command>& commands,
                                 MenuModelProvider menuModel)
    : m_list(list), m_menuModel(std::move(menuModel)), m_actions(Gio::SimpleActionGroup::create()),
      m_rightClick(Gtk::GestureClick::create())
{
    for (const auto& command : commands) {
        m_entries[command.name] = {m_actions->add_action(command.name, command.run),
                                   command.isEnabled};
    }
    actionHost.insert_action_group(group, m_actions);
    m_popover.set_parent(m_list.view());
    m_popover.set_has_arrow(false);

    m_rightClick->set_button(3);
    m_rightClick->signal_pressed().connect([this](int, double x, double y) { popUpAt(x, y); });
    m_list.view().add_controller(m_rightClick);
}

ListContextMenu::~ListContextMenu()
{
    // The list may outlive the menu: it keeps neither the popover nor a click that reaches it.
    m_list.view().remove_controller(m_rightClick);
    m_popover.unparent();
}

void ListContextMenu::updateActions()
{
    for (auto& [name, entry] : m_entries) {
        // A command given no isEnabled function counts as enabled.
        entry.action->set_enabled(!entry.isEnabled || entry.isEnabled());
    }
}

bool ListContextMenu::isActionEnabled(const std::string& name) const
{
    // An unknown name answers false, which also keeps activateAction from reaching at() with a
    // missing key.
    const auto found = m_entries.find(name);
    return found != m_entries.end() && found->second.action->get_enabled();
}

void ListContextMenu::activateAction(const std::string& name)
{
    updateActions();
    if (isActionEnabled(name)) {
        m_entries.at(name).action->activate();
    }
}

bool ListContextMenu::popUpAt(double x, double y)
{
    const auto row = m_list.rowAt(x, y);
    if (!row) {
        return false;
    }
    // The row under the pointer alone: the menu's commands act on the selection.
    m_list.select(row);
    updateActions();
    const Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    popUpMenu(m_popover, m_menuModel ? m_menuModel() : nullptr, at, m_pendingPopup);
    return true;
}

bool ListContextMenu::popUpAtSelectedRow()
{
    const auto row = m_list.selected();
    const auto bounds = row ? m_list.shownRowBounds(*row) : std::nullopt;
    if (!bounds) {
        return false;
    }
    // A point inside the row, 16 from its left edge and halfway down: bounds at x 0, y 40 with
    // height 30 give (16, 55).
    return popUpAt(bounds->get_x() + 16.0, bounds->get_y() + bounds->get_height() / 2.0);
}

} // namespace vl::platform
