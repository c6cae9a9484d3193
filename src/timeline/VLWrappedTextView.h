#pragma once

#include <gtkmm/widget.h>
#include <pangomm/attrlist.h>
#include <pangomm/layout.h>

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
    // The layout at the given width in pixels (-1: unwrapped).
    Glib::RefPtr<Pango::Layout> layoutForWidth(int width) const;

    int m_lines;
    std::string m_text;
    Pango::AttrList m_attributes;
    mutable Glib::RefPtr<Pango::Layout> m_layout;
    // The widget's font context as the layout last saw it: a font or scale change lays out anew.
    mutable guint m_contextSerial = 0;
};

} // namespace vl
