#pragma once

#include "podcast/VLPodcastChapter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The chapters of an ID3v2 tag: its CHAP frames with their TIT2 titles and WXXX links. Every
// length read from the bytes is checked against the frame and the tag that hold it, so any
// input gives a (maybe empty) list. Pure; any thread.
namespace vl::podcast::id3 {

// The most bytes of a tag that are read, from a file or from the network.
inline constexpr std::size_t kTagReadCap = 4 * 1024 * 1024;

// The number of bytes of the whole tag (header, body and footer) that starts the bytes; none
// when they start with no ID3v2 header (10 bytes at least are needed).
std::optional<std::size_t> tagSizeFromHeader(std::string_view bytes);

// The tag at the start of a local file, at most kTagReadCap bytes; "" when it has none. Blocking.
std::string tagBytesOfFile(const std::string& path);

// The chapters of the tag at the start of the bytes, sorted by start; a tag cut short gives
// what lies within the bytes. The major version comes from the tag's own header.
std::vector<VLPodcastChapter> chaptersFromTag(std::string_view bytes);

// One CHAP frame body, with embedded frame sizes read as the tag's major version says
// (plain below 4, synchsafe from 4 on).
std::optional<VLPodcastChapter> chapterFromCHAPFrame(std::string_view body, int tagMajorVersion);

// A chapter title in UTF-8 as a text frame's is checked: valid UTF-8 and trimmed of NUL, CR,
// LF, tab and space; none when empty or not UTF-8.
std::optional<std::string> chapterTitleFromUTF8(std::string_view text);

// A text frame (encoding byte, then text) as UTF-8, trimmed of NUL, CR, LF, tab and space;
// none when empty or undecodable.
std::optional<std::string> stringFromID3TextFrameData(std::string_view data);
// The offset of the terminator of the text starting at `start`: a 16-bit zero on even steps
// for UTF-16 (encodings 1 and 2), else the first zero byte; none when there is none.
std::optional<std::size_t> offsetOfID3TerminatorInData(std::string_view data, uint8_t encoding,
                                                       std::size_t start);
// The link of a WXXX frame (encoding, description, terminator, ISO-8859-1 link); none when
// empty or not a URL.
std::optional<std::string> urlFromID3URLFrameData(std::string_view data);

} // namespace vl::podcast::id3
