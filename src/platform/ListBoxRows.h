#pragma once

#include "platform/MainQueue.h"
#include "platform/glib/ScopedConnection.h"

#include <gtkmm/listbox.h>

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vl::platform {

// Row numbers of a single-selection Gtk::ListBox, the way the list panels' views speak of
// them. Main thread.

// The selected row's number, or none.
std::optional<int64_t> selectedListRow(const Gtk::ListBox& list);
// Selects the row with this number alone; none, or a number with no row, selects nothing.
void selectListRow(Gtk::ListBox& list, std::optional<int64_t> row);
// Removes every row and lets appendRows add the new ones; the selected row number stays
// selected while the new rows reach it. Only rows go: a popover parented to the list stays.
void replaceListRows(Gtk::ListBox& list, const std::function<void()>& appendRows);
// Shows, while the list has no rows, its empty state in the style of the main window's panes:
// a dimmed title over a line of detail, centred.
void setListPlaceholder(Gtk::ListBox& list, const std::string& title, const std::string& detail);
// Focuses the selected row, or the list itself when none is selected; answers whether the
// focus moved there.
bool focusListSelection(Gtk::ListBox& list);

// Makes a long list's rows over several frames, a batch a frame, so no turn of the main loop
// makes or lays out more than a batch: the first at once, the rest one a frame (one a turn
// while the list is not realized). A row selected before it is made is selected once it is,
// unless another row is selected meanwhile. Main thread.
class SteppedListRows
{
public:
    // How many rows a frame makes unless the list says otherwise.
    static constexpr std::size_t kRowsPerTurn = 25;
    // The widget of the row at the index, made managed for the list.
    using MakeRow = std::function<Gtk::Widget*(std::size_t index)>;

    // Rows that take long to lay out (wrapped text) come fewer a frame.
    explicit SteppedListRows(Gtk::ListBox& list, std::size_t rowsPerTurn = kRowsPerTurn);
    ~SteppedListRows();
    SteppedListRows(const SteppedListRows&) = delete;
    SteppedListRows& operator=(const SteppedListRows&) = delete;

    // Removes every row and makes `count` new ones; the selected row number stays selected
    // while the new rows reach it. Rows of an earlier replacement still to be made are not.
    void replace(std::size_t count, MakeRow makeRow);
    // The selected row, made or still to be made.
    std::optional<int64_t> selected() const;
    // As selectListRow, for a row that may still be to be made.
    void select(std::optional<int64_t> row);
    std::size_t rowsMade() const { return m_made; }
    std::size_t rowsPerTurn() const { return m_rowsPerTurn; }

private:
    void makeRows(std::size_t count);
    // Makes the next batch on the next frame, or the next turn while there are no frames.
    void scheduleNextRows();
    void stopNextRows();
    void selectWhenMade();

    Gtk::ListBox& m_list;
    std::size_t m_rowsPerTurn;
    MakeRow m_makeRow;
    std::size_t m_count = 0;
    std::size_t m_made = 0;
    std::optional<int64_t> m_pendingSelection;
    glib::ScopedConnection m_rowSelected;
    guint m_tickCallback = 0;
    TimerHandle m_nextRows;
};

} // namespace vl::platform
