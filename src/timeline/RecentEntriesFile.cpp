/*
 * Turns a snapshot of timeline entries into the text of a cache file, copying the items that did
 * not change out of the file already on disk. A layout remembers where each item lies and a
 * fingerprint of what it held; a file stamp tells whether the file is still the one the layout
 * describes. A write runs in two steps on the writer's queue: the first builds the text and a new
 * layout from the remembered one, the second stamps that layout once the text is on disk and
 * remembers it for the next write.
 */
#include "timeline/RecentEntriesFile.h"

#include "platform/MappedFile.h"
#include "timeline/TimelineCache.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace vl::timeline {

namespace {

// With no items the three pieces join around the icon map as head, map, `,"items":[` and
// `],"version":1}`, which still closes every bracket.
constexpr std::string_view kTextHead = "{\"icons_by_host\":";
constexpr std::string_view kItemsHead = ",\"items\":[";
constexpr std::string_view kTextTail = "],\"version\":1}";

// Depends on the order of the calls, so two fields that swap their texts give another value.
// std::hash promises equal results only within one run of the program, so the value must not be
// stored for a later run.
class Fingerprint
{
public:
    void add(std::string_view text)
    {
        mix(std::hash<std::string_view>{}(text));
        mix(text.size());
    }
    // The same as add() of the text itself.
    void addContent(const service::ContentText& text)
    {
        mix(text.hash());
        mix(text.size());
    }
    void add(int64_t number) { mix(static_cast<uint64_t>(number)); }
    uint64_t value() const { return m_value; }

private:
    void mix(uint64_t part)
    {
        // boost::hash_combine's step, widened to 64 bits.
        m_value ^= part + 0x9e3779b97f4a7c15ULL + (m_value << 6) + (m_value >> 2);
    }
    uint64_t m_value = 0;
};

// The file as the layout describes it, mapped; none when it is no longer that file.
std::optional<platform::MappedFile> mapLaidOutFile(const RecentEntriesLayout& layout,
                                                   const std::filesystem::path& path)
{
    // A look at the stamp is cheap and spares the mapping when the file has been replaced.
    if (FileStamp::of(path) != layout.stamp) {
        return std::nullopt;
    }
    std::optional<platform::MappedFile> file =
        platform::MappedFile::open(path, TimelineCache::kRecentEntriesFileSizeLimit);
    // Looked at again: a rename between the look and the mapping maps another file.
    if (!file || FileStamp::of(path) != layout.stamp ||
        file->bytes().size() != static_cast<size_t>(layout.stamp.size)) {
        return std::nullopt;
    }
    return file;
}

} // namespace

bool FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
}

// Any failure of stat gives none, not just a missing file; a symbolic link is followed to its
// target.
std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                     status.st_mtim.tv_nsec};
}

// A member that the item text gains must be added here too, or a change to it alone would leave
// the old text in the file.
uint64_t recentEntryFingerprint(const VLEntry& entry, EntryFlags flags)
{
    Fingerprint print;
    print.add(entry.entryID);
    print.add(entry.feedID);
    for (const std::string* text :
         {&entry.title, &entry.url, &entry.subscriptionTitle, &entry.summary}) {
        print.add(*text);
    }
    print.addContent(entry.text);
    for (const std::string* text :
         {&entry.source, &entry.author, &entry.avatarURL, &entry.enclosureURL, &entry.enclosureType,
          &entry.itunesDuration, &entry.feedHost}) {
        print.add(*text);
    }
    // The file keeps whole seconds, cut rather than rounded.
    print.add(entry.date
                  ? std::chrono::floor<std::chrono::seconds>(*entry.date).time_since_epoch().count()
                  : INT64_MIN);
    // One bit for each flag: read and bookmarked gives 1 | 2 = 3. The flags come from the
    // parameter, because those in the entry may have changed on the main thread since the
    // snapshot.
    print.add((flags.isRead ? 1 : 0) | (flags.isBookmarked ? 2 : 0) |
              (flags.isBookmarkEntry ? 4 : 0));
    return print.value();
}

RecentEntriesSnapshot RecentEntriesSnapshot::of(const std::vector<VLEntryPtr>& items,
                                                const IconURLByHostMap& iconURLByHost)
{
    RecentEntriesSnapshot snapshot;
    snapshot.entries.reserve(items.size());
    snapshot.flags.reserve(items.size());
    for (const VLEntryPtr& item : items) {
        // Both vectors grow together, so flags[i] belongs to entries[i] even when items are left
        // out.
        if (item && item->entryID > 0) {
            snapshot.entries.push_back(item);
            snapshot.flags.push_back(EntryFlags::of(*item));
        }
    }
    snapshot.iconURLByHost = iconURLByHost;
    return snapshot;
}

RecentEntriesText recentEntriesText(const RecentEntriesSnapshot& snapshot,
                                    const RecentEntriesLayout* layout,
                                    const std::filesystem::path& path)
{
    RecentEntriesText made;
    std::optional<std::string> iconsText = TimelineCache::iconMapText(snapshot.iconURLByHost);
    if (!iconsText) {
        return made;
    }
    // Without a usable file nothing is copied and each item's text is made anew.
    const std::optional<platform::MappedFile> file =
        layout ? mapLaidOutFile(*layout, path) : std::nullopt;
    // Points into the layout's items, which must outlive this call; of two items with one
    // identifier the first is kept.
    std::unordered_map<int64_t, const RecentEntriesLayout::Item*> laidOut;
    if (file) {
        laidOut.reserve(layout->items.size());
        for (const RecentEntriesLayout::Item& item : layout->items) {
            laidOut.emplace(item.entryID, &item);
        }
    }
    // The file reads as the snapshot when it holds the same items in the same order, each
    // unchanged, and the same icon map.
    bool isUnchanged =
        file && layout->iconsText == iconsText && layout->items.size() == snapshot.entries.size();

    std::string text;
    // Leaves an eighth for growth: a file of 8000 bytes reserves 9000.
    text.reserve(file ? file->bytes().size() + file->bytes().size() / 8 : 4096);
    text += kTextHead;
    text += *iconsText;
    text += kItemsHead;
    made.layout.items.reserve(snapshot.entries.size());
    for (size_t i = 0; i < snapshot.entries.size(); ++i) {
        const VLEntry& entry = *snapshot.entries[i];
        const EntryFlags flags = snapshot.flags[i];
        if (entry.entryID < 1) {
            continue;
        }
        RecentEntriesLayout::Item item{entry.entryID, recentEntryFingerprint(entry, flags), 0, 0};
        std::string_view itemText;
        std::optional<std::string> madeText;
        const auto found = laidOut.find(entry.entryID);
        if (found != laidOut.end() && found->second->fingerprint == item.fingerprint) {
            const std::string_view bytes = file->bytes();
            const RecentEntriesLayout::Item& old = *found->second;
            // The range and both braces are checked before copying; an item that fails is made
            // anew from its entry.
            if (old.length >= 2 && old.offset + old.length <= bytes.size() &&
                bytes[old.offset] == '{' && bytes[old.offset + old.length - 1] == '}') {
                itemText = bytes.substr(old.offset, old.length);
            }
        }
        if (itemText.empty()) {
            isUnchanged = false;
            madeText = TimelineCache::cacheItemText(entry, flags);
            if (!madeText) {
                // Leaving out an entry before the comma is added keeps the list well formed.
                continue;
            }
            itemText = *madeText;
        } else if (isUnchanged) {
            // Catches a changed order: with 5, 7 in the file and 7, 5 in the snapshot both texts
            // are copied, yet 7 meets 5 here and the file is written. The index stays in range
            // because isUnchanged implies equal counts.
            isUnchanged = layout->items[made.layout.items.size()].entryID == entry.entryID;
        }
        if (!made.layout.items.empty()) {
            text += ',';
        }
        // Taken after the comma, so the offset names the opening brace: a comma at byte 100 puts
        // the item at 101.
        item.offset = text.size();
        item.length = itemText.size();
        text += itemText;
        made.layout.items.push_back(item);
    }
    text += kTextTail;
    made.layout.iconsText = std::move(iconsText);
    // The count is compared again because entries skipped in the loop leave fewer items than the
    // snapshot has.
    if (isUnchanged && made.layout.items.size() == layout->items.size()) {
        return made;
    }
    made.text = std::move(text);
    return made;
}

// Shared with the queued callbacks, so a write can finish after its RecentEntriesFile is gone.
struct RecentEntriesFile::State
{
    // Guards the pointer alone; the layout behind it is not changed once it is stored here.
    std::mutex mutex;
    // What the file at the path last written or read holds; none once a write went wrong.
    std::shared_ptr<const RecentEntriesLayout> layout;
};

RecentEntriesFile::RecentEntriesFile() : m_state(std::make_shared<State>()) {}

void RecentEntriesFile::adopt(std::shared_ptr<const RecentEntriesLayout> layout)
{
    std::lock_guard lock(m_state->mutex);
    m_state->layout = std::move(layout);
}

void RecentEntriesFile::write(service::CacheFileWriter& writer, const std::filesystem::path& path,
                              RecentEntriesSnapshot snapshot,
                              service::CacheFileWriter::Finished finished)
{
    // Made by the serialiser and taken once its text is on disk; both run on the worker.
    auto made = std::make_shared<RecentEntriesLayout>();
    writer.write(
        path,
        [state = m_state, made, path, snapshot = std::move(snapshot)] {
            // Fetched when the write runs, not when it is queued, so it sees the layout left by
            // the write before it. The lock is released before the file is read, so adopt() does
            // not wait for that.
            std::shared_ptr<const RecentEntriesLayout> layout;
            {
                std::lock_guard lock(state->mutex);
                layout = state->layout;
            }
            RecentEntriesText text = recentEntriesText(snapshot, layout.get(), path);
            *made = std::move(text.layout);
            return std::move(text.text);
        },
        [state = m_state, made, path, finished = std::move(finished)](bool written) {
            // Otherwise the remembered layout stays, and its stamp decides at the next write
            // whether it still describes the file.
            if (written) {
                std::optional<FileStamp> stamp = FileStamp::of(path);
                std::lock_guard lock(state->mutex);
                if (stamp) {
                    made->stamp = *stamp;
                    state->layout = made;
                } else {
                    // Without a stamp the layout could not be matched to a file, so the next write
                    // makes every item anew.
                    state->layout.reset();
                }
            }
            if (finished) {
                finished(written);
            }
        });
}

} // namespace vl::timeline
