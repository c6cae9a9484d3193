#pragma once

#include "platform/ImageDecoding.h"

#include <gdkmm/texture.h>

namespace vl::platform {

// The texture that shows the image; the same texture for every copy of one decoded image, so
// a view that sets it again redraws nothing. Empty for an empty image. Main thread.
Glib::RefPtr<Gdk::Texture> textureForImage(const Image& image);

} // namespace vl::platform
