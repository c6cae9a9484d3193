/*
 * Hosts one child widget and reports just a fraction of its height to GTK, so the child appears to
 * slide down from the top edge. A change of fraction queues a resize; GTK then measures the slide
 * at the reduced height and allocates the child, shifted up, inside it. The hidden overflow set in
 * the constructor cuts off what sticks out.
 */
#include "writing/TitleFieldSlide.h"

#include <algorithm>
#include <cmath>
#include <gsk/gsk.h>
#include <utility>

namespace vl::writing {

TitleFieldSlide::TitleFieldSlide(Gtk::Widget& child)
    : Glib::ObjectBase("VesketTitleFieldSlide"), m_child(&child)
{
    set_overflow(Gtk::Overflow::HIDDEN);
    m_child->set_parent(*this);
    // Made managed, the slide is destroyed by GTK, which finalizes it before its C++ part goes
    // and wants no children left by then.
    signal_destroy().connect([this] { releaseChild(); });
}

TitleFieldSlide::~TitleFieldSlide()
{
    releaseChild();
}

// Runs from both the destroy signal and the destructor; the exchange leaves null behind, so the
// child is unparented once.
void TitleFieldSlide::releaseChild()
{
    if (Gtk::Widget* child = std::exchange(m_child, nullptr)) {
        child->unparent();
    }
}

void TitleFieldSlide::setFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction != m_fraction) {
        m_fraction = fraction;
        queue_resize();
    }
}

Gtk::SizeRequestMode TitleFieldSlide::get_request_mode_vfunc() const
{
    return m_child ? m_child->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void TitleFieldSlide::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                    int& natural, int& minimumBaseline, int& naturalBaseline) const
{
    minimum = 0;
    natural = 0;
    if (m_child) {
        m_child->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    }
    // The slide reports no baseline, since the child's own would be wrong once it is shifted.
    minimumBaseline = -1;
    naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        // Rounded up, so a child 41 high at 0.25 asks for 11, not 10.
        minimum = static_cast<int>(std::ceil(minimum * m_fraction));
        natural = static_cast<int>(std::ceil(natural * m_fraction));
    }
}

void TitleFieldSlide::size_allocate_vfunc(int width, int height, int baseline)
{
    if (!m_child) {
        return;
    }
    int childHeight = height;
    if (m_fraction < 1.0) {
        // The child keeps its own height and shows its lower part, clipped.
        int minimum = 0;
        int natural = 0;
        int ignored = 0;
        m_child->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
        childHeight = std::max(natural, height);
    }
    // With 10 of 40 pixels granted the offset is -30, which leaves the child's bottom 10 in view.
    const graphene_point_t offset =
        GRAPHENE_POINT_INIT(0.0F, static_cast<float>(height - childHeight));
    gtk_widget_allocate(m_child->gobj(), width, childHeight, childHeight == height ? baseline : -1,
                        gsk_transform_translate(nullptr, &offset));
}

} // namespace vl::writing
