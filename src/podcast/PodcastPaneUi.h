#pragma once

#include "service/VLAvatarLoader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vl::podcast {

// The podcast pane's widgets as its controller drives them: the widget implements it, tests
// fake it. Main thread only.
class PodcastPaneUi
{
public:
    virtual ~PodcastPaneUi() = default;

    // The played fraction, 0 to 1.
    virtual void setProgress(double fraction) = 0;
    virtual void setTimeTexts(const std::string& current, const std::string& remaining) = 0;
    // The play button shows pause while playing.
    virtual void setPlaybackButtonPlaying(bool playing) = 0;
    // The spinner stands in for the rate menu while the player prepares (or has failed).
    virtual void setLoading(bool loading) = 0;
    // Says the episode could not be played, in place of the time texts; "" takes it away.
    virtual void setPlaybackError(const std::string& message) = 0;
    // An empty image clears the artwork.
    virtual void setArtworkImage(const VLImage& image) = 0;
    // Hover overlay allowed, and the artwork button's label ("Show Chapters", "Hide Chapters").
    virtual void setArtworkHover(bool enabled, const std::string& accessibilityLabel) = 0;
    // Opens (400 points) or closes the chapter list, over 0.18 seconds when animated.
    virtual void setChapterListExpanded(bool expanded, bool animated) = 0;
    // The chapter rows and the current one (none: -1).
    virtual void reloadChapters() = 0;
    // The current chapter moved; only those two rows change (an index past the list: none).
    virtual void currentChapterChanged(uint64_t previousIndex, uint64_t currentIndex)
    {
        (void)previousIndex;
        (void)currentIndex;
    }
    // The rate menu's titles and the chosen one.
    virtual void setPlaybackRates(const std::vector<std::string>& titles, int selectedIndex) = 0;
};

} // namespace vl::podcast
