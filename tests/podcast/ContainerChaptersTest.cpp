#include "podcast/ContainerChapters.h"

#include "platform/Files.h"
#include "podcast/ID3Chapters.h"
#include "standin/Media.h"
#include "support/TestEnvironment.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cmath>
#include <dlfcn.h>
#include <fstream>
#include <gmodule.h>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace vl::podcast {
namespace {

struct ChapterSpec
{
    const char* title;
    int64_t startMs;
    int64_t endMs;
};

// An MP4 file (or another container) of a few seconds of (undecodable) AAC frames with the
// chapters given, written with libavformat as an encoder would, so the chapter track and the
// Nero list are real. The audio runs to the last chapter's end unless a length is given.
bool writeMP4WithChapters(const std::string& path, const std::vector<ChapterSpec>& chapters,
                          const char* format = "mp4", int64_t audioMs = 0)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, format, path.c_str()) < 0) {
        return false;
    }
    AVStream* stream = avformat_new_stream(context, nullptr);
    stream->time_base = {1, 44100};
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_AAC;
    stream->codecpar->sample_rate = 44100;
    stream->codecpar->frame_size = 1024;
    av_channel_layout_default(&stream->codecpar->ch_layout, 2);
    // AudioSpecificConfig: AAC LC, 44.1 kHz, stereo.
    stream->codecpar->extradata =
        static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    stream->codecpar->extradata[0] = 0x12;
    stream->codecpar->extradata[1] = 0x10;
    stream->codecpar->extradata_size = 2;
    for (const auto& spec : chapters) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        chapter->id = static_cast<int64_t>(context->nb_chapters) + 1;
        chapter->time_base = {1, 1000};
        chapter->start = spec.startMs;
        chapter->end = spec.endMs;
        av_dict_set(&chapter->metadata, "title", spec.title, 0);
        av_dynarray_add(&context->chapters, reinterpret_cast<int*>(&context->nb_chapters), chapter);
    }
    bool ok = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(context, nullptr) >= 0;
    const int64_t last = audioMs > 0 ? audioMs : chapters.empty() ? 1000 : chapters.back().endMs;
    for (int64_t pts = 0; ok && pts * 1000 / 44100 < last; pts += 1024) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, 32);
        std::fill(packet->data, packet->data + 32, 0x21);
        packet->pts = packet->dts = pts;
        packet->duration = 1024;
        packet->stream_index = 0;
        packet->flags = AV_PKT_FLAG_KEY;
        av_packet_rescale_ts(packet, {1, 44100}, stream->time_base);
        ok = av_interleaved_write_frame(context, packet) >= 0;
        av_packet_free(&packet);
    }
    ok = ok && av_write_trailer(context) >= 0;
    avio_closep(&context->pb);
    avformat_free_context(context);
    return ok;
}

TEST(ContainerChaptersTest, ReadsTheChaptersOfAnMP4File)
{
    test::TempDir dir;
    const std::string path = (dir.path() / "episode with chapters.m4a").string();
    ASSERT_TRUE(writeMP4WithChapters(
        path, {{"Intro", 0, 1500}, {"Caf\xC3\xA9 talk", 1500, 4000}, {"Outro", 4000, 5000}}));
    const auto read = readContainerChapters(path, true, nullptr);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->chapters.size(), 3u);
    EXPECT_EQ(read->chapters[0].title, "Intro");
    EXPECT_EQ(read->chapters[1].title, "Caf\xC3\xA9 talk");
    EXPECT_EQ(read->chapters[2].title, "Outro");
    EXPECT_NEAR(read->chapters[0].startSeconds, 0, 0.05);
    EXPECT_NEAR(read->chapters[1].startSeconds, 1.5, 0.05);
    EXPECT_NEAR(read->chapters[2].startSeconds, 4.0, 0.05);
    EXPECT_NEAR(read->durationSeconds, 5.0, 0.1);
}

TEST(ContainerChaptersTest, ReadsAFilesBytesInMemoryAndOpensNothingTheyName)
{
    test::TempDir dir;
    const std::string path = (dir.path() / "episode.m4a").string();
    ASSERT_TRUE(writeMP4WithChapters(path, {{"Intro", 0, 1500}, {"Talk", 1500, 4000}}));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto whole = readContainerChaptersFromBytes(bytes, true, nullptr);
    ASSERT_TRUE(whole) << whole.error().message;
    ASSERT_EQ(whole->chapters.size(), 2u);
    EXPECT_EQ(whole->chapters[1].title, "Talk");
    EXPECT_NEAR(whole->chapters[1].startSeconds, 1.5, 0.05);
    // Only the start of the file, as a capped ranged read gives it: no crash, at most what
    // lies within it.
    for (size_t length : {size_t{16}, bytes.size() / 2, bytes.size() - 1}) {
        const auto part = readContainerChaptersFromBytes(std::string_view(bytes).substr(0, length),
                                                         false, nullptr);
        if (part) {
            EXPECT_LE(part->chapters.size(), 2u) << length;
        }
    }
    // A playlist names files and addresses; none of them is opened.
    const std::string secret = (dir.path() / "secret.m4a").string();
    ASSERT_TRUE(writeMP4WithChapters(secret, {{"Private", 0, 1000}}));
    const std::string playlist =
        "ffconcat version 1.0\nfile '" + secret + "'\nfile 'http://127.0.0.1:1/a.m4a'\n";
    const auto listed = readContainerChaptersFromBytes(playlist, false, nullptr);
    EXPECT_TRUE(!listed || listed->chapters.empty());
}

TEST(ContainerChaptersTest, RefusesTitlesThatAreNoUTF8AndTimesOutsideTheEpisode)
{
    test::TempDir dir;
    // Chapters as a hostile file lists them: a title of raw 0xFF bytes, a start of 2^63 tenths
    // of a microsecond, and a title with blanks around it.
    const std::string listing = (dir.path() / "listing.m4a").string();
    {
        FILE* file = std::fopen(listing.c_str(), "wb");
        std::fputs(";FFMETADATA1\n"
                   "[CHAPTER]\nTIMEBASE=1/1\nSTART=0\nEND=10\ntitle=\xFF\xFF\xFF\n"
                   "[CHAPTER]\nTIMEBASE=1/10000000\nSTART=9223372036854775807\n"
                   "END=9223372036854775807\ntitle=Far away\n"
                   "[CHAPTER]\nTIMEBASE=1/1\nSTART=20\nEND=30\ntitle=  Fine \t\n",
                   file);
        std::fclose(file);
    }
    // A file of five seconds whose chapters start or end well after it.
    const std::string late = (dir.path() / "late.mka").string();
    ASSERT_TRUE(writeMP4WithChapters(
        late, {{"Intro", 0, 1500}, {"Runs on", 1500, 60000}, {"After the end", 60000, 70000}},
        "matroska", 5000));

    const struct
    {
        std::string path;
        std::vector<std::pair<std::string, double>> chapters;
    } cases[] = {
        {listing, {{"", 0}, {"Fine", 20}}},
        {late, {{"Intro", 0}}},
    };
    for (const auto& c : cases) {
        const auto read = readContainerChapters(c.path, false, nullptr);
        ASSERT_TRUE(read) << c.path << ": " << read.error().message;
        std::vector<std::pair<std::string, double>> chapters;
        for (const auto& chapter : read->chapters) {
            chapters.emplace_back(chapter.title, std::round(chapter.startSeconds));
        }
        EXPECT_EQ(chapters, c.chapters) << c.path;
    }
}

TEST(ContainerChaptersTest, FilesItCannotReadAreErrorsAndOnlyLocalFilesOpen)
{
    test::TempDir dir;
    const std::string garbage = (dir.path() / "noise.m4a").string();
    FILE* file = std::fopen(garbage.c_str(), "wb");
    std::fputs("this is no media file at all", file);
    std::fclose(file);
    EXPECT_FALSE(readContainerChapters(garbage, false, nullptr));
    EXPECT_FALSE(readContainerChapters((dir.path() / "missing.mp4").string(), false, nullptr));
    // A local read never follows another protocol, not even one written as a path.
    EXPECT_FALSE(readContainerChapters("http://127.0.0.1:1/a.mp4", false, nullptr));
    EXPECT_FALSE(readContainerChaptersFromBytes("this is no media file at all", false, nullptr));
    EXPECT_FALSE(readContainerChaptersFromBytes("", false, nullptr));
    // A cancelled read gives up at once.
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_FALSE(readContainerChapters(garbage, false, cancelled));
}

// The demo's chaptered episodes, made by the stand-in in code, as both readers see them: the
// ID3 tag of the MP3 through the tag reader and libavformat, the Matroska chapters through
// libavformat.
TEST(ContainerChaptersTest, TheStandInsChapteredEpisodesReadWithTheProgramsReaders)
{
    test::TempDir dir;
    const auto& expected = standin::episodeChapters();
    auto expectChapters = [&](const std::vector<VLPodcastChapter>& chapters, const char* what) {
        ASSERT_EQ(chapters.size(), expected.size()) << what;
        for (size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_EQ(chapters[i].title, expected[i].title) << what;
            EXPECT_NEAR(chapters[i].startSeconds, expected[i].startSeconds, 0.05) << what;
        }
    };
    for (int episode = 1; episode <= 4; ++episode) {
        const auto format = standin::episodeFormat(episode);
        if (format == standin::EpisodeFormat::WAV) {
            continue;
        }
        const std::string bytes = standin::episodeAudio(episode);
        const std::string path =
            (dir.path() / ("episode." + std::string(standin::episodeExtension(episode)))).string();
        ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
        if (format == standin::EpisodeFormat::MP3WithID3Chapters) {
            expectChapters(id3::chaptersFromTag(bytes), "ID3 tag");
        }
        const auto read = readContainerChapters(path, true, nullptr);
        ASSERT_TRUE(read) << path << ": " << read.error().message;
        expectChapters(read->chapters, path.c_str());
        EXPECT_NEAR(read->durationSeconds, standin::kChapteredEpisodeSeconds, 1.0) << path;
    }
}

// Only a module of this build is taken; anything else at a candidate's place is passed over.
TEST(ContainerChaptersTest, TheReaderComesFromTheFirstCandidateThatIsAModuleOfThisBuild)
{
    test::TempDir dir;
    const std::string text = (dir.path() / "libvesket-container-reader.so").string();
    ASSERT_TRUE(platform::writeFileAtomically(text, "not a library"));
    // A library of another kind (GModule's own): it loads, but has no reader.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&g_module_open), &info), 0);
    const std::string foreign = info.dli_fname;
    const std::string missing = (dir.path() / "missing.so").string();
    const std::string folder = dir.path().string();
    struct Case
    {
        std::vector<std::string> candidates;
        bool found;
    } cases[] = {
        {{}, false},
        {{missing, text, folder, foreign}, false},
        {{missing, text, folder, foreign, VL_TEST_CONTAINER_READER}, true},
        {{VL_TEST_CONTAINER_READER, missing}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadContainerReader(c.candidates) != nullptr, c.found)
            << ::testing::PrintToString(c.candidates);
    }
}

} // namespace
} // namespace vl::podcast
