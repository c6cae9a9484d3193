/*
 * Checks VLPathUtilities against real folders: which location it gives for a folder or file name,
 * what it creates on the way, and what sign-out and the legacy cleanup delete. The fixture gives
 * each test its own XDG homes, and the tests compare the returned optional paths with paths built
 * from that root, then look at the disk. The legacy cleanup works once per process, which no
 * fixture can reset, so its scenario is a plain function run in a child process that reports
 * through its exit code.
 */
#include "service/VLPathUtilities.h"

#include "platform/AppInfo.h"
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vl::VLPathUtilities;
using vl::VLSearchPathDirectory;

// Makes missing parent folders first, since an output stream creates only the file. The temporary
// stream closes at the end of its statement, so the file is complete when this returns.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class VLPathUtilitiesTest : public ::testing::Test
{
protected:
    // A new fixture object is built for every test, so folders made by one test lie below a root
    // that the next one does not use.
    vl::test::ScopedXdgHome home;
    // Only computes the path and creates nothing, so tests can use it to check that a folder is
    // absent.
    fs::path cachesFolder() const { return home.root() / "cache" / vl::platform::appID(); }
    fs::path supportFolder() const { return home.root() / "data" / vl::platform::appID(); }
};

TEST_F(VLPathUtilitiesTest, ContainerIsTheAppFolderInTheXdgHomesAndIsMadeOnlyWhenAsked)
{
    const auto caches = VLPathUtilities::appContainerDirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, false);
    ASSERT_TRUE(caches);
    EXPECT_EQ(*caches, cachesFolder());
    EXPECT_FALSE(fs::exists(*caches));

    const auto support = VLPathUtilities::appContainerDirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, true);
    ASSERT_TRUE(support);
    EXPECT_EQ(*support, supportFolder());
    EXPECT_TRUE(fs::is_directory(*support));
    // Asking again for an existing folder succeeds.
    EXPECT_EQ(VLPathUtilities::appContainerDirectoryURLForSearchPathDirectory(
                  VLSearchPathDirectory::ApplicationSupport, true),
              support);
}

TEST_F(VLPathUtilitiesTest, FollowsTheEnvironmentOnEveryCall)
{
    // Takes over from the fixture's home while it lives. A location remembered from an earlier
    // call would lie below another root and fail here. As a local it is destroyed before the
    // fixture's home, in reverse order of creation.
    const vl::test::ScopedXdgHome other;
    EXPECT_EQ(VLPathUtilities::appContainerDirectoryURLForSearchPathDirectory(
                  VLSearchPathDirectory::Caches, false),
              other.root() / "cache" / vl::platform::appID());
}

TEST_F(VLPathUtilitiesTest, FileLocations)
{
    struct Case
    {
        std::string filename;
        std::optional<std::string> expected; // below the data folder; none for no location
    };
    // White space is trimmed and leading slashes are dropped. The slash matters because joining a
    // folder with "/Highlights.json" through the path operator would discard the folder. A name
    // with nothing left would denote the folder itself, so it gives no location.
    const std::vector<Case> cases = {
        {"Highlights.json", "Highlights.json"},
        {" \tHighlights.json\n", "Highlights.json"},
        {"/Highlights.json", "Highlights.json"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\n\xE3\x80\x80", std::nullopt},
        {"//", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto location = VLPathUtilities::appFileURLForSearchPathDirectory(
            VLSearchPathDirectory::ApplicationSupport, c.filename, false);
        if (c.expected) {
            // Compares the optional itself, so a missing location counts as unequal and is
            // reported instead of being dereferenced.
            EXPECT_EQ(location, supportFolder() / *c.expected) << "'" << c.filename << "'";
        } else {
            EXPECT_FALSE(location) << "'" << c.filename << "'";
        }
    }
}

TEST_F(VLPathUtilitiesTest, BlankFileNameCreatesNothingAndValidOneCreatesOnlyTheFolder)
{
    // Creation is asked for, yet the name has to be rejected before the folder is made.
    EXPECT_FALSE(VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                   "  ", true));
    EXPECT_FALSE(fs::exists(cachesFolder()));

    const auto file = VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "Subscriptions.json", true);
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::is_directory(cachesFolder()));
    // Asking for creation covers the folder that will hold the file; the file is left for whoever
    // writes it.
    EXPECT_FALSE(fs::exists(*file));
}

TEST_F(VLPathUtilitiesTest, SubdirectoryLocations)
{
    // A blank subdirectory name means the app folder itself, unlike a blank file name, which gives
    // no location.
    for (const std::string blank : {"", "  ", "\n"}) {
        EXPECT_EQ(VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(
                      VLSearchPathDirectory::Caches, blank, true),
                  cachesFolder());
    }
    EXPECT_TRUE(fs::is_directory(cachesFolder()));

    const auto podcasts = VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, " Podcasts ", true);
    EXPECT_EQ(podcasts, cachesFolder() / "Podcasts");
    EXPECT_TRUE(fs::is_directory(cachesFolder() / "Podcasts"));

    const auto nested = VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, "Icons/Sites", false);
    EXPECT_EQ(nested, cachesFolder() / "Icons/Sites");
    // Looks at the outer of the two nested folders, so it covers both levels.
    EXPECT_FALSE(fs::exists(cachesFolder() / "Icons"));
}

TEST_F(VLPathUtilitiesTest, AFileInThePlaceOfAFolderGivesNoLocation)
{
    // Puts a regular file exactly where the app folder belongs, so the folder cannot be created.
    touch(cachesFolder());
    EXPECT_FALSE(VLPathUtilities::appContainerDirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::Caches, true));
    EXPECT_FALSE(VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                   "Subscriptions.json", true));
    // Without creation the location is given whether or not it can be used.
    EXPECT_TRUE(VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                  "Subscriptions.json", false));

    // The app folder is a real one here, so the failure can come only from the file named "Icons"
    // inside it.
    fs::create_directories(supportFolder());
    touch(supportFolder() / "Icons");
    EXPECT_FALSE(VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, "Icons", true));
}

TEST_F(VLPathUtilitiesTest, SignOutRemovesAccountFilesAndKeepsImagesAndAudio)
{
    const std::vector<fs::path> accountFiles = {
        cachesFolder() / "RecentEntries.json",  cachesFolder() / "RecentEntries.journal",
        cachesFolder() / "FadingEntryIDs.json", cachesFolder() / "SidebarSelectedEntry.json",
        cachesFolder() / "Subscriptions.json",  cachesFolder() / "UnreadEntryIDs.json",
        supportFolder() / "Highlights.json",    supportFolder() / "Podcasts.json",
        supportFolder() / "Destinations.json",
    };
    // These lie in subfolders of the same caches folder that holds most account files, so deleting
    // that folder as a whole would fail the test.
    const std::vector<fs::path> kept = {
        cachesFolder() / "Icons" / "a1b2.png",
        cachesFolder() / "Podcasts" / "episode.mp3",
    };
    for (const auto& path : accountFiles) {
        touch(path);
    }
    for (const auto& path : kept) {
        touch(path);
    }

    VLPathUtilities::clearUserScopedCacheFiles();

    for (const auto& path : accountFiles) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    for (const auto& path : kept) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
}

TEST_F(VLPathUtilitiesTest, SignOutWithoutFoldersCreatesNothing)
{
    VLPathUtilities::clearUserScopedCacheFiles();
    EXPECT_FALSE(fs::exists(cachesFolder()));
    EXPECT_FALSE(fs::exists(supportFolder()));
}

// Runs in a fresh process, where the cleanup has not run yet. Returns the number of failures.
int legacyCleanupScenario()
{
    // Failures are counted by hand because a failed expectation in the child process would not
    // reach the parent's test result; the exit code does.
    int failures = 0;
    auto check = [&failures](bool condition, const char* what) {
        if (!condition) {
            std::cerr << "failed: " << what << "\n";
            ++failures;
        }
    };
    {
        const vl::test::ScopedXdgHome scenarioHome;
        const fs::path support = scenarioHome.root() / "data" / vl::platform::appID();
        // Differs from the current "Highlights.json" only in its first letter, so the scenario
        // needs a file system that tells case apart, and the cleanup must match names exactly.
        touch(support / "highlights.json");
        touch(support / "unread_entry_ids.json");
        touch(support / "Icons" / "old.png");
        touch(support / "Highlights.json");
        touch(support / "Podcasts.json");

        // Three components start at once, each asking for the cleanup.
        std::vector<std::thread> starters;
        for (int i = 0; i < 3; ++i) {
            starters.emplace_back([] { VLPathUtilities::cleanupLegacyFiles(); });
        }
        for (auto& starter : starters) {
            // All three calls must have returned before the files are checked; otherwise a check
            // could run while the cleanup is still deleting.
            starter.join();
        }
        check(!fs::exists(support / "highlights.json"), "legacy highlights removed");
        check(!fs::exists(support / "unread_entry_ids.json"), "legacy unread ids removed");
        check(!fs::exists(support / "Icons"), "legacy icons folder removed");
        check(fs::exists(support / "Highlights.json"), "current highlights kept");
        check(fs::exists(support / "Podcasts.json"), "playback records kept");

        // A legacy name written later in the same run stays until the next run.
        touch(support / "unread_entry_ids.json");
        // This call finds the cleanup already done in this process and must leave the new file
        // alone, although it removed one of the same name before.
        VLPathUtilities::cleanupLegacyFiles();
        check(fs::exists(support / "unread_entry_ids.json"), "later legacy file kept");
    }
    return failures;
}

TEST(VLPathUtilitiesLegacy, CleanupRunsOncePerProcess)
{
    // The once-per-process mark may already be spent by other tests of this executable,
    // so the scenario runs in a re-executed child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is the number of failed checks, so zero means that all of them held. There are
    // six at most, too few to wrap round to zero.
    EXPECT_EXIT(std::exit(legacyCleanupScenario()), ::testing::ExitedWithCode(0), "");
}

} // namespace
