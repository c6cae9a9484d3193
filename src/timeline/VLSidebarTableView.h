#pragma once

#include "platform/Appearance.h"
#include "platform/RowListView.h"
#include "platform/glib/ScopedConnection.h"
#include "platform/glib/Timers.h"
#include "timeline/SidebarCellModel.h"
#include "timeline/SidebarRowSource.h"
#include "timeline/SidebarTableUi.h"
#include "timeline/VLSidebarRowView.h"

#include <gdkmm/texture.h>
#include <giomm/menumodel.h>
#include <gtkmm/listview.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/singleselection.h>
#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vl {

namespace timeline {

// Makes the cell of a mention row, once per reusable row.
using MentionCellFactory = std::function<Gtk::Widget*()>;
// Fills a mention cell made by the factory: the mention, its date text and avatar image.
using MentionCellConfigurator =
    std::function<void(Gtk::Widget& cell, const VLMention& mention, const std::string& dateText,
                       const Glib::RefPtr<Gdk::Texture>& avatar)>;

} // namespace timeline

// The timeline's table: a list view over row positions whose reusable rows are
// VLSidebarRowViews holding an entry or a mention cell. It draws no selection of its own; each
// row's look comes from the row source. It is the SidebarTableUi the controller drives, and it
// reports selection changes to the controller through the table delegate, the user's and
// those made through this interface alike. Main thread only.
class VLSidebarTableView : public Gtk::ListView, public timeline::SidebarTableUi
{
public:
    // Without an appearance the table keeps its own.
    explicit VLSidebarTableView(std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~VLSidebarTableView() override;

    static constexpr const char* kCssClass = "vesket-sidebar-table";

    void setRowSource(std::weak_ptr<timeline::SidebarRowSource> source);
    // The cell of mention rows; until one is given, a plain cell shows name, text and date.
    void setMentionCellProvider(timeline::MentionCellFactory factory,
                                timeline::MentionCellConfigurator configure);

    // Handlers the pane installs; each holds the controller weakly. A missing handler answers
    // false (or no menu).
    // Return or Enter, with any modifiers: opens the selected entry; true consumes the key.
    void setOpenSelectedItemHandler(std::function<bool()> handler);
    // Right arrow without modifiers: moves the focus to the reader; true consumes the key.
    void setFocusDetailHandler(std::function<bool()> handler);
    // The menu for a right-click on a row, after the row was selected.
    void setContextMenuHandler(std::function<Glib::RefPtr<Gio::MenuModel>()> handler);
    // Up (-1) or Down (+1) without modifiers while no row is selected.
    void setMoveSelectionFromRememberedRowHandler(std::function<bool(int direction)> handler);
    // The focus entered or left the table, or its window became active or inactive.
    void setFocusChangedHandler(std::function<void()> handler);

    // SidebarTableUi.
    void setDelegate(std::weak_ptr<timeline::SidebarTableDelegate> delegate) override;
    void reloadData() override;
    void reloadRows(const std::vector<int64_t>& rows) override;
    int64_t selectedRow() const override;
    void selectRow(int64_t row) override;
    void deselectAll() override;
    void scrollRowToVisible(int64_t row) override;
    void scrollToTop() override;
    double visibleHeight() override;
    double bottomOfRow(int64_t row) override;
    bool isEmphasized() const override;
    bool grabFocus() override;
    bool isInWindow() const override { return get_root() != nullptr; }
    void afterNextFrame(std::function<void()> then) override;
    void setRowsArriving(bool arriving) override;

    int64_t numberOfRows() const;
    // The row view bound to the row now, or none when the row is not on screen.
    VLSidebarRowView* rowViewForRow(int64_t row) const;
    // The row under a point of the table, -1 when there is none.
    int64_t rowAtPoint(double x, double y);

private:
    void setUpFactory();
    void setUpControllers();
    // The theme's colours may be given when many rows are configured at once.
    void configureRowView(VLSidebarRowView& rowView, int64_t row, bool withAvatar,
                          const platform::assets::ThemeColors* theme = nullptr);
    void selectionDidChange();
    void reportSelectionChange();
    bool keyPressed(guint keyval, Gdk::ModifierType state);
    void showContextMenu(double x, double y);
    // Menu or Shift+F10: the selected row's menu, when the row is on screen.
    bool showContextMenuForSelectedRow();
    void observeWindow();
    // The list has its size, so it can place a row.
    bool isLaidOut() const;
    // The row's view lies inside the list's visible height as last laid out.
    bool isShownWhole(int64_t row);
    guint rowsListedBeforeFirstFrame();
    // Lists every row at once, ending any listing in steps.
    void listAllRows();
    // Lists the first `limit` rows now and more after each frame that follows, while rows arrive
    // only until they reach a screen below the visible part.
    void listRowsInSteps(guint limit);
    // A step of that: once the next frame has laid out the rows listed so far, a few more in
    // an idle turn of their own.
    void listMoreAfterNextFrame();
    void listNextRows();
    // Whether the listed rows reach a screen below the visible part, as laid out last.
    bool listedRowsReachAScreenBelow();
    // Whether a page on from the selected row goes past the rows listed so far.
    bool pageDownPassesListedRows();
    // A press on the scrolled window's scroll bar lists every row first.
    void followScrollBar();
    // Goes on listing in steps once the table is scrolled or shows more, or rows stop arriving.
    void listMoreWhenScrolled();
    void resumeListingRows();

    Glib::RefPtr<platform::RowListModel> m_rows;
    Glib::RefPtr<Gtk::SingleSelection> m_selection;
    std::weak_ptr<timeline::SidebarTableDelegate> m_delegate;
    std::weak_ptr<timeline::SidebarRowSource> m_rowSource;
    std::map<int64_t, VLSidebarRowView*> m_boundRows;
    // Measures rows that are not on screen.
    std::unique_ptr<VLSidebarRowView> m_sizingRow;
    std::unique_ptr<Gtk::PopoverMenu> m_contextPopover;
    // The first opening of a menu, once its sections are laid out.
    platform::TimerHandle m_pendingContextPopup;
    timeline::MentionCellFactory m_mentionCellFactory;
    timeline::MentionCellConfigurator m_mentionCellConfigure;

    std::function<bool()> m_openSelectedItemHandler;
    std::function<bool()> m_focusDetailHandler;
    std::function<Glib::RefPtr<Gio::MenuModel>()> m_contextMenuHandler;
    std::function<bool(int)> m_moveSelectionFromRememberedRowHandler;
    std::function<void()> m_focusChangedHandler;

    // Set while the table changes its selection itself without reporting it.
    bool m_quietSelection = false;
    int64_t m_reportedRow = -1;
    // The rows the owner has; while new rows are listed in steps, the list holds only the
    // first of them.
    int64_t m_rowCount = 0;
    bool m_mayHoldBackRows = true;
    bool m_listsFirstRowsOnly = false;
    guint m_listedRowLimit = 0;
    guint m_listAllRowsTick = 0;
    platform::TimerHandle m_listingStep;
    bool m_rowsArriving = false;
    Gtk::Widget* m_followedScrollBar = nullptr;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    glib::ScopedConnection m_scrolledConnection;
    glib::ScopedConnection m_pageSizeConnection;
    // A row to scroll to once the list is laid out, and the frame callback that waits for it.
    int64_t m_pendingScrollRow = -1;
    guint m_pendingScrollTick = 0;
    sigc::connection m_windowActiveConnection;
    std::shared_ptr<platform::Appearance> m_appearance;
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace vl
