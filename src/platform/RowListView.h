#pragma once

#include "platform/glib/ScopedConnection.h"

#include <giomm/listmodel.h>
#include <gtkmm/box.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/singleselection.h>
#include <sigc++/signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl::platform {

// A list model of plain row objects, made only when the list asks for one, so a list of
// thousands of rows costs nothing for rows that are never shown.
// The interface comes before Glib::Object so that it is added to the type before the type's
// class is initialised.
class RowListModel : public Gio::ListModel, public Glib::Object
{
public:
    static Glib::RefPtr<RowListModel> create();
    ~RowListModel() override;

    guint count() const { return static_cast<guint>(m_objects.size()); }
    // Changes the number of rows at the end only. The rows that stay keep their objects, so the
    // list keeps their widgets instead of making every shown row anew; their content is the
    // owner's to refresh.
    void resize(guint count);
    // Replaces every row. The rows both lists have keep their objects, so the list binds their
    // widgets again rather than making them anew; their content is the owner's to refresh.
    void reset(guint count);

protected:
    RowListModel();

    GType get_item_type_vfunc() override;
    guint get_n_items_vfunc() override;
    gpointer get_item_vfunc(guint position) override;

private:
    void release(guint from, guint to);

    std::vector<GObject*> m_objects;
};

// A list that a service answer can make long, as GTK's list view: rows are made only for what
// is shown (and a little around it), so a list of 100,000 costs what a screenful does. Rows go
// by number from 0; one at most is selected. Main thread only.
class RowListView
{
public:
    // The widget of the row at the index, made managed, each time the list shows that row.
    using MakeRow = std::function<Gtk::Widget*(std::size_t index)>;

    RowListView();
    ~RowListView();
    RowListView(const RowListView&) = delete;
    RowListView& operator=(const RowListView&) = delete;

    // The scrolled list with its empty state over it: what the owner places.
    Gtk::Widget& widget() { return m_root; }
    Gtk::ListView& view() { return m_view; }
    Gtk::ScrolledWindow& scroller() { return m_scroller; }

    // Rows at least this tall: a frame makes no more of them than the list's height shows
    // (the others bound around them come in the frames after), since each costs about a
    // millisecond. 0, the default: rows of any height, a fixed share a frame.
    void setSmallestRowHeight(int height) { m_smallestRowHeight = height; }

    // Replaces every row by `count` rows that makeRow makes as they are shown; the selected
    // row number stays selected while there is such a row.
    void replace(std::size_t count, MakeRow makeRow);
    // Makes again those of these rows that are shown now; the others are made when shown.
    void remake(const std::vector<int64_t>& rows);
    std::size_t count() const { return m_count; }

    std::optional<int64_t> selected() const;
    // Selects that row alone; none, or a number with no row, selects nothing.
    void select(std::optional<int64_t> row);
    // Brings the row into view, now or once the list is laid out.
    void scrollTo(int64_t row);
    // Focuses the selected row (brought into view first), or the list itself when none is
    // selected; answers whether the focus moved there.
    bool focusSelection();

    // The widget makeRow made for the row while it is shown, else none. A window shows a long
    // list's first rows at once and makes the others it binds over the frames after.
    Gtk::Widget* shownRow(int64_t row) const;
    // The rows shown now, in order.
    std::vector<int64_t> shownRows() const;
    // The row under a point of the list view, none below the last row.
    std::optional<int64_t> rowAt(double x, double y);
    // The row's bounds in the list view's coordinates while it is shown.
    std::optional<Gdk::Rectangle> shownRowBounds(int64_t row);

    // Shows, while the list has no rows, its empty state in the style of the main window's
    // panes: a dimmed title over a line of detail, centred.
    void setPlaceholder(const std::string& title, const std::string& detail);

    // Whenever the selected row changes, by the user or by code; a replacement that keeps the
    // selected row number is no change.
    sigc::signal<void()>& signalSelectionChanged() { return m_selectionChanged; }
    // A double click, or Return, on a row.
    sigc::signal<void(int64_t)>& signalActivated() { return m_activated; }

    // GTK's list view (4.8) makes a row for some two hundred positions around the one in view,
    // whatever the rows' height, and a row of wrapped text costs a millisecond or two to make
    // and measure: past this many in one frame, rows are made in the frames after, nearest
    // the selected row first, so a long list costs no long turn, even when another window's
    // frame falls in the same turn.
    static constexpr std::size_t kRowsMadePerFrame = 10;
    // The list item each listed row gets costs a tenth of a millisecond even before its row is
    // made, so a replacement lists only the rows the list had listed (their items stay), or this
    // many when it had fewer, and this many more each frame after, until the list makes no
    // items for more of them; then it lists the rest.
    static constexpr std::size_t kRowsListedPerFrame = 20;

private:
    class ShownRow;

    void updatePlaceholder();
    bool isLaidOut() const;
    // Counts a row made in this frame; false once the frame has made its share.
    bool mayMakeRowNow();
    std::size_t rowsMadePerFrame() const;
    void makeWaitingRowsLater();
    std::size_t listedCount() const { return m_rows->count(); }
    // Lists the rows up to the number at once, when not listed yet.
    void listRowsTo(std::size_t count);
    void listRemainingRowsLater();

    Glib::RefPtr<RowListModel> m_rows;
    Glib::RefPtr<Gtk::SingleSelection> m_selection;
    Gtk::Overlay m_root;
    Gtk::ScrolledWindow m_scroller;
    Gtk::ListView m_view;
    Gtk::Box m_placeholder{Gtk::Orientation::VERTICAL, 6};
    MakeRow m_makeRow;
    std::map<int64_t, ShownRow*> m_shown;
    sigc::signal<void()> m_selectionChanged;
    sigc::signal<void(int64_t)> m_activated;
    uint64_t m_generation = 0;
    bool m_quietSelection = false;
    int64_t m_pendingScrollRow = -1;
    guint m_pendingScrollTick = 0;
    int m_smallestRowHeight = 0;
    int64_t m_madeInFrame = -1;
    std::size_t m_rowsMadeInFrame = 0;
    bool m_replacing = false;
    bool m_listing = false;
    guint m_waitingRowsTick = 0;
    // The owner's rows; the model lists the first of them, the others over the frames after.
    std::size_t m_count = 0;
    guint m_listingTick = 0;
    // Where rows that wait are made from, without a selected row.
    int64_t m_scrolledToRow = 0;
};

} // namespace vl::platform
