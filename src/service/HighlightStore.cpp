/*
 * Keeps text highlights as one list, newest first, and writes it to a JSON file when it changes.
 * Records from the file, the service's feed or a new selection are read into the same struct and
 * pass through mergeInto, which joins those that Identity calls the same. A change builds a new
 * list and ends in replaceAndWrite, which merges where needed, sorts, limits and then writes. The
 * identifier prefix carries state: "hl-" marks a record made here, "vl-" one whose identifier was
 * put together from its own values.
 */
#include "service/HighlightStore.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Text.h"
#include "service/JsonReaders.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vl::service {

namespace {

using nlohmann::json;

constexpr const char* kFileName = "Highlights.json";
constexpr const char* kLocalPrefix = "hl-";
constexpr const char* kFallbackPrefix = "vl-";

bool hasPrefix(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string trimmed(const std::string& text)
{
    return platform::trimWhitespaceAndNewlines(text);
}

// Only highlights made here are sent again; one without a service identifier that came from
// the service (a "vl-" fallback) is already there.
bool isPending(const VLHighlight& highlight)
{
    return hasPrefix(trimmed(highlight.localID), kLocalPrefix) &&
           trimmed(highlight.highlightID).empty();
}

int64_t integerValue(const json* value)
{
    return value ? service::lenient::integerValue(*value) : 0;
}

std::string stringValue(const json* value)
{
    return value ? service::lenient::stringValue(*value) : std::string();
}

std::string stringValueOrNumber(const json* value)
{
    return value ? service::lenient::stringValueOrNumber(*value) : std::string();
}

// The pointer leads into the object and lasts only as long as it does. A value that is not an
// object has no members, so callers need no type check of their own.
const json* member(const json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// At the largest value the number stays put, since adding 1 there would overflow a signed integer.
int64_t saturatingNext(int64_t value)
{
    return value == std::numeric_limits<int64_t>::max() ? value : value + 1;
}

// The store keeps the start at 0 or more and the end beyond the start.
std::pair<int64_t, int64_t> clampedOffsets(int64_t start, int64_t end)
{
    // A range of -3 to -1 becomes 0 to 1, and 5 to 5 becomes 5 to 6, while 5 to 9 stays. Comparing
    // and writing both clamp this way, so raw and stored offsets of one selection agree.
    int64_t clampedStart = std::max<int64_t>(start, 0);
    int64_t clampedEnd = end < saturatingNext(clampedStart) ? saturatingNext(clampedStart) : end;
    return {clampedStart, clampedEnd};
}

int64_t millisecondsSince1970(Date date)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// Key order is preference order: a key that is absent or gives an empty text passes the turn to
// the next.
std::string firstNonEmptyText(const json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        std::string text = stringValue(member(object, key));
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

OptionalDate dateFromText(const std::string& text)
{
    return service::lenient::dateFromISO8601String(text);
}

// The file's forms: {"items": [...]} or a bare array of items.
const json* itemsOfFileDocument(const json& document)
{
    const json* items = document.is_object() ? member(document, "items") : &document;
    return items && items->is_array() ? items : nullptr;
}

// Handed to readUserJSONFile as the test for a usable file: valid JSON without a list of items,
// such as {"version": 2}, does not pass.
bool isUsableFileDocument(const json& document)
{
    return itemsOfFileDocument(document) != nullptr;
}

// What sameness looks at, trimmed. Views into the record unless trimming changed the text, so
// matching copies nothing in the common case. Not copyable: the views may point at itself.
class Identity
{
public:
    // The highlight must outlive this object, because texts that need no trimming are viewed in
    // place.
    explicit Identity(const VLHighlight& highlight)
        : entryID(highlight.entryID), localID(view(highlight.localID, m_local)),
          text(view(highlight.selectionText, m_text))
    {
        remoteID = view(highlight.highlightID, m_remote);
        // A local identifier that was not made here stands in for the missing service identifier:
        // "77" is used, "hl-5" is not. normalizedRemoteHighlightIDForHighlight has the same rule;
        // the two must stay in step, or matching and merging would disagree.
        if (remoteID.empty() && !localID.empty() && localID.rfind(kLocalPrefix, 0) != 0) {
            remoteID = localID;
        }
        std::tie(start, end) = clampedOffsets(highlight.selectionStart, highlight.selectionEnd);
    }
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    // Service identifiers decide alone when both sides have one: "7" and "8" stay apart even over
    // the same selection. With one missing, an equal local identifier is enough, and failing that
    // the same text over the same clamped range. Highlights of different entries, or without a
    // positive entry identifier, never match.
    bool isSameAs(const Identity& other) const
    {
        if (entryID <= 0 || other.entryID <= 0 || entryID != other.entryID) {
            return false;
        }
        if (!remoteID.empty() && !other.remoteID.empty()) {
            return remoteID == other.remoteID;
        }
        if (!localID.empty() && localID == other.localID) {
            return true;
        }
        return !text.empty() && start == other.start && end == other.end && text == other.text;
    }

    // The keys the index files a highlight under, one per thing sameness looks at.
    std::vector<uint64_t> keys() const
    {
        std::vector<uint64_t> result;
        if (entryID <= 0) {
            return result;
        }
        // The letters give each kind of key its own seed. Whatever isSameAs accepts must share at
        // least one key, so a new rule there needs a key here, or find would miss the match.
        if (!remoteID.empty()) {
            result.push_back(combined(hashed('r', entryID), remoteID));
        }
        if (!localID.empty()) {
            result.push_back(combined(hashed('l', entryID), localID));
        }
        if (!text.empty()) {
            result.push_back(combined(hashed(hashed(hashed('s', entryID), start), end), text));
        }
        return result;
    }

private:
    static std::string_view view(const std::string& text, std::string& storage)
    {
        if (!platform::mayNeedTrimming(text)) {
            return text;
        }
        storage = trimmed(text);
        return storage;
    }
    // The step depends on the order of its inputs, so start and end are not interchangeable.
    // std::hash may differ between runs, so these keys are for use in memory and not for saving.
    static uint64_t mix(uint64_t seed, uint64_t value)
    {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
    static uint64_t hashed(uint64_t seed, int64_t value)
    {
        return mix(seed, static_cast<uint64_t>(value));
    }
    static uint64_t combined(uint64_t seed, std::string_view text)
    {
        return mix(seed, std::hash<std::string_view>()(text));
    }

    // These have to stand before the views: members are built in the order they are declared, and
    // the constructor's initialisers write into m_local and m_text. Moved below, the strings would
    // be written to before they exist.
    std::string m_remote;
    std::string m_local;
    std::string m_text;

public:
    int64_t entryID;
    std::string_view localID;
    std::string_view text;
    std::string_view remoteID;
    int64_t start = 0;
    int64_t end = 0;
};

// Finds the first stored highlight that is the same as another without walking the list: every
// highlight is filed under the three things sameness looks at (service identifier, local
// identifier, selection), and a candidate found that way is confirmed by the rule itself.
class MatchIndex
{
public:
    // The index refers to the list and stores positions, not pointers, so the list may grow and
    // move its records meanwhile. Positions must not shift, which rules out erasing or sorting
    // while the index is in use.
    explicit MatchIndex(const std::vector<VLHighlight>& items) : m_items(items)
    {
        m_byKey.reserve(items.size() * 3);
        for (size_t i = 0; i < items.size(); ++i) {
            add(i, Identity(items[i]).keys());
        }
    }

    // Answers the lowest position among the matches, or -1, just as a walk from the front would.
    // Hash collisions and keys left over from before a merge give false candidates, which isSameAs
    // weeds out.
    long find(const Identity& highlight, const std::vector<uint64_t>& keys) const
    {
        long best = -1;
        for (uint64_t key : keys) {
            auto [first, last] = m_byKey.equal_range(key);
            for (auto it = first; it != last; ++it) {
                const size_t index = it->second;
                if ((best < 0 || static_cast<long>(index) < best) &&
                    Identity(m_items[index]).isSameAs(highlight)) {
                    best = static_cast<long>(index);
                }
            }
        }
        return best;
    }

    // Files the highlight at the index under its keys, after it was added or changed by a merge.
    void add(size_t index, const std::vector<uint64_t>& keys)
    {
        for (uint64_t key : keys) {
            auto [first, last] = m_byKey.equal_range(key);
            if (std::none_of(first, last,
                             [index](const auto& entry) { return entry.second == index; })) {
                m_byKey.emplace(key, index);
            }
        }
    }

private:
    const std::vector<VLHighlight>& m_items;
    std::unordered_multimap<uint64_t, size_t> m_byKey;
};

// Adds each highlight to the list, merging it into the first one that is the same. Answers
// whether a merge changed what a stored highlight is matched by: only then can two records of
// the list have become the same.
bool mergeInto(std::vector<VLHighlight>& list, const std::vector<VLHighlight>& incoming)
{
    list.reserve(list.size() + incoming.size());
    MatchIndex index(list);
    bool matchingChanged = false;
    for (const VLHighlight& highlight : incoming) {
        // Incoming records without an entry are dropped here, so normalising a list also rids it
        // of them.
        if (highlight.entryID <= 0) {
            continue;
        }
        const Identity identity(highlight);
        const std::vector<uint64_t> keys = identity.keys();
        long found = index.find(identity, keys);
        if (found < 0) {
            list.push_back(highlight);
            index.add(list.size() - 1, keys);
        } else {
            auto& existing = list[static_cast<size_t>(found)];
            // Taken before the merge, because the assignment below replaces the strings the views
            // lead into.
            const std::vector<uint64_t> before = Identity(existing).keys();
            existing = HighlightStore::mergedHighlightFromExisting(existing, highlight);
            const std::vector<uint64_t> after = Identity(existing).keys();
            // Old keys stay in the index, where find rejects them; the new ones are added at once,
            // so that a later incoming highlight can match the merged record.
            if (after != before) {
                matchingChanged = true;
                index.add(static_cast<size_t>(found), after);
            }
        }
    }
    return matchingChanged;
}

} // namespace

namespace {

template <typename Items> std::vector<VLHighlight> highlightsFromItems(const Items& items)
{
    std::vector<VLHighlight> highlights;
    for (const json& item : items) {
        if (auto highlight = HighlightStore::highlightFromDictionary(item)) {
            highlights.push_back(std::move(*highlight));
        }
    }
    return HighlightStore::normalizedHighlightsFromHighlights(highlights);
}

// A whole integer: a JSON integer, or a text that is one and nothing else. None for anything
// else, a fraction or a number out of range included.
std::optional<int64_t> wholeInteger(const json& value)
{
    // The JSON library counts unsigned numbers as integers too, so they are left to the range
    // check below: 9223372036854775808 would otherwise turn negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    if (value.is_string()) {
        const std::string text = trimmed(value.get_ref<const std::string&>());
        int64_t number = 0;
        const char* end = text.data() + text.size();
        auto [last, error] = std::from_chars(text.data(), end, number);
        // from_chars stops at the first character that does not fit, so the end has to be
        // compared: "12px" leaves "px" and gives none. A leading plus is not accepted either.
        if (!text.empty() && error == std::errc() && last == end) {
            return number;
        }
    }
    return std::nullopt;
}

// One item of the service's answer; none for an item without a usable text, range or entry, or
// with an identifier that is neither text nor number: a member of the wrong type makes the whole
// record junk rather than a highlight of empty text or made-up offsets.
std::optional<VLHighlight> highlightFromFeedItem(const json& item, int64_t defaultEntryID)
{
    if (!item.is_object()) {
        return std::nullopt;
    }
    const json* text = member(item, "content_text");
    // Trimming is only for the test; the text is stored as it came.
    if (!text || !text->is_string() || trimmed(text->get_ref<const std::string&>()).empty()) {
        return std::nullopt;
    }
    const json* identifier = member(item, "id");
    if (identifier && !identifier->is_null() && !identifier->is_string() &&
        !identifier->is_number()) {
        return std::nullopt;
    }
    const json* extension = member(item, "_ostrel");
    // An extension of another type counts as absent, which leaves the default entry and offsets of
    // 0.
    if (extension && !extension->is_object()) {
        extension = nullptr;
    }
    // An absent member reads as 0; one present must be a whole integer.
    auto integerMember = [&](const char* key) -> std::optional<int64_t> {
        const json* value = extension ? member(*extension, key) : nullptr;
        return !value || value->is_null() ? std::optional<int64_t>(0) : wholeInteger(*value);
    };
    const auto entryID = integerMember("entry_id");
    const auto start = integerMember("selection_start");
    const auto end = integerMember("selection_end");
    if (!entryID || !start || !end) {
        return std::nullopt;
    }
    VLHighlight highlight;
    // An absent or non-positive entry identifier falls back to the caller's; when that is not
    // positive either, the item is dropped.
    highlight.entryID = *entryID < 1 ? defaultEntryID : *entryID;
    if (highlight.entryID <= 0) {
        return std::nullopt;
    }
    // Offsets stay as sent; clampedOffsets is applied where they are compared or written.
    highlight.selectionStart = *start;
    highlight.selectionEnd = *end;
    highlight.selectionText = text->get<std::string>();
    highlight.postTitle = stringValue(member(item, "title"));
    highlight.postURL = stringValue(member(item, "url"));
    std::string dateText = firstNonEmptyText(item, {"date_published", "date_modified"});
    highlight.updatedDate = dateFromText(dateText);

    std::string localID = identifier ? stringValueOrNumber(identifier) : std::string();
    if (!localID.empty()) {
        highlight.localID = localID;
        highlight.highlightID = localID;
    } else {
        // The identifier is built from the item's own values, so the same item read again gets the
        // same one: entry 42, range 10 to 20 and no date give "vl-42-10-20-unknown". highlightID
        // stays empty.
        highlight.localID = std::string(kFallbackPrefix) + std::to_string(highlight.entryID) + "-" +
                            std::to_string(highlight.selectionStart) + "-" +
                            std::to_string(highlight.selectionEnd) + "-" +
                            (dateText.empty() ? std::string("unknown") : dateText);
    }
    return highlight;
}

std::vector<VLHighlight> highlightsFromDocument(const json& document)
{
    const json* items = itemsOfFileDocument(document);
    return items ? highlightsFromItems(*items) : std::vector<VLHighlight>();
}

} // namespace

// Nothing is read from disk here. With a null writer, replaceAndWrite writes the file itself
// before it returns; with no location nothing is written at all.
HighlightStore::HighlightStore(std::vector<VLHighlight>& items, LocationProvider location,
                               CacheFileWriter* writer)
    : m_location(std::move(location)), m_items(items), m_writer(writer)
{}

// Without a path the result is empty. A usable document goes through the ordinary parse; otherwise
// the text the reader hands back is searched for single items, so damage in one place need not
// cost the whole list.
std::vector<VLHighlight> HighlightStore::load(const LocationProvider& location,
                                              platform::SetAsideFiles* setAside)
{
    OptionalPath path = location ? location() : std::nullopt;
    if (!path) {
        return {};
    }
    platform::UserJSONFileReading reading =
        platform::readUserJSONFile(*path, &isUsableFileDocument, setAside);
    if (reading.value) {
        return highlightsFromDocument(*reading.value);
    }
    return highlightsRecoveredFromFileData(reading.damagedText);
}

// The result is a copy, newest first, so callers may keep it while the store changes.
std::vector<VLHighlight> HighlightStore::highlightsForEntryID(const std::vector<VLHighlight>& items,
                                                              int64_t entryID)
{
    std::vector<VLHighlight> result;
    for (const VLHighlight& highlight : items) {
        if (highlight.entryID == entryID) {
            result.push_back(highlight);
        }
    }
    return sortedHighlightsFromHighlights(std::move(result));
}

// Stores a selection and returns the record that now stands for it. A blank text or an entry below
// 1 gives none and changes nothing. The new highlight has no service identifier, which makes it
// pending.
std::optional<VLHighlight>
HighlightStore::saveLocalHighlight(int64_t entryID, const std::string& postTitle,
                                   const std::string& postURL, const std::string& selectionText,
                                   int64_t selectionStart, int64_t selectionEnd)
{
    std::string text = trimmed(selectionText);
    if (entryID < 1 || text.empty()) {
        return std::nullopt;
    }
    VLHighlight highlight;
    highlight.entryID = entryID;
    highlight.localID = generatedLocalHighlightID();
    highlight.selectionText = std::move(text);
    highlight.postTitle = trimmed(postTitle);
    highlight.postURL = trimmed(postURL);
    std::tie(highlight.selectionStart, highlight.selectionEnd) =
        clampedOffsets(selectionStart, selectionEnd);
    highlight.updatedDate = platform::now();

    std::vector<VLHighlight> updated = m_items;
    updated.push_back(highlight);
    replaceAndWrite(std::move(updated));

    // When the selection was already stored, the new record merged into the older one and its
    // fresh identifier names nothing; hand back the stored record so the caller can tell
    // whether the service already has it.
    long index = indexOfMatchingHighlight(highlight, m_items);
    // Say "hl-1" with service identifier "7" covers the same text and range: the new "hl-2" merges
    // into it, and the caller gets "hl-1" with "7" rather than a record that looks unsent.
    if (index >= 0) {
        return m_items[static_cast<size_t>(index)];
    }
    return highlight;
}

// Records the identifier the service gave to a highlight made here. A blank identifier or an entry
// below 1 changes nothing.
void HighlightStore::assignRemoteHighlightID(const std::string& remoteHighlightID,
                                             const std::string& localHighlightID, int64_t entryID)
{
    std::string remoteID = trimmed(remoteHighlightID);
    std::string localID = trimmed(localHighlightID);
    if (remoteID.empty() || entryID < 1 || localID.empty()) {
        return;
    }
    std::vector<VLHighlight> updated = m_items;
    for (VLHighlight& highlight : updated) {
        if (highlight.entryID == entryID && highlight.localID == localID) {
            highlight.highlightID = remoteID;
            highlight.updatedDate = platform::now();
            break;
        }
    }
    // The list is normalised in full, because the new identifier can make two records the same: if
    // the feed had already brought "9" as a record of its own, giving "9" to "hl-1" joins them.
    replaceAndWrite(std::move(updated));
}

void HighlightStore::mergeRemoteHighlights(const std::vector<VLHighlight>& highlights)
{
    if (highlights.empty()) {
        return;
    }
    // The list is normalised already; it needs normalising again only when a merge changed
    // what a stored record is matched by.
    std::vector<VLHighlight> updated = std::move(m_items);
    // A stored "7" that moves to the range 10 to 20 may now equal a stored "hl-5" with the same
    // text there; only a full normalisation joins those two.
    const bool matchingChanged = mergeInto(updated, highlights);
    replaceAndWrite(std::move(updated), !matchingChanged);
}

void HighlightStore::removeHighlight(const VLHighlight& highlight)
{
    // The copy keeps `highlight` valid even if it refers to an element of m_items.
    std::vector<VLHighlight> updated = m_items;
    // Walking backwards, an erase shifts only records already looked at. Every record that is the
    // same goes, not just the first.
    for (size_t i = updated.size(); i-- > 0;) {
        if (isSameStoredHighlight(updated[i], highlight)) {
            updated.erase(updated.begin() + static_cast<long>(i));
        }
    }
    replaceAndWrite(std::move(updated));
}

std::vector<VLHighlight> HighlightStore::pendingHighlights(const std::vector<VLHighlight>& items)
{
    std::vector<VLHighlight> result;
    for (const VLHighlight& highlight : items) {
        if (isPending(highlight)) {
            result.push_back(highlight);
        }
    }
    return result;
}

// Empty both when nothing matches and when the match has no identifier given by the service, so an
// empty answer does not prove that the highlight is absent.
std::string
HighlightStore::acknowledgedRemoteIDOfMatchingHighlight(const VLHighlight& highlight,
                                                        const std::vector<VLHighlight>& items)
{
    long index = indexOfMatchingHighlight(highlight, items);
    return index < 0 ? std::string()
                     : acknowledgedRemoteHighlightID(items[static_cast<size_t>(index)]);
}

// `distinct` is the caller's promise that no two records are the same; it skips the merge and only
// sorts. Passed wrongly, it would let duplicates stay in the list and reach the file. Memory is
// set first, so a missing path still leaves the change in force.
void HighlightStore::replaceAndWrite(std::vector<VLHighlight> highlights, bool distinct)
{
    m_items = distinct ? sortedHighlightsFromHighlights(std::move(highlights))
                       : normalizedHighlightsFromHighlights(highlights);
    OptionalPath path = m_location ? m_location() : std::nullopt;
    if (!path) {
        return;
    }
    if (m_writer) {
        // The writer serialises an immutable copy off the main thread.
        auto snapshot = std::make_shared<const std::vector<VLHighlight>>(m_items);
        // The lambda holds the snapshot by shared pointer, so it does not read m_items, which may
        // change before it runs.
        m_writer->write(*path, [snapshot]() -> std::optional<std::string> {
            std::string data = fileDataFromHighlights(*snapshot);
            return data.empty() ? std::nullopt : std::optional<std::string>(std::move(data));
        });
        return;
    }
    std::string data = fileDataFromHighlights(m_items);
    if (!data.empty()) {
        // A failed write is not reported: the store in memory stays as changed.
        platform::writeFileAtomically(*path, data);
    }
}

OptionalPath HighlightStore::highlightsCacheURL()
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, kFileName, true);
}

std::string HighlightStore::generatedLocalHighlightID()
{
    return generatedLocalHighlightID(platform::now(), platform::makeUUID());
}

// highlightSortTimestamp reads the time back, so the layout is fixed: "hl-", milliseconds, a dash,
// then the UUID, which tells apart two highlights made in the same millisecond.
std::string HighlightStore::generatedLocalHighlightID(Date now, const std::string& uuid)
{
    return kLocalPrefix + std::to_string(millisecondsSince1970(now)) + "-" +
           platform::lowercase(uuid);
}

// highlightID comes first, then a local identifier without the "hl-" prefix; a record with only
// "hl-5" gives an empty text. A "vl-" fallback does pass here, and acknowledgedRemoteHighlightID
// filters it out.
std::string HighlightStore::normalizedRemoteHighlightIDForHighlight(const VLHighlight& highlight)
{
    std::string remoteID = trimmed(highlight.highlightID);
    if (!remoteID.empty()) {
        return remoteID;
    }
    std::string localID = trimmed(highlight.localID);
    if (!localID.empty() && !hasPrefix(localID, kLocalPrefix)) {
        return localID;
    }
    return {};
}

// For "vl-42-10-20" the result is empty, since that identifier was made from the record's values
// and not given by the service.
std::string HighlightStore::acknowledgedRemoteHighlightID(const VLHighlight& highlight)
{
    std::string remoteID = normalizedRemoteHighlightIDForHighlight(highlight);
    return hasPrefix(remoteID, kFallbackPrefix) ? std::string() : remoteID;
}

// Entry 42, range 10 to 20 and "word" give "42|10|20|word". The free text comes last, so a bar
// within it cannot be taken for a separator between the numbers. Empty without an entry or text.
std::string HighlightStore::highlightSignature(const VLHighlight& highlight)
{
    std::string text = trimmed(highlight.selectionText);
    if (highlight.entryID <= 0 || text.empty()) {
        return {};
    }
    auto [start, end] = clampedOffsets(highlight.selectionStart, highlight.selectionEnd);
    return std::to_string(highlight.entryID) + "|" + std::to_string(start) + "|" +
           std::to_string(end) + "|" + text;
}

bool HighlightStore::isSameStoredHighlight(const VLHighlight& highlight, const VLHighlight& other)
{
    return Identity(highlight).isSameAs(Identity(other));
}

// Walks from the front, so the first match wins, as in MatchIndex. mergeInto builds that index
// instead because it makes many lookups.
long HighlightStore::indexOfMatchingHighlight(const VLHighlight& highlight,
                                              const std::vector<VLHighlight>& collection)
{
    for (size_t i = 0; i < collection.size(); ++i) {
        if (isSameStoredHighlight(collection[i], highlight)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Lays the incoming record over the stored one: values it has win, and values it lacks leave the
// stored ones standing. The date and the local identifier follow rules of their own.
VLHighlight HighlightStore::mergedHighlightFromExisting(const std::optional<VLHighlight>& existing,
                                                        const VLHighlight& incoming)
{
    if (!existing) {
        return incoming;
    }
    VLHighlight result = *existing;
    if (incoming.entryID > 0) {
        result.entryID = incoming.entryID;
    }
    if (!incoming.selectionText.empty()) {
        result.selectionText = incoming.selectionText;
    }
    if (!incoming.postTitle.empty()) {
        result.postTitle = incoming.postTitle;
    }
    if (!incoming.postURL.empty()) {
        result.postURL = incoming.postURL;
    }
    // The raw range decides: a record with offsets 0 and 0 keeps the stored range, whereas
    // clamping first would make it 0 to 1 and overwrite a real selection.
    if (incoming.selectionEnd > incoming.selectionStart) {
        std::tie(result.selectionStart, result.selectionEnd) =
            clampedOffsets(incoming.selectionStart, incoming.selectionEnd);
    }
    // The newer date stays, so an older copy does not move the record back in the order.
    if (incoming.updatedDate &&
        (!result.updatedDate || *incoming.updatedDate > *result.updatedDate)) {
        result.updatedDate = incoming.updatedDate;
    }
    // An identifier made here always stays, so the caller that made it can still find it.
    std::string existingLocal = trimmed(result.localID);
    std::string incomingLocal = trimmed(incoming.localID);
    // Stored "hl-5" with incoming "77" stays "hl-5"; stored "77" with incoming "hl-5" becomes
    // "hl-5". Of two identifiers made here the stored one remains.
    if (existingLocal.empty() ||
        (!hasPrefix(existingLocal, kLocalPrefix) && hasPrefix(incomingLocal, kLocalPrefix))) {
        result.localID = incomingLocal;
    }
    // The incoming identifier has first say. "hl-5" merged with an incoming "77" ends as local
    // "hl-5" with service identifier "77", and so is no longer pending.
    std::string remoteID = normalizedRemoteHighlightIDForHighlight(incoming);
    if (remoteID.empty()) {
        remoteID = normalizedRemoteHighlightIDForHighlight(result);
    }
    if (!remoteID.empty()) {
        result.highlightID = remoteID;
        if (result.localID.empty()) {
            result.localID = remoteID;
        }
    }
    if (result.localID.empty()) {
        result.localID = generatedLocalHighlightID();
    }
    return result;
}

// The sort key in milliseconds: the date if there is one, otherwise the time inside an identifier
// made here, otherwise 0.
int64_t HighlightStore::highlightSortTimestamp(const VLHighlight& highlight)
{
    if (highlight.updatedDate) {
        return millisecondsSince1970(*highlight.updatedDate);
    }
    if (!hasPrefix(highlight.localID, kLocalPrefix)) {
        return 0;
    }
    // In "hl-1700000000000-ab" the dashes are at 2 and 16, so 16 - 2 - 1 = 13 characters are taken
    // from position 3. Without a second dash the rest of the identifier is used.
    size_t first = highlight.localID.find('-');
    size_t second = highlight.localID.find('-', first + 1);
    std::string part = highlight.localID.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return std::max<int64_t>(service::lenient::integerValueFromText(part), 0);
}

std::vector<VLHighlight>
HighlightStore::sortedHighlightsFromHighlights(std::vector<VLHighlight> highlights)
{
    // Larger keys come first, and equal keys fall back to the local identifier in descending
    // order, so records of the same time still have a fixed order.
    const auto before = [](int64_t key, const VLHighlight& a, int64_t otherKey,
                           const VLHighlight& b) {
        return key != otherKey ? key > otherKey : a.localID > b.localID;
    };
    // The stored list is kept sorted, so this is most often only a check.
    const bool sorted =
        std::is_sorted(highlights.begin(), highlights.end(), [&](const auto& a, const auto& b) {
            return before(highlightSortTimestamp(a), a, highlightSortTimestamp(b), b);
        });
    if (sorted) {
        return keptHighlights(std::move(highlights));
    }
    // Each key is worked out once and carried along, instead of being parsed again in the sort's
    // comparisons.
    std::vector<std::pair<int64_t, VLHighlight>> keyed;
    keyed.reserve(highlights.size());
    for (VLHighlight& highlight : highlights) {
        int64_t key = highlightSortTimestamp(highlight);
        keyed.emplace_back(key, std::move(highlight));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return before(a.first, a.second, b.first, b.second);
    });
    std::vector<VLHighlight> result;
    result.reserve(keyed.size());
    for (auto& entry : keyed) {
        result.push_back(std::move(entry.second));
    }
    return keptHighlights(std::move(result));
}

// Expects a sorted list, since position alone says which records are the newest.
std::vector<VLHighlight> HighlightStore::keptHighlights(std::vector<VLHighlight> sorted)
{
    if (sorted.size() <= kHighlightLimit) {
        return sorted;
    }
    // Past the newest ones only those not yet sent stay, so nothing the user made is lost.
    size_t kept = kHighlightLimit;
    for (size_t i = kHighlightLimit; i < sorted.size(); ++i) {
        if (isPending(sorted[i])) {
            sorted[kept++] = std::move(sorted[i]);
        }
    }
    sorted.resize(kept);
    return sorted;
}

// Merges the records into an empty list in the order given, so the earlier of two that are the
// same is the one built upon, and then sorts.
std::vector<VLHighlight>
HighlightStore::normalizedHighlightsFromHighlights(const std::vector<VLHighlight>& highlights)
{
    std::vector<VLHighlight> result;
    mergeInto(result, highlights);
    return sortedHighlightsFromHighlights(std::move(result));
}

// The key names here are the first ones highlightFromDictionary tries, so the two have to change
// together. Offsets are clamped on the way out, and a highlight without a positive entry is not
// written.
std::optional<json> HighlightStore::dictionaryFromHighlight(const VLHighlight& highlight)
{
    if (highlight.entryID <= 0) {
        return std::nullopt;
    }
    auto [start, end] = clampedOffsets(highlight.selectionStart, highlight.selectionEnd);
    json item = json::object();
    item["id"] = highlight.localID;
    if (!highlight.highlightID.empty()) {
        item["highlight_id"] = highlight.highlightID;
    }
    item["entry_id"] = highlight.entryID;
    item["selection_text"] = highlight.selectionText;
    item["selection_start"] = start;
    item["selection_end"] = end;
    if (!highlight.postTitle.empty()) {
        item["title"] = highlight.postTitle;
    }
    if (!highlight.postURL.empty()) {
        item["url"] = highlight.postURL;
    }
    if (highlight.updatedDate) {
        item["updated_at"] = platform::formatInternetDate(*highlight.updatedDate, true);
    }
    return item;
}

// Reads one item of the file under several accepted key names. Only a usable entry identifier is
// required; an item without a text, title or date is still kept.
std::optional<VLHighlight> HighlightStore::highlightFromDictionary(const json& item)
{
    if (!item.is_object()) {
        return std::nullopt;
    }
    VLHighlight highlight;
    highlight.entryID = integerValue(member(item, "entry_id"));
    if (highlight.entryID < 1) {
        highlight.entryID = integerValue(member(item, "post_id"));
    }
    if (highlight.entryID < 1) {
        return std::nullopt;
    }
    highlight.localID = stringValueOrNumber(member(item, "id"));
    highlight.highlightID = stringValueOrNumber(member(item, "highlight_id"));
    if (highlight.highlightID.empty() && !highlight.localID.empty() &&
        !hasPrefix(highlight.localID, kLocalPrefix)) {
        highlight.highlightID = highlight.localID;
    }
    highlight.selectionText = firstNonEmptyText(item, {"selection_text", "content_text", "text"});
    highlight.postTitle = firstNonEmptyText(item, {"title", "post_title"});
    highlight.postURL = firstNonEmptyText(item, {"url", "post_url"});

    int64_t start = 0;
    int64_t end = 0;
    // The first pair with a value other than 0 wins, so 0 to 12 counts as found. An item with only
    // "start" 5 and "end" 9 falls through to the third pair; with no pair at all, 0 and 0 are
    // clamped to 0 and 1.
    for (auto [startKey, endKey] :
         {std::pair{"selection_start", "selection_end"}, std::pair{"start_offset", "end_offset"},
          std::pair{"start", "end"}}) {
        start = integerValue(member(item, startKey));
        end = integerValue(member(item, endKey));
        if (start != 0 || end != 0) {
            break;
        }
    }
    std::tie(highlight.selectionStart, highlight.selectionEnd) = clampedOffsets(start, end);
    highlight.updatedDate = dateFromText(
        firstNonEmptyText(item, {"updated_at", "date_published", "date_modified", "created_at"}));
    if (highlight.localID.empty()) {
        // Entry 42 with range 10 to 20 gets "vl-42-10-20" each time the item is read, so it keeps
        // its identity across loads.
        highlight.localID = std::string(kFallbackPrefix) + std::to_string(highlight.entryID) + "-" +
                            std::to_string(highlight.selectionStart) + "-" +
                            std::to_string(highlight.selectionEnd);
    }
    return highlight;
}

std::string HighlightStore::fileDataFromHighlights(const std::vector<VLHighlight>& highlights)
{
    json items = json::array();
    for (const VLHighlight& highlight : highlights) {
        if (auto item = dictionaryFromHighlight(highlight)) {
            items.push_back(std::move(*item));
        }
    }
    json document = {{"version", 2}, {"items", std::move(items)}};
    // Text that is not valid UTF-8 is written with replacement characters rather than lost.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<VLHighlight> HighlightStore::highlightsRecoveredFromFileData(const std::string& data)
{
    // The items stand in the "items" array of the top object, or in a bare array.
    const size_t firstByte = data.find_first_not_of(" \t\r\n");
    // In {"items": [{...}]} an item stands inside two open brackets, in [{...}] inside one. Blank
    // or empty data takes 2.
    const size_t depth = firstByte != std::string::npos && data[firstByte] == '[' ? 1 : 2;
    return highlightsFromItems(platform::recoverJSONObjects(data, depth));
}

// The payload must be an object with an "items" array; anything else gives an empty list. Items
// that do not qualify are skipped one by one, and the rest are merged and sorted like a stored
// list.
std::vector<VLHighlight> HighlightStore::highlightsFromFeedPayload(const json& payload,
                                                                   int64_t defaultEntryID)
{
    const json* items = member(payload, "items");
    if (!items || !items->is_array()) {
        return {};
    }
    std::vector<VLHighlight> highlights;
    for (const json& item : *items) {
        if (auto highlight = highlightFromFeedItem(item, defaultEntryID)) {
            highlights.push_back(std::move(*highlight));
        }
    }
    return normalizedHighlightsFromHighlights(highlights);
}

} // namespace vl::service
