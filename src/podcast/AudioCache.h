#pragma once

#include "platform/HttpTransport.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace vl::podcast {

inline constexpr std::size_t kCachedAudioFileLimit = 50;
// An episode larger than this is streamed, never cached.
inline constexpr std::size_t kCachedAudioBodyLimit = std::size_t{1} << 30;

// The first 12 lower-case hexadecimal digits of the SHA-1 of the text's UTF-8 bytes; "" for "".
std::string shortSHA1StringForString(const std::string& text);
// The lower-cased extension of the URL's path when it is one a cached episode may have
// (mp3, m4a, m4b, aac, mp4, ogg, oga, opus, flac, wav), else "mp3".
std::string preferredCachedAudioExtensionForURLString(const std::string& normalizedURLString);
// The digest and the extension ("3f2a09c1b7de.m4a"): nothing of the feed's host or path
// text, so a hostile URL can neither leave the folder nor name a file in it. "" for "".
std::string cachedAudioFilenameForURLString(const std::string& normalizedURLString);

// The "Podcasts" folder under the caches folder; only a download creates it.
std::optional<std::filesystem::path> cachedAudioDirectoryURLCreatingIfNeeded(bool create);
// A regular file of some bytes is there. A file of 0 bytes is removed and counts as absent.
bool usableCachedAudioFileAtPath(const std::filesystem::path& path);

// "file:///..." for a local path; none when GLib cannot write one.
std::optional<std::string> fileURIForPath(const std::filesystem::path& path);

// Whether a download's answer, with a body of that many bytes, may become the cached file:
// status 200, not a text type (an error page), and a body as long as the length it announced.
bool isCacheableAudioResponse(const platform::HttpResponse& response, std::size_t bodySize);

// The hidden file a download of the cached file at `destination` streams into until it is
// whole (".<name>.part" beside it).
std::filesystem::path partialFileForCachedAudioFile(const std::filesystem::path& destination);
// A partial file untouched for this long belongs to no download: one that gets nothing for
// its time-out fails and removes its file.
inline constexpr std::chrono::seconds kStalePartialFileAge{10 * 60};
// Removes the partial files of the folder that no download writes: those not among
// `inFlight` and untouched for at least `age`. Errors are ignored.
void removeStalePartialAudioFiles(const std::filesystem::path& directory,
                                  const std::set<std::filesystem::path>& inFlight,
                                  std::chrono::seconds age);

// Keeps the newest files of the folder (by the modification time a download stamps, as the
// file system cannot set a creation time; undated last) and removes the others; hidden entries and
// folders are never counted nor removed.
void trimCachedAudioFilesInDirectory(const std::filesystem::path& directory,
                                     std::size_t keep = kCachedAudioFileLimit);

} // namespace vl::podcast
