/*
 * Exercises reading, replacing, appending to and setting aside files, on real files in a temporary
 * folder and on a few from /proc and /dev. Atomic writes are checked for content, permissions and
 * leftovers, and appending for leaving a file alone unless its size and kind are as expected. The
 * JSON readers build on this: a user file that cannot be used is moved aside under a dated name
 * and reported through SetAsideFiles, so that a later save does not overwrite it.
 */
#include "platform/Files.h"

#include "platform/SetAsideFiles.h"
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vl::platform {
namespace {

namespace fs = std::filesystem;

// Sorted, because directory iteration has no fixed order. Comparing the complete list also shows
// temporary files that a write left behind.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FilesTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the tests share no folder.
    test::TempDir dir;
};

TEST_F(FilesTest, AtomicWriteReplacesTheFileWhole)
{
    auto path = dir.path() / "Highlights.json";
    // The length is given because construction from the bare literal would stop at the NUL after
    // "a". The four bytes also include 0xff, which is not valid UTF-8.
    std::string binary("a\0b\xff", 4);
    std::string large(3 * 1024 * 1024, 'x');
    // The empty text follows the three-megabyte one, so old content left after a shorter write
    // would show.
    for (const auto& bytes : {std::string("first"), binary, large, std::string()}) {
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        EXPECT_EQ(readFile(path), bytes);
    }

    // A rename gives the name a new file: a second link to the old one keeps the old bytes,
    // where writing in place would have changed both.
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    fs::create_hard_link(path, dir.path() / "link");
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readFile(dir.path() / "link"), "old");
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Highlights.json", "link"}));
}

TEST_F(FilesTest, AtomicWriteLeavesAFileOnlyItsOwnerCanRead)
{
    // The files hold account data; a file first made readable to all is replaced by one that
    // is not.
    auto path = dir.path() / "Destinations.json";
    std::ofstream(path) << "old";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    // The mask covers the special bits as well as the permissions, so nothing beyond reading and
    // writing by the owner may be set.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FilesTest, AtomicWriteFailsWithoutItsFolderAndCreatesNothing)
{
    auto missing = dir.path() / "missing" / "file.json";
    EXPECT_FALSE(writeFileAtomically(missing, "x"));
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    fs::create_directory(dir.path() / "taken");
    EXPECT_FALSE(writeFileAtomically(dir.path() / "taken", "x")); // a folder is in the way
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken"));
    // The failed write must also have removed any temporary file it made beside the target.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
}

TEST_F(FilesTest, ReadingGivesNoneForWhatIsNotAReadableFile)
{
    EXPECT_FALSE(readFile(dir.path() / "absent").has_value());
    EXPECT_FALSE(readFile(dir.path()).has_value());
    std::ofstream(dir.path() / "empty").close();
    // An empty file gives an empty string, which callers can tell from the missing value of a file
    // that could not be read.
    EXPECT_EQ(readFile(dir.path() / "empty"), "");
}

TEST_F(FilesTest, FilesThatReportNoSizeStillReadWhole)
{
    // /proc files report a size of 0 and pass the first guess of 64 KiB, so the string has to
    // grow while reading.
    const std::optional<std::string> status = readFile("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Name:"), std::string::npos);
    const std::optional<std::string> maps = readFile("/proc/self/smaps");
    ASSERT_TRUE(maps.has_value());
    EXPECT_GT(maps->size(), 64u * 1024u);
}

TEST_F(FilesTest, WhatIsNoRegularFileReadsAsMissingWithoutWaiting)
{
    // Each would block a plain open or read for ever, or read without end.
    const auto pipe = dir.path() / "pipe";
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto folder = dir.path() / "folder.json";
    fs::create_directory(folder);
    const auto linkToDevice = dir.path() / "device.json";
    fs::create_symlink("/dev/zero", linkToDevice);
    const auto linkToPipe = dir.path() / "link.json";
    fs::create_symlink(pipe, linkToPipe);
    for (const fs::path& path : {pipe, folder, linkToDevice, linkToPipe}) {
        EXPECT_EQ(readRegularFile(path).status, FileReadStatus::Missing) << path;
        EXPECT_FALSE(readJSONFile(path).has_value()) << path;
    }
    EXPECT_EQ(readRegularFile(dir.path() / "absent").status, FileReadStatus::Missing);
}

TEST_F(FilesTest, AppendingAddsOnlyToARegularFileOfTheSizeExpected)
{
    const auto path = dir.path() / "RecentEntries.journal";
    ASSERT_TRUE(writeFileAtomically(path, "head\n"));
    // The last argument is the size the file must have before the append: "head\n" is 5 bytes, and
    // 9 once "one\n" is added.
    EXPECT_TRUE(appendToFile(path, "one\n", 5));
    EXPECT_TRUE(appendToFile(path, "two\n", 9));
    EXPECT_EQ(readFile(path), "head\none\ntwo\n");

    // Another size means another writer was there: nothing is added after what it left.
    EXPECT_FALSE(appendToFile(path, "three\n", 9));
    EXPECT_FALSE(appendToFile(path, "three\n", 100));
    EXPECT_EQ(readFile(path), "head\none\ntwo\n");

    const auto pipe = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto folder = dir.path() / "folder";
    fs::create_directory(folder);
    const auto linkToDevice = dir.path() / "device";
    fs::create_symlink("/dev/null", linkToDevice);
    // Pipes and devices report a size of 0, which matches the size passed here, so for them the
    // refusal must come from the kind of file. The absent path shows that appending does not
    // create one.
    for (const fs::path& other : {pipe, folder, linkToDevice, dir.path() / "absent"}) {
        EXPECT_FALSE(appendToFile(other, "x", 0)) << other;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));

    // A file elsewhere, reached by a link or known by a second name, is never changed through
    // the name in our folder.
    const auto outside = dir.path() / "outside.txt";
    ASSERT_TRUE(writeFileAtomically(outside, "mine\n"));
    const auto symbolic = dir.path() / "symbolic.journal";
    fs::create_symlink(outside, symbolic);
    const auto hard = dir.path() / "hard.journal";
    fs::create_hard_link(outside, hard);
    // "mine\n" is 5 bytes, so the expected size is right and the link itself has to be the reason
    // for the refusal. The hard link is a regular file like any other and differs just in its link
    // count.
    for (const fs::path& link : {symbolic, hard}) {
        EXPECT_FALSE(appendToFile(link, "x", 5)) << link;
    }
    EXPECT_EQ(readFile(outside), "mine\n");
}

TEST_F(FilesTest, AFileLargerThanTheLimitIsNotRead)
{
    const auto path = dir.path() / "Highlights.json";
    ASSERT_TRUE(writeFileAtomically(path, std::string(1000, 'x')));
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. On failure no
    // partial content is returned.
    EXPECT_EQ(readRegularFile(path, 1000).bytes.size(), 1000u);
    const FileReading over = readRegularFile(path, 999);
    EXPECT_EQ(over.status, FileReadStatus::TooLarge);
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_FALSE(readFile(path, 999).has_value());
    // A file that reports no size is cut off at the limit as it is read.
    EXPECT_EQ(readRegularFile("/proc/self/maps", 100).status, FileReadStatus::TooLarge);
}

TEST_F(FilesTest, JSONFilesReadBackAndMalformedOnesGiveNone)
{
    auto path = dir.path() / "Subscriptions.json";
    nlohmann::json value = {{"ids", {1, 2, 3}}, {"title", "Ünïcode"}};
    ASSERT_TRUE(writeJSONFileAtomically(path, value));
    EXPECT_EQ(readJSONFile(path), value);

    // Covers an empty file, one cut short, text that is no JSON, and a valid value with something
    // after it.
    for (const char* text : {"", "{\"ids\": [1, 2", "not json", "{} trailing"}) {
        ASSERT_TRUE(writeFileAtomically(path, text));
        EXPECT_FALSE(readJSONFile(path).has_value()) << text;
    }
    EXPECT_FALSE(readJSONFile(dir.path() / "absent.json").has_value());

    // Broken UTF-8 from outside input must not throw in the middle of a save.
    ASSERT_TRUE(writeJSONFileAtomically(path, {{"title", std::string("bad \xc3")}}));
    EXPECT_TRUE(readJSONFile(path).has_value());
}

TEST_F(FilesTest, AUserFileThatCannotBeReadIsMovedAsideBeforeAnythingReplacesIt)
{
    // The caller's test of form: a file can be valid JSON and still count as damaged when this
    // answers false.
    const auto isList = [](const nlohmann::json& value) { return value.is_array(); };
    const auto path = dir.path() / "Podcasts.json";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::size_t limit;
        // False where the file exceeds the limit: its bytes are not returned in damagedText,
        // though the file set aside still holds them.
        bool textKept;
    };
    // The nested case has 600 bytes under a limit of 1000, so depth and not size makes it fail.
    // The large one is an empty list padded to 202 bytes, which would be accepted if the limit of
    // 100 did not stop it.
    const Case cases[] = {
        {"cut short", R"([{"a":1},{"b")", 100, true},
        {"bytes appended", "[{\"a\":1}]\x01\x02", 100, true},
        {"JSON of a form the reader refuses", R"({"a":1})", 100, true},
        {"nested too deep", std::string(300, '[') + std::string(300, ']'), 1000, true},
        {"too large to read", "[" + std::string(200, ' ') + "]", 100, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        // A new collector for each case, so take() below has exactly one move to report.
        SetAsideFiles setAside;
        const UserJSONFileReading reading = readUserJSONFile(path, isList, &setAside, c.limit);
        EXPECT_FALSE(reading.value) << c.name;
        EXPECT_EQ(reading.damagedText, c.textKept ? c.bytes : std::string()) << c.name;
        ASSERT_TRUE(reading.setAsidePath) << c.name;
        EXPECT_EQ(readFile(*reading.setAsidePath), c.bytes) << c.name;
        EXPECT_FALSE(fs::exists(path)) << c.name;
        // The report pairs the original path with the new one.
        EXPECT_EQ(setAside.take(),
                  (std::vector<SetAsideFiles::File>{{path, *reading.setAsidePath}}))
            << c.name;
    }

    // Readable, empty or missing files stay where they are and nobody is told.
    for (const char* bytes : {"[1]", ""}) {
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        SetAsideFiles setAside;
        const UserJSONFileReading reading = readUserJSONFile(path, isList, &setAside);
        // "[1]" gives a value. The empty file gives none, yet it holds nothing worth keeping and
        // so is not treated as damaged.
        EXPECT_EQ(reading.value.has_value(), *bytes != '\0');
        EXPECT_FALSE(reading.setAsidePath);
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_TRUE(setAside.take().empty());
    }
    fs::remove(path);
    // The collector is optional; null is accepted.
    EXPECT_FALSE(readUserJSONFile(path, isList, nullptr).setAsidePath);
}

TEST_F(FilesTest, SettingAsideNamesTheFileByDateAndNeverReplacesAnEarlierOne)
{
    const auto path = dir.path() / "Highlights.json";
    // A fixed moment, 09:30 UTC on 1 May 2026, makes the names predictable and gives both files
    // the same one, which forces the numbered suffix.
    const auto when = std::chrono::sys_days(std::chrono::year(2026) / 5 / 1) +
                      std::chrono::hours(9) + std::chrono::minutes(30);
    std::vector<fs::path> aside;
    for (const char* bytes : {"one", "two"}) {
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        // A failed move becomes an empty path, so it shows in the comparisons below and the
        // indexes stay valid.
        aside.push_back(setFileAside(path, when).value_or(fs::path()));
    }
    EXPECT_EQ(aside[0], dir.path() / "Highlights-damaged-2026-05-01-093000.json");
    EXPECT_EQ(aside[1], dir.path() / "Highlights-damaged-2026-05-01-093000-2.json");
    EXPECT_EQ(readFile(aside[0]), "one");
    EXPECT_EQ(readFile(aside[1]), "two");
    EXPECT_FALSE(setFileAside(dir.path() / "absent.json", when));
}

TEST_F(FilesTest, CreationTimeOrElseModificationTime)
{
    auto path = dir.path() / "icon.png";
    // Five seconds of slack on both sides, since file times may be coarser than this clock or lag
    // a little behind it.
    auto before = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    ASSERT_TRUE(writeFileAtomically(path, "png"));
    auto after = fs::file_time_type::clock::now() + std::chrono::seconds(5);

    // Move the modification time far back: a recorded creation time still says "now",
    // a file system without one answers the modification time.
    auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    fs::last_write_time(path, past);

    auto time = fileCreationOrModificationTime(path);
    ASSERT_TRUE(time.has_value());
    // Which of the two times is answered depends on the file system, so either is accepted. They
    // lie twenty years apart and cannot be confused.
    bool isCreation = *time > before && *time < after;
    bool isModification = *time == past;
    EXPECT_TRUE(isCreation || isModification);

    EXPECT_FALSE(fileCreationOrModificationTime(dir.path() / "absent").has_value());
}

} // namespace
} // namespace vl::platform
