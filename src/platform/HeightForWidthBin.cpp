/*
 * Forwards measuring and allocation to one child widget, altering a single request: a width for a
 * known height is asked with no height. The destructor still calls into the child, so the child
 * must outlive this widget.
 */
#include "platform/HeightForWidthBin.h"

namespace vl::platform {

HeightForWidthBin::HeightForWidthBin(Gtk::Widget& child)
    : Glib::ObjectBase("VesketHeightForWidthBin"), m_child(child)
{
    m_child.set_parent(*this);
}

HeightForWidthBin::~HeightForWidthBin()
{
    m_child.unparent();
}

Gtk::SizeRequestMode HeightForWidthBin::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void HeightForWidthBin::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                      int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const
{
    // In GTK -1 means unconstrained: HORIZONTAL with forSize 300 goes on as -1, VERTICAL with 300
    // stays 300.
    const bool widthForHeight = orientation == Gtk::Orientation::HORIZONTAL && forSize >= 0;
    m_child.measure(orientation, widthForHeight ? -1 : forSize, minimum, natural, minimumBaseline,
                    naturalBaseline);
}

void HeightForWidthBin::size_allocate_vfunc(int width, int height, int baseline)
{
    m_child.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

} // namespace vl::platform
