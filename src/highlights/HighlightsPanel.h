#pragma once

#include "highlights/HighlightsUi.h"
#include "platform/Appearance.h"
#include "platform/ListContextMenu.h"
#include "platform/MessageAlert.h"
#include "platform/RowListView.h"
#include "platform/glib/ScopedConnection.h"
#include "platform/glib/Timers.h"

#include <gtkmm/box.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <array>
#include <memory>
#include <string>

namespace vl {
class VLHighlightsController;
}

namespace vl::platform {
class UserSettings;
}

namespace vl::highlights {

// One 20 x 20 round site icon, drawn from the current appearance's header colour at every draw,
// so light and dark need no rebuild.
class SiteIconView : public Gtk::Widget
{
public:
    static constexpr int kSize = 20;

    SiteIconView();
    // The appearance its ring's colour follows, which outlives the icon; without one: light.
    void setAppearance(const platform::Appearance* appearance) { m_appearance = appearance; }
    void setIcon(const SiteIcon& icon);
    const SiteIcon& icon() const { return m_icon; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;

private:
    const platform::Appearance* m_appearance = nullptr;
    SiteIcon m_icon;
};

// The program's highlights panel: a utility window above the main window with a header strip
// (site icon or stacked icons, title, search field, spinner) over the list of highlight cards.
// Rows are drawn from the controller that owns the panel. Main thread only.
class HighlightsPanel : public HighlightsUi
{
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 460;
    static constexpr int kMinimumWidth = 300;
    static constexpr int kMinimumHeight = 220;
    static constexpr int kHeaderHeight = 44;
    static constexpr int kRowHeight = 62;
    static constexpr int kRowSpacing = 5;

    // The size the user gave the panel is kept in the settings under this name.
    static constexpr const char* kFrameName = "HighlightsWindow";

    // Without an appearance the panel keeps its own.
    HighlightsPanel(VLHighlightsController& controller,
                    std::shared_ptr<platform::UserSettings> settings,
                    std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~HighlightsPanel() override;

    void present() override;
    void hide() override;
    bool isVisible() const override;
    std::string searchText() const override;
    void setSearchText(const std::string& text) override;
    void focusSearchField() override;
    void setHeader(const HighlightsHeader& header) override;
    void setBusy(bool busy) override;
    void reloadRows() override;
    void setEmptyText(const std::string& title, const std::string& detail) override;
    std::optional<int64_t> selectedRow() const override;
    void selectRow(std::optional<int64_t> row) override;
    bool focusList() override;
    bool presentConfirmation(const std::string& message, const std::string& detail,
                             const std::string& confirmLabel,
                             std::function<void(bool confirmed)> answer) override;
    bool presentWarning(const std::string& message, const std::string& detail,
                        std::function<void()> dismissed) override;

    Gtk::Window& window() { return m_window; }
    platform::RowListView& rows() { return m_rows; }
    Gtk::SearchEntry& searchField() { return m_searchField; }
    Gtk::Label& headerTitle() { return m_headerTitle; }
    Gtk::Spinner& spinner() { return m_spinner; }
    SiteIconView& entryIcon() { return m_entryIcon; }
    SiteIconView& stackedIcon(size_t index) { return m_stackedIcons.at(index); }
    // The title's distance from the header's leading edge.
    int titleLeadingOffset() const;
    // The context menu for the row at this height in the list; false below the last row.
    bool popUpContextMenuAt(double x, double y);
    Gtk::PopoverMenu& contextMenu() { return m_contextMenu.popover(); }
    bool isActionEnabled(const std::string& name) const;
    void activateAction(const std::string& name);
    // The list's key handling: answers whether the key was consumed.
    bool listKeyPressed(unsigned keyval, unsigned modifierState);
    // The dialog shown last, while it is open; for tests.
    Gtk::Window* openDialog() const { return m_openDialog; }

private:
    Glib::RefPtr<Gio::MenuModel> contextMenuModel() const;
    void restoreFrame();
    void saveFrame() const;
    // One alert over the window at a time; false while one is open or the window is hidden.
    bool presentAlert(const platform::AlertContent& content,
                      std::function<void(const std::string& answer)> answered);

    VLHighlightsController& m_controller;
    std::shared_ptr<platform::UserSettings> m_settings;
    std::shared_ptr<platform::Appearance> m_appearance;
    Gtk::Window m_window;
    Gtk::Box m_content{Gtk::Orientation::VERTICAL};
    Gtk::Box m_header{Gtk::Orientation::HORIZONTAL};
    Gtk::Fixed m_icons;
    SiteIconView m_entryIcon;
    std::array<SiteIconView, 3> m_stackedIcons;
    Gtk::Label m_headerTitle;
    Gtk::SearchEntry m_searchField;
    Gtk::Spinner m_spinner;
    // Only the cards shown are made, however many highlights there are.
    platform::RowListView m_rows;
    // After the list, so that it leaves the list first.
    platform::ListContextMenu m_contextMenu;
    sigc::connection m_searchChanged;
    glib::ScopedConnection m_appearanceConnection;
    Gtk::Window* m_openDialog = nullptr;
};

} // namespace vl::highlights
