/*
 * Plays one audio source through a GStreamer playbin and reports its position, length and failure.
 * The constructor starts the pipeline paused; from then on the bus watch drives the status: the
 * first finished preroll makes the player ready, and an error makes it failed for good. Seeks and
 * rate changes share one path, a pending target that is sent once the player is ready and settled
 * by an async-done message. Seek completions, and failures met during construction, go through the
 * main queue instead of being run in place. No state is locked, so calls and bus messages have to
 * share a thread.
 */
#include "platform/Guarded.h"
#include "platform/MainQueue.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/Timers.h"
#include "podcast/MediaPlayer.h"

#include <gst/gst.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace vl::podcast {

namespace {

constexpr double kUnknownTime = std::numeric_limits<double>::quiet_NaN();
// playbin's "flags": audio and software volume, no video or subtitles.
constexpr guint kPlayFlagAudio = 1U << 1;
constexpr guint kPlayFlagSoftVolume = 1U << 4;

// The outcome of the first call is kept for the life of the process, so a failed initialisation is
// not tried again.
bool ensureGStreamer()
{
    static bool initialised = false;
    static std::once_flag once;
    std::call_once(once, [] { initialised = gst_init_check(nullptr, nullptr, nullptr) != FALSE; });
    return initialised;
}

gint64 nanosecondsForSeconds(double seconds)
{
    // The pane hands in clamped values; this holds the conversion defined for any other.
    if (!std::isfinite(seconds) || seconds < 0) {
        return 0;
    }
    // The cap keeps the product inside gint64: 1e9 seconds become 1e18 nanoseconds, below the
    // limit of about 9.2e18. A plain value such as 1.5 gives 1500000000.
    return static_cast<gint64>(std::min(seconds, 1e9) * GST_SECOND);
}

class GstMediaPlayer : public MediaPlayer
{
public:
    GstMediaPlayer(std::shared_ptr<platform::MainQueue> mainQueue, const std::string& uri,
                   const std::string& audioSinkDescription)
        : m_mainQueue(std::move(mainQueue)), m_lifetime(std::make_shared<char>())
    {
        // On either early return m_playbin stays null, which is why the other methods test it
        // before use. The failure is queued because no status handler can have been set yet.
        if (!ensureGStreamer()) {
            failLater();
            return;
        }
        // The factory returns a floating reference; sinking it makes this object an owner.
        m_playbin = glib::refSink(gst_element_factory_make("playbin", nullptr));
        if (!m_playbin) {
            failLater();
            return;
        }
        g_object_set(m_playbin.get(), "uri", uri.c_str(), "flags",
                     kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
        // Rate changes keep the pitch; without the filter they would still play, only higher.
        if (GstElement* scaletempo = gst_element_factory_make("scaletempo", nullptr)) {
            g_object_set(m_playbin.get(), "audio-filter", scaletempo, nullptr);
        }
        if (!audioSinkDescription.empty()) {
            GError* error = nullptr;
            GstElement* sink =
                gst_parse_bin_from_description(audioSinkDescription.c_str(), TRUE, &error);
            // The parser can report an error and still return a bin, so the two are handled apart.
            // Without a bin, playbin keeps its own choice of sink.
            if (error) {
                g_error_free(error);
            }
            if (sink) {
                g_object_set(m_playbin.get(), "audio-sink", sink, nullptr);
            }
        }
        GstBus* bus = gst_element_get_bus(m_playbin.get());
        // The watch holds a bare pointer to this object, so it must be cancelled before the object
        // goes. It keeps its own reference to the bus, and the one taken above can be dropped.
        m_busWatch = glib::ownSourceId(gst_bus_add_watch(bus, &GstMediaPlayer::onBusMessage, this));
        gst_object_unref(bus);
        // Prerolling reads the header, so the length is known before the user presses play.
        if (gst_element_set_state(m_playbin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            failLater();
        }
    }

    ~GstMediaPlayer() override
    {
        // Cancelled first, so that no message reaches a half-destroyed player. The pipeline must
        // then be brought to NULL before its last reference is released.
        m_busWatch.cancel();
        if (m_playbin) {
            gst_element_set_state(m_playbin.get(), GST_STATE_NULL);
        }
    }

    void play() override
    {
        // A failed pipeline has been set to NULL; starting it again would contradict the status,
        // which never leaves Failed.
        if (m_playbin && m_status != MediaPlayerStatus::Failed) {
            gst_element_set_state(m_playbin.get(), GST_STATE_PLAYING);
        }
    }

    void pause() override
    {
        if (m_playbin && m_status != MediaPlayerStatus::Failed) {
            gst_element_set_state(m_playbin.get(), GST_STATE_PAUSED);
        }
    }

    void seek(double seconds, SeekCompletion completion) override
    {
        // The earlier seek's completion is answered with false before its place is taken, so each
        // completion is called at most once.
        overtakePendingSeek();
        // NaN and infinities become 0, and -5 becomes 0 as well, so the target that
        // currentSeconds() reports is a finite number.
        m_pendingSeekTarget = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
        m_pendingSeekCompletion = std::move(completion);
        // A seek before the preroll has ended is sent once it has.
        if (m_status == MediaPlayerStatus::ReadyToPlay) {
            sendPendingSeek();
        }
    }

    double currentSeconds() const override
    {
        // While a seek is under way the player answers its target, so that what is saved in
        // the meantime is where the user asked to be, never the flushed position.
        if (m_pendingSeekTarget) {
            return *m_pendingSeekTarget;
        }
        gint64 position = 0;
        if (!m_playbin || m_status != MediaPlayerStatus::ReadyToPlay) {
            return kUnknownTime;
        }
        if (!gst_element_query_position(m_playbin.get(), GST_FORMAT_TIME, &position) ||
            position < 0) {
            // Just after a flushing seek the pipeline may not answer yet; it stands where the
            // seek sent it.
            return m_lastSeekTarget.value_or(kUnknownTime);
        }
        return static_cast<double>(position) / GST_SECOND;
    }

    double durationSeconds() const override
    {
        gint64 duration = 0;
        // Unlike the position, the length may be asked for while still preparing. NaN means no
        // answer.
        if (!m_playbin || m_status == MediaPlayerStatus::Failed ||
            !gst_element_query_duration(m_playbin.get(), GST_FORMAT_TIME, &duration)) {
            return kUnknownTime;
        }
        // The query succeeded but gave no length, as for an endless stream; infinity sets this
        // apart from NaN.
        if (duration < 0) {
            return std::numeric_limits<double>::infinity();
        }
        return static_cast<double>(duration) / GST_SECOND;
    }

    MediaPlayerStatus status() const override { return m_status; }
    std::string errorMessage() const override { return m_errorMessage; }
    bool failedOnTheSource() const override { return m_failedOnTheSource; }

    void setRate(double rate) override
    {
        // An unchanged rate returns early, since applying one costs a flushing seek.
        if (!std::isfinite(rate) || rate <= 0 || rate == m_rate) {
            return;
        }
        m_rate = rate;
        if (m_status != MediaPlayerStatus::ReadyToPlay) {
            return;
        }
        // A rate takes a seek; standing where the player is (or where it is going) keeps the
        // position, and a seek under way keeps its completion.
        if (!m_pendingSeekTarget) {
            // currentSeconds() is read before the target is set, because afterwards it would
            // answer the target itself.
            const double here = currentSeconds();
            m_pendingSeekTarget = std::isfinite(here) ? here : 0.0;
        }
        sendPendingSeek();
    }

    void setStatusChangedHandler(std::function<void()> handler) override
    {
        m_statusChanged = std::move(handler);
    }
    void setEndOfEpisodeHandler(std::function<void()> handler) override
    {
        m_endOfEpisode = std::move(handler);
    }

private:
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) noexcept
    {
        auto* self = static_cast<GstMediaPlayer*>(data);
        // Elements inside playbin post messages of their own; only those of playbin speak for the
        // whole pipeline. Errors are taken from any element, since the one that failed is the one
        // that posts.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->m_playbin.get()) ||
            GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            self->handleMessage(message);
        }
        return G_SOURCE_CONTINUE;
    }

    void handleMessage(GstMessage* message)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (m_status == MediaPlayerStatus::Preparing) {
                // The status handler runs inside this call and may itself seek, which is sent at
                // once because the status is already ReadyToPlay. The in-flight test below keeps
                // that seek from being sent twice.
                setStatus(MediaPlayerStatus::ReadyToPlay);
                if (m_pendingSeekTarget && !m_seekInFlight) {
                    sendPendingSeek();
                }
                // This message ended the preroll; going on would take it for the end of a seek
                // that has just been sent.
                return;
            }
            // Returning to the paused state also ends in async-done, so the message counts as a
            // finished seek only when one is in flight.
            if (m_seekInFlight) {
                finishSeek();
            }
            return;
        case GST_MESSAGE_ERROR:
            keepErrorMessage(message);
            fail();
            return;
        case GST_MESSAGE_EOS:
            if (m_endOfEpisode) {
                // The copy keeps the running function alive if it installs another handler.
                const auto handler = m_endOfEpisode;
                handler();
            }
            return;
        default:
            return;
        }
    }

    void sendPendingSeek()
    {
        const gint64 target = nanosecondsForSeconds(m_pendingSeekTarget.value_or(0));
        // The flush drops data already queued, so the jump is heard at once; the accurate flag
        // asks for the exact position rather than a nearby one that is quicker to reach.
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        // The current rate goes with every seek, so a jump does not fall back to normal speed. The
        // stop position is left as it is.
        m_seekInFlight =
            gst_element_seek(m_playbin.get(), m_rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                             target, GST_SEEK_TYPE_NONE, 0) != FALSE;
        if (!m_seekInFlight) {
            // Refused outright: the player stays where it was.
            m_pendingSeekTarget.reset();
            completeLater(std::exchange(m_pendingSeekCompletion, nullptr), false);
        }
    }

    void finishSeek()
    {
        m_seekInFlight = false;
        // Kept before the target is cleared, as currentSeconds() falls back on it while the
        // pipeline cannot yet give a position.
        m_lastSeekTarget = m_pendingSeekTarget;
        m_pendingSeekTarget.reset();
        completeLater(std::exchange(m_pendingSeekCompletion, nullptr), true);
    }

    void overtakePendingSeek()
    {
        completeLater(std::exchange(m_pendingSeekCompletion, nullptr), false);
    }

    void completeLater(SeekCompletion completion, bool finished)
    {
        if (!completion) {
            return;
        }
        // The job captures the completion and its result but not the player, so it does not depend
        // on the player still existing.
        m_mainQueue->dispatch(
            [completion = std::move(completion), finished] { completion(finished); });
    }

    // Data that does not decode, or a file that cannot be found or read. A sound server that
    // refuses the output, or anything else, says nothing of the file.
    static bool isErrorOfTheSource(const GError* error)
    {
        if (error->domain == GST_STREAM_ERROR) {
            return true;
        }
        // Error codes are numbered separately in each domain, so the domain has to match before a
        // code means anything. An output that cannot be opened for writing falls through to false.
        return error->domain == GST_RESOURCE_ERROR &&
               (error->code == GST_RESOURCE_ERROR_NOT_FOUND ||
                error->code == GST_RESOURCE_ERROR_OPEN_READ ||
                error->code == GST_RESOURCE_ERROR_READ || error->code == GST_RESOURCE_ERROR_SEEK);
    }

    // The first error says what went wrong.
    void keepErrorMessage(GstMessage* message)
    {
        GError* error = nullptr;
        // Parsing hands over a copy of the error, which is freed below whether or not it was kept.
        gst_message_parse_error(message, &error, nullptr);
        // Text and verdict are stored together, so m_failedOnTheSource belongs to the message
        // shown and later errors change neither.
        if (error && error->message && m_errorMessage.empty()) {
            m_errorMessage = error->message;
            m_failedOnTheSource = isErrorOfTheSource(error);
        }
        if (error) {
            g_error_free(error);
        }
    }

    void fail()
    {
        // Several errors may follow one fault, and a queued failure may arrive after a bus error;
        // the handler hears of the first alone.
        if (m_status == MediaPlayerStatus::Failed) {
            return;
        }
        // A refused state change leaves its error on the bus, which stopping the pipeline
        // would flush unread.
        if (m_playbin && m_errorMessage.empty()) {
            GstBus* bus = gst_element_get_bus(m_playbin.get());
            if (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                keepErrorMessage(error);
                gst_message_unref(error);
            }
            gst_object_unref(bus);
        }
        // Seek state is cleared, the pending completion refused and the pipeline stopped before
        // the status changes, so a handler that looks at the player finds it settled.
        m_seekInFlight = false;
        m_pendingSeekTarget.reset();
        overtakePendingSeek();
        if (m_playbin) {
            gst_element_set_state(m_playbin.get(), GST_STATE_NULL);
        }
        setStatus(MediaPlayerStatus::Failed);
    }

    void failLater()
    {
        // The job captures this and may run after the player is gone, hence the guard on
        // m_lifetime.
        m_mainQueue->dispatch(platform::guarded(m_lifetime, [this] { fail(); }));
    }

    void setStatus(MediaPlayerStatus status)
    {
        // Stored before the handler is called, so that status() already answers the new value
        // there.
        m_status = status;
        if (m_statusChanged) {
            const auto handler = m_statusChanged;
            handler();
        }
    }

    std::shared_ptr<platform::MainQueue> m_mainQueue;
    glib::ObjectPtr<GstElement> m_playbin;
    platform::TimerHandle m_busWatch;
    MediaPlayerStatus m_status = MediaPlayerStatus::Preparing;
    std::string m_errorMessage;
    bool m_failedOnTheSource = false;
    double m_rate = 1.0;
    // True from an accepted seek until its async-done message or a failure.
    bool m_seekInFlight = false;
    // May be set while no seek is in flight: the target then waits for the preroll to end.
    std::optional<double> m_pendingSeekTarget;
    std::optional<double> m_lastSeekTarget;
    SeekCompletion m_pendingSeekCompletion;
    std::function<void()> m_statusChanged;
    std::function<void()> m_endOfEpisode;
    // Owned by the player alone; its end marks the player's end for queued jobs.
    std::shared_ptr<char> m_lifetime;
};

} // namespace

MediaPlayerFactory gstreamerPlayerFactory(std::shared_ptr<platform::MainQueue> mainQueue,
                                          std::string audioSinkDescription)
{
    // The returned factory owns the queue pointer and the sink description, so it can outlive this
    // call and make many players.
    return [mainQueue = std::move(mainQueue),
            sink = std::move(audioSinkDescription)](const std::string& uri) {
        return std::unique_ptr<MediaPlayer>(new GstMediaPlayer(mainQueue, uri, sink));
    };
}

} // namespace vl::podcast
