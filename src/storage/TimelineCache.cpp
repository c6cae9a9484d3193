#include "storage/TimelineCache.h"

#include "platform/Files.h"
#include "platform/HeldFile.h"
#include "platform/JsonText.h"
#include "platform/MainQueue.h"
#include "platform/RowText.h"
#include "platform/Text.h"
#include "service/CacheFiles.h"
#include "service/JsonReaders.h"
#include "service/VLPathUtilities.h"
#include "storage/JsonScanner.h"
#include "storage/TimelineItemBuilder.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vl::storage {

namespace {

namespace lenient = service::lenient;

std::optional<std::filesystem::path> cacheFileURL(const char* fileName)
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                             fileName, true);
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
    return platform::parseJSON(*data);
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

bool writeCacheFile(const std::optional<std::filesystem::path>& path, const nlohmann::json& value)
{
    if (!path) {
        return false;
    }
    const std::optional<std::string> data = cacheFileText(value);
    return data && platform::writeFileAtomically(*path, *data);
}

// The members of a cache item the reader uses, in the order a JSON writer sorts them, as the
// file holds them: the reader looks for each key from the one after the last.
enum ItemField : size_t
{
    kAuthor,
    kAvatarURL,
    kDate,
    kEnclosureType,
    kEnclosureURL,
    kEntryID,
    kFeedHost,
    kFeedID,
    kID,
    kIsBookmarkEntry,
    kIsBookmarked,
    kIsRead,
    kItunesDuration,
    kSource,
    kSubscriptionTitle,
    kSummary,
    kText,
    kTitle,
    kURL,
    kItemFieldCount
};
constexpr std::array<std::string_view, kItemFieldCount> kItemFieldKeys = {
    "author",
    "avatar_url",
    "date",
    "enclosure_type",
    "enclosure_url",
    "entry_id",
    "feed_host",
    "feed_id",
    "id",
    "is_bookmark_entry",
    "is_bookmarked",
    "is_read",
    "itunes_duration",
    "source",
    "subscription_title",
    "summary",
    "text",
    "title",
    "url",
};
// The members read from the item's "enclosure" object when the item has none of its own.
constexpr std::array<ItemField, 3> kEnclosureFields = {kEnclosureURL, kEnclosureType,
                                                       kItunesDuration};
constexpr std::string_view kEnclosureKey = "enclosure";

// Content that counts as none.
constexpr std::string_view kEmptyParagraph = "<p></p>";

// One member of a cache item. A text is copied into a buffer that the next item reuses, so
// reading thousands of items allocates nothing for their texts; any other value is held as
// JSON, which for a number, a flag or null holds nothing on the heap.
// NOLINTNEXTLINE(bugprone-exception-escape): nlohmann's destructor throws nothing.
struct FieldValue
{
    nlohmann::json value;
    std::string text;
    bool isText = false;

    void clear()
    {
        value = nullptr;
        text.clear();
        isText = false;
    }
    void setText(std::string_view newText)
    {
        value = nullptr;
        text.assign(newText);
        isText = true;
    }
    void set(nlohmann::json newValue)
    {
        if (newValue.is_string()) {
            setText(newValue.get_ref<const std::string&>());
            return;
        }
        value = std::move(newValue);
        text.clear();
        isText = false;
    }
    // The text; empty for any other value.
    std::string_view textOrEmpty() const { return isText ? std::string_view(text) : ""; }
    int64_t integer() const
    {
        return isText ? lenient::integerValue(nlohmann::json(text)) : lenient::integerValue(value);
    }
    bool flag() const
    {
        constexpr auto rule = lenient::FlagText::ExactTrueWords;
        return isText ? lenient::boolValue(nlohmann::json(text), false, rule)
                      : lenient::boolValue(value, false, rule);
    }
};

// The members of a cache item the reader uses; the entry is built from them. A missing member
// stays null; a container stands as an empty container of its kind.
// NOLINTNEXTLINE(bugprone-exception-escape): as FieldValue.
struct ItemFields
{
    std::array<FieldValue, kItemFieldCount> item;
    std::array<FieldValue, kEnclosureFields.size()> enclosure;
    // Where the file holds the text member's value (from the end of its key), when it is a
    // text and the file is kept for reading it again.
    std::optional<std::pair<size_t, size_t>> textSpan;
    // The size and hash of a text member kept in the file that needed no normalising: only
    // its place is held, not the text.
    std::optional<std::pair<size_t, uint64_t>> storedText;

    void clear()
    {
        for (FieldValue& value : item) {
            value.clear();
        }
        textSpan.reset();
        storedText.reset();
        clearEnclosure();
    }
    void clearEnclosure()
    {
        for (FieldValue& value : enclosure) {
            value.clear();
        }
    }
};

// The member named `key`, looked for from `from` on, round to the start.
std::optional<size_t> itemFieldIndex(std::string_view key, size_t from = 0)
{
    for (size_t step = 0; step < kItemFieldKeys.size(); ++step) {
        const size_t i = (from + step) % kItemFieldKeys.size();
        if (kItemFieldKeys[i] == key) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<size_t> enclosureFieldIndex(std::string_view key)
{
    for (size_t i = 0; i < kEnclosureFields.size(); ++i) {
        if (kItemFieldKeys[kEnclosureFields[i]] == key) {
            return i;
        }
    }
    return std::nullopt;
}

// A text of the item, else the same member of its "enclosure" object.
// Where the reader keeps a member, kItemFieldCount for one it does not read.
constexpr size_t itemFieldOfKey(std::string_view key)
{
    for (size_t i = 0; i < kItemFieldKeys.size(); ++i) {
        if (kItemFieldKeys[i] == key) {
            return i;
        }
    }
    return kItemFieldCount;
}
// The reader reads every text of an entry.
static_assert(std::all_of(service::kEntryTextFields.begin(), service::kEntryTextFields.end(),
                          [](const service::EntryTextField& text) {
                              return itemFieldOfKey(text.key) < kItemFieldCount;
                          }));

// Its place among the enclosure's members, or past them.
constexpr size_t enclosureIndexOfField(size_t field)
{
    for (size_t i = 0; i < kEnclosureFields.size(); ++i) {
        if (kEnclosureFields[i] == field) {
            return i;
        }
    }
    return kEnclosureFields.size();
}

// How many characters the reader keeps of a text, as the rows show it; 0 for all.
constexpr size_t characterLimitOfField(size_t field)
{
    switch (field) {
    case kTitle:
        return platform::kTitleCharacterLimit;
    case kSubscriptionTitle:
        return platform::kNameCharacterLimit;
    case kSummary:
        return platform::kSummaryCharacterLimit;
    default:
        return 0;
    }
}

std::string_view enclosureMember(const ItemFields& fields, size_t enclosureIndex)
{
    const std::string_view value = fields.item[kEnclosureFields[enclosureIndex]].textOrEmpty();
    return value.empty() ? fields.enclosure[enclosureIndex].textOrEmpty() : value;
}

// The recent-entries file held open, so that an entry read from it holds where its content
// HTML is rather than the text: the reader reads it again when the entry is shown. The file is
// only ever replaced whole by this program, but another process may cut it short or write over
// it in place: the text then reads as none, and the file is written whole at the next write.
class HeldRecentEntries final : public service::StoredTexts
{
public:
    explicit HeldRecentEntries(platform::HeldFile file)
        : m_file(std::make_shared<const platform::HeldFile>(std::move(file)))
    {}

    const platform::HeldFile& file() const { return *m_file; }
    const std::shared_ptr<const platform::HeldFile>& sharedFile() const { return m_file; }

    std::string textAt(size_t offset, size_t length) const override
    {
        const std::optional<std::string> span = m_file->read(offset, length);
        if (!span) {
            return {};
        }
        const size_t quote = span->find('"');
        if (quote == std::string::npos) {
            return {};
        }
        std::optional<nlohmann::json> value =
            platform::parseJSON(std::string_view(*span).substr(quote));
        if (!value || !value->is_string()) {
            return {};
        }
        return TimelineItemBuilder::normalizedContentHTMLString(value->get_ref<std::string&>());
    }

private:
    std::shared_ptr<const platform::HeldFile> m_file;
};

// `maker`, when given, makes the entry: entries of one reading share their repeated texts.
// `entry` is filled in whole; its texts keep their buffers from the entry before.
VLEntryPtr entryFromFields(const ItemFields& fields, service::EntryFields& entry,
                           const std::shared_ptr<const service::StoredTexts>& storedTexts = {},
                           service::EntryMaker* maker = nullptr)
{
    int64_t entryID = fields.item[kEntryID].integer();
    if (entryID < 1) {
        entryID = fields.item[kID].integer();
    }
    if (entryID < 1) {
        return nullptr;
    }

    // Texts were normalised when the entry was built; they are taken as stored, only capped
    // as the rows cap them, so a file from a hostile answer cannot hold the start hostage.
    entry.entryID = entryID;
    for (const service::EntryTextField& text : service::kEntryTextFields) {
        const size_t field = itemFieldOfKey(text.key);
        const size_t enclosure = enclosureIndexOfField(field);
        const std::string_view value = enclosure < kEnclosureFields.size()
                                           ? enclosureMember(fields, enclosure)
                                           : fields.item[field].textOrEmpty();
        if (const size_t limit = characterLimitOfField(field)) {
            platform::assignCappedText(entry.*text.field, value, limit);
        } else {
            (entry.*text.field).assign(value);
        }
    }
    if (storedTexts && fields.textSpan && fields.storedText) {
        entry.text = service::ContentText::stored(storedTexts, fields.textSpan->first,
                                                  fields.textSpan->second, fields.storedText->first,
                                                  fields.storedText->second);
    } else {
        const FieldValue& content = fields.item[kText];
        std::string text = content.isText
                               ? TimelineItemBuilder::normalizedContentHTMLString(content.text)
                               : std::string();
        if (storedTexts && fields.textSpan && !text.empty()) {
            entry.text = service::ContentText::stored(storedTexts, fields.textSpan->first,
                                                      fields.textSpan->second, text);
        } else {
            entry.text = std::move(text);
        }
    }
    entry.feedID = fields.item[kFeedID].integer();
    entry.isRead = fields.item[kIsRead].flag();
    entry.isBookmarked = fields.item[kIsBookmarked].flag();
    entry.isBookmarkEntry = fields.item[kIsBookmarkEntry].flag();
    const FieldValue& date = fields.item[kDate];
    entry.date = date.isText && !date.text.empty() ? lenient::dateFromISO8601String(date.text)
                                                   : OptionalDate();
    return maker ? maker->make(entry) : VLEntry::make(entry);
}

// Reads the recent-entries text straight into entries, without building the whole document
// first: the file holds thousands of items and start-up waits for it. It reads what parsing the
// document and reading its "items" and "icons_by_host" members would: a repeated member counts
// by its last value, and any syntax fault rejects the whole text.
// It also notes where each item it takes lies in the text, for the next write to copy.
class RecentEntriesReader final : public nlohmann::json_sax<nlohmann::json>
{
public:
    // What a text read as: the recent-entries file, or a line of its journal.
    struct Reading
    {
        std::vector<VLEntryPtr> items;
        // Where the text holds each item, for as long as `spansAreSound`.
        std::vector<RecentEntriesLayout::Item> spans;
        bool spansAreSound = true;
        std::optional<IconURLByHostMap> iconURLByHost;
        bool isObject = false;
        // The file's "generation", a journal head's "base".
        std::string generation;
        std::string base;
        // A journal line's "flags" and "order"; damaged when either holds other than integers.
        std::vector<int64_t> flags;
        std::optional<std::vector<int64_t>> order;
        bool numbersAreDamaged = false;
    };

    // Reads `text` from `begin` to `end`; offsets count from the text's start. None when that
    // is no JSON, or JSON that is neither an object nor an array. `storedTexts`, when given,
    // holds `text`: the entries keep where their content HTML is. Spans are of `place`.
    static std::optional<Reading> read(std::string_view text, size_t begin, size_t end,
                                       RecentEntriesLayout::Place place,
                                       std::shared_ptr<const service::StoredTexts> storedTexts)
    {
        RecentEntriesReader reader(text.data() + begin);
        reader.text_ = text.data();
        reader.place_ = place;
        reader.storedTexts_ = std::move(storedTexts);
        if (!scanJSON(text.data() + begin, text.data() + end, reader, reader.lastRead_) ||
            !reader.isUsable_) {
            return std::nullopt;
        }
        reader.reading_.items = std::move(reader.items_);
        reader.reading_.spans = std::move(reader.spans_);
        reader.reading_.spansAreSound = reader.spansAreSound_;
        if (reader.icons_.is_object()) {
            reader.reading_.iconURLByHost =
                TimelineCache::normalizedIconURLByHostFromMap(reader.icons_);
        }
        return std::move(reader.reading_);
    }

    bool null() override { return value(nullptr); }
    bool boolean(bool flag) override { return value(flag); }
    bool number_integer(number_integer_t number) override { return value(number); }
    bool number_unsigned(number_unsigned_t number) override { return value(number); }
    bool number_float(number_float_t number, const string_t& /*text*/) override
    {
        return value(number);
    }
    bool string(string_t& text) override
    {
        switch (frames_.empty() ? Frame::Other : frames_.back()) {
        case Frame::Item:
            if (itemField_) {
                itemText(*itemField_, text);
            }
            return true;
        case Frame::Enclosure:
            if (enclosureField_) {
                fields_.enclosure[*enclosureField_].setText(text);
            }
            return true;
        default:
            // Copied, not taken: the scanner keeps its buffer for the next text.
            return value(nlohmann::json(text));
        }
    }
    bool binary(binary_t& /*bytes*/) override { return value(nullptr); }

    bool start_object(std::size_t /*size*/) override
    {
        return startContainer(nlohmann::json::object(), Frame::TopObject);
    }
    bool start_array(std::size_t /*size*/) override
    {
        return startContainer(nlohmann::json::array(), Frame::Items);
    }
    bool end_object() override { return endContainer(); }
    bool end_array() override { return endContainer(); }

    bool key(string_t& key) override
    {
        switch (frames_.empty() ? Frame::Other : frames_.back()) {
        case Frame::TopObject:
            topMember_ = key == "items"           ? TopMember::Items
                         : key == "icons_by_host" ? TopMember::Icons
                         : key == "generation"    ? TopMember::Generation
                         : key == "base"          ? TopMember::Base
                         : key == "flags"         ? TopMember::Flags
                         : key == "order"         ? TopMember::Order
                                                  : TopMember::Other;
            // The last of repeated members is the one read.
            if (topMember_ == TopMember::Items) {
                items_.clear();
                spans_.clear();
            } else if (topMember_ == TopMember::Icons) {
                icons_ = nullptr;
            } else if (topMember_ == TopMember::Flags) {
                reading_.flags.clear();
            } else if (topMember_ == TopMember::Order) {
                reading_.order.emplace();
            }
            break;
        case Frame::Item:
            itemField_ = itemFieldIndex(key, itemField_ ? *itemField_ + 1 : 0);
            textValueStart_ = offsetAfterLastRead();
            isEnclosureKey_ = key == kEnclosureKey;
            if (isEnclosureKey_) {
                fields_.clearEnclosure();
            }
            break;
        case Frame::Enclosure:
            enclosureField_ = enclosureFieldIndex(key);
            break;
        case Frame::Icons:
            iconKey_.assign(key);
            break;
        case Frame::Items:
        case Frame::Numbers:
        case Frame::Other:
            break;
        }
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override
    {
        return false;
    }

private:
    explicit RecentEntriesReader(const char* start) : text_(start), lastRead_(start) {}

    // The offset just past the character the parser read last.
    size_t offsetAfterLastRead() const { return static_cast<size_t>(lastRead_ - text_) + 1; }

    enum class Frame
    {
        TopObject,
        Items,
        Item,
        Enclosure,
        Icons,
        Numbers,
        Other
    };
    enum class TopMember
    {
        Items,
        Icons,
        Generation,
        Base,
        Flags,
        Order,
        Other
    };

    // Stores a member's value where the open container keeps it.
    bool value(nlohmann::json member)
    {
        if (frames_.empty()) {
            return true; // a bare scalar: not a cache
        }
        switch (frames_.back()) {
        case Frame::Item:
            if (itemField_) {
                if (*itemField_ == kText) {
                    fields_.textSpan.reset();
                    fields_.storedText.reset();
                }
                fields_.item[*itemField_].set(std::move(member));
            }
            break;
        case Frame::Enclosure:
            if (enclosureField_) {
                fields_.enclosure[*enclosureField_].set(std::move(member));
            }
            break;
        case Frame::Icons:
            icons_[iconKey_] = std::move(member);
            break;
        case Frame::Numbers:
            if (member.is_number_integer() && topMember_ == TopMember::Flags) {
                reading_.flags.push_back(member.get<int64_t>());
            } else if (member.is_number_integer() && reading_.order) {
                reading_.order->push_back(member.get<int64_t>());
            } else {
                reading_.numbersAreDamaged = true;
            }
            break;
        case Frame::TopObject:
            if (member.is_string() && topMember_ == TopMember::Generation) {
                reading_.generation = member.get<std::string>();
            } else if (member.is_string() && topMember_ == TopMember::Base) {
                reading_.base = member.get<std::string>();
            } else if (topMember_ == TopMember::Flags || topMember_ == TopMember::Order) {
                reading_.numbersAreDamaged = true;
            }
            break;
        case Frame::Items:
        case Frame::Other:
            break;
        }
        return true;
    }

    // A text member of an item.
    void itemText(size_t field, const std::string& text)
    {
        if (field == kText) {
            fields_.textSpan.reset();
            fields_.storedText.reset();
            if (textValueStart_ < offsetAfterLastRead()) {
                fields_.textSpan.emplace(textValueStart_, offsetAfterLastRead() - textValueStart_);
                // The content HTML of an entry is most of the file: when it needs no
                // normalising, only its place, size and hash are kept.
                if (storedTexts_ && !text.empty() && !platform::mayNeedTrimming(text) &&
                    text != kEmptyParagraph) {
                    fields_.item[kText].clear();
                    fields_.storedText.emplace(text.size(), service::ContentText::hashOf(text));
                    return;
                }
            }
        }
        fields_.item[field].setText(text);
    }

    // `empty` is the container as a member's value; `top` the frame it opens at the top.
    bool startContainer(nlohmann::json empty, Frame top)
    {
        // Refused as any JSON nested this deep is, though the reader keeps no deep values.
        if (frames_.size() >= platform::kJSONNestingLimit) {
            return false;
        }
        if (frames_.empty()) {
            isUsable_ = true;
            reading_.isObject = empty.is_object();
            frames_.push_back(top);
            return true;
        }
        const Frame frame = frameOpenedBy(empty.is_object());
        if (frame == Frame::Other) {
            // Where a text or number is read, a container stands as an empty one of its kind.
            value(std::move(empty));
        } else if (frame == Frame::Item) {
            itemStart_ = static_cast<size_t>(lastRead_ - text_);
            spansAreSound_ = spansAreSound_ && *lastRead_ == '{';
        }
        frames_.push_back(frame);
        return true;
    }

    // What a container opening inside the current one is to the reader.
    Frame frameOpenedBy(bool isObject)
    {
        switch (frames_.back()) {
        case Frame::TopObject:
            if (topMember_ == TopMember::Items && !isObject) {
                return Frame::Items;
            }
            if (topMember_ == TopMember::Icons && isObject) {
                icons_ = nlohmann::json::object();
                return Frame::Icons;
            }
            if ((topMember_ == TopMember::Flags || topMember_ == TopMember::Order) && !isObject) {
                return Frame::Numbers;
            }
            return Frame::Other;
        case Frame::Items:
            if (isObject) {
                fields_.clear();
                return Frame::Item;
            }
            return Frame::Other;
        case Frame::Item:
            return isEnclosureKey_ && isObject ? Frame::Enclosure : Frame::Other;
        case Frame::Enclosure:
        case Frame::Icons:
        case Frame::Numbers:
        case Frame::Other:
            return Frame::Other;
        }
        return Frame::Other;
    }

    bool endContainer()
    {
        const Frame frame = frames_.back();
        frames_.pop_back();
        if (frame == Frame::Item) {
            if (VLEntryPtr entry = entryFromFields(fields_, entry_, storedTexts_, &maker_)) {
                spansAreSound_ = spansAreSound_ && *lastRead_ == '}';
                const size_t end = static_cast<size_t>(lastRead_ - text_) + 1;
                spans_.push_back({entry->entryID, recentEntryFingerprint(*entry),
                                  EntryFlags::of(*entry).bits(), place_, itemStart_,
                                  end - itemStart_, entry});
                items_.push_back(std::move(entry));
            }
        }
        return true;
    }

    const char* text_;
    const char* lastRead_;
    RecentEntriesLayout::Place place_ = RecentEntriesLayout::Place::Base;
    Reading reading_;
    std::shared_ptr<const service::StoredTexts> storedTexts_;
    service::EntryMaker maker_;
    size_t itemStart_ = 0;
    size_t textValueStart_ = 0;
    std::vector<RecentEntriesLayout::Item> spans_;
    bool spansAreSound_ = true;

    std::vector<Frame> frames_;
    bool isUsable_ = false;
    TopMember topMember_ = TopMember::Other;
    ItemFields fields_;
    service::EntryFields entry_;
    std::optional<size_t> itemField_;
    bool isEnclosureKey_ = false;
    std::optional<size_t> enclosureField_;
    std::string iconKey_;
    std::vector<VLEntryPtr> items_;
    nlohmann::json icons_;
};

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

nlohmann::json TimelineCache::dictionaryFromEntry(const VLEntryPtr& entry)
{
    if (!entry) {
        return nlohmann::json::object();
    }
    return dictionaryFromEntry(*entry, EntryFlags::of(*entry));
}

nlohmann::json TimelineCache::dictionaryFromEntry(const VLEntry& entry, EntryFlags flags)
{
    if (entry.entryID < 1) {
        return nlohmann::json::object();
    }
    nlohmann::json item = {
        {"entry_id", entry.entryID},
        {"text", entry.text.str()},
        {"feed_id", entry.feedID},
        {"is_read", flags.isRead},
        {"is_bookmarked", flags.isBookmarked},
        {"is_bookmark_entry", flags.isBookmarkEntry},
    };
    for (const service::EntryTextField& text : service::kEntryTextFields) {
        item[std::string(text.key)] = (entry.*text.member).str();
    }
    std::string date = iso8601StringFromDate(entry.date);
    if (!date.empty()) {
        item["date"] = std::move(date);
    }
    return item;
}

VLEntryPtr TimelineCache::entryFromDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object()) {
        return nullptr;
    }
    ItemFields fields;
    for (size_t i = 0; i < kItemFieldKeys.size(); ++i) {
        fields.item[i].set(lenient::valueForKey(dictionary, kItemFieldKeys[i]));
    }
    const nlohmann::json& enclosure = lenient::valueForKey(dictionary, kEnclosureKey);
    if (enclosure.is_object()) {
        for (size_t i = 0; i < kEnclosureFields.size(); ++i) {
            fields.enclosure[i].set(
                lenient::valueForKey(enclosure, kItemFieldKeys[kEnclosureFields[i]]));
        }
    }
    service::EntryFields entry;
    return entryFromFields(fields, entry);
}

std::string TimelineCache::iso8601StringFromDate(const OptionalDate& date)
{
    return date ? platform::formatInternetDate(*date, /*withMilliseconds=*/false) : std::string();
}

std::optional<std::string> TimelineCache::cacheItemText(const VLEntry& entry, EntryFlags flags)
{
    return cacheFileText(dictionaryFromEntry(entry, flags));
}

std::optional<std::string> TimelineCache::iconMapText(const IconURLByHostMap& iconURLByHost)
{
    nlohmann::json icons = nlohmann::json::object();
    for (const auto& [host, iconURL] : iconURLByHost) {
        icons[host] = iconURL;
    }
    return cacheFileText(icons);
}

std::optional<std::string>
TimelineCache::serializedRecentEntriesText(const std::vector<VLEntryPtr>& allItems,
                                           const IconURLByHostMap& iconURLByHost)
{
    return recentEntriesText(RecentEntriesSnapshot::of(allItems, iconURLByHost));
}

bool TimelineCache::cacheRecentEntries(const std::vector<VLEntryPtr>& allItems,
                                       const IconURLByHostMap& iconURLByHost)
{
    const std::optional<std::filesystem::path> path = recentEntriesCacheURL();
    const std::optional<std::string> text = serializedRecentEntriesText(allItems, iconURLByHost);
    return path && text && platform::writeFileAtomically(*path, *text);
}

namespace {

using Place = RecentEntriesLayout::Place;

// The recent entries and what the files hold of them while the journal is read over them.
class JournalReplay
{
public:
    JournalReplay(RecentEntriesCache& cache, RecentEntriesLayout& layout)
        : m_cache(cache), m_layout(layout)
    {
        reindex();
    }

    // An identifier held twice: no line can name it.
    bool isIndexed() const { return m_position.size() == m_cache.items.size(); }

    // Applies one line whole, or nothing of it when it does not fit what is held.
    bool apply(RecentEntriesReader::Reading line)
    {
        if (!line.isObject || line.numbersAreDamaged || !line.spansAreSound ||
            line.items.size() != line.spans.size() || line.flags.size() % 2 != 0) {
            return false;
        }
        // Entries changed where they stand, and new ones that the order places.
        std::vector<std::pair<size_t, size_t>> replaced;
        std::unordered_map<int64_t, size_t> added;
        for (size_t i = 0; i < line.items.size(); ++i) {
            const auto at = m_position.find(line.items[i]->entryID);
            if (at != m_position.end()) {
                replaced.emplace_back(at->second, i);
            } else {
                added[line.items[i]->entryID] = i;
            }
        }
        // The new list: a position held, or (past the held ones) an entry of the line.
        std::vector<size_t> picks;
        if (line.order) {
            const std::vector<int64_t>& order = *line.order;
            if (order.size() % 2 != 0) {
                return false;
            }
            const size_t held = m_cache.items.size();
            std::vector<bool> taken(held, false);
            std::unordered_set<int64_t> addedTaken;
            picks.reserve(held + added.size());
            for (size_t i = 0; i < order.size(); i += 2) {
                const int64_t entryID = order[i];
                const int64_t count = order[i + 1];
                const auto at = m_position.find(entryID);
                if (at != m_position.end() && count >= 1 &&
                    static_cast<uint64_t>(count) <= held - at->second) {
                    for (size_t j = at->second; j < at->second + static_cast<size_t>(count); ++j) {
                        if (taken[j]) {
                            return false;
                        }
                        taken[j] = true;
                        picks.push_back(j);
                    }
                    continue;
                }
                const auto fresh = added.find(entryID);
                if (fresh == added.end() || count != 1 || !addedTaken.insert(entryID).second) {
                    return false;
                }
                picks.push_back(held + fresh->second);
            }
        }
        for (const auto& [position, index] : replaced) {
            m_cache.items[position] = line.items[index];
            m_layout.items[position] = line.spans[index];
        }
        if (line.order) {
            const size_t held = m_cache.items.size();
            std::vector<VLEntryPtr> items;
            std::vector<RecentEntriesLayout::Item> laidOut;
            items.reserve(picks.size());
            laidOut.reserve(picks.size());
            for (const size_t pick : picks) {
                if (pick < held) {
                    items.push_back(std::move(m_cache.items[pick]));
                    laidOut.push_back(m_layout.items[pick]);
                } else {
                    items.push_back(line.items[pick - held]);
                    laidOut.push_back(line.spans[pick - held]);
                }
            }
            m_cache.items = std::move(items);
            m_layout.items = std::move(laidOut);
            reindex();
        }
        for (size_t i = 0; i < line.flags.size(); i += 2) {
            const auto at = m_position.find(line.flags[i]);
            if (at == m_position.end()) {
                continue;
            }
            const EntryFlags flags = EntryFlags::ofBits(static_cast<uint64_t>(line.flags[i + 1]));
            VLEntry& entry = *m_cache.items[at->second];
            entry.isRead = flags.isRead;
            entry.isBookmarked = flags.isBookmarked;
            entry.isBookmarkEntry = flags.isBookmarkEntry;
            RecentEntriesLayout::Item& item = m_layout.items[at->second];
            item.flags = flags.bits();
            // The text the files hold carries the flags before.
            item.place = Place::None;
        }
        if (line.iconURLByHost) {
            m_cache.iconURLByHost = std::move(line.iconURLByHost);
            m_layout.iconsText = TimelineCache::iconMapText(*m_cache.iconURLByHost);
        }
        return true;
    }

private:
    void reindex()
    {
        m_position.clear();
        m_position.reserve(m_cache.items.size());
        for (size_t i = 0; i < m_cache.items.size(); ++i) {
            m_position.emplace(m_cache.items[i]->entryID, i);
        }
    }

    RecentEntriesCache& m_cache;
    RecentEntriesLayout& m_layout;
    std::unordered_map<int64_t, size_t> m_position;
};

// Reads the journal over what the file read, line by line, up to the first line that is cut
// short, does not parse or does not fit: what came before stands. The journal counts only when
// it names the file's generation.
void replayJournal(RecentEntriesCache& cache, RecentEntriesLayout& layout,
                   const std::filesystem::path& path)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    layout.journalStamp = stamp;
    // A journal is begun where there is none; a link, a folder or a pipe in its place is
    // replaced with the file, by a whole write.
    std::error_code error;
    layout.journalContinues = !stamp && std::filesystem::symlink_status(path, error).type() ==
                                            std::filesystem::file_type::not_found;
    if (!stamp || layout.generation.empty()) {
        return;
    }
    // A journal longer than any this program leaves is not read, however sound its lines:
    // reading it would hold the timeline for minutes. The next write puts the files down whole.
    const size_t limit = recentEntriesJournalLimit(static_cast<size_t>(layout.stamp.size));
    std::optional<platform::HeldFile> held = platform::HeldFile::open(path, limit);
    if (!held || FileStamp::of(held->status()) != *stamp) {
        return;
    }
    auto texts = std::make_shared<HeldRecentEntries>(std::move(*held));
    // Mapped for this reading only; the entries read it again through the held file.
    const std::optional<platform::MappedFile> file = texts->file().map();
    if (!file) {
        return;
    }
    const std::string_view bytes = file->bytes();
    size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string_view::npos) {
        return;
    }
    const std::optional<RecentEntriesReader::Reading> head =
        RecentEntriesReader::read(bytes, 0, lineEnd, Place::Journal, nullptr);
    if (!head || !head->isObject || head->base != layout.generation) {
        return;
    }
    JournalReplay replay(cache, layout);
    if (!replay.isIndexed()) {
        return;
    }
    // The entries read from it read their texts again through it after the program's own
    // appends, which the writer tells it of.
    layout.journalFile = texts->sharedFile();
    size_t next = lineEnd + 1;
    while (next < bytes.size()) {
        lineEnd = bytes.find('\n', next);
        if (lineEnd == std::string_view::npos) {
            break;
        }
        std::optional<RecentEntriesReader::Reading> line =
            RecentEntriesReader::read(bytes, next, lineEnd, Place::Journal, texts);
        if (!line || !replay.apply(std::move(*line))) {
            break;
        }
        next = lineEnd + 1;
    }
    layout.journalContinues = next == bytes.size();
}

std::optional<RecentEntriesCache> readRecentEntriesFile(const std::filesystem::path& path)
{
    // Held open, and read start to end through a mapping that goes once read: start-up reads
    // megabytes here, and copying them into fresh memory costs more than parsing them. What an
    // entry keeps of the file is read again through the descriptor, which cannot fault when
    // another process cuts the file short.
    std::optional<platform::HeldFile> held =
        platform::HeldFile::open(path, TimelineCache::kRecentEntriesFileSizeLimit);
    if (!held || held->size() == 0) {
        return std::nullopt;
    }
    const FileStamp stamp = FileStamp::of(held->status());
    // The name may meanwhile be another file's: then no layout is kept of this one.
    const bool isStamped = FileStamp::of(path) == stamp;
    auto texts = std::make_shared<HeldRecentEntries>(std::move(*held));
    std::optional<RecentEntriesReader::Reading> reading;
    if (const std::optional<platform::MappedFile> file = texts->file().map()) {
        reading =
            RecentEntriesReader::read(file->bytes(), 0, file->bytes().size(), Place::Base, texts);
    }
    if (!reading) {
        return std::nullopt;
    }
    RecentEntriesCache cache;
    cache.items = std::move(reading->items);
    cache.iconURLByHost = std::move(reading->iconURLByHost);
    // Without a layout of the file no journal is read over it, and the next write writes it
    // whole.
    if (reading->spansAreSound && isStamped) {
        auto layout = std::make_shared<RecentEntriesLayout>();
        layout->stamp = stamp;
        layout->items = std::move(reading->spans);
        layout->generation = reading->isObject ? std::move(reading->generation) : std::string();
        if (cache.iconURLByHost) {
            layout->iconsText = TimelineCache::iconMapText(*cache.iconURLByHost);
        }
        replayJournal(cache, *layout, recentEntriesJournalPath(path));
        layout->eachEntryOnce = listsEachEntryOnce(layout->items);
        cache.layout = std::move(layout);
    }
    return cache;
}

// A reading of the recent-entries files made ahead, with the files it read.
struct RecentEntriesReading
{
    std::optional<FileStamp> stamp;
    std::optional<FileStamp> journalStamp;
    std::optional<RecentEntriesCache> cache;
};

} // namespace

std::optional<RecentEntriesCache> TimelineCache::readCachedRecentEntries()
{
    const std::optional<std::filesystem::path> path = recentEntriesCacheURL();
    if (!path) {
        return std::nullopt;
    }
    return readRecentEntriesFile(*path);
}

void TimelineCache::readRecentEntriesAhead(service::CacheFiles& files, platform::TaskQueue& queue)
{
    std::optional<std::filesystem::path> path = recentEntriesCacheURL();
    if (!path) {
        return;
    }
    files.readAhead(std::move(*path), queue,
                    [](const std::filesystem::path& at) -> service::CacheFiles::Reading {
                        auto reading = std::make_shared<RecentEntriesReading>();
                        // Stamped before reading: files written meanwhile no longer match at
                        // use.
                        reading->stamp = FileStamp::of(at);
                        reading->journalStamp = FileStamp::of(recentEntriesJournalPath(at));
                        if (reading->stamp) {
                            reading->cache = readRecentEntriesFile(at);
                        }
                        return reading;
                    });
}

bool TimelineCache::takeRecentEntriesReadAhead(service::CacheFiles& files,
                                               RecentEntriesCompletion completion)
{
    std::optional<std::filesystem::path> path = recentEntriesCacheURL();
    if (!path) {
        return false;
    }
    return files.takeReadAhead(*path, [path = *path, completion = std::move(completion)](
                                          const service::CacheFiles::Reading& taken) {
        auto reading = std::static_pointer_cast<RecentEntriesReading>(taken);
        if (reading && reading->stamp && reading->stamp == FileStamp::of(path) &&
            reading->journalStamp == FileStamp::of(recentEntriesJournalPath(path))) {
            completion(std::move(reading->cache));
            return;
        }
        // Written since it was read: the files as they are now.
        completion(readRecentEntriesFile(path));
    });
}

bool TimelineCache::hasFadingEntryIDsCacheFile()
{
    std::optional<std::filesystem::path> path = fadingEntryIDsCacheURL();
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

std::vector<int64_t> TimelineCache::loadCachedFadingEntryIDs()
{
    std::optional<nlohmann::json> ids = readCacheFile(fadingEntryIDsCacheURL());
    if (!ids || !ids->is_array()) {
        return {};
    }
    return normalizedFadingEntryIDsFromObjects(*ids);
}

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
        ids.push_back(lenient::integerValue(object));
    }
    return normalizedFadingEntryIDsFromObjects(ids);
}

std::vector<int64_t>
TimelineCache::normalizedFadingEntryIDsFromObjects(const std::vector<int64_t>& objects)
{
    std::vector<int64_t> ids;
    std::set<int64_t> seen;
    for (int64_t id : objects) {
        if (id > 0 && seen.insert(id).second) {
            ids.push_back(id);
        }
    }
    return ids;
}

void TimelineCache::updateFadingEntryIDsFromCurrentItems(
    FadingEntryIDsState& state, const std::vector<int64_t>& currentFadingEntryIDs, bool isFinished,
    bool preserveCachedValueDuringFetch)
{
    std::vector<int64_t> ids = normalizedFadingEntryIDsFromObjects(currentFadingEntryIDs);
    if (!isFinished && preserveCachedValueDuringFetch) {
        return;
    }
    state.fadingEntryIDs = ids;
    // Early pages may not reach back into the Fading window yet; an empty list is stored
    // only once a first list exists or the sync has ended.
    if (!isFinished && ids.empty() && !state.hasFadingEntryIDsCache) {
        return;
    }
    if (cacheFadingEntryIDs(ids)) {
        state.hasFadingEntryIDsCache = true;
    }
}

VLEntryPtr TimelineCache::cachedSelectedEntry(int64_t savedSelectedEntryID)
{
    if (savedSelectedEntryID < 1) {
        return nullptr;
    }
    std::optional<nlohmann::json> stored = readCacheFile(selectedEntryCacheURL());
    if (!stored || !stored->is_object()) {
        return nullptr;
    }
    const nlohmann::json& wrapped = lenient::valueForKey(*stored, "entry");
    VLEntryPtr entry = entryFromDictionary(wrapped.is_object() ? wrapped : *stored);
    if (!entry || entry->entryID != savedSelectedEntryID) {
        return nullptr;
    }
    return entry;
}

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
        std::string iconURL = lenient::stringValue(value);
        if (!host.empty() && !iconURL.empty()) {
            normalized[std::move(host)] = std::move(iconURL);
        }
    }
    return normalized;
}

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

} // namespace vl::storage
