#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vl::timeline {

// What the timeline's table asks of its controller. The table calls these on the main thread.
class SidebarTableDelegate
{
public:
    virtual ~SidebarTableDelegate() = default;

    // Rows to show after a reload.
    virtual int64_t numberOfRows() const = 0;
    // The selection changed: by a click, a key, or by the controller selecting or deselecting
    // through this table. Called before the selecting call returns, once per actual change.
    virtual void tableViewSelectionDidChange() = 0;
};

// The timeline's table as the controller drives it: the widget implements it, tests fake it.
// Rows are counted from 0; -1 means no row. Main thread only.
class SidebarTableUi
{
public:
    virtual ~SidebarTableUi() = default;

    // The controller that answers for the table; held weakly.
    virtual void setDelegate(std::weak_ptr<SidebarTableDelegate> delegate) = 0;

    // Rebuilds every row from the delegate. A selected row that is still within the new row
    // count stays selected; one beyond it is dropped, reported as a selection change.
    virtual void reloadData() = 0;
    // Redraws the cells of these rows; rows outside the table are skipped. Keeps the selection.
    virtual void reloadRows(const std::vector<int64_t>& rows) = 0;

    virtual int64_t selectedRow() const = 0;
    // Selects the row alone; reports a selection change when the selection moved.
    virtual void selectRow(int64_t row) = 0;
    // Clears the selection; reports a selection change when a row was selected.
    virtual void deselectAll() = 0;

    virtual void scrollRowToVisible(int64_t row) = 0;
    // Shows the first row, or the top of an empty table.
    virtual void scrollToTop() = 0;
    // Height of the visible part of the table after laying it out; 0 when it has none.
    virtual double visibleHeight() = 0;
    // Bottom edge of the row, measured from the top of the table, after laying it out.
    virtual double bottomOfRow(int64_t row) = 0;

    // Whether the table shows its selection emphasized: its window is active and the keyboard
    // focus is in the table.
    virtual bool isEmphasized() const = 0;
    // Moves the keyboard focus into the table; false when the table is in no window or the
    // focus did not move.
    virtual bool grabFocus() = 0;
    // Whether the table is shown in a window, which a reply sheet needs.
    virtual bool isInWindow() const { return false; }
    // Calls `then` once, later, after the table's next frame has been painted; for a table not
    // shown yet, after its first.
    virtual void afterNextFrame(std::function<void()> then) = 0;
    // Rows keep coming, as a sync's pages do. Meanwhile a shown table need only list the rows
    // that reach a screen below the visible part, and more as it is scrolled; once they stop,
    // it lists the rest.
    virtual void setRowsArriving(bool arriving) { (void)arriving; }
};

} // namespace vl::timeline
