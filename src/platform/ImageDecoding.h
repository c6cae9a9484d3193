#pragma once

#include <gdkmm/texture.h>

#include <string>

namespace vl::platform {

// Makes decoding safe off the main thread; call once on the main thread before the first
// decode elsewhere (later calls do nothing).
void prepareImageDecoding();

// Decodes the bytes of an image file (PNG, JPEG, GIF, ICO and whatever else gdk-pixbuf reads)
// into a texture; none when they are no image. Needs no display; any thread.
Glib::RefPtr<Gdk::Texture> textureFromImageData(const std::string& bytes);

} // namespace vl::platform
