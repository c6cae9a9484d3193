/*
 * Runs the pane's audio cache end to end: a controller with a real soup transport fetches from a
 * loopback server, while a fake player records the URI it is given. The tests set the server's
 * answer for a path, start a download or set an entry, and run the main loop until the result
 * shows. They then look at the files on disk, the requests the server saw and the player's URI.
 */
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "podcast/VLPodcastController.h"
#include "standin/StandIn.h"
#include "support/FakeMediaPlayer.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vl {
namespace {

namespace fs = std::filesystem;

// Downloads over the pane's own session from the stand-in on loopback.
class AudioCacheIntegrationTest : public ::testing::Test
{
protected:
    // Comes first so that the temporary folders are in place before the other members are built
    // and outlast them; members are destroyed in reverse order.
    test::ScopedXdgHome home;
    // Has to stand before services, whose initializer takes it. SetUp hands the same queue to the
    // soup transport, so both report on one loop.
    std::shared_ptr<platform::MainQueue> queue = platform::makeGLibMainQueue();
    test::TestServices services{queue};
    standin::StandIn standIn;
    test::FakeMediaPlayerFactory players;
    std::shared_ptr<VLPodcastController> pane;

    void SetUp() override
    {
        ASSERT_TRUE(standIn.start());
        Services withAudio = services.services();
        withAudio.audioTransport = platform::makeSoupTransport(queue);
        pane = std::make_shared<VLPodcastController>(withAudio, players.factory());
    }

    // Downloads the URL and waits until it is no longer pending.
    void download(const std::string& url)
    {
        pane->cacheAudioForURLStringIfNeeded(url);
        // The URL must be pending as soon as the call returns. Otherwise the wait below would find
        // the set empty at once and end before anything was fetched.
        ASSERT_TRUE(pane->pendingDownloadURLStrings().count(url));
        ASSERT_TRUE(test::MainLoopRunner::runUntil(
            [&] { return pane->pendingDownloadURLStrings().empty(); }, 30));
    }
};

TEST_F(AudioCacheIntegrationTest, CachesOnlyAWholeAudioAnswerWithStatus200WithoutTheToken)
{
    const std::string path = "/media/episode-3.wav";
    const struct
    {
        const char* name;
        std::optional<int> status;
        const char* type;
        bool cached;
    } cases[] = {
        {"an error page", 200, "text/html", false},
        {"not found", 404, "audio/wav", false},
        {"a server error", 500, "audio/wav", false},
        {"the episode", std::nullopt, "", true},
    };
    const std::string url = standIn.url(path);
    // All cases share one URL, so the one that gets cached comes last; a file kept from an earlier
    // case would spoil the later ones.
    for (const auto& c : cases) {
        // The last case sets no override and would otherwise still get the 500 answer of the case
        // before it.
        standIn.clearOverrides();
        if (c.status) {
            standin::Override answer;
            answer.status = *c.status;
            answer.contentType = c.type;
            answer.body = "<html>Sorry</html>";
            standIn.setOverride("GET", path, answer);
        }
        download(url);
        EXPECT_EQ(VLPodcastController::cachedAudioFileExistsForURLString(url), c.cached) << c.name;
    }
    const auto file = VLPodcastController::cachedAudioFileURLForURLString(url, false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->extension(), ".wav");
    // Nothing but the one file, no temporary left behind.
    size_t entries = 0;
    // The iterator also lists names that begin with a dot, so a leftover partial file would make
    // the count 2.
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(file->parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    for (const auto& request : standIn.requests("GET", path)) {
        EXPECT_FALSE(request.header("Authorization")) << "the service's token went along";
    }

    // Once cached, the next player plays the file.
    auto entry = std::make_shared<VLEntry>();
    entry->entryID = 3;
    entry->enclosureURL = url;
    entry->enclosureType = "audio/wav";
    pane->setEntry(entry);
    EXPECT_EQ(players.last().uri.rfind("file://", 0), 0u) << players.last().uri;

    // A cached file that fails to play goes, and the next play streams again.
    players.last().setStatus(podcast::MediaPlayerStatus::Failed);
    // No loop runs between the failure and this check: the file has to be gone by the time
    // setStatus returns.
    EXPECT_FALSE(VLPodcastController::cachedAudioFileExistsForURLString(url));
    pane->togglePlayback();
    EXPECT_EQ(players.last().uri, url);
    test::MainLoopRunner::runUntilSettled(5);
}

TEST_F(AudioCacheIntegrationTest, ChaptersOfARemoteFileAreReadOnlyThroughThePanesOwnSession)
{
    // A container that lists its chapters in its first bytes.
    const std::string path = "/media/listed.m4a";
    standin::Override answer;
    answer.status = 200;
    answer.contentType = "audio/mp4";
    // The body is FFmpeg's plain-text metadata format, whatever the path and type say. With
    // TIMEBASE=1/1 the times count whole seconds, so START=30 becomes a startSeconds of 30.
    answer.body = ";FFMETADATA1\n"
                  "[CHAPTER]\nTIMEBASE=1/1\nSTART=0\nEND=30\ntitle=Opening\n"
                  "[CHAPTER]\nTIMEBASE=1/1\nSTART=30\nEND=90\ntitle=The news\n";
    standIn.setOverride("GET", path, answer);
    auto entry = std::make_shared<VLEntry>();
    entry->entryID = 8;
    entry->enclosureURL = standIn.url(path);
    entry->enclosureType = "audio/mp4";
    pane->setEntry(entry);
    ASSERT_TRUE(test::MainLoopRunner::runUntil([&] { return pane->chapters().size() == 2; }, 20));
    EXPECT_EQ(pane->chapters()[1].title, "The news");
    EXPECT_DOUBLE_EQ(pane->chapters()[1].startSeconds, 30);
    // Every byte came over the program's transport, asked for as a capped range; no other
    // network stack reached the server.
    const auto requests = standIn.requests("GET", path);
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent").value_or("").rfind("Vesket/", 0), 0u)
            << request.header("User-Agent").value_or("");
    }
    // Both ends of a byte range are inclusive: 0 to 4194303 is 4194304 bytes, or 4 MiB.
    EXPECT_EQ(requests.front().header("Range").value_or(""), "bytes=0-4194303");
    test::MainLoopRunner::runUntilSettled(5);
}

} // namespace
} // namespace vl
