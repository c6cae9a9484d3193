#pragma once

#include <string>

namespace vl {

// One chapter of an episode: where it starts and what it is called.
struct VLPodcastChapter
{
    std::string title;
    double startSeconds = 0;
    std::string urlString;

    bool operator==(const VLPodcastChapter&) const = default;
};

} // namespace vl
