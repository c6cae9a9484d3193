#pragma once

#include "platform/Date.h"
#include "service/ContentText.h"
#include "service/EntryText.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl {

namespace service {
struct EntryFields;
class EntryMaker;
} // namespace service

// One timeline and reader item. Shared by reference: read and bookmark flags change in
// place on the one record the timeline holds. Its texts are set when it is made
// (VLEntry::make, service::EntryMaker) and held in one block with it; a copy shares them.
class VLEntry
{
public:
    VLEntry() = default;
    VLEntry(const VLEntry& other);
    VLEntry& operator=(const VLEntry& other);

    // What the rows show.
    service::EntryText title;
    service::EntryText subscriptionTitle;
    service::EntryText summary;
    service::EntryText avatarURL;
    service::EntryText feedHost;
    // What only the reader and the player need; the content HTML stays where the cache file
    // holds it when the entry was read from there.
    service::EntryText url;
    service::ContentText text; // content HTML
    service::EntryText source;
    service::EntryText author;
    service::EntryText enclosureURL;
    service::EntryText enclosureType;
    service::EntryText itunesDuration;
    int64_t entryID = 0;
    int64_t feedID = 0; // 0 for bookmark and mention items
    OptionalDate date;
    bool isRead = false;
    bool isBookmarked = false;
    bool isBookmarkEntry = false;

    // An entry of `fields`, its texts in one block of its own.
    static std::shared_ptr<VLEntry> make(const service::EntryFields& fields);

    // Whether the enclosure is playable audio: a non-empty type decides alone (it must
    // contain "audio/", case-sensitive); without a type, a URL ending in mp3 or m4a.
    bool hasAudioEnclosure() const;

private:
    friend class service::EntryMaker;

    // The blocks the texts view: the entry's own, and the one of values it shares.
    std::shared_ptr<const uint32_t[]> m_ownTexts;
    std::shared_ptr<const void> m_sharedTexts;
};

using VLEntryPtr = std::shared_ptr<VLEntry>;

namespace service {

// What an entry is made of.
struct EntryFields
{
    std::string title;
    std::string url;
    std::string subscriptionTitle;
    std::string summary;
    ContentText text;
    std::string source;
    std::string author;
    std::string avatarURL;
    std::string enclosureURL;
    std::string enclosureType;
    std::string itunesDuration;
    int64_t entryID = 0;
    int64_t feedID = 0;
    std::string feedHost;
    OptionalDate date;
    bool isRead = false;
    bool isBookmarked = false;
    bool isBookmarkEntry = false;
};

// Each text of an entry once: its member, the field it is made from, its key in the cache
// file and whether a feed's entries mostly repeat it. What copies, compares, fingerprints,
// writes and reads an entry's texts walks this table, so a text added here reaches them all.
struct EntryTextField
{
    EntryText VLEntry::*member;
    std::string EntryFields::*field;
    std::string_view key;
    bool repeated;
};

inline constexpr std::array<EntryTextField, 11> kEntryTextFields{{
    {&VLEntry::title, &EntryFields::title, "title", false},
    {&VLEntry::url, &EntryFields::url, "url", false},
    {&VLEntry::subscriptionTitle, &EntryFields::subscriptionTitle, "subscription_title", true},
    {&VLEntry::summary, &EntryFields::summary, "summary", false},
    {&VLEntry::source, &EntryFields::source, "source", true},
    {&VLEntry::author, &EntryFields::author, "author", true},
    {&VLEntry::avatarURL, &EntryFields::avatarURL, "avatar_url", true},
    {&VLEntry::enclosureURL, &EntryFields::enclosureURL, "enclosure_url", false},
    {&VLEntry::enclosureType, &EntryFields::enclosureType, "enclosure_type", true},
    {&VLEntry::itunesDuration, &EntryFields::itunesDuration, "itunes_duration", false},
    {&VLEntry::feedHost, &EntryFields::feedHost, "feed_host", true},
}};

// Makes entries that hold each distinct value of the texts a feed's entries repeat (feed
// title and host, author, source, avatar address, enclosure type) once among them, and the
// rest in a block of each entry's own. One thread at a time; what it made may go to any
// thread, as the values a made entry views never change.
class EntryMaker
{
public:
    EntryMaker();
    ~EntryMaker();
    EntryMaker(const EntryMaker&) = delete;
    EntryMaker& operator=(const EntryMaker&) = delete;

    // Copies what it needs: a caller may fill the same fields in again for the next entry.
    VLEntryPtr make(const EntryFields& fields);

private:
    class SharedTexts;

    EntryText shared(std::string_view text);

    std::shared_ptr<SharedTexts> m_shared;
    std::unordered_map<std::string_view, EntryText> m_index;
};

} // namespace service

} // namespace vl
