#pragma once

#include "platform/Date.h"
#include "platform/HttpTransport.h"
#include "service/VLEntry.h"
#include "storage/RecentEntriesFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl::platform {
class TaskQueue;
}

namespace vl::service {
class CacheFiles;
}

namespace vl::storage {

// What "RecentEntries.json" held: the entries it could read, in file order, and the icon map
// when the file carried one as an object (already normalised).
struct RecentEntriesCache
{
    std::vector<VLEntryPtr> items;
    std::optional<IconURLByHostMap> iconURLByHost;
    // Where the file holds the items read, for the next write to take over; none when the
    // file was not stamped.
    std::shared_ptr<const RecentEntriesLayout> layout;
};

// The Fading identifiers as the timeline keeps them between syncs.
struct FadingEntryIDsState
{
    std::vector<int64_t> fadingEntryIDs;
    bool hasFadingEntryIDsCache = false;
};

// The timeline's three cache files in the caches folder: the recent entries with the
// site-icon map, the Fading identifiers and the last selected entry. Files are written
// compact, whole and atomically (the timeline adds a sync's changes to the recent entries'
// journal instead, see RecentEntriesFile); a missing, empty or malformed file reads as absent,
// and every failure is silent. Main thread only, but for the pure serialisation.
class TimelineCache
{
public:
    TimelineCache() = delete;

    static constexpr const char* kRecentEntriesFileName = "RecentEntries.json";
    static constexpr const char* kFadingEntryIDsFileName = "FadingEntryIDs.json";
    static constexpr const char* kSelectedEntryFileName = "SidebarSelectedEntry.json";
    // The week's entries come in many answers and may hold far more than one: a busy week of
    // 30,000 entries writes about 100 MB, which must read back. The file is mapped, not copied.
    static constexpr std::size_t kRecentEntriesFileSizeLimit =
        8 * platform::kServiceAnswerBodyLimit;

    // The file locations (folder created when needed); none when no location can be made.
    static std::optional<std::filesystem::path> recentEntriesCacheURL();
    static std::optional<std::filesystem::path> fadingEntryIDsCacheURL();
    static std::optional<std::filesystem::path> selectedEntryCacheURL();

    // One cache item; an empty object for no entry or an identifier below 1.
    static nlohmann::json dictionaryFromEntry(const VLEntryPtr& entry);
    // The same with the given flags, which the entry may have changed since.
    static nlohmann::json dictionaryFromEntry(const VLEntry& entry, EntryFlags flags);
    // That item's text as the file holds it; none when it cannot be made. Pure.
    static std::optional<std::string> cacheItemText(const VLEntry& entry, EntryFlags flags);
    // The icon map's text as the file holds it. Pure.
    static std::optional<std::string> iconMapText(const IconURLByHostMap& iconURLByHost);
    // The entry of a cache item; none when it has no identifier of 1 or more.
    static VLEntryPtr entryFromDictionary(const nlohmann::json& dictionary);
    // UTC without fractional seconds ("2026-12-15T06:08:25Z"); empty for no date.
    static std::string iso8601StringFromDate(const OptionalDate& date);

    // The recent-entries object as the file holds it (version 1, the cache items of the entries
    // with an identifier of 1 or more, in list order, and the icon map); none when it cannot be
    // made. Pure: it runs on any thread over entries no other thread changes.
    static std::optional<std::string>
    serializedRecentEntriesText(const std::vector<VLEntryPtr>& allItems,
                                const IconURLByHostMap& iconURLByHost);
    // Writes "RecentEntries.json"; false when nothing was written.
    static bool cacheRecentEntries(const std::vector<VLEntryPtr>& allItems,
                                   const IconURLByHostMap& iconURLByHost);
    // Reads "RecentEntries.json": an object with "items" and "icons_by_host", or a bare array
    // of items. Members that are not objects or that the item reader rejects are left out.
    // None when the file is missing, empty, malformed or neither object nor array. Then the
    // lines of its journal that name it, in order, up to the first that is cut short or does
    // not read. The timeline uses the icon map only when at least one item was read.
    static std::optional<RecentEntriesCache> readCachedRecentEntries();
    // Starts reading "RecentEntries.json" on the queue, so the window that opens next finds its
    // timeline read while it was being built. Main thread.
    static void readRecentEntriesAhead(service::CacheFiles& files, platform::TaskQueue& queue);
    // Takes that reading: true, and the completion runs later on the main queue with what
    // readCachedRecentEntries would answer then (the file read again if it was replaced since);
    // false when no reading was made ahead. Main thread.
    using RecentEntriesCompletion = std::function<void(std::optional<RecentEntriesCache> cache)>;
    static bool takeRecentEntriesReadAhead(service::CacheFiles& files,
                                           RecentEntriesCompletion completion);

    // Whether "FadingEntryIDs.json" exists, readable or not.
    static bool hasFadingEntryIDsCacheFile();
    // The stored identifiers; empty when the file is missing or holds no array.
    static std::vector<int64_t> loadCachedFadingEntryIDs();
    // Writes the normalised identifiers; true when the file was written.
    static bool cacheFadingEntryIDs(const std::vector<int64_t>& fadingEntryIDs);
    // Identifiers above 0 (numbers or numeric texts), each once, in order of first occurrence.
    static std::vector<int64_t> normalizedFadingEntryIDsFromObjects(const nlohmann::json& objects);
    static std::vector<int64_t>
    normalizedFadingEntryIDsFromObjects(const std::vector<int64_t>& objects);

    // Applies a sync page to the Fading identifiers. `currentFadingEntryIDs` are those of the
    // items now inside the Fading window; `preserveCachedValueDuringFetch` is whether a Fading
    // cache existed when the sync started. Before the last page a preserved list stays as it
    // is; otherwise the list is replaced and written, except that an empty list is not stored
    // before the last page while no cache exists yet.
    static void
    updateFadingEntryIDsFromCurrentItems(FadingEntryIDsState& state,
                                         const std::vector<int64_t>& currentFadingEntryIDs,
                                         bool isFinished, bool preserveCachedValueDuringFetch);

    // The cached selected entry when it is the remembered one (`savedSelectedEntryID` of 1 or
    // more); the item may be stored plain or wrapped under "entry".
    static VLEntryPtr cachedSelectedEntry(int64_t savedSelectedEntryID);
    // Stores a timeline entry (identifier above 0, not a bookmark or mention item); false
    // when the entry does not qualify or nothing was written.
    static bool cacheSelectedEntry(const VLEntryPtr& entry);
    static void removeCachedSelectedEntry();

    // Keys normalised as hosts; members with an empty host or an empty or non-text value
    // dropped.
    static IconURLByHostMap normalizedIconURLByHostFromMap(const nlohmann::json& map);
    static IconURLByHostMap normalizedIconURLByHostFromMap(const IconURLByHostMap& map);
};

} // namespace vl::storage
