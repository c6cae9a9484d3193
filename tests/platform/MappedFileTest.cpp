#include "platform/MappedFile.h"

#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace vl::platform {
namespace {

TEST(MappedFileTest, MapsAWholeFileAndKeepsItsBytesWhileItLives)
{
    test::TempDir dir;
    const auto path = dir.path() / "RecentEntries.json";
    const std::string binary("a\0b\xff", 4);
    const std::string large(3 * 1024 * 1024 + 7, 'x');
    for (const std::string& bytes : {binary, large, std::string()}) {
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        std::optional<MappedFile> file = MappedFile::open(path);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->bytes(), bytes);
    }

    // Replaced by a rename, the name has a new file; the mapping keeps the old one's bytes,
    // and a move hands the mapping on whole.
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    std::optional<MappedFile> old = MappedFile::open(path);
    ASSERT_TRUE(old.has_value());
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    MappedFile moved = std::move(*old);
    EXPECT_EQ(moved.bytes(), "old");
    EXPECT_TRUE(old->bytes().empty());
    EXPECT_EQ(MappedFile::open(path)->bytes(), "new");
}

TEST(MappedFileTest, MissingFilesAndFoldersAreNone)
{
    test::TempDir dir;
    EXPECT_FALSE(MappedFile::open(dir.path() / "missing.json").has_value());
    EXPECT_FALSE(MappedFile::open(dir.path()).has_value());
    // A pipe with no writer would hold a blocking open for ever.
    ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(MappedFile::open(dir.path() / "pipe").has_value());
}

TEST(MappedFileTest, AFileLargerThanTheLimitIsNone)
{
    test::TempDir dir;
    const auto path = dir.path() / "RecentEntries.json";
    ASSERT_TRUE(writeFileAtomically(path, std::string(100, 'x')));
    EXPECT_EQ(MappedFile::open(path, 100)->bytes().size(), 100u);
    EXPECT_FALSE(MappedFile::open(path, 99).has_value());
}

} // namespace
} // namespace vl::platform
