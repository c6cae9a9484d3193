/*
 * Replaces the rows of a list box while keeping its selection by index, either at once or in
 * batches spread over frames. SteppedListRows makes the first batch inside replace, and each batch
 * schedules the next until the count is reached, so the row maker must stay callable until then. A
 * selection beyond the rows made so far waits in m_pendingSelection until its batch arrives.
 */
#include "platform/ListBoxRows.h"

#include "platform/glib/Timers.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace vl::platform {

std::optional<int64_t> selectedListRow(const Gtk::ListBox& list)
{
    const auto* row = list.get_selected_row();
    return row ? std::optional<int64_t>(row->get_index()) : std::nullopt;
}

void selectListRow(Gtk::ListBox& list, std::optional<int64_t> row)
{
    // No row, a negative index or one past the end clears the selection.
    auto* listRow = row && *row >= 0 ? list.get_row_at_index(static_cast<int>(*row)) : nullptr;
    if (listRow) {
        list.select_row(*listRow);
    } else {
        list.unselect_all();
    }
}

void replaceListRows(Gtk::ListBox& list, const std::function<void()>& appendRows)
{
    // Read before the removal, which takes the selected row away.
    const auto selected = selectedListRow(list);
    // Children other than rows, such as a context menu, belong to the list, not to its rows.
    while (auto* row = list.get_row_at_index(0)) {
        list.remove(*row);
    }
    appendRows();
    selectListRow(list, selected);
}

bool focusListSelection(Gtk::ListBox& list)
{
    if (auto* row = list.get_selected_row()) {
        return row->grab_focus();
    }
    return list.grab_focus();
}

void setListPlaceholder(Gtk::ListBox& list, const std::string& title, const std::string& detail)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    box->set_valign(Gtk::Align::CENTER);
    box->set_margin(24);
    box->add_css_class("dim-label");
    for (const auto* text : {&title, &detail}) {
        auto* label = Gtk::make_managed<Gtk::Label>(*text);
        label->set_wrap(true);
        label->set_justify(Gtk::Justification::CENTER);
        label->set_max_width_chars(32);
        box->append(*label);
    }
    // The title was appended first, so it is the first child.
    box->get_first_child()->add_css_class("title-4");
    list.set_placeholder(*box);
}

// At least one row a turn: with zero, batches would make nothing and reschedule themselves
// forever.
SteppedListRows::SteppedListRows(Gtk::ListBox& list, std::size_t rowsPerTurn)
    : m_list(list), m_rowsPerTurn(std::max<std::size_t>(1, rowsPerTurn)),
      m_rowSelected(list.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
          // A row chosen meanwhile, by a click or by code, wins over one still to be made.
          if (row) {
              m_pendingSelection.reset();
          }
      }))
{}

SteppedListRows::~SteppedListRows()
{
    // The waiting callbacks capture this, so they must not outlive the object.
    stopNextRows();
}

void SteppedListRows::replace(std::size_t count, MakeRow makeRow)
{
    // Taken first, as it may be a pending selection that is reset below. With 50 rows a turn and
    // row 120 selected, rows 0 to 49 are made now and 120 waits for the third batch.
    const auto keep = selected();
    stopNextRows();
    m_makeRow = std::move(makeRow);
    m_count = count;
    m_made = 0;
    m_pendingSelection.reset();
    replaceListRows(m_list, [this] { makeRows(m_rowsPerTurn); });
    select(keep);
}

std::optional<int64_t> SteppedListRows::selected() const
{
    return m_pendingSelection ? m_pendingSelection : selectedListRow(m_list);
}

void SteppedListRows::select(std::optional<int64_t> row)
{
    m_pendingSelection.reset();
    if (row && *row >= static_cast<int64_t>(m_made) && *row < static_cast<int64_t>(m_count)) {
        m_list.unselect_all();
        m_pendingSelection = row;
        return;
    }
    selectListRow(m_list, row);
}

void SteppedListRows::makeRows(std::size_t count)
{
    const std::size_t end = std::min(m_count, m_made + count);
    for (; m_made < end; ++m_made) {
        // A null adds no row, but its index still counts as made.
        if (Gtk::Widget* row = m_makeRow(m_made)) {
            m_list.append(*row);
        }
    }
    selectWhenMade();
    if (m_made < m_count) {
        scheduleNextRows();
    }
}

void SteppedListRows::scheduleNextRows()
{
    stopNextRows();
    // Tick callbacks run off the frame clock, so a list not yet realized uses an idle call
    // instead.
    if (m_list.get_realized()) {
        // At the start of a frame, which then lays out this batch alone: turns made between two
        // frames would otherwise leave the frame all their rows at once.
        m_tickCallback = m_list.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            // Cleared before makeRows, which may store the next callback's id here; otherwise
            // stopNextRows would also remove the one now running.
            m_tickCallback = 0;
            makeRows(m_rowsPerTurn);
            // A new callback was added for the next batch; this one goes.
            return false;
        });
        return;
    }
    m_nextRows = glib::idle([this] {
        // Emptied first, since makeRows may put the next batch's handle in it.
        m_nextRows = {};
        makeRows(m_rowsPerTurn);
        return false;
    });
}

void SteppedListRows::stopNextRows()
{
    if (m_tickCallback) {
        m_list.remove_tick_callback(m_tickCallback);
        m_tickCallback = 0;
    }
    m_nextRows.cancel();
}

void SteppedListRows::selectWhenMade()
{
    if (m_pendingSelection && *m_pendingSelection < static_cast<int64_t>(m_made)) {
        // Copied out because the reset empties the member before the row is selected.
        const auto row = m_pendingSelection;
        m_pendingSelection.reset();
        selectListRow(m_list, row);
    }
}

} // namespace vl::platform
