/*
 * Sizes itself to the layout's canvas, draws the photo in its frame and pans by moving the
 * adjustments of the enclosing scrolled window. Drags and direct scroll requests both pass through
 * scrollToOrigin, which keeps a clamped target in m_pendingOrigin. Allocation tries that target
 * again before it calls the owner's handler, so the handler runs after the scroll position has
 * been applied.
 */
#include "reader/VLPhotoCanvasView.h"

#include "platform/ImageTexture.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

#include <cmath>

namespace vl {

VLPhotoCanvasView::VLPhotoCanvasView()
{
    set_name("vesket-photo-canvas");
}

void VLPhotoCanvasView::setLayout(const reader::PhotoLayout& layout, platform::Image image)
{
    const bool resized = !(layout.canvas == m_layout.canvas);
    m_layout = layout;
    m_image = std::move(image);
    // Only a different canvas size needs a new measurement; a new image or frame in the same
    // canvas is just redrawn.
    if (resized) {
        queue_resize();
    }
    queue_draw();
}

Gtk::ScrolledWindow* VLPhotoCanvasView::scrollView()
{
    return dynamic_cast<Gtk::ScrolledWindow*>(get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
}

reader::PhotoRect VLPhotoCanvasView::visibleRect()
{
    auto* scroll = scrollView();
    if (!scroll) {
        return {};
    }
    auto h = scroll->get_hadjustment();
    auto v = scroll->get_vadjustment();
    return {h->get_value(), v->get_value(), static_cast<double>(scroll->get_width()),
            static_cast<double>(scroll->get_height())};
}

void VLPhotoCanvasView::scrollToOrigin(reader::PhotoPoint origin)
{
    auto* scroll = scrollView();
    if (!scroll) {
        return;
    }
    const reader::PhotoRect visible = visibleRect();
    // The clamp uses the canvas of the latest layout, not the adjustments' range, so a new layout
    // must be set before scrolling to a place in it.
    m_pendingOrigin =
        reader::clampedScrollOrigin(origin, m_layout.canvas, {visible.width, visible.height});
    applyPendingOrigin();
}

void VLPhotoCanvasView::applyPendingOrigin()
{
    auto* scroll = scrollView();
    if (!m_pendingOrigin || !scroll) {
        return;
    }
    auto h = scroll->get_hadjustment();
    auto v = scroll->get_vadjustment();
    h->set_value(m_pendingOrigin->x);
    v->set_value(m_pendingOrigin->y);
    // The adjustments clamp to the canvas they know; until they know the new one, the origin
    // is kept and applied again at the next allocation.
    if (std::abs(h->get_upper() - m_layout.canvas.width) < 1 &&
        std::abs(v->get_upper() - m_layout.canvas.height) < 1) {
        // The tolerance covers the rounding up in measure_vfunc: a canvas 1200.4 wide is measured
        // as 1201, which is 0.6 apart and counts as taken up. An upper bound still at 800 keeps
        // the origin waiting.
        m_pendingOrigin.reset();
    }
}

bool VLPhotoCanvasView::shouldAllowDragScrolling()
{
    auto* scroll = scrollView();
    if (!scroll) {
        return false;
    }
    return reader::canvasOverflows(
        {static_cast<double>(get_width()), static_cast<double>(get_height())},
        {static_cast<double>(scroll->get_width()), static_cast<double>(scroll->get_height())});
}

void VLPhotoCanvasView::beginDrag()
{
    if (!shouldAllowDragScrolling()) {
        return;
    }
    const reader::PhotoRect visible = visibleRect();
    // A set m_dragStart also marks the drag as running, so when the canvas does not overflow and
    // nothing is stored here, dragBy and endDrag do nothing.
    m_dragStart = reader::PhotoPoint{visible.x, visible.y};
    m_cursorBeforeDrag = get_cursor();
    set_cursor("grabbing");
}

// The movement is counted from the start of the drag, not from the previous call: with a start at
// x 300, a dx of 40 scrolls to 260 and a later dx of 50 to 250.
void VLPhotoCanvasView::dragBy(double dx, double dy)
{
    if (!m_dragStart) {
        return;
    }
    // The photo follows the pointer, and stops at the canvas's edges.
    scrollToOrigin({m_dragStart->x - dx, m_dragStart->y - dy});
}

void VLPhotoCanvasView::endDrag()
{
    if (!m_dragStart) {
        return;
    }
    m_dragStart.reset();
    set_cursor(m_cursorBeforeDrag);
    m_cursorBeforeDrag.reset();
}

Gtk::SizeRequestMode VLPhotoCanvasView::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void VLPhotoCanvasView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                      int& minimum_baseline, int& natural_baseline) const
{
    const double side = orientation == Gtk::Orientation::HORIZONTAL ? m_layout.canvas.width
                                                                    : m_layout.canvas.height;
    // Minimum and natural are equal, so the canvas is not squeezed below its size and the scrolled
    // window has to scroll. An empty layout still asks for one pixel.
    minimum = natural = static_cast<int>(std::ceil(std::max(1.0, side)));
    minimum_baseline = natural_baseline = -1;
}

void VLPhotoCanvasView::size_allocate_vfunc(int, int, int)
{
    // The adjustments can be reached only once the canvas sits in a scrolled window, so connecting
    // waits for an allocation there. The check for an empty list keeps later allocations from
    // connecting again.
    if (auto* scroll = scrollView(); scroll && m_scrolling.empty()) {
        for (const auto& adjustment : {scroll->get_hadjustment(), scroll->get_vadjustment()}) {
            m_scrolling.emplace_back(
                adjustment->signal_value_changed().connect([this] { queue_draw(); }));
        }
    }
    applyPendingOrigin();
    if (m_allocated) {
        m_allocated();
    }
}

void VLPhotoCanvasView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    if (!m_image || m_layout.image.width <= 0 || m_layout.image.height <= 0) {
        return;
    }
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(
        static_cast<float>(m_layout.image.x), static_cast<float>(m_layout.image.y),
        static_cast<float>(m_layout.image.width), static_cast<float>(m_layout.image.height));
    const reader::PhotoRect seen = visibleRect();
    // Outside a scrolled window visibleRect gives an empty rectangle, so the photo's whole frame
    // counts as visible instead.
    const graphene_rect_t visible =
        scrollView()
            ? GRAPHENE_RECT_INIT(static_cast<float>(seen.x), static_cast<float>(seen.y),
                                 static_cast<float>(seen.width), static_cast<float>(seen.height))
            : bounds;
    platform::appendImage(*snapshot.get(), m_image, bounds, visible, get_scale_factor(),
                          platform::drawingOf(*this));
}

} // namespace vl
