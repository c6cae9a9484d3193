#pragma once

#include "service/CacheFileWriter.h"
#include "service/VLEntry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace vl::platform {
class HeldFile;
}

namespace vl::storage {

// Normalised site host to icon URL.
using IconURLByHostMap = std::map<std::string, std::string>;

// The parts of an entry that change in place on the main thread once it is built.
struct EntryFlags
{
    bool isRead = false;
    bool isBookmarked = false;
    bool isBookmarkEntry = false;

    static EntryFlags of(const VLEntry& entry)
    {
        return {entry.isRead, entry.isBookmarked, entry.isBookmarkEntry};
    }
    // As the journal keeps them: one bit each, in the order above.
    uint8_t bits() const
    {
        return static_cast<uint8_t>((isRead ? 1 : 0) | (isBookmarked ? 2 : 0) |
                                    (isBookmarkEntry ? 4 : 0));
    }
    static EntryFlags ofBits(uint64_t bits)
    {
        return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    }
};

// Which file a path named when it was looked at: a rewrite replaces the file (a rename) or
// changes its size or modification time.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;

    bool operator==(const FileStamp& other) const;
    // None when there is no such file, or a link or anything but a regular file is there: the
    // program keeps only its own files there, and one of those it replaces whole.
    static std::optional<FileStamp> of(const std::filesystem::path& path);
    static FileStamp of(const struct stat& status);
};

// The journal kept beside a recent-entries file: "RecentEntries.journal" beside
// "RecentEntries.json".
std::filesystem::path recentEntriesJournalPath(const std::filesystem::path& path);
// The longest journal a write leaves beside a file of `baseSize` bytes, with a margin: past its
// share of the file the next write puts the file down whole and empties the journal.
std::size_t recentEntriesJournalLimit(std::size_t baseSize);

// What "RecentEntries.json" and its journal, as they were when stamped, read as together: each
// item with a fingerprint of what its entry read and where a file holds its text, so that a
// later write adds only what differs and a whole write takes that text over.
struct RecentEntriesLayout
{
    enum class Place : uint8_t
    {
        // No file holds the item's text as it reads now (its flags changed since).
        None,
        Base,
        Journal,
    };
    struct Item
    {
        int64_t entryID = 0;
        // Of everything the entry reads but its flags.
        uint64_t fingerprint = 0;
        uint8_t flags = 0;
        Place place = Place::None;
        size_t offset = 0;
        size_t length = 0;
        // The record the fingerprint was taken of: its texts never change, so the same record
        // again needs no fingerprint taken, and is found by its address without reading it.
        std::shared_ptr<const VLEntry> entry;
    };
    FileStamp stamp;
    // The base's own mark, which its journal names; empty for a file that carries none (an
    // earlier build's), which takes no journal.
    std::string generation;
    // The journal as it was read or last written; none when there was none.
    std::optional<FileStamp> journalStamp;
    // The journal held open where entries read from it take their texts from it; told of each
    // line this program adds to it, so that those reads go on.
    std::shared_ptr<const platform::HeldFile> journalFile;
    // Whether a line added to the journal carries on from what was read: it names this base
    // and every line of it was read whole (or there is none yet).
    bool journalContinues = false;
    // Whether no identifier is in `items` twice; a line can name no other.
    bool eachEntryOnce = false;
    // In list order.
    std::vector<Item> items;
    // The icon map as this program writes it; none when the files read as no map.
    std::optional<std::string> iconsText;
};

// Whether no identifier is in `items` twice.
bool listsEachEntryOnce(const std::vector<RecentEntriesLayout::Item>& items);

// What an entry as written reads back as: every member the file keeps but the flags, the date
// to the second. Equal entries have equal fingerprints; different ones differ but for a 64-bit
// collision.
uint64_t recentEntryFingerprint(const VLEntry& entry);

// What "RecentEntries.json" is to hold: the timeline's entries shared, not copied (their texts
// never change once built), with their flags as they were when it was taken.
struct RecentEntriesSnapshot
{
    std::vector<std::shared_ptr<const VLEntry>> entries;
    std::vector<EntryFlags> flags;
    IconURLByHostMap iconURLByHost;

    // The entries with an identifier of 1 or more, in list order. Main thread.
    static RecentEntriesSnapshot of(const std::vector<VLEntryPtr>& items,
                                    const IconURLByHostMap& iconURLByHost);
};

// The whole text of a snapshot as "RecentEntries.json" holds it; none when it cannot be made.
// Pure; any thread.
std::optional<std::string> recentEntriesText(const RecentEntriesSnapshot& snapshot);

// Keeps "RecentEntries.json" through a cache writer: a write adds to the journal beside it only
// what differs from what the two files hold, and writes the file whole (emptying the journal)
// once the journal and what went out of the file grow past a share of it. It remembers what
// the files hold, so a sync that changed nothing writes nothing. Main thread; the writes run on
// the writer's queue, one at a time.
class RecentEntriesFile
{
public:
    RecentEntriesFile();

    // Takes over what a reading of the files found in them.
    void adopt(std::shared_ptr<const RecentEntriesLayout> layout);
    // Queues the write; `finished` as the writer reports it (false also when the files were left
    // alone because they hold the snapshot already).
    void write(service::CacheFileWriter& writer, const std::filesystem::path& path,
               RecentEntriesSnapshot snapshot, service::CacheFileWriter::Finished finished);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vl::storage
