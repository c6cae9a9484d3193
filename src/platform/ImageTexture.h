#pragma once

#include "platform/ImageDecoding.h"

#include <gdkmm/texture.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

namespace vl::platform {

// The texture that shows the image; the same texture for every copy of one decoded image, so
// a view that sets it again redraws nothing. Empty for an empty image. Main thread.
Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image);
// How a widget's window draws what it snapshots.
enum class Drawing
{
    // GL keeps each texture it was given and draws it scaled at every frame.
    Textures,
    // The cairo renderer converts every pixel of a texture it draws, at every frame, in view or
    // not (through floats in GTK 4.8, even when the formats match): pictures go to it as cairo
    // drawing over its own pixel format instead, of which it scales only the part in view.
    Cairo,
};
Drawing drawingOf(Gtk::Widget& widget);

// Appends the image drawn over `bounds` to the snapshot, of which only `visible` (in the same
// coordinates) is seen, at the display's scale: from its drawing copy while that is large
// enough, else from its whole drawing picture (as textures, only its tiles that meet
// `visible`), else from its texture. Main thread.
void appendImage(Gtk::Snapshot& snapshot, const Image& image, const graphene_rect_t& bounds,
                 const graphene_rect_t& visible, double scale, Drawing drawing = Drawing::Textures);

// A placeholder: a square of the side, opaque white at the level (0 black, 1 white), with
// corners of the radius (side / 2 gives a circle), in points; drawn at twice the size, so it
// stays sharp on a display of scale 2.
Glib::RefPtr<Gdk::Texture> filledRoundedSquareTexture(int side, double radius, double white);

} // namespace vl::platform
