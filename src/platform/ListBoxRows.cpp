#include "platform/ListBoxRows.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace vl::platform {

std::optional<int64_t> selectedListRow(const Gtk::ListBox& list)
{
    const auto* row = list.get_selected_row();
    return row ? std::optional<int64_t>(row->get_index()) : std::nullopt;
}

void selectListRow(Gtk::ListBox& list, std::optional<int64_t> row)
{
    auto* listRow = row && *row >= 0 ? list.get_row_at_index(static_cast<int>(*row)) : nullptr;
    if (listRow) {
        list.select_row(*listRow);
    } else {
        list.unselect_all();
    }
}

void replaceListRows(Gtk::ListBox& list, const std::function<void()>& appendRows)
{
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
    box->get_first_child()->add_css_class("title-4");
    list.set_placeholder(*box);
}

} // namespace vl::platform
