#include "timeline/VLWrappedTextView.h"

#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace vl {

namespace {

// The one font every run of the lines is set in; null when they use more than one, or none.
PangoFont* onlyFont(GSList* lines)
{
    PangoFont* font = nullptr;
    for (GSList* line = lines; line; line = line->next) {
        for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run; run = run->next) {
            PangoFont* runFont = static_cast<PangoGlyphItem*>(run->data)->item->analysis.font;
            if (font && runFont != font) {
                return nullptr;
            }
            font = runFont;
        }
    }
    return font;
}

// Sets a layout to wrap and truncate as the view draws its text.
void setTruncating(Pango::Layout& layout, int lines)
{
    // A word longer than the line breaks inside, so the text keeps to its lines.
    layout.set_wrap(Pango::WrapMode::WORD_CHAR);
    layout.set_ellipsize(Pango::EllipsizeMode::END);
    // A negative height counts lines.
    layout.set_height(-lines);
}

// Whether a layout is truncated at the most lines with every run, the ellipsis too, in the font:
// then each line is as high as any other, and its height stands for every narrower width.
bool showsMostLinesIn(Pango::Layout& layout, int lines, PangoFont* font)
{
    return pango_layout_is_ellipsized(layout.gobj()) && layout.get_line_count() == lines &&
           onlyFont(pango_layout_get_lines_readonly(layout.gobj())) == font;
}

} // namespace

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
    m_lineShape.reset();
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
    m_lineShape.reset();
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
        setTruncating(*m_layout, m_lines);
        m_contextSerial = pango_context_get_serial(context);
    } else if (const guint serial = pango_context_get_serial(context); serial != m_contextSerial) {
        m_contextSerial = serial;
        m_layout->context_changed();
    }
    // Setting the width it already has keeps the lines Pango made for it.
    m_layout->set_width(width < 0 ? -1 : width * PANGO_SCALE);
    return m_layout;
}

const VLWrappedTextView::LineShape& VLWrappedTextView::lineShape() const
{
    auto* self = const_cast<VLWrappedTextView*>(this);
    const guint serial = pango_context_get_serial(gtk_widget_get_pango_context(self->gobj()));
    if (m_lineShape && m_lineShapeSerial == serial) {
        return *m_lineShape;
    }
    m_lineShape.reset();
    m_lineShapeSerial = serial;
    LineShape shape;
    auto line = self->create_pango_layout(m_text);
    PangoLayout* layout = line->gobj();
    pango_layout_set_attributes(layout, self->m_attributes.gobj());
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    shape.naturalWidth = logical.width;
    int width = 0;
    line->get_pixel_size(width, shape.oneLineHeight);

    int count = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &count);
    bool breaks = false;
    for (int i = 1; i + 1 < count && !breaks; ++i) {
        breaks = attributes[i].is_char_break;
    }
    const bool trailingSpace = count >= 2 && attributes[count - 2].is_white;
    PangoFont* font = pango_layout_get_line_count(layout) == 1
                          ? onlyFont(pango_layout_get_lines_readonly(layout))
                          : nullptr;
    // More lines than two could stop short of the most for some widths.
    shape.predictsHeights = m_lines <= 2 && font && breaks && !trailingSpace;
    if (shape.predictsHeights) {
        shape.font = glib::ObjectPtr<PangoFont>::ref(font);
        shape.mostLinesHeight = mostLinesHeight(font);
    }
    m_lineShape = shape;
    return *m_lineShape;
}

int VLWrappedTextView::mostLinesHeight(PangoFont* font) const
{
    // The text's first few characters, truncated at the least width, take the most lines. When
    // every run of theirs, the ellipsis too, is in the text's one font, that is the height the
    // whole text takes at any width below its natural one, without laying all of it out.
    constexpr int kProbeCharacters = 8;
    const char* end = m_text.c_str();
    for (int i = 0; i < kProbeCharacters && *end; ++i) {
        end = g_utf8_next_char(end);
    }
    auto* self = const_cast<VLWrappedTextView*>(this);
    auto probe = self->create_pango_layout(std::string(m_text.c_str(), end));
    pango_layout_set_attributes(probe->gobj(), self->m_attributes.gobj());
    setTruncating(*probe, m_lines);
    probe->set_width(0);
    int ignored = 0;
    int height = 0;
    probe->get_pixel_size(ignored, height);
    return showsMostLinesIn(*probe, m_lines, font) ? height : -1;
}

int VLWrappedTextView::heightForWidth(int width) const
{
    const LineShape& shape = lineShape();
    if (shape.predictsHeights) {
        if (width < 0 || static_cast<int64_t>(width) * PANGO_SCALE >= shape.naturalWidth) {
            return shape.oneLineHeight;
        }
        if (shape.mostLinesHeight >= 0) {
            return shape.mostLinesHeight;
        }
    }
    int ignored = 0;
    int height = 0;
    auto layout = layoutForWidth(width);
    layout->get_pixel_size(ignored, height);
    if (shape.predictsHeights && showsMostLinesIn(*layout, m_lines, shape.font.get())) {
        m_lineShape->mostLinesHeight = height;
    }
    return height;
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
    minimum = natural = heightForWidth(forSize);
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
