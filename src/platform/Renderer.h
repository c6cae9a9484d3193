#pragma once

#include <string>
#include <string_view>

namespace vl::platform {

// Whether the GL that names itself `renderer` (GL_RENDERER) draws in software: Mesa's
// llvmpipe, softpipe and swrast, and the other software rasterisers.
bool isSoftwareGLRenderer(std::string_view renderer);

// Picks what GTK's windows draw with. GL that renders in software redraws the whole window for
// every frame at a cost far above cairo's, which redraws only what changed: there the windows
// draw with cairo. GL drawn by a graphics card stays, and so does a renderer GSK_RENDERER names.
// Call on the main thread once the display is open, before the first window is realized and
// before any other thread starts, as it may set GSK_RENDERER. Answers what was chosen and why,
// in a few words.
std::string chooseRenderer();

} // namespace vl::platform
