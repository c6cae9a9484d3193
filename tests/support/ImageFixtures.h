#pragma once

#include <string>

namespace vl::test {

// The bytes gdk-pixbuf writes for a small opaque image in that format ("png", "jpeg", "bmp",
// "ico", "tiff"); empty when this gdk-pixbuf cannot write it.
std::string smallImage(const char* format, int size = 16);

} // namespace vl::test
