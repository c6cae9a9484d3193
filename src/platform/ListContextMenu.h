#pragma once

#include "platform/MainQueue.h"
#include "platform/RowListView.h"

#include <giomm/menumodel.h>
#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/popovermenu.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vl::platform {

// A list's right-click menu over named commands. A right click on a row selects that row
// alone, asks every command whether it is enabled now, and opens the menu at the pointer; a
// right click below the last row opens nothing and leaves the selection. A disabled command
// does not run. Main thread only.
class ListContextMenu
{
public:
    struct Command
    {
        std::string name;
        std::function<void()> run;
        // Asked each time the menu opens and before a command runs from code.
        std::function<bool()> isEnabled;
    };
    // The menu shown, asked each time it opens; its items name the commands as
    // "<group>.<name>".
    using MenuModelProvider = std::function<Glib::RefPtr<Gio::MenuModel>()>;

    // The commands go into an action group called `group` on actionHost, so that the list's
    // window reaches them too; the menu is a child of the list.
    ListContextMenu(RowListView& list, Gtk::Widget& actionHost, const std::string& group,
                    const std::vector<Command>& commands, MenuModelProvider menuModel);
    ~ListContextMenu();
    ListContextMenu(const ListContextMenu&) = delete;
    ListContextMenu& operator=(const ListContextMenu&) = delete;

    // The menu for the row at this point of the list view; false below the last row.
    bool popUpAt(double x, double y);
    // The menu from the keyboard (the Menu key, Shift+F10): at the selected row; false when
    // none is selected or it is not shown.
    bool popUpAtSelectedRow();
    bool isActionEnabled(const std::string& name) const;
    // Runs the command if it is enabled now.
    void activateAction(const std::string& name);
    Gtk::PopoverMenu& popover() { return m_popover; }

private:
    struct Entry
    {
        Glib::RefPtr<Gio::SimpleAction> action;
        std::function<bool()> isEnabled;
    };

    void updateActions();

    RowListView& m_list;
    MenuModelProvider m_menuModel;
    Gtk::PopoverMenu m_popover;
    Glib::RefPtr<Gio::SimpleActionGroup> m_actions;
    std::map<std::string, Entry> m_entries;
    Glib::RefPtr<Gtk::GestureClick> m_rightClick;
    // The opening of a menu whose model changed, a turn after.
    TimerHandle m_pendingPopup;
};

} // namespace vl::platform
