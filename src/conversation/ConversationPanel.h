#pragma once

#include "conversation/ConversationUi.h"
#include "platform/ListContextMenu.h"
#include "platform/RowListView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <string>

namespace vl {
class VLConversationController;
}

namespace vl::conversation {

// The drawn default images: an opaque grey circle filling its square, each drawn once per run
// and shared.
Glib::RefPtr<Gdk::Texture> defaultAvatarImage();       // rows, 34 points
Glib::RefPtr<Gdk::Texture> defaultHeaderAvatarImage(); // header, 20 points

// The program's conversation panel: a utility window that stays above the main window, a
// header bar with the post's site icon, title and Reply button, and the list of mention cells.
// Rows are drawn from the controller that owns the panel. Main thread only.
class ConversationPanel : public ConversationUi
{
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 520;
    static constexpr int kMinimumWidth = 320;
    static constexpr int kMinimumHeight = 260;
    static constexpr int kHeaderHeight = 44;

    explicit ConversationPanel(VLConversationController& controller);
    ~ConversationPanel() override;

    void setEvents(ConversationUiEvents events) override { m_events = std::move(events); }
    void present() override;
    void hide() override;
    bool isVisible() const override;
    Gtk::Window* window() override { return &m_window; }
    void setParentWindow(Gtk::Window* parent) override;
    platform::WindowSize windowSize() const override;
    void setWindowSize(platform::WindowSize size) override;
    void setHeader(const std::string& title, const platform::Image& icon) override;
    void setReplyButtonVisible(bool visible) override;
    void reloadRows() override;
    void setRowAvatarImage(int64_t row, const platform::Image& image) override;
    void setEmptyText(const std::string& title, const std::string& detail) override;
    std::optional<int64_t> selectedRow() const override;
    void selectRow(std::optional<int64_t> row) override;

    platform::RowListView& rows() { return m_rows; }
    Gtk::Button& replyButton() { return m_replyButton; }
    Gtk::Label& headerTitle() { return m_headerTitle; }
    Gtk::Image& headerIcon() { return m_headerIcon; }
    // The context menu for the row at this height in the list; false below the last row.
    bool popUpContextMenuAt(double x, double y);
    Gtk::PopoverMenu& contextMenu() { return m_contextMenu.popover(); }
    bool isActionEnabled(const std::string& name) const;

private:
    Glib::RefPtr<Gio::MenuModel> contextMenuModel() const;

    VLConversationController& m_controller;
    ConversationUiEvents m_events;
    Gtk::Window m_window;
    Gtk::Box m_content{Gtk::Orientation::VERTICAL};
    Gtk::Box m_header{Gtk::Orientation::HORIZONTAL};
    Gtk::Image m_headerIcon;
    Gtk::Label m_headerTitle;
    Gtk::Button m_replyButton;
    // Only the cells shown are made: each lays out wrapped text.
    platform::RowListView m_rows;
    // After the list, so that it leaves the list first.
    platform::ListContextMenu m_contextMenu;
};

} // namespace vl::conversation
