#pragma once

#include "platform/ImageDecoding.h"
#include "platform/glib/ScopedConnection.h"
#include "reader/PhotoModel.h"

#include <gdkmm/texture.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <vector>

namespace vl {

// The scrolled canvas of a photo window: as large as the layout asks, with the photo drawn
// scaled into its frame. It also pans the photo when the user drags it.
class VLPhotoCanvasView : public Gtk::Widget
{
public:
    VLPhotoCanvasView();

    // The canvas size and the photo's frame in it; an empty image draws nothing.
    void setLayout(const reader::PhotoLayout& layout, platform::Image image);
    const reader::PhotoLayout& layout() const { return m_layout; }

    // Runs after each allocation, so the owner learns of a changed viewport.
    void setAllocatedHandler(std::function<void()> handler) { m_allocated = std::move(handler); }

    // The scrolled window the canvas sits in; none before it is put in one.
    Gtk::ScrolledWindow* scrollView();
    // The visible part of the canvas, in canvas coordinates.
    reader::PhotoRect visibleRect();
    // Scrolls the canvas to the origin, kept inside the canvas; it is applied again once the
    // scrolled window has taken up a new canvas size.
    void scrollToOrigin(reader::PhotoPoint origin);

    // Whether a drag pans: the canvas overflows its scrolled window by more than half a point.
    bool shouldAllowDragScrolling();
    // A drag on the scrolled window: from the origin at its start by the pointer's movement.
    void beginDrag();
    void dragBy(double dx, double dy);
    void endDrag();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void applyPendingOrigin();

    reader::PhotoLayout m_layout;
    platform::Image m_image;
    // A photo drawn larger than its drawing copy is drawn in view only: scrolling draws again.
    std::vector<glib::ScopedConnection> m_scrolling;
    std::function<void()> m_allocated;
    std::optional<reader::PhotoPoint> m_pendingOrigin;
    std::optional<reader::PhotoPoint> m_dragStart;
    Glib::RefPtr<Gdk::Cursor> m_cursorBeforeDrag;
};

} // namespace vl
