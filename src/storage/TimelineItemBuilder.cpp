/*
 * Turns the service's JSON entries, bookmarks and mentions into timeline records, and merges a
 * fresh sync with the records already held. For entries, one reader fills an EntryFields from a
 * JSON object and two list loops wrap it, one looking up feed names per entry and one using a
 * fixed title and host; an EntryMaker then makes the record. Mentions take two steps, JSON to
 * VLMention and VLMention to item, so both forms can be kept. The text and host normalisers at the
 * end feed all of these paths. The merge works on finished records and changes read flags in them.
 */
#include "storage/TimelineItemBuilder.h"

#include "platform/HtmlText.h"
#include "platform/Text.h"
#include "service/FeedIcons.h"
#include "service/JsonReaders.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace vl::storage {

namespace {

namespace lenient = service::lenient;

// Seven days in seconds: 7 * 24 * 3600 = 604800.
constexpr std::chrono::seconds kRecentWindow{604800};

// The host of a URL text read as URL components: relative references parse too (and have
// no host unless they start with "//"). Blanks and control characters make the text no URL.
std::optional<std::string> hostOfURL(const std::string& text)
{
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
    // there and count as control characters. With it, bytes from 0x80 up pass this check.
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    char* host = nullptr;
    // Non-DNS keeps the host as written (percent escapes decoded, no IDN conversion).
    if (!g_uri_split(text.c_str(), G_URI_FLAGS_NON_DNS, nullptr, nullptr, &host, nullptr, nullptr,
                     nullptr, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    // The host is null for a relative reference and empty when nothing stands between "//" and the
    // path. Both give no host, which lets normalizedHostFromURLString try its second reading.
    if (host && *host) {
        result = host;
    }
    g_free(host);
    return result;
}

std::string stringMember(const nlohmann::json& object, std::string_view key)
{
    return lenient::stringValue(lenient::valueForKey(object, key));
}

// A string value read in place; empty for anything else, as stringValue reads it.
std::string_view stringView(const nlohmann::json& value)
{
    // get_ref lends the stored string without copying it, so the view is good only while the JSON
    // value lives and stays unchanged.
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>())
                             : std::string_view();
}

bool containsID(const UnreadEntryIDSet& set, int64_t entryID)
{
    return set.find(entryID) != set.end();
}

} // namespace

namespace {

// The entry object behind one member of an entries list, or null for anything else.
const nlohmann::json* entryObject(const nlohmann::json& entry)
{
    // The two overloads let one list template walk both plain JSON values and shared handles. The
    // pointer borrows from the list's member and must not outlive it.
    return entry.is_object() ? &entry : nullptr;
}

const nlohmann::json* entryObject(const SharedEntryDictionary& entry)
{
    // The handle is tested before it is followed, so a null one is skipped like a non-object.
    return entry && entry->is_object() ? entry.get() : nullptr;
}

// Reads one service entry into the fields a record is made from. The caller must pass a JSON
// object and the title and host to use, as neither is taken from the entry. An entry without a
// usable "feed_id" leaves here with feedID 0; only the all-posts loop replaces that.
service::EntryFields fieldsForEntryDictionary(const nlohmann::json& entry,
                                              const std::string& subscriptionTitle,
                                              const std::string& feedHost,
                                              const UnreadEntryIDSet* unreadEntryIDs)
{
    using Builder = TimelineItemBuilder;
    service::EntryFields fields;
    fields.title = Builder::normalizedPreviewString(stringMember(entry, "title"));
    fields.summary = Builder::normalizedPreviewString(stringMember(entry, "summary"));
    fields.author = Builder::normalizedPreviewString(stringMember(entry, "author"));

    std::string_view content = stringView(lenient::valueForKey(entry, "content_html"));
    // "content" is tried when "content_html" is missing, not a string or empty. The test runs
    // before trimming, so a "content_html" of blanks or "<p></p>" still wins and the entry ends up
    // with no text.
    if (content.empty()) {
        content = stringView(lenient::valueForKey(entry, "content"));
    }
    fields.text = Builder::normalizedContentHTMLString(content);

    const nlohmann::json& enclosure = lenient::valueForKey(entry, "enclosure");
    if (enclosure.is_object()) {
        fields.enclosureURL = stringMember(enclosure, "enclosure_url");
        fields.enclosureType = stringMember(enclosure, "enclosure_type");
        fields.itunesDuration = stringMember(enclosure, "itunes_duration");
    }

    fields.source = Builder::normalizedPreviewString(stringMember(entry, "source"));
    // The author is already normalised here, so it can be taken as it is; the order of the two
    // reads matters.
    if (fields.source.empty()) {
        fields.source = fields.author;
    }
    fields.url = stringMember(entry, "url");
    fields.entryID = lenient::integerValue(lenient::valueForKey(entry, "id"));
    fields.feedID = lenient::integerValue(lenient::valueForKey(entry, "feed_id"));
    fields.date = lenient::dateValueFromEntry(entry);

    // A key that is present decides even when its value is null or of the wrong type.
    const char* readKey = lenient::hasMember(entry, "is_read") ? "is_read" : "read";
    fields.isRead = lenient::boolValue(lenient::valueForKey(entry, readKey), false,
                                       lenient::FlagText::ExactTrueWords);
    // The unread set overrules the entry's own flag. With the set {7, 9}, entry 7 becomes unread
    // and entry 8 read, whatever their JSON says. An entry without an identifier above 0 cannot be
    // looked up and keeps its own flag.
    if (fields.entryID > 0 && unreadEntryIDs) {
        fields.isRead = !containsID(*unreadEntryIDs, fields.entryID);
    }
    // The first key present decides and the rest are not read: "is_starred" false with "starred"
    // true gives not bookmarked. With none of the four, the field keeps its default.
    for (const char* key : {"is_bookmarked", "is_starred", "bookmarked", "starred"}) {
        if (lenient::hasMember(entry, key)) {
            fields.isBookmarked = lenient::boolValue(lenient::valueForKey(entry, key), false,
                                                     lenient::FlagText::ExactTrueWords);
            break;
        }
    }

    fields.subscriptionTitle = subscriptionTitle;
    fields.feedHost = feedHost;
    return fields;
}

// The loop for lists that mix feeds: each entry finds its own title and host by "feed_id". The
// result can be shorter than the input, since non-objects are skipped, so positions in the two
// lists need not match.
template <class EntryList>
std::vector<VLEntryPtr> itemsForEntries(const EntryList& entries,
                                        const TimelineItemBuilder::FeedNames& feedNames,
                                        const UnreadEntryIDSet* unreadEntryIDs)
{
    const auto& feedNameByFeedID = feedNames.names;
    const auto& feedHostByFeedID = feedNames.hosts;
    std::vector<VLEntryPtr> items;
    items.reserve(entries.size());
    // One maker serves the whole list, which is what lets its items share repeated texts; a maker
    // per entry would lose that.
    service::EntryMaker maker;
    for (const auto& member : entries) {
        const nlohmann::json* entry = entryObject(member);
        if (!entry) {
            continue;
        }
        const int64_t feedID = lenient::integerValue(lenient::valueForKey(*entry, "feed_id"));
        auto name = feedNameByFeedID.find(feedID);
        auto host = feedHostByFeedID.find(feedID);
        // A feed missing from either map gives an empty title or host, and the item is still made.
        // The two lookups are independent, as a feed can have a name but no host.
        items.push_back(maker.make(fieldsForEntryDictionary(
            *entry, name == feedNameByFeedID.end() ? std::string() : name->second,
            host == feedHostByFeedID.end() ? std::string() : host->second, unreadEntryIDs)));
    }
    return items;
}

// The loop for the all-posts list of one site: title and host are the same for each item, and only
// the feed identifier may need filling in.
template <class EntryList>
std::vector<VLEntryPtr>
itemsForEntries(const EntryList& entries, const std::string& subscriptionTitle,
                const std::string& feedHost, const UnreadEntryIDSet* unreadEntryIDs,
                int64_t allPostsFeedID)
{
    std::vector<VLEntryPtr> items;
    items.reserve(entries.size());
    service::EntryMaker maker;
    for (const auto& member : entries) {
        const nlohmann::json* entry = entryObject(member);
        if (!entry) {
            continue;
        }
        service::EntryFields item =
            fieldsForEntryDictionary(*entry, subscriptionTitle, feedHost, unreadEntryIDs);
        // Covers a missing or unreadable "feed_id", which reads as 0, and negative ones too. With
        // allPostsFeedID 40, an entry with feed 0 gets 40 and one with feed 12 keeps 12.
        if (item.feedID < 1) {
            item.feedID = allPostsFeedID;
        }
        if (item.feedHost.empty()) {
            item.feedHost = feedHost;
        }
        items.push_back(maker.make(item));
    }
    return items;
}

} // namespace

// Builds the lookup maps used by the list loop for mixed feeds. Identifiers of 0 or below are left
// out, so entries without a feed never match a name.
TimelineItemBuilder::FeedNames
TimelineItemBuilder::feedNamesForSubscriptions(const std::vector<VLSubscriptionPtr>& subscriptions)
{
    FeedNames made;
    for (const VLSubscriptionPtr& subscription : subscriptions) {
        if (!subscription || subscription->feedID <= 0) {
            continue;
        }
        std::string name = normalizedPreviewString(subscription->title);
        // Blank names and hosts are not stored, so a lookup miss means "none". If two
        // subscriptions share an identifier the later one wins, but a blank value in it does not
        // wipe the earlier one.
        if (!name.empty()) {
            made.names[subscription->feedID] = std::move(name);
        }
        std::string host = normalizedHostFromURLString(subscription->siteURL);
        // The site's own address comes first, because a feed may be served from another host than
        // the site it belongs to.
        if (host.empty()) {
            host = normalizedHostFromURLString(subscription->feedURL);
        }
        if (!host.empty()) {
            made.hosts[subscription->feedID] = std::move(host);
        }
    }
    return made;
}

std::vector<VLEntryPtr>
TimelineItemBuilder::sidebarItemsForEntries(const std::vector<SharedEntryDictionary>& entries,
                                            const FeedNames& feedNames,
                                            const UnreadEntryIDSet* unreadEntryIDs)
{
    return itemsForEntries(entries, feedNames, unreadEntryIDs);
}

std::vector<VLEntryPtr>
TimelineItemBuilder::sidebarItemsForEntries(const std::vector<nlohmann::json>& entries,
                                            const std::vector<VLSubscriptionPtr>& subscriptions,
                                            const UnreadEntryIDSet* unreadEntryIDs)
{
    // The maps are built anew on each call. A caller with several pages for the same subscriptions
    // should build them once and use the overload that takes FeedNames.
    return itemsForEntries(entries, feedNamesForSubscriptions(subscriptions), unreadEntryIDs);
}

std::vector<VLEntryPtr>
TimelineItemBuilder::sidebarItemsForEntries(const std::vector<SharedEntryDictionary>& entries,
                                            const std::vector<VLSubscriptionPtr>& subscriptions,
                                            const UnreadEntryIDSet* unreadEntryIDs)
{
    return itemsForEntries(entries, feedNamesForSubscriptions(subscriptions), unreadEntryIDs);
}

std::vector<VLEntryPtr> TimelineItemBuilder::sidebarItemsForEntries(
    const std::vector<nlohmann::json>& entries, const std::string& subscriptionTitle,
    const std::string& feedHost, const UnreadEntryIDSet* unreadEntryIDs, int64_t allPostsFeedID)
{
    return itemsForEntries(entries, subscriptionTitle, feedHost, unreadEntryIDs, allPostsFeedID);
}

std::vector<VLEntryPtr> TimelineItemBuilder::sidebarItemsForEntries(
    const std::vector<SharedEntryDictionary>& entries, const std::string& subscriptionTitle,
    const std::string& feedHost, const UnreadEntryIDSet* unreadEntryIDs, int64_t allPostsFeedID)
{
    return itemsForEntries(entries, subscriptionTitle, feedHost, unreadEntryIDs, allPostsFeedID);
}

// Makes a single record without a shared maker. Unlike the list loops it neither checks that the
// entry is an object nor replaces a missing feed identifier.
VLEntryPtr TimelineItemBuilder::sidebarItemForEntryDictionary(
    const nlohmann::json& entry, const std::string& subscriptionTitle, const std::string& feedHost,
    const UnreadEntryIDSet* unreadEntryIDs)
{
    return VLEntry::make(
        fieldsForEntryDictionary(entry, subscriptionTitle, feedHost, unreadEntryIDs));
}

// Works in two passes: the first takes over the fetched items and notes their identifiers and
// oldest date, and the second needs both to judge the held items. Null items are dropped from
// either list. Items repeated within the fetched list stay repeated.
std::vector<VLEntryPtr> TimelineItemBuilder::sidebarItemsByMergingFetchedItems(
    const std::vector<VLEntryPtr>& fetchedItems, const std::vector<VLEntryPtr>& withExistingItems,
    const UnreadEntryIDSet* unreadEntryIDs, Date now)
{
    std::vector<VLEntryPtr> merged;
    merged.reserve(fetchedItems.size() + withExistingItems.size());
    std::set<int64_t> fetchedIDs;
    OptionalDate oldestFetchedDate;
    for (const VLEntryPtr& item : fetchedItems) {
        if (!item) {
            continue;
        }
        merged.push_back(item);
        // Items without an identifier above 0 are kept but not recorded, since a shared 0 would
        // make unrelated items look like duplicates.
        if (item->entryID > 0) {
            fetchedIDs.insert(item->entryID);
        }
        // Undated items do not move the oldest date. If no fetched item has a date it stays empty,
        // and the preserve rule then keeps none of the held items.
        if (item->date && (!oldestFetchedDate || *item->date < *oldestFetchedDate)) {
            oldestFetchedDate = item->date;
        }
    }

    // Say items 5 and 6 were fetched, the oldest from day 10, and now is day 12. Held item 6 is
    // dropped as a duplicate, item 7 of day 11 because it lies inside the fetched span, and item 2
    // of day 4 because it is before day 5. Item 4 of day 9 stays.
    for (const VLEntryPtr& item : withExistingItems) {
        if (!item) {
            continue;
        }
        if (item->entryID > 0 && fetchedIDs.count(item->entryID) > 0) {
            continue;
        }
        if (!shouldPreserveExistingSidebarItemDuringRefresh(item, oldestFetchedDate, now)) {
            continue;
        }
        if (item->entryID > 0 && unreadEntryIDs) {
            // Writes to the shared record itself, so every other holder of this item sees the new
            // flag. Fetched items are passed on with the flag they came with.
            item->isRead = !containsID(*unreadEntryIDs, item->entryID);
        }
        merged.push_back(item);
    }
    return merged;
}

bool TimelineItemBuilder::shouldPreserveExistingSidebarItemDuringRefresh(
    const VLEntryPtr& item, const OptionalDate& oldestFetchedDate, Date now)
{
    if (!item || item->entryID <= 0 || !item->date || !oldestFetchedDate) {
        return false;
    }
    // Both ends are inclusive. A held item newer than the oldest fetched one would have been
    // expected in the fetched list, so its absence there counts as removal; an older one may
    // simply lie beyond what was fetched.
    return *item->date <= *oldestFetchedDate && *item->date >= now - kRecentWindow;
}

std::vector<VLEntryPtr>
TimelineItemBuilder::sidebarItemsForBookmarks(const std::vector<nlohmann::json>& items)
{
    std::vector<VLEntryPtr> entries;
    entries.reserve(items.size());
    service::EntryMaker maker;
    for (const nlohmann::json& item : items) {
        if (!item.is_object()) {
            continue;
        }
        const nlohmann::json& author = lenient::valueForKey(item, "author");
        service::EntryFields fields;
        fields.url = stringMember(item, "url");
        fields.feedHost = normalizedHostFromURLString(fields.url);
        // The row is headed by the author's name, not by a title of the item. The host stands in
        // when the name is blank, so feedHost has to be set before this.
        fields.title = normalizedPreviewString(stringMember(author, "name"));
        if (fields.title.empty()) {
            fields.title = fields.feedHost;
        }
        fields.avatarURL = stringMember(author, "avatar");
        fields.summary = normalizedPreviewString(stringMember(item, "summary"));
        fields.entryID = lenient::integerValue(lenient::valueForKey(item, "id"));
        // Feed 0 ties the item to no subscription.
        fields.feedID = 0;
        fields.date = lenient::dateValueFromEntry(item);
        // These flags are fixed by the list the item comes from; no unread set is consulted for
        // bookmarks.
        fields.isRead = true;
        fields.isBookmarked = true;
        fields.isBookmarkEntry = true;
        entries.push_back(maker.make(fields));
    }
    return entries;
}

std::vector<VLMentionPtr>
TimelineItemBuilder::mentionsFromItems(const std::vector<nlohmann::json>& items)
{
    std::vector<VLMentionPtr> mentions;
    mentions.reserve(items.size());
    for (const nlohmann::json& item : items) {
        if (!item.is_object()) {
            continue;
        }
        const nlohmann::json author =
            lenient::dictionaryValue(lenient::valueForKey(item, "author"));
        // The author's own extension decides whenever it has any key, even without a username.
        nlohmann::json extension =
            lenient::dictionaryValue(lenient::valueForKey(author, "_ostrel"));
        if (extension.empty()) {
            extension = lenient::dictionaryValue(lenient::valueForKey(item, "_ostrel"));
        }

        auto mention = std::make_shared<VLMention>();
        mention->avatarURL = stringMember(author, "avatar");
        mention->fullName = stringMember(author, "name");
        mention->username = stringMember(extension, "username");
        // Kept as text because the identifier may arrive as a string or a number;
        // sidebarItemsForMentions turns it into an integer later.
        mention->postID = lenient::stringValueOrNumber(lenient::valueForKey(item, "id"));
        mention->url = stringMember(item, "url");
        mention->contentHTML = stringMember(item, "content_html");
        mention->text = plainTextFromHTMLString(mention->contentHTML);
        // "content_text" is used only when the HTML is missing or yields no readable text. Both
        // sources go through normalizedTextString, so line breaks come out alike.
        if (mention->text.empty()) {
            mention->text = normalizedTextString(stringMember(item, "content_text"));
        }
        mention->date = lenient::dateValueFromEntry(item);
        mentions.push_back(std::move(mention));
    }
    return mentions;
}

std::vector<VLEntryPtr>
TimelineItemBuilder::sidebarItemsForMentions(const std::vector<VLMentionPtr>& mentions)
{
    std::vector<VLEntryPtr> entries;
    entries.reserve(mentions.size());
    service::EntryMaker maker;
    for (const VLMentionPtr& mention : mentions) {
        if (!mention) {
            continue;
        }
        service::EntryFields fields;
        // The name is only trimmed here, so blanks inside it stay, unlike titles that pass through
        // normalizedPreviewString.
        fields.title = platform::trimWhitespaceAndNewlines(mention->fullName);
        if (fields.title.empty() && !mention->username.empty()) {
            fields.title = "@" + mention->username;
        }
        fields.url = mention->url;
        fields.summary = mention->text;
        fields.text = mention->contentHTML;
        fields.author = mention->username;
        fields.avatarURL = mention->avatarURL;
        // A post identifier that does not read as a number gives 0, and the item then counts as
        // having no identifier in the merge.
        fields.entryID = lenient::integerValueFromText(mention->postID);
        fields.feedID = 0;
        fields.feedHost = normalizedHostFromURLString(mention->url);
        fields.date = mention->date;
        fields.isRead = true;
        // The item is marked as a list entry but not as bookmarked, which is where it differs from
        // the items of the bookmarks list.
        fields.isBookmarked = false;
        fields.isBookmarkEntry = true;
        entries.push_back(maker.make(fields));
    }
    return entries;
}

TimelineItemBuilder::MentionsList
TimelineItemBuilder::mentionsListFromItems(const std::vector<nlohmann::json>& items)
{
    MentionsList list;
    list.mentions = mentionsFromItems(items);
    // The items are made from the mentions just read, which contain no null, so both lists have
    // the same length and items[i] belongs to mentions[i].
    list.items = sidebarItemsForMentions(list.mentions);
    return list;
}

std::string TimelineItemBuilder::normalizedPreviewString(const std::string& text)
{
    return platform::collapsingWhitespaceAndNewlines(text);
}

bool TimelineItemBuilder::holdSameEntry(const VLEntry& a, const VLEntry& b)
{
    // To the second, as the cache file keeps dates.
    const auto seconds = [](const OptionalDate& date) {
        // Flooring drops the fraction in the same direction before and after the epoch. 12.9 s and
        // 12.0 s both become 12 and match, while 12.9 s and 13.0 s do not. A missing date matches
        // only another missing date.
        return date ? std::optional(std::chrono::floor<std::chrono::seconds>(*date)) : std::nullopt;
    };
    // The cheap comparisons come first, and the hash is asked for only when the sizes agree.
    if (a.entryID != b.entryID || a.feedID != b.feedID || seconds(a.date) != seconds(b.date) ||
        a.text.size() != b.text.size() || a.text.hash() != b.text.hash()) {
        return false;
    }
    // The remaining texts are compared through the member pointers in kEntryTextFields, so a new
    // string member of VLEntry counts here only once it is in that table.
    return std::all_of(
        service::kEntryTextFields.begin(), service::kEntryTextFields.end(),
        [&](const service::EntryTextField& field) { return a.*field.member == b.*field.member; });
}

std::string TimelineItemBuilder::normalizedContentHTMLString(std::string_view text)
{
    // Trimmed as a view: an entry's content is often long, and is copied once, into the item.
    const std::string_view trimmed = platform::trimmedWhitespaceAndNewlines(text);
    // Trimming first means "<p></p>" with blanks around it also counts as empty. The match is
    // otherwise exact: "<p> </p>" is kept.
    if (trimmed == "<p></p>") {
        return {};
    }
    return std::string(trimmed);
}

std::string TimelineItemBuilder::plainTextFromHTMLString(const std::string& html)
{
    const std::string trimmed = platform::trimWhitespaceAndNewlines(html);
    // Blank markup returns early and spares the HTML conversion.
    if (trimmed.empty()) {
        return {};
    }
    return normalizedTextString(platform::plainTextFromHTML(trimmed));
}

// Copies byte by byte, turning each CR LF pair or lone CR into one line feed and dropping feeds
// past the second in a run. "a\r\n\r\n\r\nb" counts three breaks and comes out as "a\n\nb". UTF-8
// text passes unharmed, as no byte of a multi-byte character equals CR or LF.
std::string TimelineItemBuilder::normalizedTextString(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    int newlineRun = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '\r') {
            // Steps over the LF of a pair; otherwise each pair would count as two breaks and use
            // up the whole allowance.
            if (pos + 1 < text.size() && text[pos + 1] == '\n') {
                ++pos;
            }
            c = '\n';
        }
        if (c == '\n') {
            // At most two line feeds in a row: one empty line between paragraphs.
            if (++newlineRun > 2) {
                continue;
            }
        } else {
            // Any other byte ends the run, a blank included, so line feeds with a space between
            // them are not merged.
            newlineRun = 0;
        }
        result += c;
    }
    return platform::trimWhitespaceAndNewlines(result);
}

std::string TimelineItemBuilder::normalizedHostFromURLString(const std::string& urlString)
{
    if (urlString.empty()) {
        return {};
    }
    std::optional<std::string> host = hostOfURL(urlString);
    if (!host) {
        host = hostOfURL("https://" + urlString);
    }
    if (!host) {
        return {};
    }
    return normalizedHostString(*host);
}

std::string TimelineItemBuilder::normalizedHostString(const std::string& host)
{
    // The same key the client's icon map uses, so a row finds its site's icon.
    return service::icons::normalizedHostString(host);
}

} // namespace vl::storage
