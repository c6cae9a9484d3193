/*
 * Builds a one-line label in a box that lets the pointer through, placed at the bottom start
 * corner of the space its parent gives it. Setting the text also decides visibility, and the
 * measuring override keeps the requested width within kMaximumWidth however long the text is.
 */
#include "reader/VLLinkHoverBubble.h"

#include <algorithm>

namespace vl {

VLLinkHoverBubble::VLLinkHoverBubble() : Gtk::Box(Gtk::Orientation::HORIZONTAL)
{
    add_css_class("vesket-link-hover-bubble");
    set_can_target(false);
    set_can_focus(false);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::END);
    set_margin_start(kInset);
    set_margin_bottom(kInset);
    set_margin_end(kInset);
    // Hidden until setLinkText brings a text that is not empty.
    set_visible(false);

    m_label.add_css_class("vesket-link-hover-label");
    m_label.set_use_markup(false);
    m_label.set_single_line_mode(true);
    m_label.set_lines(1);
    m_label.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    m_label.set_xalign(0);
    m_label.set_margin_top(6);
    m_label.set_margin_bottom(6);
    m_label.set_margin_start(12);
    m_label.set_margin_end(12);
    append(m_label);
}

void VLLinkHoverBubble::setLinkText(const std::string& text)
{
    m_label.set_text(text);
    set_visible(!text.empty());
}

void VLLinkHoverBubble::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum,
                                      int& natural, int& minimum_baseline,
                                      int& natural_baseline) const
{
    Gtk::Box::measure_vfunc(orientation, for_size, minimum, natural, minimum_baseline,
                            natural_baseline);
    // A long address is cut in the middle rather than widening the bubble past its cap.
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // The minimum is capped first because std::clamp needs a lower bound no greater than its
        // upper one. With a minimum of 40, a natural width of 900 becomes 450 and one of 200 stays
        // 200.
        minimum = std::min(minimum, kMaximumWidth);
        natural = std::clamp(natural, minimum, kMaximumWidth);
    }
}

} // namespace vl
