#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vl::platform {
class MainQueue;
}

namespace vl::podcast {

enum class MediaPlayerStatus
{
    Preparing,
    ReadyToPlay,
    Failed,
};

// One episode's player, as the podcast pane drives it. Made for one source and dropped when
// the episode changes. Main thread only; every handler and completion runs later on the main
// loop, never inside the call that caused it.
class MediaPlayer
{
public:
    // True once the player stands at the target; false when a later seek overtook this one.
    using SeekCompletion = std::function<void(bool finished)>;

    virtual ~MediaPlayer() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    // An exact, flushing seek to the position in seconds; the completion may be empty.
    virtual void seek(double seconds, SeekCompletion completion) = 0;
    // The position in seconds; NaN while the player cannot tell.
    virtual double currentSeconds() const = 0;
    // The episode's length in seconds; NaN while unknown, infinite for a stream without end.
    virtual double durationSeconds() const = 0;
    virtual MediaPlayerStatus status() const = 0;
    // What went wrong once status() is Failed, in the player's words; "" when it said nothing.
    virtual std::string errorMessage() const { return {}; }
    // Once status() is Failed: whether the failure lies in the source itself (it cannot be
    // read or decoded), not in the sound output or the player.
    virtual bool failedOnTheSource() const { return true; }
    // Playback speed; the pitch stays.
    virtual void setRate(double rate) = 0;

    // Called after every change of status().
    virtual void setStatusChangedHandler(std::function<void()> handler) = 0;
    // Called when playback reaches the end of the episode.
    virtual void setEndOfEpisodeHandler(std::function<void()> handler) = 0;
};

// Makes the player of one source, a URI ("https://...", "file://...").
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const std::string& uri)>;

// GStreamer's playbin with a scaletempo audio filter. The audio sink is the desktop's default
// unless a pipeline description is given ("fakesink sync=true" in tests).
MediaPlayerFactory gstreamerPlayerFactory(std::shared_ptr<platform::MainQueue> mainQueue,
                                          std::string audioSinkDescription = {});

} // namespace vl::podcast
