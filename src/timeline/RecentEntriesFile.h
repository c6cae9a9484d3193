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
#include <sys/types.h>
#include <vector>

namespace vl::timeline {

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
    // None when there is no such file.
    static std::optional<FileStamp> of(const std::filesystem::path& path);
};

// Where "RecentEntries.json", as it was when stamped, holds the text of each item it gave an
// entry for, with a fingerprint of what the entry read, so that a later write can take that
// text over for an entry that has not changed.
struct RecentEntriesLayout
{
    struct Item
    {
        int64_t entryID = 0;
        uint64_t fingerprint = 0;
        size_t offset = 0;
        size_t length = 0;
    };
    FileStamp stamp;
    // In file order.
    std::vector<Item> items;
    // The icon map as this program writes it; none when the file reads as no map.
    std::optional<std::string> iconsText;
};

// What an entry as written reads back as: every member the file keeps, the date to the
// second. Equal entries have equal fingerprints; different ones differ but for a 64-bit
// collision.
uint64_t recentEntryFingerprint(const VLEntry& entry, EntryFlags flags);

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

// The text of a snapshot as "RecentEntries.json" holds it, made with what a layout says of the
// file there: the items of entries that did not change are copied from it, not made again.
struct RecentEntriesText
{
    // None when the file already reads as the snapshot, or when no text could be made.
    std::optional<std::string> text;
    // Where the text holds each item; stamped once it is written.
    RecentEntriesLayout layout;
};
// Pure but for reading the file at `path`; any thread.
RecentEntriesText recentEntriesText(const RecentEntriesSnapshot& snapshot,
                                    const RecentEntriesLayout* layout,
                                    const std::filesystem::path& path);

// Writes "RecentEntries.json" through a cache writer and remembers where the last write put
// each item, so a sync that changed nothing writes nothing and one that brought a few entries
// makes only their text. Main thread; the writes run on the writer's queue, one at a time.
class RecentEntriesFile
{
public:
    RecentEntriesFile();

    // Takes over what a reading of the file found in it.
    void adopt(std::shared_ptr<const RecentEntriesLayout> layout);
    // Queues the write; `finished` as the writer reports it (false also when the file was left
    // alone because it holds the snapshot already).
    void write(service::CacheFileWriter& writer, const std::filesystem::path& path,
               RecentEntriesSnapshot snapshot, service::CacheFileWriter::Finished finished);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vl::timeline
