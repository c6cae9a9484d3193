#pragma once

#include "mainwindow/MainHeaderBarUi.h"
#include "mainwindow/NetworkingSpinnerWidget.h"
#include "platform/MainQueue.h"
#include "platform/glib/ScopedConnection.h"

#include <giomm/menu.h>
#include <giomm/menumodel.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/separator.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <optional>
#include <string>

namespace vl::mainwindow {

// The main window's header bar: the Today/Recent/Fading control, the separator over the
// timeline's edge, the networking spinner, the Replies slot, Highlight, New Post, the search
// field and the primary menu holding the main menu. Main thread only.
class MainHeaderBar : public Gtk::HeaderBar, public MainHeaderBarUi
{
public:
    static constexpr int kSearchFieldWidth = 200;
    static constexpr int kRepliesButtonMinimumWidth = 72;
    static constexpr int kRepliesButtonMinimumHeight = 24;
    static constexpr int kSpinnerSize = 16;

    // The main menu comes from the bundle's menu resource ("menubar").
    MainHeaderBar();
    ~MainHeaderBar() override;

    // MainHeaderBarUi.
    void setEvents(MainHeaderBarUiEvents events) override { m_events = std::move(events); }
    Gtk::Widget* widget() override { return this; }
    void setFilterEnabled(bool enabled) override;
    bool isFilterEnabled() const override;
    void selectFilterSegment(int segment) override;
    int selectedFilterSegment() const override;
    int filterSegmentCount() const override { return static_cast<int>(m_segments.size()); }
    std::string searchText() const override;
    void setSearchText(const std::string& text) override;
    void selectAllSearchText() override;
    void setNetworkingIndicatorActive(bool active) override;
    void setSidebarWidth(int width) override;
    void showShareMenu(const ShareMenu& menu) override;
    void presentAlert(const std::string& title, const std::string& message) override;
    void setCommandTitle(const std::string& action, const std::string& title) override;
    void setRepliesItem(const std::optional<std::string>& title) override;

    Gtk::ToggleButton& filterSegment(int segment) { return m_segments.at(segment); }
    Gtk::Box& filterControl() { return m_filterControl; }
    NetworkingSpinnerWidget& progressIndicator() { return m_progressIndicator; }
    Gtk::SearchEntry& searchField() { return m_searchField; }
    // Where the Replies button goes while the selected entry has replies.
    Gtk::Box& repliesSlot() { return m_repliesSlot; }
    // Made with the first replies; lives in the slot from then on.
    Gtk::Button* repliesButton() const { return m_repliesButton; }
    Gtk::MenuButton& menuButton() { return m_menuButton; }
    const Glib::RefPtr<Gio::MenuModel>& mainMenu() const { return m_mainMenu; }

private:
    void unparentSharePopover();
    void segmentToggled(int segment);

    MainHeaderBarUiEvents m_events;
    // Set while the bar changes its own controls, so those changes report nothing.
    bool m_changingInCode = false;
    Gtk::Box m_startArea{Gtk::Orientation::HORIZONTAL};
    Gtk::Box m_filterControl{Gtk::Orientation::HORIZONTAL};
    std::array<Gtk::ToggleButton, 3> m_segments;
    Gtk::Separator m_sidebarSeparator{Gtk::Orientation::VERTICAL};
    NetworkingSpinnerWidget m_progressIndicator{kSpinnerSize};
    Gtk::Box m_repliesSlot{Gtk::Orientation::HORIZONTAL};
    Gtk::Button* m_repliesButton = nullptr;
    Gtk::Button m_highlightButton;
    Gtk::Button m_newPostButton;
    Gtk::SearchEntry m_searchField;
    Gtk::MenuButton m_menuButton;
    Glib::RefPtr<Gio::MenuModel> m_mainMenu;
    Gtk::PopoverMenu m_sharePopover;
    platform::TimerHandle m_pendingSharePopup;
    glib::ScopedConnection m_destroyConnection;
};

} // namespace vl::mainwindow
