#pragma once

#include "platform/ImageDecoding.h"

#include <gdkmm/texture.h>
#include <gtkmm/snapshot.h>

namespace vl::platform {

// The texture that shows the image; the same texture for every copy of one decoded image, so
// a view that sets it again redraws nothing. Empty for an empty image. Main thread.
Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image);
// Appends the image drawn over `bounds` to the snapshot, of which only `visible` (in the same
// coordinates) is seen, at the display's scale: from its drawing copy while that is large
// enough, else from the tiles of its whole drawing picture that meet `visible`, else from its
// texture. The cairo renderer converts every pixel of a texture it draws at every frame, in
// view or not. Main thread.
void appendImage(Gtk::Snapshot& snapshot, const Image& image, const graphene_rect_t& bounds,
                 const graphene_rect_t& visible, double scale);

// A placeholder: a square of the side, opaque white at the level (0 black, 1 white), with
// corners of the radius (side / 2 gives a circle), in points; drawn at twice the size, so it
// stays sharp on a display of scale 2.
Glib::RefPtr<Gdk::Texture> filledRoundedSquareTexture(int side, double radius, double white);

} // namespace vl::platform
