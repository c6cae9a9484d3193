#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl::platform {

// The most characters a row lays out of each text: far more than its lines can show, little
// enough that a hostile text cannot make the row too large to draw.
inline constexpr size_t kTitleCharacterLimit = 300;
inline constexpr size_t kSummaryCharacterLimit = 600;
inline constexpr size_t kNameCharacterLimit = 200;
// Combining marks kept on one character; more only stack the glyph higher.
inline constexpr size_t kMarksPerCharacterLimit = 8;

// The text with at most kMarksPerCharacterLimit combining marks in a row and at most
// maxCharacters characters, cut before a character that belongs to the cluster ahead of it
// (at a plain character boundary only when the first cluster is itself too long). Invalid
// UTF-8 is repaired first.
std::string cappedText(std::string_view text, size_t maxCharacters);
// Sets `into` to cappedText(text, maxCharacters), in the buffer it has where it can.
void assignCappedText(std::string& into, std::string_view text, size_t maxCharacters);

// A service text as a row shows it: capped as above, and without the bidirectional
// embedding, override and isolate controls, so that a name cannot display as another.
std::string rowDisplayText(std::string_view text, size_t maxCharacters);
// The same for a service text set among other text (a title in a question, a name after "@"):
// isolated from what surrounds it (first-strong isolation, U+2068 ... U+2069), so that its
// direction cannot reorder what follows it. Empty for a text that shows nothing.
std::string isolatedDisplayText(std::string_view text, size_t maxCharacters);

} // namespace vl::platform
