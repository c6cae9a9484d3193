/*
 * Builds entries from plain fields and copies them without rewriting their text bytes. Making an
 * entry sets the non-text members first, then walks the field table to size one block and again to
 * fill it. EntryMaker keeps the repeated values out of that block and stores them once, in blocks
 * that its entries share. The text members view those bytes, so an entry must hold the owning
 * block pointers for as long as it holds the texts.
 */
#include "service/VLEntry.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>

namespace vl {

namespace {

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using service::EntryFields;
using service::EntryText;

using TextField = service::EntryTextField;
constexpr const auto& kTextFields = service::kEntryTextFields;

// The entry of `fields` but for its texts.
std::shared_ptr<VLEntry> entryWithoutTexts(const EntryFields& fields)
{
    auto entry = std::make_shared<VLEntry>();
    // The content HTML is copied here since it has a type of its own and no row in the field
    // table.
    entry->text = fields.text;
    entry->entryID = fields.entryID;
    entry->feedID = fields.feedID;
    entry->date = fields.date;
    entry->isRead = fields.isRead;
    entry->isBookmarked = fields.isBookmarked;
    entry->isBookmarkEntry = fields.isBookmarkEntry;
    return entry;
}

// One block for the texts `ownsField` picks, each written into it; none when all are empty.
template <class OwnsField>
std::shared_ptr<const uint32_t[]> writeOwnTexts(VLEntry& entry, const EntryFields& fields,
                                                OwnsField ownsField)
{
    // Both passes must pick the same texts and add the same sizes, or the second would write past
    // the block.
    size_t bytes = 0;
    for (const TextField& text : kTextFields) {
        const std::string& value = fields.*text.field;
        if (ownsField(text) && !value.empty()) {
            bytes += EntryText::blockBytes(value.size());
        }
    }
    if (bytes == 0) {
        return nullptr;
    }
    // The sum is in bytes and the array counts four-byte elements, so 24 bytes make six. This
    // relies on blockBytes giving multiples of four; a remainder would be cut off.
    auto block = std::make_shared_for_overwrite<uint32_t[]>(bytes / sizeof(uint32_t));
    char* place = reinterpret_cast<char*>(block.get());
    for (const TextField& text : kTextFields) {
        const std::string& value = fields.*text.field;
        if (ownsField(text) && !value.empty()) {
            entry.*text.member = EntryText::writeInto(place, value);
            place += EntryText::blockBytes(value.size());
        }
    }
    return block;
}

} // namespace

VLEntry::VLEntry(const VLEntry& other)
    : text(other.text), entryID(other.entryID), feedID(other.feedID), date(other.date),
      isRead(other.isRead), isBookmarked(other.isBookmarked),
      isBookmarkEntry(other.isBookmarkEntry), m_ownTexts(other.m_ownTexts),
      m_sharedTexts(other.m_sharedTexts)
{
    // The texts start out empty and are pointed here at the bytes of the other entry, which the
    // two block pointers copied above keep alive.
    for (const TextField& field : kTextFields) {
        this->*field.member = EntryText::sharing(other.*field.member);
    }
}

VLEntry& VLEntry::operator=(const VLEntry& other)
{
    if (this != &other) {
        // Copying first means that a throw leaves this entry as it was. The block pointers are
        // replaced last, so the old blocks are still held while the old texts are being replaced.
        VLEntry copy(other);
        for (const TextField& field : kTextFields) {
            this->*field.member = std::move(copy.*field.member);
        }
        text = std::move(copy.text);
        entryID = copy.entryID;
        feedID = copy.feedID;
        date = copy.date;
        isRead = copy.isRead;
        isBookmarked = copy.isBookmarked;
        isBookmarkEntry = copy.isBookmarkEntry;
        m_ownTexts = std::move(copy.m_ownTexts);
        m_sharedTexts = std::move(copy.m_sharedTexts);
    }
    return *this;
}

std::shared_ptr<VLEntry> VLEntry::make(const service::EntryFields& fields)
{
    std::shared_ptr<VLEntry> entry = entryWithoutTexts(fields);
    // Picks repeated fields too, so an entry made this way depends on no shared block and
    // m_sharedTexts stays null.
    entry->m_ownTexts = writeOwnTexts(*entry, fields, [](const TextField&) { return true; });
    return entry;
}

bool VLEntry::hasAudioEnclosure() const
{
    // A type made of blanks counts as none. The URL is then lowercased, so " Show.MP3 " is tested
    // as "show.mp3" and passes.
    const std::string type = platform::trimWhitespaceAndNewlines(enclosureType);
    if (type.find("audio/") != std::string::npos) {
        return true;
    }
    if (!type.empty()) {
        return false;
    }
    // Feeds that state no type are judged by the file name alone.
    const std::string urlText =
        platform::lowercase(platform::trimWhitespaceAndNewlines(enclosureURL));
    return endsWith(urlText, "mp3") || endsWith(urlText, "m4a");
}

namespace service {

// The repeated values, in blocks that never move or change once written.
class EntryMaker::SharedTexts
{
public:
    EntryText add(std::string_view text)
    {
        const size_t bytes = EntryText::blockBytes(text.size());
        // m_used never exceeds m_lastSize, so the subtraction cannot wrap. With 2000 of 2048 bytes
        // used, a text needing 64 starts a new block and the last 48 stay unused; one needing 3000
        // gets a block of exactly that size.
        if (m_blocks.empty() || m_lastSize - m_used < bytes) {
            m_lastSize = std::max(bytes, kBlockBytes);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_lastSize));
            m_used = 0;
        }
        char* place = m_blocks.back().get() + m_used;
        m_used += bytes;
        return EntryText::writeInto(place, text);
    }

private:
    static constexpr size_t kBlockBytes = 2048;

    // When the vector grows it moves the pointers and not the blocks, so texts handed out earlier
    // keep their addresses.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_lastSize = 0;
    size_t m_used = 0;
};

EntryMaker::EntryMaker() : m_shared(std::make_shared<SharedTexts>()) {}

EntryMaker::~EntryMaker() = default;

EntryText EntryMaker::shared(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    auto found = m_index.find(text);
    if (found == m_index.end()) {
        EntryText added = m_shared->add(text);
        // The key must view the stored bytes, not the argument, because the caller may refill its
        // fields while the index still holds the key.
        const std::string_view key = added.view();
        found = m_index.emplace(key, std::move(added)).first;
    }
    return EntryText::sharing(found->second);
}

VLEntryPtr EntryMaker::make(const EntryFields& fields)
{
    std::shared_ptr<VLEntry> entry = entryWithoutTexts(fields);
    entry->m_ownTexts =
        writeOwnTexts(*entry, fields, [](const TextField& field) { return !field.repeated; });
    bool sharesValues = false;
    for (const TextField& field : kTextFields) {
        const std::string& value = fields.*field.field;
        if (field.repeated && !value.empty()) {
            entry.get()->*field.member = shared(value);
            sharesValues = true;
        }
    }
    if (sharesValues) {
        // The entry holds the whole store, so its values outlive the maker. An entry without
        // repeated values does not keep the store alive.
        entry->m_sharedTexts = m_shared;
    }
    return entry;
}

} // namespace service

} // namespace vl
