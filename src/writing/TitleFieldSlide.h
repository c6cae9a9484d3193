#pragma once

#include <gtkmm/widget.h>

namespace vl::writing {

// Holds the composer's title area and slides it down into view from under the header bar, as
// far as the fraction of its height that shows. GTK's revealer maps its child only from the
// second frame of a slide, and keys meant for a widget that is not mapped reach nothing: the
// title field takes the keyboard as its slide starts, so here the child is mapped whenever the
// slide is, at any fraction. Main thread only.
class TitleFieldSlide : public Gtk::Widget
{
public:
    explicit TitleFieldSlide(Gtk::Widget& child);
    ~TitleFieldSlide() override;
    TitleFieldSlide(const TitleFieldSlide&) = delete;
    TitleFieldSlide& operator=(const TitleFieldSlide&) = delete;

    // From 0, nothing shows, to 1, the whole child.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void releaseChild();

    Gtk::Widget* m_child;
    double m_fraction = 0;
};

} // namespace vl::writing
