#include "platform/HeldFile.h"

#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

namespace fs = std::filesystem;

TEST(HeldFileTest, ReadsSpansOfTheFileAsItWasOpenedAndNothingOnceItChangesInPlace)
{
    test::TempDir dir;
    const auto path = dir.path() / "RecentEntries.json";
    ASSERT_TRUE(writeFileAtomically(path, "0123456789"));
    std::optional<HeldFile> file = HeldFile::open(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), 10u);
    EXPECT_EQ(file->read(2, 3), "234");
    EXPECT_EQ(file->read(0, 10), "0123456789");
    EXPECT_FALSE(file->read(8, 3).has_value());
    EXPECT_EQ(file->map()->bytes(), "0123456789");

    // Replaced by a rename, the file held is the one opened.
    ASSERT_TRUE(writeFileAtomically(path, "abcdefghij"));
    EXPECT_EQ(file->read(2, 3), "234");

    // Cut short, or written over where it is by another program: nothing, never a fault.
    struct Change
    {
        const char* name;
        std::string bytes;
    };
    for (const Change& change :
         {Change{"cut short", "01"}, Change{"emptied", ""}, Change{"written over", "abcdefghij"}}) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(writeFileAtomically(path, "0123456789"));
        std::optional<HeldFile> held = HeldFile::open(path);
        ASSERT_TRUE(held.has_value());
        const fs::file_time_type opened = fs::last_write_time(path);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << change.bytes;
        // As a copy made later leaves it, even where the clock has not moved on.
        fs::last_write_time(path, opened + std::chrono::seconds(1));
        EXPECT_FALSE(held->isUnchanged());
        EXPECT_FALSE(held->read(0, 2).has_value());
        EXPECT_FALSE(held->read(4, 3).has_value());
        EXPECT_FALSE(held->map().has_value());
    }
}

TEST(HeldFileTest, OnlyRegularFilesWithinTheLimitAreHeld)
{
    test::TempDir dir;
    const auto path = dir.path() / "RecentEntries.journal";
    ASSERT_TRUE(writeFileAtomically(path, std::string(100, 'x')));
    EXPECT_TRUE(HeldFile::open(path, 100).has_value());
    EXPECT_FALSE(HeldFile::open(path, 99).has_value());
    EXPECT_FALSE(HeldFile::open(dir.path() / "missing").has_value());
    EXPECT_FALSE(HeldFile::open(dir.path()).has_value());
}

} // namespace
} // namespace vl::platform
