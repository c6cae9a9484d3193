#pragma once

#include <gtkmm/widget.h>

namespace vl::platform {

// Holds one widget and lays it out as its own, but answers a question for its width at a given
// height with its plain width. GTK answers that question for a column of wrapping labels by
// laying their text out at width after width until it fits, dozens of layouts a label, and the
// lists here size their rows height for width only, so that answer never decides a size: a
// long list of such rows would spend its frames on it. Main thread only.
class HeightForWidthBin : public Gtk::Widget
{
public:
    explicit HeightForWidthBin(Gtk::Widget& child);
    ~HeightForWidthBin() override;
    HeightForWidthBin(const HeightForWidthBin&) = delete;
    HeightForWidthBin& operator=(const HeightForWidthBin&) = delete;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& m_child;
};

} // namespace vl::platform
