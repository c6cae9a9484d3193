#pragma once

#include <string>

namespace vl::timeline {

// What the box over the table shows: the Lookback row in the Fading window, or the banner
// of a special list.
struct RecapBoxState
{
    bool visible = false;
    double height = 0;   // points
    double tableGap = 0; // points between the box and the table
    bool countVisible = false;
    std::string countText;
    bool buttonVisible = false;
    bool buttonEnabled = false;
    bool bannerVisible = false;
    std::string bannerTitle;

    bool operator==(const RecapBoxState&) const = default;
};

// The timeline pane around its table, as the controller drives it: the widget implements it,
// tests fake it. Main thread only.
class SidebarChromeUi
{
public:
    virtual ~SidebarChromeUi() = default;

    virtual void setRecapBoxState(const RecapBoxState& state) = 0;
    // Shows the podcast container at the given height, or hides it (height 0).
    virtual void setPodcastContainerVisible(bool visible, double height) = 0;
    // Slides and fades the podcast container to the state over the duration (seconds); a
    // later call takes over from where the running one stands. Hidden at the end when the
    // last call hid it.
    virtual void animatePodcastContainer(bool visible, double height, double duration) = 0;
    virtual bool isPodcastContainerVisible() const = 0;
    // The height the container is at or is moving to.
    virtual double podcastContainerHeight() const = 0;
};

} // namespace vl::timeline
