#include "timeline/VLWrappedTextView.h"

#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace vl {

VLWrappedTextView::VLWrappedTextView(int lines)
    : Glib::ObjectBase("VLWrappedTextView"), m_lines(std::max(1, lines))
{}

VLWrappedTextView::~VLWrappedTextView() = default;

void VLWrappedTextView::set_text(const std::string& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    if (m_layout) {
        m_layout->set_text(m_text);
    }
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   m_text.c_str(), -1);
    queue_resize();
}

void VLWrappedTextView::set_attributes(const Pango::AttrList& attributes)
{
    auto* given = const_cast<PangoAttrList*>(attributes.gobj());
    if (m_attributes.gobj() && given && pango_attr_list_equal(m_attributes.gobj(), given)) {
        return;
    }
    m_attributes = attributes;
    if (m_layout) {
        pango_layout_set_attributes(m_layout->gobj(), m_attributes.gobj());
    }
    queue_resize();
}

Glib::RefPtr<Pango::Layout> VLWrappedTextView::layoutForWidth(int width) const
{
    auto* self = const_cast<VLWrappedTextView*>(this);
    PangoContext* context = gtk_widget_get_pango_context(self->gobj());
    if (!m_layout) {
        m_layout = self->create_pango_layout(m_text);
        pango_layout_set_attributes(m_layout->gobj(), self->m_attributes.gobj());
        // A word longer than the line breaks inside, so the text keeps to its lines.
        m_layout->set_wrap(Pango::WrapMode::WORD_CHAR);
        m_layout->set_ellipsize(Pango::EllipsizeMode::END);
        // A negative height counts lines.
        m_layout->set_height(-m_lines);
        m_contextSerial = pango_context_get_serial(context);
    } else if (const guint serial = pango_context_get_serial(context); serial != m_contextSerial) {
        m_contextSerial = serial;
        m_layout->context_changed();
    }
    // Setting the width it already has keeps the lines Pango made for it.
    m_layout->set_width(width < 0 ? -1 : width * PANGO_SCALE);
    return m_layout;
}

Gtk::SizeRequestMode VLWrappedTextView::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void VLWrappedTextView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                      int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const
{
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // The row decides the width; any width shows the start of the text.
        minimum = natural = 0;
        return;
    }
    if (m_text.empty()) {
        minimum = natural = 0;
        return;
    }
    int width = 0;
    int height = 0;
    layoutForWidth(forSize)->get_pixel_size(width, height);
    minimum = natural = height;
}

void VLWrappedTextView::size_allocate_vfunc(int width, int, int)
{
    layoutForWidth(width);
}

void VLWrappedTextView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    if (m_text.empty()) {
        return;
    }
    GdkRGBA color;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(gobj()), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_snapshot_append_layout(snapshot->gobj(), layoutForWidth(get_width())->gobj(), &color);
}

} // namespace vl
