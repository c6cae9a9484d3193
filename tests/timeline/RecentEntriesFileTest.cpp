/*
 * Checks that RecentEntriesFile leaves the same text on disk as
 * TimelineCache::serializedRecentEntriesText makes for the whole list, and that it does not write
 * when the file already holds that text. Writes bundles the file under test with a writer and the
 * cache path, while wholeText supplies the reference. Writes looks up the path when it is
 * constructed, so tests that use it create the ScopedXdgHome first. The tests change a list after
 * a write or a reading, replace or delete the file from outside, and look into a snapshot.
 */
#include "timeline/RecentEntriesFile.h"

#include "platform/Files.h"
#include "service/CacheFileWriter.h"
#include "support/TestEnvironment.h"
#include "timeline/TimelineCache.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl::timeline {
namespace {

namespace fs = std::filesystem;

// The content depends on nothing but the arguments, so two calls with the same id give separate
// objects that serialize alike.
VLEntryPtr recentEntry(int64_t entryID, const std::string& title = "")
{
    auto made = std::make_shared<VLEntry>();
    made->entryID = entryID;
    // Brackets, quotes and escapes inside texts must not move where an item ends.
    made->title = title.empty() ? "Title {" + std::to_string(entryID) + "} \"quoted\" \\" : title;
    made->url = "https://a.example/" + std::to_string(entryID);
    made->subscriptionTitle = "Ana's Blog";
    made->summary = "Caf\u00E9 ]}, \n tab\t";
    made->text = "<p>Body " + std::to_string(entryID) + "</p>";
    made->author = "Ana";
    made->feedID = 7;
    made->feedHost = "a.example";
    // The hour varies with the id, so entry 4 is dated 04:00:00.250. Starting at 250 ms leaves
    // room for the case that adds 500 ms: 750 ms is still within the same second, and that change
    // must not cause a write.
    made->date = std::chrono::sys_days(std::chrono::year(2026) / 12 / 10) +
                 std::chrono::hours(entryID % 24) + std::chrono::milliseconds(250);
    made->isRead = entryID % 2 == 0;
    return made;
}

// Fresh objects with the same content, as a sync builds them.
std::vector<VLEntryPtr> entries(const std::vector<int64_t>& ids)
{
    std::vector<VLEntryPtr> made;
    for (int64_t id : ids) {
        made.push_back(recentEntry(id));
    }
    return made;
}

const IconURLByHostMap kIcons = {{"a.example", "https://a.example/icon.png"}};

// file carries what it knows from one write to the next, so a test has to use the same Writes for
// the writes it wants to relate.
struct Writes
{
    service::CacheFileWriter writer{nullptr, nullptr};
    RecentEntriesFile file;
    fs::path path = TimelineCache::recentEntriesCacheURL().value();

    // Whether the write put a file down.
    bool write(const std::vector<VLEntryPtr>& items, const IconURLByHostMap& icons)
    {
        // The flag is read as soon as file.write returns, so the callback must have run by then.
        // If it is not called, the answer stays false.
        bool written = false;
        file.write(writer, path, RecentEntriesSnapshot::of(items, icons),
                   [&](bool done) { written = done; });
        return written;
    }
    std::string text() const { return platform::readFile(path).value_or(""); }
};

std::string wholeText(const std::vector<VLEntryPtr>& items, const IconURLByHostMap& icons)
{
    return TimelineCache::serializedRecentEntriesText(items, icons).value_or("");
}

// Each case runs twice from the same five entries, and what differs is how the file object came to
// know the text on disk: from its own write, or from a layout adopted after reading.
TEST(RecentEntriesFileTest, AWriteMakesTheWholeFilesTextOrLeavesAFileThatHoldsItAlone)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<VLEntryPtr>&, IconURLByHostMap&)> change;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&, auto&) {}, false},
        {"a read flag changed", [](auto& items, auto&) { items[1]->isRead = !items[1]->isRead; },
         true},
        {"a bookmark flag changed", [](auto& items, auto&) { items[2]->isBookmarked = true; },
         true},
        {"a text changed", [](auto& items, auto&) { items[0] = recentEntry(1, "Retitled"); }, true},
        {"new entries in front",
         [](auto& items, auto&) {
             // Two entries in front push the five old ones further back in the file while their
             // own content stays the same.
             items.insert(items.begin(), {recentEntry(9), recentEntry(8)});
         },
         true},
        {"an entry gone, two swapped",
         [](auto& items, auto&) {
             // Erasing the second entry leaves 1, 3, 4, 5, and the swap makes that 3, 1, 4, 5, so
             // both a gap and a new order have to be handled.
             items.erase(items.begin() + 1);
             std::swap(items[0], items[1]);
         },
         true},
        {"the icon map changed", [](auto&, auto& icons) { icons["b.example"] = "https://b/i"; },
         true},
        {"the date moved within its second",
         [](auto& items, auto&) { *items[3]->date += std::chrono::milliseconds(500); }, false},
    };
    // The file last written by this writer, then one this run read, as at start-up.
    for (const bool fromReading : {false, true}) {
        for (const Case& c : cases) {
            const std::string label =
                std::string(c.name) + (fromReading ? " (after a reading)" : " (after a write)");
            // A new home for each case keeps the file of the previous case from being found.
            test::ScopedXdgHome home;
            Writes writes;
            ASSERT_TRUE(writes.write(entries({1, 2, 3, 4, 5}), kIcons)) << label;
            if (fromReading) {
                // A fresh object knows nothing of the write above, as after a restart; the layout
                // that came with the reading is all it has to go on.
                writes.file = RecentEntriesFile();
                std::optional<RecentEntriesCache> read = TimelineCache::readCachedRecentEntries();
                ASSERT_TRUE(read && read->layout) << label;
                writes.file.adopt(read->layout);
            }
            const std::string before = writes.text();
            // The stamp can reveal a rewrite with identical text, which comparing the contents
            // would miss.
            const auto stampBefore = FileStamp::of(writes.path);

            // These are new objects rather than the ones already written, so "nothing changed" has
            // to be found from content, not from equal pointers.
            std::vector<VLEntryPtr> items = entries({1, 2, 3, 4, 5});
            IconURLByHostMap icons = kIcons;
            c.change(items, icons);
            EXPECT_EQ(writes.write(items, icons), c.writes) << label;
            EXPECT_EQ(writes.text(), wholeText(items, icons)) << label;
            if (!c.writes) {
                EXPECT_TRUE(FileStamp::of(writes.path) == stampBefore) << label;
                EXPECT_EQ(writes.text(), before) << label;
            }
            // The layout the write left behind serves the next one as well.
            EXPECT_FALSE(writes.write(items, icons)) << label;
            EXPECT_TRUE(TimelineCache::readCachedRecentEntries().has_value()) << label;
        }
    }
}

TEST(RecentEntriesFileTest, AFileAnotherWriterReplacedIsWrittenWhole)
{
    test::ScopedXdgHome home;
    Writes writes;
    ASSERT_TRUE(writes.write(entries({1, 2, 3}), kIcons));
    // Same length and layout, other texts: nothing of it may be taken for the old items.
    std::vector<VLEntryPtr> other = entries({1, 2, 3});
    other[0]->title = std::string(other[0]->title.size(), 'x');
    // This write goes past writes.file, so what that object remembers now describes a file that is
    // no longer there.
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(other, kIcons));

    // The entries equal those of the first write, so a check against memory alone would skip this
    // one. Writing shows that the file on disk is taken into account.
    EXPECT_TRUE(writes.write(entries({1, 2, 3}), kIcons));
    EXPECT_EQ(writes.text(), wholeText(entries({1, 2, 3}), kIcons));

    // Gone altogether: written again.
    fs::remove(writes.path);
    EXPECT_TRUE(writes.write(entries({1, 2, 3}), kIcons));
    EXPECT_EQ(writes.text(), wholeText(entries({1, 2, 3}), kIcons));
}

TEST(RecentEntriesFileTest, TheSnapshotKeepsTheFlagsOfItsTimeAndSharesTheEntries)
{
    // The null pointer and the entry with id 0 are left out of the snapshot, so four items become
    // two, taken from positions 0 and 3.
    std::vector<VLEntryPtr> items = {recentEntry(1), nullptr, recentEntry(0), recentEntry(2)};
    items[0]->isRead = true;
    const RecentEntriesSnapshot snapshot = RecentEntriesSnapshot::of(items, kIcons);
    // The snapshot shares the entry, so the entry itself now says unread; the copied flag still
    // has to say read.
    items[0]->isRead = false;

    ASSERT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.entries[0].get(), items[0].get());
    EXPECT_EQ(snapshot.entries[1].get(), items[3].get());
    EXPECT_TRUE(snapshot.flags[0].isRead);
    const RecentEntriesText text = recentEntriesText(snapshot, nullptr, {});
    ASSERT_TRUE(text.text);
    // wholeText reads the flag from the entry, so it is set back to its value at snapshot time to
    // make the two texts comparable.
    items[0]->isRead = true;
    EXPECT_EQ(*text.text, wholeText({items[0], items[3]}, kIcons));
}

} // namespace
} // namespace vl::timeline
