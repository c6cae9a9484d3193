#pragma once

#include "platform/ListContextMenu.h"
#include "platform/MessageAlert.h"
#include "platform/RowListView.h"
#include "settings/FeedsListUi.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>

namespace vl {
class VLFeedsController;
}

namespace vl::settings {

// Whether a key asks to delete the selected feed: Backspace or Delete with Control and none
// of Shift, Alt, Super and Meta held.
bool isDeleteFeedKeyPress(unsigned keyval, unsigned state);
// Whether a key asks for the selected row's menu: the Menu key alone or Shift+F10.
bool isContextMenuKeyPress(unsigned keyval, unsigned state);

// The icon of a feed without one yet: one 20-point rounded square for every list.
Glib::RefPtr<Gdk::Texture> defaultAvatarImage();

// The feeds list in GTK: a list view of 70-pixel rows (site icon, title, site and feed
// address), made only for the rows shown, with a centred message over it, a right-click menu
// and a rename sheet. Main thread only.
class FeedsListWidget : public FeedsListUi
{
public:
    static constexpr int kRowHeight = 70;

    explicit FeedsListWidget(VLFeedsController& controller);
    ~FeedsListWidget() override;

    Gtk::Widget* widget() override { return &m_root; }
    void reloadRows() override;
    void reloadRows(const std::vector<int64_t>& rows) override;
    std::vector<int64_t> shownRows() const override { return m_rows.shownRows(); }
    std::optional<int64_t> selectedRow() const override;
    void selectRow(std::optional<int64_t> row, bool scrollIntoView) override;
    void setEmptyStateMessage(const std::string& text) override;
    bool isInWindow() const override;
    bool focusTable() override;
    void presentRemovalConfirmation(const std::string& message,
                                    std::function<void(bool unsubscribe)> answer) override;
    void presentRenameSheet(const std::string& text) override;
    void closeRenameSheet() override;
    void presentErrorAlert(const std::string& title, const std::string& message) override;
    void beep() override;

    // For the tests: what a user reaches by hand.
    platform::RowListView& rows() { return m_rows; }
    const Gtk::Label& emptyStateLabel() const { return m_emptyState; }
    Gtk::Window* renameSheet() { return m_renameSheet.get(); }
    Gtk::Entry& renameEntry() { return m_renameEntry; }
    Gtk::PopoverMenu& contextMenu() { return m_contextMenu.popover(); }
    Gtk::Window* alert() { return m_alert; }
    // Right-click at a point of the list; answers whether a menu opened.
    bool popUpContextMenuAt(double x, double y);
    bool isActionEnabled(const std::string& name) const;
    void activateAction(const std::string& name);
    // Answers whether the key was taken.
    bool handleKeyPress(unsigned keyval, unsigned state);

private:
    Gtk::Window* parentWindow() const;
    // One alert over the settings window; a new one takes the place of one still shown.
    void presentAlert(const platform::AlertContent& content,
                      std::function<void(const std::string& answer)> answered);
    Gtk::Widget* makeRowContent(int64_t row);
    void setupRenameSheetIfNeeded();
    Glib::RefPtr<Gio::MenuModel> contextMenuModel();
    // Once the rows are laid out: back to the position before a reload, then the row to show.
    void scrollOnceLaidOut();

    VLFeedsController& m_controller;
    Gtk::Overlay m_root;
    platform::RowListView m_rows;
    Gtk::Label m_emptyState;
    Glib::RefPtr<Gio::MenuModel> m_contextMenuModel;
    // After the list, so that it leaves the list first.
    platform::ListContextMenu m_contextMenu;
    std::unique_ptr<Gtk::Window> m_renameSheet;
    Gtk::Entry m_renameEntry;
    // The alert shown over the settings window, none after its answer.
    Gtk::Window* m_alert = nullptr;
    std::optional<double> m_keptScroll;
    std::optional<int64_t> m_rowToReveal;
    guint m_scrollTick = 0;
    int m_scrollFrames = 0;
};

} // namespace vl::settings
