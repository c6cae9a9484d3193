#pragma once

#include "platform/HttpTransport.h"

#include <gdkmm/texture.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vl::platform {

// What an image may be before it is decoded.
struct ImageLimits
{
    std::size_t maxBytes = kImageBodyLimit;
    // Width times height as the file declares it, checked before any pixel is allocated.
    std::size_t maxPixels = 50'000'000;
};

// Makes decoding safe off the main thread; call once on the main thread before the first
// decode elsewhere (later calls do nothing).
void prepareImageDecoding();

// Decodes the bytes of a PNG, JPEG, GIF, WebP or SVG file into a texture; none when they are
// no such image or exceed the limits. Needs no display; any thread.
Glib::RefPtr<Gdk::Texture> textureFromImageData(const std::string& bytes,
                                                const ImageLimits& limits = {});

// Reads an image file from disk; none when it is missing, unreadable or larger than
// limits.maxBytes (then no more than that is read).
std::optional<std::string> readImageFile(const std::filesystem::path& path,
                                         const ImageLimits& limits = {});

} // namespace vl::platform
