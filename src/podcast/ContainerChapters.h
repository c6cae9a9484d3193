#pragma once

#include "platform/Error.h"
#include "podcast/ContainerReaderModule.h"
#include "podcast/VLPodcastChapter.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl::podcast {

// What a media container says of its chapters (MP4 chapter tracks and Nero chapters,
// Matroska, Ogg, and ID3 for MP3), read with libavformat in the container-reader module.
struct ContainerChapters
{
    std::vector<VLPodcastChapter> chapters; // sorted by start
    // The container's own end of each chapter, in the order of `chapters`; NaN when unknown.
    std::vector<double> endSeconds;
    double durationSeconds = 0; // NaN unless asked for and known
};

// Reads a local file; nothing else is opened (no other protocol, no file a playlist or
// reference names). `cancelled`, when given, stops a read in progress once it turns true.
// Blocking; run it off the main thread.
Result<ContainerChapters>
readContainerChapters(const std::string& path, bool wantDuration,
                      const std::shared_ptr<std::atomic<bool>>& cancelled);
// The same for a file's bytes in memory: all of it, or as much of its start as was fetched
// (a read past them finds the end). Nothing is opened at all.
Result<ContainerChapters>
readContainerChaptersFromBytes(std::string_view bytes, bool wantDuration,
                               const std::shared_ptr<std::atomic<bool>>& cancelled);

// The reader of the first of `candidates` that is a container-reader module of this build;
// null when none is. The readers above load theirs once, from where the program keeps it.
module::ReadFunction loadContainerReader(const std::vector<std::string>& candidates);

} // namespace vl::podcast
