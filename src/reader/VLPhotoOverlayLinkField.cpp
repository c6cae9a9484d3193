/*
 * Shows a link's text and underlines it only while the pointer is over it and a destination is
 * set. Hover changes, a new destination and a new text each store their state first and then call
 * updateTextAttributes, which sets the label's attributes and text from it.
 */
#include "reader/VLPhotoOverlayLinkField.h"

#include <gtkmm/eventcontrollermotion.h>
#include <pangomm/attrlist.h>

namespace vl {

VLPhotoOverlayLinkField::VLPhotoOverlayLinkField()
{
    add_css_class("vesket-photo-link");
    set_use_markup(false);
    set_selectable(false);
    set_single_line_mode(true);
    set_ellipsize(Pango::EllipsizeMode::END);
    set_xalign(0);
    set_hexpand(true);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        m_isHovering = true;
        updateTextAttributes();
    });
    motion->signal_leave().connect([this] {
        m_isHovering = false;
        updateTextAttributes();
    });
    add_controller(motion);
    updateTextAttributes();
}

void VLPhotoOverlayLinkField::setDestinationURL(const std::optional<std::string>& url)
{
    m_destinationURL = url;
    set_tooltip_text(url.value_or(""));
    set_has_tooltip(url.has_value());
    if (url) {
        set_cursor("pointer");
    } else {
        // A null cursor makes the label use its parent's cursor again.
        set_cursor(Glib::RefPtr<Gdk::Cursor>());
    }
    updateTextAttributes();
}

void VLPhotoOverlayLinkField::setDisplayString(const std::string& text)
{
    m_displayString = text;
    updateTextAttributes();
}

void VLPhotoOverlayLinkField::updateTextAttributes()
{
    // The list starts empty on each call and replaces the label's old one, so the underline goes
    // away when none is inserted.
    Pango::AttrList attributes;
    if (m_isHovering && m_destinationURL) {
        auto underline = Pango::Attribute::create_attr_underline(Pango::Underline::SINGLE);
        attributes.insert(underline);
    }
    set_attributes(attributes);
    set_text(m_displayString);
}

} // namespace vl
