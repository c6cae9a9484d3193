#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

#include <cairomm/surface.h>

namespace vl {

// A round avatar: the image stretched to fill the view in both directions and clipped to a
// rounded rectangle whose corner radius is half the smaller side, so a square view is a
// circle. Main thread only.
class VLRoundedImageView : public Gtk::Widget
{
public:
    VLRoundedImageView();
    ~VLRoundedImageView() override;

    // None clears the view.
    void setImage(const Glib::RefPtr<Gdk::Texture>& image);
    const Glib::RefPtr<Gdk::Texture>& image() const { return m_image; }
    // The pixels drawn for `image`: one surface for each image, however many views show it.
    static Cairo::RefPtr<Cairo::ImageSurface> surfaceOf(const Glib::RefPtr<Gdk::Texture>& image);
    // The corner radius of the last layout.
    double cornerRadius() const { return m_cornerRadius; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void commonInit();

    Glib::RefPtr<Gdk::Texture> m_image;
    Cairo::RefPtr<Cairo::ImageSurface> m_surface;
    double m_cornerRadius = 0;
};

} // namespace vl
