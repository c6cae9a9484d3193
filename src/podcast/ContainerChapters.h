#pragma once

#include "platform/Error.h"
#include "podcast/VLPodcastChapter.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vl::podcast {

// What a media container says of its chapters (MP4 chapter tracks and Nero chapters,
// Matroska, Ogg, and ID3 for MP3), read with libavformat.
struct ContainerChapters
{
    std::vector<VLPodcastChapter> chapters; // sorted by start
    // The container's own end of each chapter, in the order of `chapters`; NaN when unknown.
    std::vector<double> endSeconds;
    double durationSeconds = 0; // NaN unless asked for and known
};

// Reads a local file (a path) or, with `remote`, an http or https URL; nothing else is
// opened (no other protocol, no nested playlists). `cancelled`, when given, stops a read in
// progress once it turns true. Blocking; run it off the main thread.
Result<ContainerChapters> readContainerChapters(const std::string& location, bool remote,
                                                bool wantDuration,
                                                std::shared_ptr<std::atomic<bool>> cancelled);

} // namespace vl::podcast
