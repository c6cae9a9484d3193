#pragma once

#include "platform/glib/ObjectPtr.h"

#include <gtkmm/widget.h>
#include <pangomm/attrlist.h>
#include <pangomm/layout.h>

#include <optional>
#include <string>

namespace vl {

// Plain text wrapped to at most a number of lines, the last one truncated at its end. Unlike a
// label it keeps one layout and lays it out once for each width it is given, and asks for no
// width of its own: a row's texts take the width the row gets. Main thread only.
class VLWrappedTextView : public Gtk::Widget
{
public:
    explicit VLWrappedTextView(int lines);
    ~VLWrappedTextView() override;

    // Shown as it stands: the text is never read as markup.
    void set_text(const std::string& text);
    Glib::ustring get_text() const { return m_text; }
    bool get_use_markup() const { return false; }
    void set_attributes(const Pango::AttrList& attributes);
    int lines() const { return m_lines; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // What the text laid out on one unwrapped line tells of its height at other widths.
    struct LineShape
    {
        // One paragraph in one font, with somewhere to break and no trailing space: below its
        // natural width it takes as many lines as it may, each as high as the one line.
        bool predictsHeights = false;
        int naturalWidth = 0;  // Pango units
        int oneLineHeight = 0; // pixels
        glib::ObjectPtr<PangoFont> font;
        // The height in pixels of the most lines, once a truncated layout in the same font
        // showed it; -1 until then.
        int mostLinesHeight = -1;
    };

    // The layout at the given width in pixels (-1: unwrapped).
    Glib::RefPtr<Pango::Layout> layoutForWidth(int width) const;
    // The height of the most lines in pixels, from a few characters set in the given font;
    // -1 when they show none.
    int mostLinesHeight(PangoFont* font) const;
    // The height in pixels at a width, without laying the text out again where its one line
    // already tells: GTK measures a row at many widths it never gives it.
    int heightForWidth(int width) const;
    const LineShape& lineShape() const;

    int m_lines;
    std::string m_text;
    Pango::AttrList m_attributes;
    mutable Glib::RefPtr<Pango::Layout> m_layout;
    // The widget's font context as the layout last saw it: a font or scale change lays out anew.
    mutable guint m_contextSerial = 0;
    mutable std::optional<LineShape> m_lineShape;
    mutable guint m_lineShapeSerial = 0;
};

} // namespace vl
