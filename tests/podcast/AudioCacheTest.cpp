/*
 * Pins down the rules of the audio cache on disk: how a URL becomes a file name, which answers may
 * be stored, which files count as usable and which get deleted. A finished file is named by a
 * digest of its URL and an extension, while a file still being written has a leading dot and a
 * .part ending. The two cleanups rely on that difference: the trim counts finished files, and the
 * sweep for stale partial files takes only the dotted ones. Ages are set by backdating files, so
 * no test has to wait.
 */
#include "podcast/AudioCache.h"

#include "podcast/VLPodcastController.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace vl::podcast {
namespace {

namespace fs = std::filesystem;

TEST(AudioCacheTest, FileNamesAreADigestAndAnAllowedExtensionWhateverTheURL)
{
    const struct
    {
        const char* url;
        // The extension is read from the path alone, in lower case, and mp3 stands in where none
        // is accepted. "Episode.MP3?token=a/b.wav" gives mp3 and not the wav of its query,
        // "a.opus#t=10" gives opus without the fragment, and "evil.sh" gives mp3.
        const char* extension;
    } cases[] = {
        {"https://CDN.Example/Show/Episode.MP3?token=a/b.wav", "mp3"},
        {"https://cdn.example/episode", "mp3"},
        {"https://cdn.example/episode.M4B", "m4b"},
        {"https://cdn.example/a.opus#t=10", "opus"},
        {"https://cdn.example/a.flac/", "mp3"},
        {"not a url at all", "mp3"},
        {"https://cdn.example/../../../../etc/passwd", "mp3"},
        {"https://cdn.example/%2e%2e%2f%2e%2e%2fx.mp3", "mp3"},
        {"https://cdn.example/evil.sh", "mp3"},
        {"https://cdn.example/a.mp3%00.sh", "mp3"},
        {"https://cdn.example/x.ogg%2F..%2F..%2Fy", "mp3"},
        {"https://evil.example:8080/a/b/c.wav", "wav"},
        {"https://a.example/\xE2\x80\xAE"
         "3pm.exe",
         "mp3"},
        {"file:///etc/shadow", "mp3"},
    };
    // The pattern must match the whole name. It leaves no room for a slash or a second dot, so no
    // URL can steer the file out of the cache folder.
    const std::regex shape("[0-9a-f]{12}\\.[a-z0-9]+");
    std::set<std::string> names;
    for (const auto& c : cases) {
        const std::string name = cachedAudioFilenameForURLString(c.url);
        EXPECT_TRUE(std::regex_match(name, shape)) << c.url << " -> " << name;
        // Twelve digits and the dot take up positions 0 to 12, so the extension starts at 13.
        EXPECT_EQ(name.substr(13), c.extension) << c.url;
        EXPECT_EQ(name.substr(0, 12), shortSHA1StringForString(c.url)) << c.url;
        names.insert(name);
    }
    // The set drops duplicates; equal sizes mean that no two of these URLs share a name, though
    // most end in mp3.
    EXPECT_EQ(names.size(), std::size(cases));
    EXPECT_EQ(cachedAudioFilenameForURLString(""), "");
    // The SHA-1 of "abc" is a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d.
    EXPECT_EQ(shortSHA1StringForString("abc"), "a9993e364706");
}

TEST(AudioCacheTest, URLsThatDifferOnlyByBlanksShareOneFileInsideTheFolder)
{
    test::ScopedXdgHome home;
    const auto plain =
        VLPodcastController::cachedAudioFileURLForURLString("https://cdn.example/Ep.mp3", false);
    // The blanks have to go before the digest is taken, since one extra character would change it.
    const auto blank = VLPodcastController::cachedAudioFileURLForURLString(
        "  https://cdn.example/Ep.mp3\n", false);
    // Only the case of the path differs. Servers may treat these as two resources, so they must
    // not share a file.
    const auto cased =
        VLPodcastController::cachedAudioFileURLForURLString("https://cdn.example/ep.mp3", false);
    ASSERT_TRUE(plain && blank && cased);
    EXPECT_EQ(*plain, *blank);
    EXPECT_NE(*plain, *cased);
    EXPECT_EQ(plain->parent_path().filename(), "Podcasts");
    // Nothing is left of this URL once its blanks are gone, so there is no path even when the
    // folder may be created.
    EXPECT_FALSE(VLPodcastController::cachedAudioFileURLForURLString(" \n", true));
    // Looking never makes the folder.
    EXPECT_FALSE(fs::exists(plain->parent_path()));
}

TEST(AudioCacheTest, OnlyAWholeAudioAnswerWithStatus200IsCached)
{
    // A null type or length leaves the header out altogether, which is a different case from a
    // header with an empty value.
    const auto answer = [](long status, const char* type, const char* length, std::string body) {
        platform::HttpResponse response;
        response.status = status;
        if (type) {
            response.headers.emplace_back("Content-Type", type);
        }
        if (length) {
            response.headers.emplace_back("Content-Length", length);
        }
        response.body = std::move(body);
        return response;
    };
    const struct
    {
        const char* name;
        platform::HttpResponse response;
        // A missing header is no reason to refuse, but a text type is, whatever its case or
        // leading blank. So is a length that disagrees with the bytes received: 1000 announced
        // against the 4 of "ID3x". An empty body is refused even though its length of 0 agrees.
        bool cached;
    } cases[] = {
        {"audio", answer(200, "audio/mpeg", "4", "ID3x"), true},
        {"no type, no length", answer(200, nullptr, nullptr, "RIFF"), true},
        {"octet stream", answer(200, "application/octet-stream", "4", "ID3x"), true},
        {"partial content", answer(206, "audio/mpeg", "4", "ID3x"), false},
        {"not found", answer(404, "audio/mpeg", "4", "nope"), false},
        {"error page", answer(200, "text/html; charset=utf-8", "6", "<html>"), false},
        {"plain text", answer(200, " TEXT/plain", nullptr, "oops"), false},
        {"short body", answer(200, "audio/mpeg", "1000", "ID3x"), false},
        {"empty body", answer(200, "audio/mpeg", "0", ""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCacheableAudioResponse(c.response, c.response.body.size()), c.cached) << c.name;
    }
}

TEST(AudioCacheTest, EmptyFilesCountAsAbsentAndAreRemoved)
{
    test::TempDir dir;
    const fs::path empty = dir.path() / "a.mp3";
    const fs::path full = dir.path() / "b.mp3";
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(empty).close();
    std::ofstream(full) << "ID3";
    // A folder can bear an audio file's name too, and existing is not enough to be usable.
    fs::create_directory(dir.path() / "c.mp3");
    EXPECT_FALSE(usableCachedAudioFileAtPath(empty));
    // The check does more than look: it deletes the empty file it turns down.
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(usableCachedAudioFileAtPath(full));
    EXPECT_FALSE(usableCachedAudioFileAtPath(dir.path() / "c.mp3"));
    EXPECT_FALSE(usableCachedAudioFileAtPath(dir.path() / "missing.mp3"));
}

TEST(AudioCacheTest, TrimKeepsTheNewestFilesAndLeavesFoldersAndHiddenFilesAlone)
{
    test::TempDir dir;
    // One clock reading serves all files, which puts them exactly a minute apart. Files written in
    // quick succession could otherwise have equal times, leaving it open which ones go.
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 53; ++i) {
        const fs::path file = dir.path() / (std::to_string(i) + ".mp3");
        std::ofstream(file) << "x";
        // File i is i minutes old: 0 to 49 stay.
        fs::last_write_time(file, now - std::chrono::minutes(i));
    }
    fs::create_directory(dir.path() / "old-folder");
    // Older than every audio file, so the folder and the hidden file would be the first to go if
    // the trim counted them.
    fs::last_write_time(dir.path() / "old-folder", now - std::chrono::hours(100));
    std::ofstream(dir.path() / ".hidden.part") << "x";
    fs::last_write_time(dir.path() / ".hidden.part", now - std::chrono::hours(100));

    trimCachedAudioFilesInDirectory(dir.path(), 50);

    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.path())) {
        left.insert(item.path().filename().string());
    }
    // 50 of the 53 audio files stay, and the folder and the hidden file come on top of the limit:
    // 50 + 2 = 52.
    EXPECT_EQ(left.size(), 52u);
    EXPECT_TRUE(left.count("0.mp3") && left.count("49.mp3"));
    EXPECT_FALSE(left.count("50.mp3") || left.count("51.mp3") || left.count("52.mp3"));
    EXPECT_TRUE(left.count("old-folder") && left.count(".hidden.part"));

    // A missing folder is no error.
    trimCachedAudioFilesInDirectory(dir.path() / "none", 50);
}

TEST(AudioCacheTest, PartialFilesThatNoDownloadWritesAreRemoved)
{
    test::TempDir dir;
    const auto now = fs::file_time_type::clock::now();
    const struct
    {
        // The name decides what is a partial file: a leading dot, something after it, and the
        // .part ending. ".hidden" lacks the ending, "episode.mp3" lacks both, and ".part" has
        // nothing in between, so these three stay at any age.
        const char* name;
        std::chrono::minutes age;
        bool inFlight;
        bool keptByAge;  // the trim at the end of a run, which knows of no download
        bool keptByPane; // the pane, which knows its own
    } cases[] = {
        {".0123456789ab.mp3.part", std::chrono::hours(100), false, false, false},
        {".111111111111.m4a.part", std::chrono::minutes(11), false, false, false},
        {".222222222222.mp3.part", std::chrono::minutes(1), false, true, false},
        {".333333333333.mp3.part", std::chrono::hours(100), true, false, true},
        {".hidden", std::chrono::hours(100), false, true, true},
        {"episode.mp3", std::chrono::hours(100), false, true, true},
        {".part", std::chrono::hours(100), false, true, true},
    };
    const auto make = [&] {
        for (const auto& c : cases) {
            std::ofstream(dir.path() / c.name) << "x";
            fs::last_write_time(dir.path() / c.name, now - c.age);
        }
    };
    std::set<fs::path> inFlight;
    for (const auto& c : cases) {
        if (c.inFlight) {
            inFlight.insert(dir.path() / c.name);
        }
    }
    make();
    // With no downloads named, age alone decides: the file of 11 minutes goes and the one of 1
    // minute stays, so the limit must lie between them. The file marked as in flight goes as well,
    // being 100 hours old.
    removeStalePartialAudioFiles(dir.path(), {}, kStalePartialFileAge);
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(dir.path() / c.name), c.keptByAge) << c.name;
    }
    // The first sweep deleted some of the files; the second has to start from the full set again.
    make();
    // An age limit of zero makes every partial file old enough, so only the set protects one: the
    // file of 1 minute goes now, and the one in flight stays despite its 100 hours.
    removeStalePartialAudioFiles(dir.path(), inFlight, std::chrono::seconds(0));
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(dir.path() / c.name), c.keptByPane) << c.name;
    }
    // A folder of that name is no partial file.
    fs::create_directory(dir.path() / ".444444444444.mp3.part");
    removeStalePartialAudioFiles(dir.path(), {}, std::chrono::seconds(0));
    EXPECT_TRUE(fs::is_directory(dir.path() / ".444444444444.mp3.part"));
}

TEST(AudioCacheTest, TheTrimAtTheEndOfARunRemovesAPartialFileLeftLongAgo)
{
    // The cleanup takes no folder as an argument and finds it through the environment, so this
    // keeps it away from the user's real cache.
    test::ScopedXdgHome home;
    const auto folder = cachedAudioDirectoryURLCreatingIfNeeded(true);
    ASSERT_TRUE(folder);
    const auto now = fs::file_time_type::clock::now();
    std::ofstream(*folder / ".0123456789ab.mp3.part") << "half an episode";
    fs::last_write_time(*folder / ".0123456789ab.mp3.part", now - std::chrono::hours(100));
    // Keeps the time of writing, just now, and is therefore too young for the cleanup to take.
    std::ofstream(*folder / ".ba9876543210.mp3.part") << "being written";
    VLPodcastController::cleanupCachedAudioFiles();
    EXPECT_FALSE(fs::exists(*folder / ".0123456789ab.mp3.part"));
    EXPECT_TRUE(fs::exists(*folder / ".ba9876543210.mp3.part"));
}

} // namespace
} // namespace vl::podcast
