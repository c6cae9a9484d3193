/*
 * Draws a rounded, optionally outlined shape behind whichever of two cells the row currently
 * shows. The colour setters go through setColor, which queues a redraw, and snapshot_vfunc then
 * paints the shape before the box draws its children. The two show methods switch cells by
 * visibility alone, so a row reused for the other kind of entry keeps both widgets.
 */
#include "timeline/VLSidebarRowView.h"

#include "timeline/RoundedRectPath.h"

#include <gtkmm/snapshot.h>

namespace vl {

namespace {

// Also the cells' side margin, where it is cast to int: a fraction would be cut off there and
// shift the cell against the shape.
constexpr double kHorizontalInset = 10;
constexpr double kVerticalInset = 2.5;
constexpr double kCornerRadius = 10;

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& color)
{
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
}

} // namespace

VLSidebarRowView::VLSidebarRowView()
    : Glib::ObjectBase("VLSidebarRowView"), Gtk::Box(Gtk::Orientation::VERTICAL, 0)
{
    set_name(kIdentifier);
}

VLSidebarRowView::~VLSidebarRowView() = default;

void VLSidebarRowView::setColor(std::optional<Gdk::RGBA>& slot,
                                const std::optional<Gdk::RGBA>& color)
{
    // Two empty values compare equal, so clearing an unset colour costs no redraw.
    if (slot == color) {
        return;
    }
    slot = color;
    queue_draw();
}

void VLSidebarRowView::setCustomBackgroundColor(const std::optional<Gdk::RGBA>& color)
{
    setColor(m_background, color);
}

void VLSidebarRowView::setCustomBorderColor(const std::optional<Gdk::RGBA>& color)
{
    setColor(m_border, color);
}

void VLSidebarRowView::setCustomSelectionBackgroundColor(const std::optional<Gdk::RGBA>& color)
{
    setColor(m_selection, color);
}

VLSidebarCell& VLSidebarRowView::showEntryCell()
{
    if (!m_entryCell) {
        m_entryCell = Gtk::make_managed<VLSidebarCell>();
        m_entryCell->set_margin_start(static_cast<int>(kHorizontalInset));
        m_entryCell->set_margin_end(static_cast<int>(kHorizontalInset));
        append(*m_entryCell);
    }
    // A hidden child takes no room in the box, so the row is sized by the visible cell alone.
    if (m_mentionCell) {
        m_mentionCell->set_visible(false);
    }
    m_entryCell->set_visible(true);
    return *m_entryCell;
}

Gtk::Widget& VLSidebarRowView::showMentionCell(const std::function<Gtk::Widget*()>& make)
{
    if (!m_mentionCell) {
        // A null `make` or a null result falls back to an empty box, so the reference returned
        // below is valid. The fallback is kept too, and later calls ignore `make`.
        m_mentionCell = make ? make() : nullptr;
        if (!m_mentionCell) {
            m_mentionCell = Gtk::make_managed<Gtk::Box>();
        }
        m_mentionCell->set_name(kMentionCellIdentifier);
        m_mentionCell->set_margin_start(static_cast<int>(kHorizontalInset));
        m_mentionCell->set_margin_end(static_cast<int>(kHorizontalInset));
        append(*m_mentionCell);
    }
    if (m_entryCell) {
        m_entryCell->set_visible(false);
    }
    m_mentionCell->set_visible(true);
    return *m_mentionCell;
}

void VLSidebarRowView::drawBackground(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    // The selection colour replaces the background instead of blending over it. With neither set
    // nothing is drawn, not even the border.
    const std::optional<Gdk::RGBA>& fill = m_selection ? m_selection : m_background;
    if (!fill) {
        return;
    }
    const int width = get_width();
    const int height = get_height();
    // A 300 by 60 row gives a 280 by 55 shape; one 20 wide or 5 high leaves no room and is
    // skipped.
    const double shapeWidth = width - 2 * kHorizontalInset;
    const double shapeHeight = height - 2 * kVerticalInset;
    if (shapeWidth <= 0 || shapeHeight <= 0) {
        return;
    }
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height));
    timeline::addRoundedRectangle(cr, kHorizontalInset, kVerticalInset, shapeWidth, shapeHeight,
                                  kCornerRadius);
    setSourceColor(cr, *fill);
    cr->fill_preserve();
    if (m_border) {
        // Half a pixel in, so the one-pixel line lies on whole pixels.
        cr->begin_new_path();
        // The sizes shrink by 1 to match the half-pixel shift on both sides. At width 300 the
        // line's centre runs from 10.5 to 289.5, so its outer edge meets the fill's at 10 and 290.
        timeline::addRoundedRectangle(cr, kHorizontalInset + 0.5, kVerticalInset + 0.5,
                                      shapeWidth - 1, shapeHeight - 1, kCornerRadius);
        setSourceColor(cr, *m_border);
        cr->set_line_width(1);
        cr->stroke();
    }
}

void VLSidebarRowView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    drawBackground(snapshot);
    Gtk::Box::snapshot_vfunc(snapshot);
}

} // namespace vl
