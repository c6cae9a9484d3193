#pragma once

#include "timeline/VLSidebarCell.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

// One row of the timeline's table. The row draws its own look behind the cell: a rounded
// rectangle inset 10 points left and right and 2.5 top and bottom, filled with the selection
// colour or else the background colour and stroked with the border colour; the list's own
// selection drawing is switched off. It holds either an entry cell or a mention cell, made on
// first use and kept for reuse. Main thread only.
class VLSidebarRowView : public Gtk::Box
{
public:
    VLSidebarRowView();
    ~VLSidebarRowView() override;

    static constexpr const char* kIdentifier = "VesketSidebarRow";
    static constexpr const char* kMentionCellIdentifier = "VesketSidebarMentionCell";

    // Each stores the colour and redraws only when it changed.
    void setCustomBackgroundColor(const std::optional<Gdk::RGBA>& color);
    void setCustomBorderColor(const std::optional<Gdk::RGBA>& color);
    void setCustomSelectionBackgroundColor(const std::optional<Gdk::RGBA>& color);
    const std::optional<Gdk::RGBA>& customBackgroundColor() const { return m_background; }
    const std::optional<Gdk::RGBA>& customBorderColor() const { return m_border; }
    const std::optional<Gdk::RGBA>& customSelectionBackgroundColor() const { return m_selection; }

    // Shows the entry cell, making it on first use.
    VLSidebarCell& showEntryCell();
    // Shows the mention cell, made by `make` on first use.
    Gtk::Widget& showMentionCell(const std::function<Gtk::Widget*()>& make);
    VLSidebarCell* entryCell() const { return m_entryCell; }
    Gtk::Widget* mentionCell() const { return m_mentionCell; }
    bool showsMentionCell() const { return m_mentionCell && m_mentionCell->get_visible(); }

    // The list position the row is bound to; -1 while unbound.
    int64_t row() const { return m_row; }
    void setRow(int64_t row) { m_row = row; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void setColor(std::optional<Gdk::RGBA>& slot, const std::optional<Gdk::RGBA>& color);
    void drawBackground(const Glib::RefPtr<Gtk::Snapshot>& snapshot);

    std::optional<Gdk::RGBA> m_background;
    std::optional<Gdk::RGBA> m_border;
    std::optional<Gdk::RGBA> m_selection;
    VLSidebarCell* m_entryCell = nullptr;
    Gtk::Widget* m_mentionCell = nullptr;
    int64_t m_row = -1;
};

} // namespace vl
