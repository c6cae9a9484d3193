#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::standin {

// Images and sounds the stand-in serves, drawn in code so no file has to ship with it.
// Every function gives the same bytes for the same arguments.

// An 8-bit RGBA or RGB image as PNG; pixels hold width * height * channels bytes.
std::string encodePNG(int width, int height, int channels, const std::vector<uint8_t>& pixels);

// A black one-bit grey PNG of any size: a few kilobytes even at tens of megapixels, as a
// hostile image would be.
std::string blackPNG(int width, int height);

// A 64 x 64 site icon: a rounded square in the feed's colour with a white mark.
std::string siteIconPNG(int64_t feedID);

// A 128 x 128 round avatar whose colours come from the name.
std::string avatarPNG(const std::string& name);

// An 800 x 500 landscape; the number picks colours and shapes.
std::string photoPNG(int number);

// A 16-bit mono WAV: a soft tone with a short rise, for podcast episodes.
std::string toneWAV(int episode);
// Length in seconds of toneWAV(episode).
int toneSeconds(int episode);

} // namespace vl::standin
