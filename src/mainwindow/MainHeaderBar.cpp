#include "mainwindow/MainHeaderBar.h"

#include "platform/AppInfo.h"
#include "platform/PopoverMenus.h"
#include "platform/WarningAlert.h"

#include <giomm/menuitem.h>
#include <giomm/menulinkiter.h>
#include <glibmm/variant.h>
#include <gtkmm/builder.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <functional>

namespace vl::mainwindow {

namespace {

constexpr const char* kSegmentLabels[] = {"Today", "Recent", "Fading"};
// The header bar's own padding before its first item.
constexpr int kStartPadding = 12;

// Walks the menu and its sections and submenus; a visitor that answers true stops the walk.
void forEachMenu(const Glib::RefPtr<Gio::MenuModel>& menu,
                 const std::function<void(const Glib::RefPtr<Gio::MenuModel>&)>& visit)
{
    if (!menu) {
        return;
    }
    visit(menu);
    for (int i = 0; i < menu->get_n_items(); ++i) {
        auto links = menu->iterate_item_links(i);
        while (links->next()) {
            forEachMenu(links->get_value(), visit);
        }
    }
}

std::string itemAction(const Glib::RefPtr<Gio::MenuModel>& menu, int index)
{
    Glib::VariantBase value = menu->get_item_attribute(index, Gio::MenuModel::Attribute::ACTION,
                                                       Glib::VARIANT_TYPE_STRING);
    if (!value) {
        return {};
    }
    return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
}

// An icon button whose tool tip and accessible name are its title.
void setUpToolButton(Gtk::Button& button, const char* icon, const char* title, const char* action)
{
    button.set_icon_name(icon);
    button.set_tooltip_text(title);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   title, -1);
    button.set_action_name(action);
}

} // namespace

MainHeaderBar::MainHeaderBar()
{
    // The bundle's symbolic icons, once for the display's theme; a running application adds
    // the same folder itself.
    auto icons = Gtk::IconTheme::get_for_display(get_display());
    const std::string iconPath = platform::resourcePrefix() + "/icons";
    const auto paths = icons->get_resource_path();
    if (std::find(paths.begin(), paths.end(), iconPath) == paths.end()) {
        icons->add_resource_path(iconPath);
    }
    // The window's title stays out of the bar.
    set_title_widget(*Gtk::make_managed<Gtk::Box>());

    m_filterControl.add_css_class("linked");
    m_filterControl.set_tooltip_text("Filter");
    for (int segment = 0; segment < filterSegmentCount(); ++segment) {
        auto& button = m_segments[segment];
        button.set_label(kSegmentLabels[segment]);
        if (segment > 0) {
            button.set_group(m_segments[0]);
        }
        button.signal_toggled().connect([this, segment] { segmentToggled(segment); });
        m_filterControl.append(button);
    }
    m_segments[0].set_active(true);
    m_startArea.append(m_filterControl);
    pack_start(m_startArea);
    pack_start(m_sidebarSeparator);
    m_progressIndicator.set_size_request(kSpinnerSize, kSpinnerSize);
    m_progressIndicator.set_tooltip_text("Loading");
    m_progressIndicator.set_visible(false);
    pack_start(m_progressIndicator);

    auto builder = Gtk::Builder::create_from_resource(platform::resourcePrefix() + "/ui/menus.ui");
    m_mainMenu = builder->get_object<Gio::MenuModel>("menubar");
    m_menuButton.set_icon_name("open-menu-symbolic");
    m_menuButton.set_tooltip_text("Main Menu");
    // F10 opens it, as the desktop's primary menus do.
    m_menuButton.set_primary(true);
    // The popover, a widget for each item, is made when the menu first opens.
    m_menuButton.set_create_popup_func([this] {
        if (m_menuButton.get_menu_model()) {
            return;
        }
        m_menuButton.set_menu_model(m_mainMenu);
        if (auto* popover = m_menuButton.get_popover()) {
            platform::returnFocusOnClose(*popover);
            popover->signal_show().connect([this] {
                if (m_events.menuOpened) {
                    m_events.menuOpened();
                }
            });
        }
    });
    pack_end(m_menuButton);

    // Not the menu's item: the button starts an empty post when nothing is selected in the page.
    setUpToolButton(m_newPostButton, "document-edit-symbolic", "New Post",
                    "win.newPostFromToolbar");
    pack_end(m_newPostButton);
    setUpToolButton(m_highlightButton, "vesket-highlighter-symbolic", "Highlight",
                    "win.highlightSelectedItem");
    pack_end(m_highlightButton);

    m_searchField.property_placeholder_text() = "Search";
    m_searchField.set_size_request(kSearchFieldWidth, -1);
    m_searchField.set_max_width_chars(0);
    // Every keystroke searches; the entry's own delayed signal would lag behind the typing.
    m_searchField.signal_changed().connect([this] {
        if (!m_changingInCode && m_events.searchTextChanged) {
            m_events.searchTextChanged(searchText());
        }
    });
    m_searchField.signal_activate().connect([this] {
        if (m_events.searchActivated) {
            m_events.searchActivated();
        }
    });
    m_searchField.signal_stop_search().connect([this] {
        if (m_events.searchCancelled) {
            m_events.searchCancelled();
        }
    });
    pack_end(m_searchField);

    m_repliesSlot.set_visible(false);
    pack_end(m_repliesSlot);

    m_sharePopover.set_parent(*this);
    m_sharePopover.set_has_arrow(true);
    m_sharePopover.set_position(Gtk::PositionType::BOTTOM);
    // The window owns the bar, which GTK finalises before this object goes: the popover must
    // leave it while the bar is disposed, or it keeps a parent that is gone.
    m_destroyConnection = signal_destroy().connect([this] { unparentSharePopover(); });
}

MainHeaderBar::~MainHeaderBar()
{
    // A bar of its own is disposed after its members are gone.
    m_destroyConnection = {};
    unparentSharePopover();
}

void MainHeaderBar::unparentSharePopover()
{
    if (m_sharePopover.get_parent()) {
        m_sharePopover.unparent();
    }
}

void MainHeaderBar::segmentToggled(int segment)
{
    // Each change toggles two buttons; only the one turned on reports.
    if (m_changingInCode || !m_segments[segment].get_active()) {
        return;
    }
    if (m_events.filterSegmentChanged) {
        m_events.filterSegmentChanged(segment);
    }
}

void MainHeaderBar::setFilterEnabled(bool enabled)
{
    // Insensitive toggle buttons keep their active state, so the segment stays shown.
    m_filterControl.set_sensitive(enabled);
}

bool MainHeaderBar::isFilterEnabled() const
{
    return m_filterControl.get_sensitive();
}

void MainHeaderBar::selectFilterSegment(int segment)
{
    if (segment < 0 || segment >= filterSegmentCount()) {
        return;
    }
    m_changingInCode = true;
    m_segments[segment].set_active(true);
    m_changingInCode = false;
}

int MainHeaderBar::selectedFilterSegment() const
{
    for (int segment = 0; segment < filterSegmentCount(); ++segment) {
        if (m_segments[segment].get_active()) {
            return segment;
        }
    }
    return -1;
}

std::string MainHeaderBar::searchText() const
{
    return m_searchField.get_text();
}

void MainHeaderBar::setSearchText(const std::string& text)
{
    m_changingInCode = true;
    m_searchField.set_text(text);
    m_changingInCode = false;
}

void MainHeaderBar::selectAllSearchText()
{
    m_searchField.grab_focus();
    m_searchField.select_region(0, -1);
}

void MainHeaderBar::setNetworkingIndicatorActive(bool active)
{
    m_progressIndicator.set_visible(active);
    m_progressIndicator.set_spinning(active);
}

void MainHeaderBar::setSidebarWidth(int width)
{
    m_startArea.set_size_request(std::max(0, width - kStartPadding), -1);
}

void MainHeaderBar::presentAlert(const std::string& title, const std::string& message)
{
    platform::presentWarningAlert(dynamic_cast<Gtk::Window*>(get_root()), title, message);
}

void MainHeaderBar::showShareMenu(const ShareMenu& menu)
{
    auto model = Gio::Menu::create();
    if (!menu.url.empty()) {
        model->append("Copy Link", "win.shareCopyLink");
    }
    if (menu.isWebURL) {
        model->append("Open in Browser", "win.shareOpenInBrowser");
    }
    model->append("E-mail", "win.shareByEmail");
    const Gdk::Rectangle anchor(get_width() / 2, get_height(), 1, 1);
    platform::popUpMenu(m_sharePopover, model, anchor, m_pendingSharePopup);
}

void MainHeaderBar::setRepliesItem(const std::optional<std::string>& title)
{
    if (!title) {
        m_repliesSlot.set_visible(false);
        return;
    }
    if (!m_repliesButton) {
        // The symbol leads the title; the button keeps a width and height of its own so a
        // short title does not make a tiny target.
        m_repliesButton = Gtk::make_managed<Gtk::Button>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        content->append(*Gtk::make_managed<Gtk::Image>(Glib::ustring("mail-reply-all-symbolic")));
        content->append(*Gtk::make_managed<Gtk::Label>());
        content->set_halign(Gtk::Align::CENTER);
        m_repliesButton->set_child(*content);
        m_repliesButton->set_size_request(kRepliesButtonMinimumWidth, kRepliesButtonMinimumHeight);
        m_repliesButton->set_action_name("win.showConversation");
        m_repliesSlot.append(*m_repliesButton);
    }
    if (auto* label = dynamic_cast<Gtk::Label*>(m_repliesButton->get_child()->get_last_child())) {
        label->set_text(*title);
    }
    m_repliesButton->set_tooltip_text(*title);
    gtk_accessible_update_property(GTK_ACCESSIBLE(m_repliesButton->gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_LABEL, title->c_str(), -1);
    m_repliesSlot.set_visible(true);
}

void MainHeaderBar::setCommandTitle(const std::string& action, const std::string& title)
{
    const std::string detailed = "app." + action;
    forEachMenu(m_mainMenu, [&](const Glib::RefPtr<Gio::MenuModel>& model) {
        auto menu = std::dynamic_pointer_cast<Gio::Menu>(model);
        if (!menu) {
            return;
        }
        for (int i = 0; i < menu->get_n_items(); ++i) {
            if (itemAction(menu, i) != detailed) {
                continue;
            }
            // A copy of the item with all its attributes (shortcut, target), retitled.
            auto item = Glib::wrap(g_menu_item_new_from_model(model->gobj(), i));
            item->set_label(title);
            menu->remove(i);
            menu->insert_item(i, item);
        }
    });
}

} // namespace vl::mainwindow
