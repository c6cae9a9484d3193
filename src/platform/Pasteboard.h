#pragma once

#include <string>

namespace vl::platform {

// Puts one plain text on the clipboard of the default display (does nothing without one).
void copyPlainText(const std::string& text);

} // namespace vl::platform
