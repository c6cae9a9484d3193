#include "storage/RecentEntriesFile.h"

#include "platform/HeldFile.h"
#include "storage/TimelineCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace vl::storage {

namespace {

using Place = RecentEntriesLayout::Place;
using FileChange = service::CacheFileWriter::FileChange;

constexpr std::string_view kGenerationHead = "{\"generation\":\"";
constexpr std::string_view kIconsAfterGeneration = "\",\"icons_by_host\":";
constexpr std::string_view kTextHead = "{\"icons_by_host\":";
constexpr std::string_view kItemsHead = ",\"items\":[";
constexpr std::string_view kTextTail = "],\"version\":1}";
constexpr std::string_view kJournalHead = "{\"base\":\"";
constexpr std::string_view kJournalHeadTail = "\"}\n";

// The file is written whole again once the journal and the text of entries gone from it come to
// this share of it, or to the floor for a small file.
constexpr size_t kRewriteShareDivisor = 4;
constexpr size_t kRewriteFloorBytes = 64 * 1024;

class Fingerprint
{
public:
    void add(std::string_view text)
    {
        mix(service::ContentText::hashOf(text));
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

// A file as the stamp describes it, held open; none when it is no longer that file.
std::optional<platform::HeldFile> holdStampedFile(const std::optional<FileStamp>& stamp,
                                                  const std::filesystem::path& path)
{
    if (!stamp || FileStamp::of(path) != stamp) {
        return std::nullopt;
    }
    std::optional<platform::HeldFile> file =
        platform::HeldFile::open(path, TimelineCache::kRecentEntriesFileSizeLimit);
    // The descriptor's file: a rename between the look and the opening opens another file.
    if (!file || FileStamp::of(file->status()) != *stamp) {
        return std::nullopt;
    }
    return file;
}

// A fresh mark for a file written whole, so that a journal left from the file it replaced
// never applies to it.
std::string newGeneration()
{
    std::random_device random;
    const uint64_t value = (static_cast<uint64_t>(random()) << 32) ^ random();
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

struct LaidOutFiles
{
    std::optional<platform::HeldFile> base;
    std::optional<platform::HeldFile> journal;

    // Adds the item's text where a file holds it as it reads now; false, and `text` as it was,
    // when none does (another process may have cut the file short or written over it).
    bool appendTextOf(const RecentEntriesLayout::Item& item, std::string& text) const
    {
        const std::optional<platform::HeldFile>& file =
            item.place == Place::Journal ? journal : base;
        if (item.place == Place::None || !file || item.length < 2) {
            return false;
        }
        const size_t at = text.size();
        text.resize(at + item.length);
        if (!file->readInto(item.offset, item.length, text.data() + at) || text[at] != '{' ||
            text.back() != '}') {
            text.resize(at);
            return false;
        }
        return true;
    }
};

// The whole text, taking over the text of unchanged items from the files; `layout` gets where
// it holds each item.
std::optional<std::string> wholeText(const RecentEntriesSnapshot& snapshot,
                                     const std::string& iconsText, const std::string& generation,
                                     const RecentEntriesLayout* laidOut, const LaidOutFiles& files,
                                     RecentEntriesLayout& layout)
{
    std::unordered_map<int64_t, const RecentEntriesLayout::Item*> known;
    if (laidOut && (files.base || files.journal)) {
        known.reserve(laidOut->items.size());
        for (const RecentEntriesLayout::Item& item : laidOut->items) {
            known.emplace(item.entryID, &item);
        }
    }
    std::string text;
    text.reserve(files.base ? files.base->size() + files.base->size() / 8 : 4096);
    if (generation.empty()) {
        text += kTextHead;
    } else {
        text += kGenerationHead;
        text += generation;
        text += kIconsAfterGeneration;
    }
    text += iconsText;
    text += kItemsHead;
    layout.items.clear();
    layout.items.reserve(snapshot.entries.size());
    for (size_t i = 0; i < snapshot.entries.size(); ++i) {
        const VLEntry& entry = *snapshot.entries[i];
        const uint8_t flags = snapshot.flags[i].bits();
        if (entry.entryID < 1) {
            continue;
        }
        const auto found = known.find(entry.entryID);
        const bool isSameRecord =
            found != known.end() && found->second->entry == snapshot.entries[i];
        RecentEntriesLayout::Item item{entry.entryID,
                                       isSameRecord ? found->second->fingerprint
                                                    : recentEntryFingerprint(entry),
                                       flags,
                                       Place::Base,
                                       0,
                                       0,
                                       snapshot.entries[i]};
        const bool isUnchanged = found != known.end() &&
                                 found->second->fingerprint == item.fingerprint &&
                                 found->second->flags == flags;
        const size_t separatorAt = text.size();
        if (!layout.items.empty()) {
            text += ',';
        }
        const size_t itemAt = text.size();
        if (!isUnchanged || !files.appendTextOf(*found->second, text)) {
            const std::optional<std::string> madeText =
                TimelineCache::cacheItemText(entry, snapshot.flags[i]);
            if (!madeText) {
                text.resize(separatorAt);
                continue;
            }
            text += *madeText;
        }
        item.offset = itemAt;
        item.length = text.size() - itemAt;
        layout.items.push_back(item);
    }
    text += kTextTail;
    return text;
}

// What one write does to the files, and what they then hold (stamped once written).
struct RecentEntriesWrite
{
    std::vector<FileChange> changes;
    // Whether there were changes to make.
    bool isAttempted = false;
    RecentEntriesLayout layout;
    // The journal appended to, as it was before, where entries read from it hold it open.
    std::shared_ptr<const platform::HeldFile> appendedJournal;
    FileStamp journalBefore;
};

// Appends a JSON array of numbers.
void appendNumbers(std::string& text, const std::vector<int64_t>& numbers)
{
    text += '[';
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += std::to_string(numbers[i]);
    }
    text += ']';
}

constexpr size_t kNotHeld = static_cast<size_t>(-1);

// Which held item each entry of a snapshot is.
struct HeldMatches
{
    // For each entry: the held item of its identifier, or kNotHeld.
    std::vector<size_t> heldIndices;
    // Its identifier; 0 for an entry left out.
    std::vector<int64_t> entryIDs;
};

// Finds the held item of each entry without reading the records the files were written from:
// those are matched by address, walking both lists in step, and only records made since are
// read for their identifier. Every write walks the whole week, and reading each record of it
// costs a cache miss. None when an identifier is listed twice, which a line cannot name.
std::optional<HeldMatches> matchHeld(const RecentEntriesSnapshot& snapshot,
                                     const RecentEntriesLayout& held)
{
    const size_t count = snapshot.entries.size();
    const size_t heldCount = held.items.size();
    HeldMatches matches;
    matches.heldIndices.assign(count, kNotHeld);
    matches.entryIDs.assign(count, 0);
    std::vector<uint8_t> taken(heldCount, 0);
    const auto take = [&](size_t index, size_t heldIndex) {
        if (taken[heldIndex] != 0) {
            return false;
        }
        taken[heldIndex] = 1;
        matches.heldIndices[index] = heldIndex;
        matches.entryIDs[index] = held.items[heldIndex].entryID;
        return true;
    };
    // A sync adds in front and lets the oldest go, so a kept record mostly follows the one
    // kept before it.
    std::vector<size_t> strays;
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
        const VLEntry* record = snapshot.entries[i].get();
        if (next < heldCount && held.items[next].entry.get() == record) {
            take(i, next++);
        } else {
            strays.push_back(i);
        }
    }
    // Kept records past an entry gone or moved.
    if (!strays.empty() && next < heldCount) {
        std::vector<std::pair<const VLEntry*, size_t>> byRecord;
        byRecord.reserve(heldCount - next);
        for (size_t h = next; h < heldCount; ++h) {
            byRecord.emplace_back(held.items[h].entry.get(), h);
        }
        std::sort(byRecord.begin(), byRecord.end());
        size_t kept = 0;
        for (const size_t i : strays) {
            const VLEntry* record = snapshot.entries[i].get();
            const auto found = std::lower_bound(byRecord.begin(), byRecord.end(),
                                                std::pair<const VLEntry*, size_t>(record, 0));
            if (found != byRecord.end() && found->first == record) {
                if (!take(i, found->second)) {
                    return std::nullopt;
                }
            } else {
                strays[kept++] = i;
            }
        }
        strays.resize(kept);
    }
    // Records made since: found among the held by their identifier.
    std::vector<std::pair<int64_t, size_t>> made;
    made.reserve(strays.size());
    for (const size_t i : strays) {
        const int64_t entryID = snapshot.entries[i]->entryID;
        if (entryID >= 1) {
            matches.entryIDs[i] = entryID;
            made.emplace_back(entryID, i);
        }
    }
    if (made.empty()) {
        return matches;
    }
    std::sort(made.begin(), made.end());
    if (std::adjacent_find(made.begin(), made.end(), [](const auto& a, const auto& b) {
            return a.first == b.first;
        }) != made.end()) {
        return std::nullopt;
    }
    // New entries mostly have identifiers above every held one: one comparison each.
    const int64_t lowest = made.front().first;
    const int64_t highest = made.back().first;
    for (size_t h = 0; h < heldCount; ++h) {
        const int64_t entryID = held.items[h].entryID;
        if (entryID < lowest || entryID > highest) {
            continue;
        }
        const auto found =
            std::lower_bound(made.begin(), made.end(), std::pair<int64_t, size_t>(entryID, 0));
        if (found != made.end() && found->first == entryID) {
            // Held and kept as well: listed twice.
            if (taken[h] != 0) {
                return std::nullopt;
            }
            taken[h] = 1;
            matches.heldIndices[found->second] = h;
        }
    }
    return matches;
}

// Whether the files hold the snapshot as it stands, item for item. `prints` gets the
// fingerprints it took, `printed` how many.
bool holdsAsListed(const RecentEntriesSnapshot& snapshot, const RecentEntriesLayout& held,
                   std::vector<uint64_t>& prints, size_t& printed)
{
    if (snapshot.entries.size() != held.items.size()) {
        return false;
    }
    for (printed = 0; printed < snapshot.entries.size(); ++printed) {
        const RecentEntriesLayout::Item& item = held.items[printed];
        const std::shared_ptr<const VLEntry>& record = snapshot.entries[printed];
        if (item.flags != snapshot.flags[printed].bits()) {
            return false;
        }
        if (item.entry == record) {
            prints[printed] = item.fingerprint;
            continue;
        }
        if (record->entryID != item.entryID) {
            return false;
        }
        prints[printed] = recentEntryFingerprint(*record);
        if (prints[printed] != item.fingerprint) {
            ++printed;
            return false;
        }
    }
    return true;
}

// The journal line that takes what the files hold to the snapshot: "items", the text of
// entries added or changed; "flags", identifier and flag bits of entries whose flags alone
// changed; "order", the list as runs of what the files hold (the first identifier and the
// count), a new entry a run of one, so the entries left out are gone; "icons_by_host", the map
// when it changed. Empty when nothing differs; otherwise none when the files or the snapshot
// hold an identifier twice, which a line cannot name. `layout` gets the items with where the
// journal holds them once the line is added at `lineAt`, but not their records: `sources`
// gets the entry of the snapshot each is. None as well once the journal would pass `budget`
// bytes with the line: the file is then written whole, and the rest of the line is not made.
std::optional<std::string> journalLine(const RecentEntriesSnapshot& snapshot,
                                       const RecentEntriesLayout& held,
                                       const std::string& iconsText, size_t lineAt, size_t budget,
                                       RecentEntriesLayout& layout, std::vector<size_t>& sources)
{
    const bool iconsUnchanged = held.iconsText == iconsText;
    // Each entry's fingerprint once, and only of records the files were not written from.
    std::vector<uint64_t> prints(snapshot.entries.size());
    size_t printed = 0;
    if (holdsAsListed(snapshot, held, prints, printed) && iconsUnchanged) {
        return std::string();
    }
    if (!held.eachEntryOnce) {
        return std::nullopt;
    }
    const std::optional<HeldMatches> matches = matchHeld(snapshot, held);
    if (!matches) {
        return std::nullopt;
    }
    std::string items;
    std::vector<size_t> itemStarts;
    std::vector<int64_t> flags;
    std::vector<int64_t> order;
    // The run of held items being followed: where it started and how long it is.
    size_t runStart = 0;
    size_t runLength = 0;
    layout.items.clear();
    layout.items.reserve(snapshot.entries.size());
    sources.clear();
    sources.reserve(snapshot.entries.size());
    for (size_t i = 0; i < snapshot.entries.size(); ++i) {
        const int64_t entryID = matches->entryIDs[i];
        if (entryID < 1) {
            continue;
        }
        const uint8_t bits = snapshot.flags[i].bits();
        const size_t found = matches->heldIndices[i];
        const RecentEntriesLayout::Item* before = found == kNotHeld ? nullptr : &held.items[found];
        const uint64_t print = i < printed ? prints[i]
                               : before && before->entry == snapshot.entries[i]
                                   ? before->fingerprint
                                   : recentEntryFingerprint(*snapshot.entries[i]);
        RecentEntriesLayout::Item item{entryID, print, bits, Place::Journal, 0, 0, nullptr};
        if (before && before->fingerprint == item.fingerprint) {
            item.place = before->place;
            item.offset = before->offset;
            item.length = before->length;
            if (before->flags != bits) {
                flags.push_back(entryID);
                flags.push_back(bits);
                item.place = Place::None;
            }
        } else {
            std::optional<std::string> text =
                TimelineCache::cacheItemText(*snapshot.entries[i], snapshot.flags[i]);
            if (!text) {
                continue;
            }
            if (!items.empty()) {
                items += ',';
            }
            itemStarts.push_back(layout.items.size());
            item.offset = items.size();
            item.length = text->size();
            items += *text;
            if (lineAt + items.size() > budget) {
                return std::nullopt;
            }
        }
        if (before && runLength > 0 && found == runStart + runLength) {
            ++runLength;
            order.back() = static_cast<int64_t>(runLength);
        } else {
            order.push_back(entryID);
            order.push_back(1);
            runStart = before ? found : held.items.size();
            runLength = before ? 1 : 0;
        }
        layout.items.push_back(item);
        sources.push_back(i);
    }
    const bool orderUnchanged =
        layout.items.size() == held.items.size() &&
        (held.items.empty() || (order.size() == 2 && order[0] == held.items.front().entryID &&
                                static_cast<size_t>(order[1]) == held.items.size()));
    if (items.empty() && flags.empty() && orderUnchanged && iconsUnchanged) {
        return std::string();
    }
    // Members in the order a JSON writer sorts them.
    std::string line = "{";
    if (!flags.empty()) {
        line += "\"flags\":";
        appendNumbers(line, flags);
    }
    if (!iconsUnchanged) {
        line += line.size() > 1 ? ",\"icons_by_host\":" : "\"icons_by_host\":";
        line += iconsText;
    }
    if (!items.empty()) {
        line += line.size() > 1 ? ",\"items\":[" : "\"items\":[";
        const size_t itemsAt = line.size();
        for (const size_t index : itemStarts) {
            layout.items[index].offset += lineAt + itemsAt;
        }
        line += items;
        line += ']';
    }
    if (!orderUnchanged) {
        line += line.size() > 1 ? ",\"order\":" : "\"order\":";
        appendNumbers(line, order);
    }
    line += "}\n";
    return line;
}

// The bytes the files hold that no longer read: the journal, and the base's text of entries
// gone or changed since.
size_t wasteOf(const RecentEntriesLayout& layout, size_t journalSize)
{
    size_t live = 0;
    for (const RecentEntriesLayout::Item& item : layout.items) {
        if (item.place == Place::Base) {
            live += item.length;
        }
    }
    const size_t base = static_cast<size_t>(layout.stamp.size);
    return journalSize + (base > live ? base - live : 0);
}

// The snapshot's records go into the layout of a line added, so it is left without them.
RecentEntriesWrite recentEntriesWrite(RecentEntriesSnapshot& snapshot,
                                      const RecentEntriesLayout* held,
                                      const std::filesystem::path& path)
{
    RecentEntriesWrite made;
    std::optional<std::string> iconsText = TimelineCache::iconMapText(snapshot.iconURLByHost);
    if (!iconsText) {
        return made;
    }
    const std::filesystem::path journalPath = recentEntriesJournalPath(path);
    // The files still as the layout says: nothing wrote them since.
    const bool isHeld = held && FileStamp::of(path) == held->stamp &&
                        FileStamp::of(journalPath) == held->journalStamp;
    if (isHeld) {
        // A journal not there yet is made with its first line.
        std::string head;
        if (!held->journalStamp) {
            head += kJournalHead;
            head += held->generation;
            head += kJournalHeadTail;
        }
        const size_t journalSize =
            held->journalStamp ? static_cast<size_t>(held->journalStamp->size) : 0;
        const size_t lineAt = journalSize + head.size();
        const bool mayAppend = !held->generation.empty() && held->journalContinues;
        // The journal's waste counts the whole line, so a line that passes the share alone (a
        // first sync's holds its week) is not made to its end; where no line may be added,
        // it is made only to see whether anything changed.
        const size_t allowance = std::max(
            kRewriteFloorBytes, static_cast<size_t>(held->stamp.size) / kRewriteShareDivisor);
        std::vector<size_t> sources;
        std::optional<std::string> line = journalLine(
            snapshot, *held, *iconsText, lineAt, mayAppend ? allowance : 0, made.layout, sources);
        if (line && line->empty()) {
            return made;
        }
        if (line && mayAppend) {
            made.layout.stamp = held->stamp;
            made.layout.generation = held->generation;
            made.layout.iconsText = iconsText;
            made.layout.journalContinues = true;
            // A line names no identifier twice.
            made.layout.eachEntryOnce = true;
            if (wasteOf(made.layout, lineAt + line->size()) <= allowance) {
                // Moved, not copied: a copy would write to the count of each of the week's
                // records.
                for (size_t i = 0; i < sources.size(); ++i) {
                    made.layout.items[i].entry = std::move(snapshot.entries[sources[i]]);
                }
                if (held->journalStamp) {
                    made.changes.push_back({journalPath, std::move(*line), journalSize});
                    made.layout.journalFile = held->journalFile;
                    made.appendedJournal = held->journalFile;
                    made.journalBefore = *held->journalStamp;
                } else {
                    made.changes.push_back({journalPath, head + *line, std::nullopt});
                }
                return made;
            }
        }
    }
    LaidOutFiles files;
    if (isHeld) {
        files.base = holdStampedFile(held->stamp, path);
        files.journal = holdStampedFile(held->journalStamp, journalPath);
    }
    made.layout = RecentEntriesLayout();
    made.layout.generation = newGeneration();
    std::optional<std::string> text = wholeText(snapshot, *iconsText, made.layout.generation,
                                                isHeld ? held : nullptr, files, made.layout);
    if (!text) {
        return made;
    }
    made.layout.iconsText = std::move(iconsText);
    made.layout.journalContinues = true;
    made.layout.eachEntryOnce = listsEachEntryOnce(made.layout.items);
    // The file first, then the journal emptied for it: a journal left by a stop between the two
    // names the file replaced and is never read over this one.
    made.changes.push_back({path, std::move(*text), std::nullopt});
    std::string head(kJournalHead);
    head += made.layout.generation;
    head += kJournalHeadTail;
    made.changes.push_back({journalPath, std::move(head), std::nullopt});
    return made;
}

} // namespace

bool FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
}

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return of(status);
}

FileStamp FileStamp::of(const struct stat& status)
{
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                     status.st_mtim.tv_nsec};
}

size_t recentEntriesJournalLimit(size_t baseSize)
{
    return std::max(kRewriteFloorBytes, baseSize / kRewriteShareDivisor) + kRewriteFloorBytes;
}

std::filesystem::path recentEntriesJournalPath(const std::filesystem::path& path)
{
    return std::filesystem::path(path).replace_extension(".journal");
}

bool listsEachEntryOnce(const std::vector<RecentEntriesLayout::Item>& items)
{
    std::vector<int64_t> entryIDs;
    entryIDs.reserve(items.size());
    for (const RecentEntriesLayout::Item& item : items) {
        entryIDs.push_back(item.entryID);
    }
    std::sort(entryIDs.begin(), entryIDs.end());
    return std::adjacent_find(entryIDs.begin(), entryIDs.end()) == entryIDs.end();
}

uint64_t recentEntryFingerprint(const VLEntry& entry)
{
    Fingerprint print;
    print.add(entry.entryID);
    print.add(entry.feedID);
    for (const service::EntryTextField& field : service::kEntryTextFields) {
        print.add(entry.*field.member);
    }
    print.addContent(entry.text);
    // The file keeps whole seconds, cut rather than rounded.
    print.add(entry.date
                  ? std::chrono::floor<std::chrono::seconds>(*entry.date).time_since_epoch().count()
                  : INT64_MIN);
    return print.value();
}

RecentEntriesSnapshot RecentEntriesSnapshot::of(const std::vector<VLEntryPtr>& items,
                                                const IconURLByHostMap& iconURLByHost)
{
    RecentEntriesSnapshot snapshot;
    snapshot.entries.reserve(items.size());
    snapshot.flags.reserve(items.size());
    // Each record is a cache miss or two in a large week (its count beside it, its flags
    // further on): asked for a few records ahead, they overlap.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i + kAhead < items.size()) {
            if (const VLEntry* ahead = items[i + kAhead].get()) {
                __builtin_prefetch(ahead, 1);
                __builtin_prefetch(&ahead->isRead);
            }
        }
        const VLEntryPtr& item = items[i];
        if (item && item->entryID > 0) {
            snapshot.entries.push_back(item);
            snapshot.flags.push_back(EntryFlags::of(*item));
        }
    }
    snapshot.iconURLByHost = iconURLByHost;
    return snapshot;
}

std::optional<std::string> recentEntriesText(const RecentEntriesSnapshot& snapshot)
{
    const std::optional<std::string> iconsText = TimelineCache::iconMapText(snapshot.iconURLByHost);
    if (!iconsText) {
        return std::nullopt;
    }
    RecentEntriesLayout layout;
    return wholeText(snapshot, *iconsText, {}, nullptr, {}, layout);
}

struct RecentEntriesFile::State
{
    std::mutex mutex;
    // What the files at the path last written or read hold; none once a write went wrong.
    std::shared_ptr<const RecentEntriesLayout> layout;
    // Layouts a write replaced, let go on the main thread: the last hold of records the
    // timeline let go is theirs, and releasing the week's records costs the worker a cache miss
    // each.
    std::vector<std::shared_ptr<const RecentEntriesLayout>> replaced;

    // Worker.
    void replace(std::shared_ptr<const RecentEntriesLayout> next)
    {
        if (layout) {
            replaced.push_back(std::move(layout));
        }
        layout = std::move(next);
    }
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
    std::vector<std::shared_ptr<const RecentEntriesLayout>> replaced;
    {
        std::lock_guard lock(m_state->mutex);
        replaced.swap(m_state->replaced);
    }
    // Made by the serialiser and taken once its changes are on disk; both run on the worker.
    auto made = std::make_shared<RecentEntriesWrite>();
    writer.writeChanges(
        path,
        [state = m_state, made, path, snapshot = std::move(snapshot)]() mutable {
            std::shared_ptr<const RecentEntriesLayout> layout;
            {
                std::lock_guard lock(state->mutex);
                layout = state->layout;
            }
            *made = recentEntriesWrite(snapshot, layout.get(), path);
            made->isAttempted = !made->changes.empty();
            return std::move(made->changes);
        },
        [state = m_state, made, path, finished = std::move(finished)](bool written) {
            // Even a line written in part leaves what was held before it as it was.
            if (made->appendedJournal) {
                const FileStamp& before = made->journalBefore;
                made->appendedJournal->adoptAppend(
                    before.size, {before.modifiedSeconds, before.modifiedNanoseconds});
            }
            if (written) {
                std::optional<FileStamp> stamp = FileStamp::of(path);
                std::optional<FileStamp> journalStamp =
                    FileStamp::of(recentEntriesJournalPath(path));
                std::lock_guard lock(state->mutex);
                if (stamp && journalStamp) {
                    made->layout.stamp = *stamp;
                    made->layout.journalStamp = journalStamp;
                    state->replace(std::make_shared<RecentEntriesLayout>(std::move(made->layout)));
                } else {
                    state->replace(nullptr);
                }
            } else if (made->isAttempted) {
                // A write that failed partway may have left part of a line: the next one writes
                // the file whole.
                std::lock_guard lock(state->mutex);
                state->replace(nullptr);
            }
            if (finished) {
                finished(written);
            }
        });
}

} // namespace vl::storage
