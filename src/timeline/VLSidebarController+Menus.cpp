/*
 * Builds the sidebar's context menu once and brings it up to date for the selected entry each time
 * it is asked for. The toggle titles are rewritten inside the menu model, while the enabled states
 * go to a separate action group; validateMenuItem supplies those states and the read toggle's
 * title. Activating an action of that group runs a controller command through a weak pointer. The
 * link commands read the selection again when they run, so they do not depend on the state
 * computed at opening.
 */
#include "platform/Pasteboard.h"
#include "platform/Text.h"
#include "service/VLBrowserHelpers.h"
#include "timeline/VLSidebarController.h"

#include <giomm/menuitem.h>
#include <giomm/simpleaction.h>

namespace vl {

namespace {

// Positions follow the append order in sidebarContextMenu: New Post is 0, the read toggle 1,
// Bookmark 2. An item added ahead of them shifts both, and retitleItem would then rename the wrong
// one.
constexpr int kReadToggleItemIndex = 1;
constexpr int kBookmarkToggleItemIndex = 2;

Glib::RefPtr<Gio::MenuItem> menuItem(const std::string& title, const std::string& action)
{
    return Gio::MenuItem::create(title, action);
}

// Replaces the item's title in place; a menu model's items cannot be changed otherwise.
void retitleItem(const Glib::RefPtr<Gio::Menu>& section, int index, const std::string& title)
{
    const auto current = section->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL,
                                                     Glib::VariantType("s"));
    // An unchanged title leaves the model untouched, so no removal and insertion is signalled to a
    // menu showing it.
    if (current &&
        Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(current).get().raw() ==
            title) {
        return;
    }
    // The copy carries over the item's action and other attributes, so only the label differs.
    auto item = Glib::wrap(g_menu_item_new_from_model(G_MENU_MODEL(section->gobj()), index));
    item->set_label(title);
    // Removal comes first: with index 1, Bookmark slides from 2 to 1 and the insertion pushes it
    // back to 2. Inserting first would make the removal delete the new item.
    section->remove(index);
    section->insert_item(index, item);
}

// A missing entry and a URL of nothing but whitespace both give an empty string, so callers need
// one test.
std::string trimmedLinkOf(const VLEntryPtr& entry)
{
    return entry ? platform::trimWhitespaceAndNewlines(entry->url) : std::string();
}

} // namespace

Glib::RefPtr<Gio::Menu> VLSidebarController::sidebarContextMenu()
{
    if (!m_contextMenu) {
        m_contextMenu = Gio::Menu::create();
        m_contextMenuPostSection = Gio::Menu::create();
        m_contextMenuPostSection->append_item(menuItem("New Post...", "app.openPostWindow"));
        // This title and the Bookmark one are only starting values; both are replaced below before
        // the menu is returned.
        m_contextMenuPostSection->append_item(menuItem(
            "Mark as Read", std::string(kContextMenuActionGroup) + ".toggleSelectedItemReadState"));
        m_contextMenuPostSection->append_item(
            menuItem("Bookmark", "win.toggleSelectedItemBookmarkedState"));
        // The main window disables Edit for entries that are not posts of the user's blog;
        // the item then stays out of the menu until it is enabled again.
        auto edit = menuItem("Edit", "win.editPost");
        edit->set_attribute_value("hidden-when",
                                  Glib::Variant<Glib::ustring>::create("action-disabled"));
        m_contextMenuPostSection->append_item(edit);

        auto windows = Gio::Menu::create();
        windows->append_item(menuItem("Show Conversation", "win.showConversation"));
        windows->append_item(menuItem("Show Highlights", "win.showHighlights"));
        windows->append_item(menuItem("Show All Posts", "win.showAllPosts"));

        // The browser's name is taken once, when the menu is made.
        auto link = Gio::Menu::create();
        link->append_item(
            menuItem(m_workspace ? openInBrowserString(*m_workspace) : "Open in Browser",
                     std::string(kContextMenuActionGroup) + ".openSelectedItemInBrowser"));
        link->append_item(
            menuItem("Copy Link", std::string(kContextMenuActionGroup) + ".copySelectedItemLink"));

        m_contextMenu->append_section(m_contextMenuPostSection);
        m_contextMenu->append_section(windows);
        m_contextMenu->append_section(link);
    }
    // Validated each time it opens, for the entry selected at that moment.
    retitleItem(m_contextMenuPostSection, kReadToggleItemIndex,
                *validateMenuItem(kToggleReadStateAction).title);
    retitleItem(m_contextMenuPostSection, kBookmarkToggleItemIndex, bookmarkToggleMenuTitle());
    // Does nothing while the action group does not exist; contextMenuActions makes the same call
    // when it creates the group, so either may be requested first.
    updateContextMenuActions();
    return m_contextMenu;
}

Glib::RefPtr<Gio::SimpleActionGroup> VLSidebarController::contextMenuActions()
{
    if (!m_contextMenuActions) {
        m_contextMenuActions = Gio::SimpleActionGroup::create();
        // The group belongs to this controller, so a strong pointer in its handlers would form a
        // cycle and keep both alive.
        const std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
        const auto add = [this, weakSelf](const char* name,
                                          void (VLSidebarController::*command)()) {
            auto action = Gio::SimpleAction::create(name);
            action->signal_activate().connect([weakSelf, command](const Glib::VariantBase&) {
                if (auto self = weakSelf.lock()) {
                    ((*self).*command)();
                }
            });
            m_contextMenuActions->add_action(action);
        };
        add(kToggleReadStateAction, &VLSidebarController::toggleSelectedItemReadState);
        add(kOpenInBrowserAction, &VLSidebarController::openSelectedItemInBrowserAction);
        add(kCopyLinkAction, &VLSidebarController::copySelectedItemLinkAction);
        // A new simple action starts enabled, so the states are set before the group is handed
        // out.
        updateContextMenuActions();
    }
    return m_contextMenuActions;
}

void VLSidebarController::updateContextMenuActions()
{
    if (!m_contextMenuActions) {
        return;
    }
    for (const char* name : {kToggleReadStateAction, kOpenInBrowserAction, kCopyLinkAction}) {
        auto action =
            std::dynamic_pointer_cast<Gio::SimpleAction>(m_contextMenuActions->lookup_action(name));
        if (action) {
            action->set_enabled(validateMenuItem(name).enabled);
        }
    }
}

VLSidebarController::MenuItemState
VLSidebarController::validateMenuItem(const std::string& action) const
{
    const VLEntryPtr entry = selectedItem();
    if (action == kToggleReadStateAction) {
        // sidebarContextMenu dereferences this title without a check, so this branch has to supply
        // one.
        return {canToggleSelectedItemReadState(), readToggleMenuTitleForSelectedItem(entry)};
    }
    if (action == kToggleBookmarkedStateAction) {
        return {entry && entry->entryID > 0 && canUseService(),
                bookmarkToggleMenuTitleForSelectedItem(entry)};
    }
    if (action == kShowLookbackAction) {
        return {canShowLookback(), std::nullopt};
    }
    if (action == kOpenInBrowserAction || action == kCopyLinkAction) {
        // Matches the commands' own test: a URL of two spaces trims to nothing and disables both
        // link actions.
        return {!trimmedLinkOf(entry).empty(), std::nullopt};
    }
    // Names not handled above stay enabled and keep their existing title.
    return {true, std::nullopt};
}

bool VLSidebarController::openSelectedItemInBrowser()
{
    const std::string link = trimmedLinkOf(selectedItem());
    if (link.empty() || !m_workspace) {
        return false;
    }
    // Only web links leave the program; anything else is refused without asking the desktop.
    return openURLStringInBrowser(*m_workspace, link);
}

// Drops the bool result so that the command fits the void member pointer contextMenuActions
// connects.
void VLSidebarController::openSelectedItemInBrowserAction()
{
    openSelectedItemInBrowser();
}

void VLSidebarController::copySelectedItemLinkAction()
{
    const std::string link = trimmedLinkOf(selectedItem());
    if (link.empty()) {
        return;
    }
    // A copier that has been set takes the place of the platform pasteboard; either one receives
    // the trimmed link.
    if (m_linkCopier) {
        m_linkCopier(link);
    } else {
        platform::copyPlainText(link);
    }
}

} // namespace vl
