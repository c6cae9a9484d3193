/*
 * Keeps three JSON files in the app's caches directory: the recent entries with their icon
 * addresses, the Fading entry ids, and the last selected entry. Entries are written through
 * dictionaryFromEntry and read back through entryFromDictionary, so a field has to be in both,
 * under the same key, to survive a restart. Reading treats a missing or damaged file as no cache,
 * and writing reports success as a bool. The one piece of state changed here is the
 * FadingEntryIDsState that the caller passes in, which has to follow what is in the ids file.
 */
#include "timeline/TimelineCache.h"

#include "platform/Files.h"
#include "service/VLPathUtilities.h"
#include "timeline/RowText.h"
#include "timeline/TimelineItemBuilder.h"
#include "timeline/TimelineValueReader.h"

#include <set>
#include <system_error>

namespace vl::timeline {

namespace {

using Reader = TimelineValueReader;

std::optional<std::filesystem::path> cacheFileURL(const char* fileName)
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                             fileName, true);
}

// A missing key needs no check by the caller: the member reads as JSON null, and null reads as the
// empty text.
std::string stringMember(const nlohmann::json& object, std::string_view key)
{
    return Reader::stringValueFromObject(Reader::member(object, key));
}

// The whole file parsed; none when there is no location, no file, no data or no JSON.
std::optional<nlohmann::json> readCacheFile(const std::optional<std::filesystem::path>& path)
{
    if (!path) {
        return std::nullopt;
    }
    std::optional<std::string> data = platform::readFile(*path);
    if (!data || data->empty()) {
        return std::nullopt;
    }
    // With exceptions off, a file cut short or otherwise malformed gives a discarded value, which
    // the next check turns into "no cache" instead of an exception at start.
    nlohmann::json value = nlohmann::json::parse(*data, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// The file's compact text; none for a value that dumps to nothing.
std::optional<std::string> cacheFileText(const nlohmann::json& value)
{
    // Texts from the service are valid UTF-8; replacing keeps a stray byte from losing the file.
    std::string data = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (data.empty()) {
        return std::nullopt;
    }
    return data;
}

// True only when there was a location, the text was not empty and the write itself succeeded.
// updateFadingEntryIDsFromCurrentItems relies on this to know whether a list is really stored.
bool writeCacheFile(const std::optional<std::filesystem::path>& path, const nlohmann::json& value)
{
    if (!path) {
        return false;
    }
    const std::optional<std::string> data = cacheFileText(value);
    return data && platform::writeFileAtomically(*path, *data);
}

// A text of the item, else the same key inside its "enclosure" object.
std::string enclosureMember(const nlohmann::json& dictionary, std::string_view key)
{
    // The item's own key wins. Entries written by dictionaryFromEntry have these keys flat, so the
    // "enclosure" object matters only for items in the nested shape.
    std::string value = stringMember(dictionary, key);
    if (value.empty()) {
        const nlohmann::json& enclosure = Reader::member(dictionary, "enclosure");
        if (enclosure.is_object()) {
            value = stringMember(enclosure, key);
        }
    }
    return value;
}

} // namespace

std::optional<std::filesystem::path> TimelineCache::recentEntriesCacheURL()
{
    return cacheFileURL(kRecentEntriesFileName);
}

std::optional<std::filesystem::path> TimelineCache::fadingEntryIDsCacheURL()
{
    return cacheFileURL(kFadingEntryIDsFileName);
}

std::optional<std::filesystem::path> TimelineCache::selectedEntryCacheURL()
{
    return cacheFileURL(kSelectedEntryFileName);
}

// An empty object means "nothing to store", and callers test for it with empty(). Ids below 1 are
// refused here because entryFromDictionary would refuse them when reading.
nlohmann::json TimelineCache::dictionaryFromEntry(const VLEntryPtr& entry)
{
    if (!entry || entry->entryID < 1) {
        return nlohmann::json::object();
    }
    nlohmann::json item = {
        {"entry_id", entry->entryID},
        {"title", entry->title},
        {"url", entry->url},
        {"subscription_title", entry->subscriptionTitle},
        {"summary", entry->summary},
        {"text", entry->text},
        {"source", entry->source},
        {"author", entry->author},
        {"avatar_url", entry->avatarURL},
        {"enclosure_url", entry->enclosureURL},
        {"enclosure_type", entry->enclosureType},
        {"itunes_duration", entry->itunesDuration},
        {"feed_id", entry->feedID},
        {"feed_host", entry->feedHost},
        {"is_read", entry->isRead},
        {"is_bookmarked", entry->isBookmarked},
        {"is_bookmark_entry", entry->isBookmarkEntry},
    };
    std::string date = iso8601StringFromDate(entry->date);
    // An undated entry gets no "date" key at all; entryFromDictionary then leaves the date of the
    // new entry unset.
    if (!date.empty()) {
        item["date"] = std::move(date);
    }
    return item;
}

// Rebuilds an entry from its stored form, or gives null when the value is no object or has no
// usable id. Other fields are optional: a missing text reads as empty, a missing number as 0 and a
// missing flag as false, so files lacking a newer key still load.
VLEntryPtr TimelineCache::entryFromDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object()) {
        return nullptr;
    }
    int64_t entryID = Reader::integerValueFromObject(Reader::member(dictionary, "entry_id"));
    // Items may carry their id under "id" instead. For {"id": "42"} the missing "entry_id" reads
    // as 0, so "id" is tried and its text gives 42. A zero or negative "entry_id" falls through in
    // the same way.
    if (entryID < 1) {
        entryID = Reader::integerValueFromObject(Reader::member(dictionary, "id"));
    }
    if (entryID < 1) {
        return nullptr;
    }

    // Texts were normalised when the entry was built; they are taken as stored, only capped
    // as the rows cap them, so a file from a hostile answer cannot hold the start hostage.
    auto entry = std::make_shared<VLEntry>();
    entry->entryID = entryID;
    entry->title = cappedText(stringMember(dictionary, "title"), kTitleCharacterLimit);
    entry->url = stringMember(dictionary, "url");
    entry->subscriptionTitle =
        cappedText(stringMember(dictionary, "subscription_title"), kNameCharacterLimit);
    entry->summary = cappedText(stringMember(dictionary, "summary"), kSummaryCharacterLimit);
    // Unlike the texts around it, the content goes through the builder's normalizer on each read,
    // so the entry holds that result and not necessarily the stored text.
    entry->text =
        TimelineItemBuilder::normalizedContentHTMLString(stringMember(dictionary, "text"));
    entry->source = stringMember(dictionary, "source");
    entry->author = stringMember(dictionary, "author");
    entry->avatarURL = stringMember(dictionary, "avatar_url");
    entry->enclosureURL = enclosureMember(dictionary, "enclosure_url");
    entry->enclosureType = enclosureMember(dictionary, "enclosure_type");
    entry->itunesDuration = enclosureMember(dictionary, "itunes_duration");
    entry->feedID = Reader::integerValueFromObject(Reader::member(dictionary, "feed_id"));
    entry->feedHost = stringMember(dictionary, "feed_host");
    entry->isRead = Reader::boolValueFromObject(Reader::member(dictionary, "is_read"));
    entry->isBookmarked = Reader::boolValueFromObject(Reader::member(dictionary, "is_bookmarked"));
    entry->isBookmarkEntry =
        Reader::boolValueFromObject(Reader::member(dictionary, "is_bookmark_entry"));
    const std::string date = stringMember(dictionary, "date");
    if (!date.empty()) {
        entry->date = Reader::dateFromISO8601String(date);
    }
    return entry;
}

// No date gives the empty text, which dictionaryFromEntry takes as the sign to leave the key out.
// Fractions of a second are not kept, so a date read back from the cache can differ from the
// original by less than a second.
std::string TimelineCache::iso8601StringFromDate(const OptionalDate& date)
{
    return date ? platform::formatInternetDate(*date, /*withMilliseconds=*/false) : std::string();
}

nlohmann::json
TimelineCache::serializedRecentEntriesPayload(const std::vector<VLEntryPtr>& allItems,
                                              const IconURLByHostMap& iconURLByHost)
{
    // Started as an array, and the icons below as an object, so that empty input is written as []
    // and {} and not as null.
    nlohmann::json items = nlohmann::json::array();
    for (const VLEntryPtr& entry : allItems) {
        nlohmann::json item = dictionaryFromEntry(entry);
        // Null entries and those without a valid id come back as an empty object and are left out,
        // so the stored list can be shorter than allItems. The order of the rest is kept.
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
    }
    nlohmann::json icons = nlohmann::json::object();
    for (const auto& [host, iconURL] : iconURLByHost) {
        icons[host] = iconURL;
    }
    return {{"version", 1}, {"items", std::move(items)}, {"icons_by_host", std::move(icons)}};
}

// Gives the same text that cacheRecentEntries would store, without touching the disk.
std::optional<std::string>
TimelineCache::serializedRecentEntriesText(const std::vector<VLEntryPtr>& allItems,
                                           const IconURLByHostMap& iconURLByHost)
{
    return cacheFileText(serializedRecentEntriesPayload(allItems, iconURLByHost));
}

bool TimelineCache::cacheRecentEntries(const std::vector<VLEntryPtr>& allItems,
                                       const IconURLByHostMap& iconURLByHost)
{
    return writeCacheFile(recentEntriesCacheURL(),
                          serializedRecentEntriesPayload(allItems, iconURLByHost));
}

// None means there was no usable file. An object without "items" still gives a cache, only with an
// empty list, so callers have to tell the two results apart.
std::optional<RecentEntriesCache> TimelineCache::readCachedRecentEntries()
{
    std::optional<nlohmann::json> payload = readCacheFile(recentEntriesCacheURL());
    if (!payload || !(payload->is_object() || payload->is_array())) {
        return std::nullopt;
    }
    RecentEntriesCache cache;
    // A bare array is accepted as the list of items itself; the icons lookup below then finds no
    // object and the map stays empty. The layout is told by this shape, not by the version number.
    // `items` refers into the payload, which therefore has to outlive the loop.
    const nlohmann::json& items =
        payload->is_array() ? *payload : Reader::member(*payload, "items");
    if (items.is_array()) {
        for (const nlohmann::json& item : items) {
            // One bad item does not cost the others: from [{"entry_id": 5}, {"entry_id": 0}, 7]
            // only entry 5 is kept.
            if (VLEntryPtr entry = entryFromDictionary(item)) {
                cache.items.push_back(std::move(entry));
            }
        }
    }
    const nlohmann::json& icons = Reader::member(*payload, "icons_by_host");
    if (icons.is_object()) {
        cache.iconURLByHost = normalizedIconURLByHostFromMap(icons);
    }
    return cache;
}

// Tells only that the file exists, not that it can be read. The error code form makes a failed
// check count as false instead of throwing.
bool TimelineCache::hasFadingEntryIDsCacheFile()
{
    std::optional<std::filesystem::path> path = fadingEntryIDsCacheURL();
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

// An empty result can mean no file, a damaged one or a stored empty list;
// hasFadingEntryIDsCacheFile tells whether there is a file at all.
std::vector<int64_t> TimelineCache::loadCachedFadingEntryIDs()
{
    std::optional<nlohmann::json> ids = readCacheFile(fadingEntryIDsCacheURL());
    if (!ids || !ids->is_array()) {
        return {};
    }
    return normalizedFadingEntryIDsFromObjects(*ids);
}

// Normalizes once more before writing, so the file holds only positive ids without repeats,
// whatever the caller passes. An empty list is written as [].
bool TimelineCache::cacheFadingEntryIDs(const std::vector<int64_t>& fadingEntryIDs)
{
    return writeCacheFile(fadingEntryIDsCacheURL(),
                          nlohmann::json(normalizedFadingEntryIDsFromObjects(fadingEntryIDs)));
}

std::vector<int64_t>
TimelineCache::normalizedFadingEntryIDsFromObjects(const nlohmann::json& objects)
{
    std::vector<int64_t> ids;
    if (!objects.is_array()) {
        return ids;
    }
    for (const nlohmann::json& object : objects) {
        // Values that are no number read as 0 and are dropped by the overload below. ["7", 7,
        // null, 3] becomes 7, 7, 0, 3 and ends as 7, 3.
        ids.push_back(Reader::integerValueFromObject(object));
    }
    return normalizedFadingEntryIDsFromObjects(ids);
}

std::vector<int64_t>
TimelineCache::normalizedFadingEntryIDsFromObjects(const std::vector<int64_t>& objects)
{
    std::vector<int64_t> ids;
    std::set<int64_t> seen;
    for (int64_t id : objects) {
        // insert().second is false for an id already seen, so the first occurrence keeps its
        // place: 5, 0, 3, 5, -1 gives 5, 3.
        if (id > 0 && seen.insert(id).second) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Takes over the ids found so far, during a sync or at its end. On a first sync, a page without
// ids empties the list in memory but writes no file; a later page with id 9 writes [9] and sets
// the flag; from then on an empty list is written too.
void TimelineCache::updateFadingEntryIDsFromCurrentItems(
    FadingEntryIDsState& state, const std::vector<int64_t>& currentFadingEntryIDs, bool isFinished,
    bool preserveCachedValueDuringFetch)
{
    std::vector<int64_t> ids = normalizedFadingEntryIDsFromObjects(currentFadingEntryIDs);
    // While the fetch runs and the cached value is to be preserved, neither the state nor the file
    // changes; the call with isFinished set brings both up to date.
    if (!isFinished && preserveCachedValueDuringFetch) {
        return;
    }
    state.fadingEntryIDs = ids;
    // Early pages may not reach back into the Fading window yet; an empty list is stored
    // only once a first list exists or the sync has ended.
    if (!isFinished && ids.empty() && !state.hasFadingEntryIDsCache) {
        return;
    }
    // The flag is set only after a successful write. If the first write fails, later empty pages
    // are still held back as if no list existed.
    if (cacheFadingEntryIDs(ids)) {
        state.hasFadingEntryIDsCache = true;
    }
}

// Gives the stored entry only when it is the one the caller remembers: with saved id 12 and entry
// 15 in the file, the result is null.
VLEntryPtr TimelineCache::cachedSelectedEntry(int64_t savedSelectedEntryID)
{
    if (savedSelectedEntryID < 1) {
        return nullptr;
    }
    std::optional<nlohmann::json> stored = readCacheFile(selectedEntryCacheURL());
    if (!stored || !stored->is_object()) {
        return nullptr;
    }
    // The entry may be the whole file, as cacheSelectedEntry writes it, or sit under an "entry"
    // key.
    const nlohmann::json& wrapped = Reader::member(*stored, "entry");
    VLEntryPtr entry = entryFromDictionary(wrapped.is_object() ? wrapped : *stored);
    if (!entry || entry->entryID != savedSelectedEntryID) {
        return nullptr;
    }
    return entry;
}

// Bookmark entries are refused, as are null ones and those without a valid id. A refusal leaves
// the earlier file in place; removeCachedSelectedEntry has to be called to drop it.
bool TimelineCache::cacheSelectedEntry(const VLEntryPtr& entry)
{
    if (!entry || entry->entryID <= 0 || entry->isBookmarkEntry) {
        return false;
    }
    nlohmann::json item = dictionaryFromEntry(entry);
    if (item.empty()) {
        return false;
    }
    return writeCacheFile(selectedEntryCacheURL(), item);
}

void TimelineCache::removeCachedSelectedEntry()
{
    std::optional<std::filesystem::path> path = selectedEntryCacheURL();
    if (path) {
        std::error_code error;
        // With an error code, neither a missing file nor a failed removal throws; the outcome is
        // ignored.
        std::filesystem::remove(*path, error);
    }
}

IconURLByHostMap TimelineCache::normalizedIconURLByHostFromMap(const nlohmann::json& map)
{
    IconURLByHostMap normalized;
    if (!map.is_object()) {
        return normalized;
    }
    for (const auto& [key, value] : map.items()) {
        std::string host = TimelineItemBuilder::normalizedHostString(key);
        std::string iconURL = Reader::stringValueFromObject(value);
        // An icon value that is no text reads as empty and is skipped here, so it cannot replace a
        // good one. When two keys normalize to the same host, the one visited later wins.
        if (!host.empty() && !iconURL.empty()) {
            normalized[std::move(host)] = std::move(iconURL);
        }
    }
    return normalized;
}

// The same rules for a map already in memory: pairs with an empty host or address are dropped, and
// hosts that become equal are merged, the last one visited winning.
IconURLByHostMap TimelineCache::normalizedIconURLByHostFromMap(const IconURLByHostMap& map)
{
    IconURLByHostMap normalized;
    for (const auto& [key, iconURL] : map) {
        std::string host = TimelineItemBuilder::normalizedHostString(key);
        if (!host.empty() && !iconURL.empty()) {
            normalized[std::move(host)] = iconURL;
        }
    }
    return normalized;
}

} // namespace vl::timeline
