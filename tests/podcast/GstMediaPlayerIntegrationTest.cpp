#include "platform/MainQueue.h"
#include "podcast/MediaPlayer.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <gst/gst.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

// GLib's frames carry no frame pointers; the full unwind lets the leak check see that a block
// was made while a library loaded (tests/lsan.supp).
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace vl {
namespace {

using test::MainLoopRunner;

constexpr double kEpisodeSeconds = 4.0;

// Writes a sine tone of kEpisodeSeconds as a WAV file; true when the pipeline ran to its end.
bool writeToneFile(const std::filesystem::path& path)
{
    if (!gst_init_check(nullptr, nullptr, nullptr)) {
        return false;
    }
    // 100 buffers of 1764 samples at 44100 Hz make exactly four seconds.
    const std::string description =
        "audiotestsrc num-buffers=100 samplesperbuffer=1764 ! "
        "audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=\"" +
        path.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        g_error_free(error);
    }
    if (!pipeline) {
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool finished = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return finished;
}

TEST(GstMediaPlayerIntegrationTest, SeeksExactlyChangesRateInPlaceAndReachesTheEnd)
{
    test::TempDir folder;
    const auto path = folder.path() / "tone.wav";
    ASSERT_TRUE(writeToneFile(path));

    auto mainQueue = platform::makeGLibMainQueue();
    // The position moves without any event of the loop; a tick wakes the waits to look.
    const platform::TimerHandle tick = mainQueue->repeating(0.02, [] {});
    const auto makePlayer = podcast::gstreamerPlayerFactory(mainQueue, "fakesink sync=true");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    auto player = makePlayer(uri);
    g_free(uri);
    int statusChanges = 0;
    bool ended = false;
    player->setStatusChangedHandler([&] { statusChanges += 1; });
    player->setEndOfEpisodeHandler([&] { ended = true; });

    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return player->status() != podcast::MediaPlayerStatus::Preparing; }));
    ASSERT_EQ(player->status(), podcast::MediaPlayerStatus::ReadyToPlay);
    EXPECT_NEAR(player->durationSeconds(), kEpisodeSeconds, 0.05);

    // An overtaken seek reports unfinished; the newer one lands exactly, and until it has
    // the player answers its target.
    std::optional<bool> first;
    std::optional<bool> second;
    player->seek(1.0, [&](bool finished) { first = finished; });
    player->seek(1.5, [&](bool finished) { second = finished; });
    EXPECT_DOUBLE_EQ(player->currentSeconds(), 1.5);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return first && second; }));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    EXPECT_NEAR(player->currentSeconds(), 1.5, 0.01);

    // A rate change while playing keeps the position it had.
    player->play();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return player->currentSeconds() > 1.7; }));
    const double before = player->currentSeconds();
    player->setRate(2.0);
    const double after = player->currentSeconds();
    EXPECT_NEAR(after, before, 0.1);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return player->currentSeconds() > after + 0.05; }));
    EXPECT_GE(player->currentSeconds(), before);

    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return ended; }, 20));
    EXPECT_EQ(player->status(), podcast::MediaPlayerStatus::ReadyToPlay);
    EXPECT_GE(statusChanges, 1);
}

TEST(GstMediaPlayerIntegrationTest, AMissingFileOrAPageInPlaceOfTheAudioFailsThePlayerWithItsWords)
{
    test::TempDir folder;
    std::ofstream(folder.path() / "page.mp3")
        << "<!DOCTYPE html><html><head><title>Sign in</title></head><body>"
        << std::string(4096, ' ') << "<p>Please sign in to listen.</p></body></html>\n";
    auto mainQueue = platform::makeGLibMainQueue();
    const auto makePlayer = podcast::gstreamerPlayerFactory(mainQueue, "fakesink sync=true");
    for (const char* name : {"gone.mp3", "page.mp3"}) {
        gchar* uri = g_filename_to_uri((folder.path() / name).c_str(), nullptr, nullptr);
        auto player = makePlayer(uri);
        g_free(uri);
        bool told = false;
        player->setStatusChangedHandler([&] { told = true; });
        ASSERT_TRUE(MainLoopRunner::runUntil([&] {
            return told && player->status() != podcast::MediaPlayerStatus::Preparing;
        })) << name;
        EXPECT_EQ(player->status(), podcast::MediaPlayerStatus::Failed) << name;
        EXPECT_TRUE(std::isnan(player->currentSeconds())) << name;
        EXPECT_FALSE(player->errorMessage().empty()) << name;
    }
}

} // namespace
} // namespace vl
