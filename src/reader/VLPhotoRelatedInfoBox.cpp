/*
 * Holds the link field in a footer of fixed height and passes the destination to m_open when a
 * primary click is released inside it, beside the text as well as on it.
 */
#include "reader/VLPhotoRelatedInfoBox.h"

#include <gtkmm/gestureclick.h>

namespace vl {

VLPhotoRelatedInfoBox::VLPhotoRelatedInfoBox() : Gtk::Box(Gtk::Orientation::HORIZONTAL)
{
    add_css_class("vesket-photo-footer");
    set_size_request(-1, kHeight);
    set_valign(Gtk::Align::END);
    m_linkField.set_margin_start(20);
    m_linkField.set_margin_end(12);
    m_linkField.set_valign(Gtk::Align::CENTER);
    append(m_linkField);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int, double x, double y) {
        // Released outside the footer, the click is taken back.
        if (!m_destinationURL || !m_open || x < 0 || y < 0 || x > get_width() || y > get_height()) {
            return;
        }
        // The copy keeps the function alive while it runs, even if the call replaces m_open.
        auto open = m_open;
        open(*m_destinationURL);
    });
    add_controller(click);
}

void VLPhotoRelatedInfoBox::setDestinationURL(const std::optional<std::string>& url)
{
    // This is the URL a click opens; the link field holds its own for its tooltip and underline.
    m_destinationURL = url;
    if (url) {
        set_cursor("pointer");
    } else {
        set_cursor(Glib::RefPtr<Gdk::Cursor>());
    }
}

} // namespace vl
