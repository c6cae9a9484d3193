#pragma once

#include <gtkmm/listbox.h>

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

} // namespace vl::platform
