#pragma once

#include "platform/ImageDecoding.h"

#include <gdkmm/texture.h>

namespace vl::platform {

// The texture that shows the image; the same texture for every copy of one decoded image, so
// a view that sets it again redraws nothing. Empty for an empty image. Main thread.
Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image);

// A placeholder: a square of the side, opaque white at the level (0 black, 1 white), with
// corners of the radius (side / 2 gives a circle), in points; drawn at twice the size, so it
// stays sharp on a display of scale 2.
Glib::RefPtr<Gdk::Texture> filledRoundedSquareTexture(int side, double radius, double white);

} // namespace vl::platform
