/*
 * Turns pointer movement and presses over a horizontal box into two optional callbacks, one told
 * whether the pointer is inside, the other handed the view itself. The controllers look the
 * callbacks up at event time, so one set after construction still takes effect.
 */
#include "writing/VLNewPostHostnameHoverView.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

namespace vl {

VLNewPostHostnameHoverView::VLNewPostHostnameHoverView()
    : Glib::ObjectBase("VLNewPostHostnameHoverView"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 2)
{
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { hoverChanged(true); });
    motion->signal_leave().connect([this] { hoverChanged(false); });
    add_controller(motion);
    // The area takes the press in the capture phase, before its label or chevron could.
    auto press = Gtk::GestureClick::create();
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Fires on the press, not the release, and for each press: a double click calls click() twice.
    press->signal_pressed().connect([this](int, double, double) { click(); });
    add_controller(press);
}

VLNewPostHostnameHoverView::~VLNewPostHostnameHoverView() = default;

void VLNewPostHostnameHoverView::hoverChanged(bool inside)
{
    if (m_hoverChanged) {
        m_hoverChanged(inside);
    }
}

void VLNewPostHostnameHoverView::click()
{
    if (m_click) {
        m_click(*this);
    }
}

} // namespace vl
