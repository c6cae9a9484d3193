/*
 * Feeds small JSON values and hand-made records to the builder's static functions and compares the
 * resulting fields with literal values. Single entries go through build; lists of entries,
 * bookmarks and mentions go to the builder whole, so that skipped elements and the order of the
 * rest show up too. The merge and preserve tests create records by age and pass a fixed current
 * time, so no result depends on the clock. Where a test loops over a table, the case's name or
 * input is printed on failure, because the failing line is the same for the whole table.
 */
#include "storage/TimelineItemBuilder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <gtest/gtest.h>

namespace vl::storage {
namespace {

using nlohmann::json;
using Builder = TimelineItemBuilder;
using namespace std::chrono_literals;

// A fixed current time, 56 years of 365 days after the clock's epoch. Ages are subtracted from it,
// which lets the edge cases differ by exactly one second.
const Date kNow = Date{} + std::chrono::hours(24 * 365 * 56);

// Builds one entry under a fixed subscription title and host. A null unread set means that no set
// is known, which differs from an empty one: with null, the entry's own flag decides.
VLEntryPtr build(const json& entry, const UnreadEntryIDSet* unread = nullptr)
{
    return Builder::sidebarItemForEntryDictionary(entry, "Site", "site.example", unread);
}

TEST(TimelineItemBuilderTest, ReadsEveryFieldOfAServiceEntry)
{
    // Field types are mixed on purpose: the id is a number but feed_id is text, and the star flag
    // is 1 instead of true. They must still come out as 12, 7 and true.
    const json entry = {
        {"id", 12},
        {"feed_id", "7"},
        {"title", "  Two \n\t  words "},
        {"summary", "A\r\nsummary"},
        {"author", " Ana   Lima "},
        {"source", ""},
        {"content_html", ""},
        {"content", "<p>Body</p>\n"},
        {"url", " https://a.example/post "},
        {"enclosure",
         {{"enclosure_url", "https://a.example/ep.mp3"},
          {"enclosure_type", "audio/mpeg"},
          {"itunes_duration", "12:00"}}},
        {"date_published", "2026-03-04T05:06:07Z"},
        {"is_starred", 1},
    };
    VLEntryPtr item = build(entry);
    EXPECT_EQ(item->entryID, 12);
    EXPECT_EQ(item->feedID, 7);
    // Line breaks, tabs and repeated blanks shrink to one space and the ends are trimmed, so the
    // title becomes "Two words". Summary and author follow the same rule.
    EXPECT_EQ(item->title, "Two words");
    EXPECT_EQ(item->summary, "A summary");
    EXPECT_EQ(item->author, "Ana Lima");
    // The entry's source is empty, so the author stands in, already in its normalised form.
    EXPECT_EQ(item->source, "Ana Lima");
    // An empty content_html gives way to content, whose trailing newline is trimmed off.
    EXPECT_EQ(item->text, "<p>Body</p>");
    // The address is kept as delivered, with its outer blanks, unlike the display texts above.
    EXPECT_EQ(item->url, " https://a.example/post ");
    EXPECT_EQ(item->enclosureURL, "https://a.example/ep.mp3");
    EXPECT_EQ(item->enclosureType, "audio/mpeg");
    EXPECT_EQ(item->itunesDuration, "12:00");
    EXPECT_TRUE(item->date.has_value());
    EXPECT_TRUE(item->isBookmarked);
    // Neither is_read nor read is in the entry and no unread set was passed, so the entry counts
    // as unread.
    EXPECT_FALSE(item->isRead);
    EXPECT_FALSE(item->isBookmarkEntry);
    EXPECT_EQ(item->subscriptionTitle, "Site");
    EXPECT_EQ(item->feedHost, "site.example");
    EXPECT_EQ(item->avatarURL, "");
}

TEST(TimelineItemBuilderTest, ContentSourceAndEnclosureFallbacks)
{
    // The choice between content_html and content comes before the check for an empty paragraph. "
    // <p></p> " is text and not empty, so it is chosen, then trimmed to "<p></p>" and reduced to
    // nothing, without going back to content. The number 5 is not text, so that case does fall
    // back.
    const struct
    {
        const char* name;
        json entry;
        const char* text;
        const char* source;
        const char* enclosureURL;
    } cases[] = {
        {"emptyParagraphIsNoContent",
         {{"content_html", " <p></p> "}, {"content", "<p>ignored</p>"}},
         "",
         "",
         ""},
        {"contentHTMLNotATextFallsBack",
         {{"content_html", 5}, {"content", " <p>y</p>\n"}},
         "<p>y</p>",
         "",
         ""},
        {"contentHTMLWins",
         {{"content_html", "<b>x</b>"}, {"content", "<p>y</p>"}},
         "<b>x</b>",
         "",
         ""},
        {"sourceWins", {{"source", " Daily  News "}, {"author", "Ana"}}, "", "Daily News", ""},
        {"blankSourceTakesAuthor", {{"source", " \n "}, {"author", "Ana"}}, "", "Ana", ""},
        {"enclosureNotAnObject", {{"enclosure", "https://a.example/ep.mp3"}}, "", "", ""},
        {"enclosureURLNotTrimmed", {{"enclosure", {{"enclosure_url", " u "}}}}, "", "", " u "},
    };
    for (const auto& c : cases) {
        VLEntryPtr item = build(c.entry);
        EXPECT_EQ(item->text, c.text) << c.name;
        // A source of " \n " is blank once normalised, so it counts as missing and the author is
        // used.
        EXPECT_EQ(item->source, c.source) << c.name;
        // An enclosure that is plain text instead of an object yields no address. One inside an
        // object keeps its blanks, as " u " shows.
        EXPECT_EQ(item->enclosureURL, c.enclosureURL) << c.name;
    }
}

TEST(TimelineItemBuilderTest, ReadStateFromOwnFlagOrUnreadSet)
{
    // When a set is given and the entry has a non-zero ID, membership alone decides: entry 12 is
    // read with {5} and unread with {12}, whatever its own flag says. An empty set means nothing
    // is unread, so the entry becomes read.
    const UnreadEntryIDSet without12 = {5};
    const UnreadEntryIDSet with12 = {12};
    const UnreadEntryIDSet empty;
    // Without a set, the presence of is_read matters, not its value: a null there means false and
    // stops the lookup before read is tried. The text "yes" counts as true.
    const struct
    {
        const char* name;
        json entry;
        const UnreadEntryIDSet* unread;
        bool isRead;
    } cases[] = {
        {"setWithoutIDMarksRead", {{"id", 12}, {"is_read", false}}, &without12, true},
        {"setWithIDMarksUnread", {{"id", 12}, {"is_read", true}}, &with12, false},
        {"noSetKeepsOwnFlag", {{"id", 12}, {"is_read", true}}, nullptr, true},
        {"emptySetMarksRead", {{"id", 12}}, &empty, true},
        {"setIgnoredWithoutID", {{"id", 0}, {"is_read", false}}, &empty, false},
        {"presentNullWinsOverRead",
         {{"id", 12}, {"is_read", nullptr}, {"read", true}},
         nullptr,
         false},
        {"readUsedWhenIsReadMissing", {{"id", 12}, {"read", "yes"}}, nullptr, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build(c.entry, c.unread)->isRead, c.isRead) << c.name;
    }
}

TEST(TimelineItemBuilderTest, BookmarkFlagFromFirstPresentKey)
{
    // The first key present decides, even when it holds false, so is_bookmarked false hides
    // starred true. Text is compared without regard to case but is not trimmed: "TRUE" counts as
    // true, " yes" does not.
    const struct
    {
        const char* name;
        json entry;
        bool isBookmarked;
    } cases[] = {
        {"capitalTrueText", {{"is_bookmarked", "TRUE"}}, true},
        {"leadingBlankText", {{"is_bookmarked", " yes"}}, false},
        {"starredNumber", {{"is_starred", 1}}, true},
        {"presentFalseHidesLater", {{"is_bookmarked", false}, {"starred", true}}, false},
        {"lastKey", {{"starred", true}}, true},
        {"none", json::object(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build(c.entry)->isBookmarked, c.isBookmarked) << c.name;
    }
}

// Makes a subscription with the fields that the feed lookup draws on. An empty string stands for a
// value the subscription does not have.
VLSubscriptionPtr subscription(int64_t feedID, std::string title, std::string siteURL,
                               std::string feedURL)
{
    auto s = std::make_shared<VLSubscription>();
    s->feedID = feedID;
    s->title = std::move(title);
    s->siteURL = std::move(siteURL);
    s->feedURL = std::move(feedURL);
    return s;
}

TEST(TimelineItemBuilderTest, TimelineItemsTakeFeedNamesAndHostsFromSubscriptions)
{
    // Feed 1 has no site address, so its host has to come from the feed address. Feed 2 appears
    // twice to show how duplicates combine, and the entry with ID 0 and the null must be passed
    // over.
    const std::vector<VLSubscriptionPtr> subscriptions = {
        subscription(1, " Ana's  Blog ", "", "https://WWW.Ana.Example./feed.xml"),
        subscription(2, "Old name", "https://two.example", ""),
        subscription(2, "", "https://second.example", ""),
        subscription(0, "Nobody", "https://zero.example", ""),
        nullptr,
    };
    // The plain text in the middle is not an object and yields no item, so five elements give four
    // items and the entry with ID 12 lands at index 2.
    const std::vector<json> entries = {
        {{"id", 10}, {"feed_id", 1}}, {{"id", 11}, {"feed_id", 2}}, json("not an entry"),
        {{"id", 12}, {"feed_id", 0}}, {{"id", 13}, {"feed_id", 9}},
    };
    // The set holds 10 alone, so item 10 stays unread and 11 becomes read.
    const UnreadEntryIDSet unread = {10};
    std::vector<VLEntryPtr> items =
        Builder::sidebarItemsForEntries(entries, subscriptions, &unread);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]->subscriptionTitle, "Ana's Blog");
    EXPECT_EQ(items[0]->feedHost, "ana.example");
    EXPECT_FALSE(items[0]->isRead);
    // A later subscription replaces only the values it has.
    EXPECT_EQ(items[1]->subscriptionTitle, "Old name");
    EXPECT_EQ(items[1]->feedHost, "second.example");
    EXPECT_TRUE(items[1]->isRead);
    // Feed ID 0 means no feed. The name "Nobody" must not appear here although a subscription with
    // that ID is in the list.
    EXPECT_EQ(items[2]->subscriptionTitle, "");
    EXPECT_EQ(items[2]->feedHost, "");
    // No subscription has feed ID 9, yet the entry is kept, with an empty title.
    EXPECT_EQ(items[3]->entryID, 13);
    EXPECT_EQ(items[3]->subscriptionTitle, "");
}

TEST(TimelineItemBuilderTest, AllPostsItemsFillMissingFeedAndHost)
{
    // The fallback feed ID 77 passed below replaces a feed ID of 0 and leaves 4 alone. The bare
    // number 3 is not an entry and is dropped.
    const std::vector<json> entries = {
        {{"id", 1}, {"feed_id", 0}},
        {{"id", 2}, {"feed_id", 4}},
        json(3),
    };
    std::vector<VLEntryPtr> items =
        Builder::sidebarItemsForEntries(entries, "Ana's Blog", "ana.example", nullptr, 77);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->feedID, 77);
    EXPECT_EQ(items[1]->feedID, 4);
    EXPECT_EQ(items[0]->feedHost, "ana.example");
    EXPECT_EQ(items[1]->subscriptionTitle, "Ana's Blog");
}

// Makes a record as an earlier refresh would have left it. The age counts back from kNow, so a
// larger age means an older item; without an age the date stays unset.
VLEntryPtr held(int64_t entryID, std::optional<std::chrono::seconds> age, bool isRead = false)
{
    auto entry = std::make_shared<VLEntry>();
    entry->entryID = entryID;
    if (age) {
        entry->date = kNow - *age;
    }
    entry->isRead = isRead;
    return entry;
}

// Reads through each pointer without a check, so the list must hold no nulls. Merge results
// qualify because the merge drops the nulls it is given.
std::vector<int64_t> itemIDsOf(const std::vector<VLEntryPtr>& items)
{
    std::vector<int64_t> ids;
    for (const VLEntryPtr& item : items) {
        ids.push_back(item->entryID);
    }
    return ids;
}

TEST(TimelineItemBuilderTest, MergeKeepsOnlyHeldItemsBetweenOldestFetchedDateAndSevenDaysAgo)
{
    const auto day = std::chrono::seconds(86400);
    // The fetched items are one hour, one day and two days old, so the oldest fetched date is kNow
    // minus two days. Held items survive from there back to seven days ago.
    VLEntryPtr fetchedNew = held(1, std::chrono::seconds(3600));
    VLEntryPtr fetchedOld = held(2, day);
    VLEntryPtr fetchedAgainCopy = held(3, 2 * day);

    // Of these, the items aged three and four days lie inside the window. Eight days is too old,
    // two hours is newer than the oldest fetched item, and an item without a date cannot be placed
    // at all.
    VLEntryPtr threeDaysOld = held(10, 3 * day, /*isRead=*/false);
    VLEntryPtr eightDaysOld = held(11, 8 * day);
    VLEntryPtr twoHoursOld = held(12, std::chrono::seconds(7200));
    VLEntryPtr undated = held(13, std::nullopt);
    // Two days old is exactly the inclusive edge, so the date rule alone would keep this one. It
    // is dropped because a fetched item has the same ID.
    VLEntryPtr returnedBySync = held(3, 2 * day);
    VLEntryPtr fourDaysOldUnread = held(14, 4 * day, /*isRead=*/true);

    // Item 14 starts as read and is in the set, item 10 starts as unread and is not, so both flags
    // have to flip.
    const UnreadEntryIDSet unread = {14};
    std::vector<VLEntryPtr> merged = Builder::sidebarItemsByMergingFetchedItems(
        {fetchedNew, nullptr, fetchedOld, fetchedAgainCopy},
        {threeDaysOld, eightDaysOld, returnedBySync, twoHoursOld, undated, nullptr,
         fourDaysOldUnread},
        &unread, kNow);

    // Fetched items come first in their own order, followed by the survivors in the order they
    // were held.
    EXPECT_EQ(itemIDsOf(merged), (std::vector<int64_t>{1, 2, 3, 10, 14}));
    // Compares pointers, not contents: for ID 3 the fetched record must win over the held one.
    EXPECT_EQ(merged[2], fetchedAgainCopy);
    // Survivors are the held records themselves, their read flags refreshed in place.
    EXPECT_EQ(merged[3], threeDaysOld);
    EXPECT_TRUE(threeDaysOld->isRead);
    EXPECT_FALSE(fourDaysOldUnread->isRead);
}

TEST(TimelineItemBuilderTest, MergeWithUndatedFetchedItemsKeepsNoHeldItem)
{
    // With no fetched date there is no edge to measure against, so even a held item one minute old
    // is dropped. The held item 1 is undated and also repeats a fetched ID.
    std::vector<VLEntryPtr> merged = Builder::sidebarItemsByMergingFetchedItems(
        {held(1, std::nullopt)}, {held(2, std::chrono::seconds(60)), held(1, std::nullopt)},
        nullptr, kNow);
    EXPECT_EQ(itemIDsOf(merged), (std::vector<int64_t>{1}));
}

TEST(TimelineItemBuilderTest, MergeWithoutUnreadSetLeavesReadFlagsAlone)
{
    // At two hours old the item lies behind the fetched one of one hour, so it survives the merge.
    // An empty set would mark it read; a null pointer has to leave the flag as it was.
    VLEntryPtr survivor = held(5, std::chrono::seconds(7200), /*isRead=*/false);
    // The result can be ignored, since a flag change would be made on the held record itself.
    Builder::sidebarItemsByMergingFetchedItems({held(1, std::chrono::seconds(3600))}, {survivor},
                                               nullptr, kNow);
    EXPECT_FALSE(survivor->isRead);
}

TEST(TimelineItemBuilderTest, PreserveRuleIncludesBothEdges)
{
    // Seven days are 7 * 86400 = 604800 seconds. An item of exactly that age is kept and one of
    // 604801 seconds is not. At the other edge, 3600 seconds equals the oldest fetched date and is
    // kept, while 3599 is too new.
    const auto week = std::chrono::seconds(604800);
    // The rejected cases fail for one reason each. Without an oldest date the item is two days old
    // (1209600 / 7 = 172800 seconds), well within the week, and the item with ID 0 is two hours
    // old, inside the window.
    const struct
    {
        const char* name;
        VLEntryPtr item;
        OptionalDate oldest;
        bool preserved;
    } cases[] = {
        {"exactlySevenDaysOld", held(1, week), kNow - 3600s, true},
        {"oneSecondOlderThanAWeek", held(1, week + 1s), kNow - 3600s, false},
        {"equalToOldestFetched", held(1, 3600s), kNow - 3600s, true},
        {"oneSecondNewerThanOldest", held(1, 3599s), kNow - 3600s, false},
        {"noOldestFetchedDate", held(1, 2 * week / 7), std::nullopt, false},
        {"identifierZero", held(0, 7200s), kNow - 3600s, false},
        {"undated", held(1, std::nullopt), kNow - 3600s, false},
        {"noItem", nullptr, kNow - 3600s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Builder::shouldPreserveExistingSidebarItemDuringRefresh(c.item, c.oldest, kNow),
                  c.preserved)
            << c.name;
    }
}

TEST(TimelineItemBuilderTest, BookmarksAreReadBookmarkedListItems)
{
    // Covers an author with a name, one with a blank name and one that is not an object. The empty
    // array is not an item and yields no entry.
    const std::vector<json> items = {
        {{"id", 31},
         {"url", "https://www.Blog.Example/p/1"},
         {"summary", " Short \n summary "},
         {"date_published", "2026-03-04T05:06:07Z"},
         {"author", {{"name", " Ana  Lima "}, {"avatar", " https://a.example/a.png"}}}},
        {{"id", "32"}, {"url", "blog.example/p/2"}, {"author", {{"name", "  "}}}},
        {{"id", 33}, {"url", "https://three.example/"}, {"author", "not an object"}},
        json::array(),
    };
    std::vector<VLEntryPtr> entries = Builder::sidebarItemsForBookmarks(items);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->title, "Ana Lima");
    // The picture address is passed on untrimmed, although the name beside it is normalised.
    EXPECT_EQ(entries[0]->avatarURL, " https://a.example/a.png");
    EXPECT_EQ(entries[0]->feedHost, "blog.example");
    EXPECT_EQ(entries[0]->summary, "Short summary");
    EXPECT_TRUE(entries[0]->date.has_value());
    EXPECT_EQ(entries[1]->entryID, 32);
    // A name of two blanks is empty once normalised, so the host becomes the title. It is found
    // even though the address has no scheme.
    EXPECT_EQ(entries[1]->title, "blog.example");
    EXPECT_EQ(entries[2]->title, "three.example");
    EXPECT_EQ(entries[2]->avatarURL, "");
    // These marks hold whatever the JSON says: no feed, read, bookmarked, and no body text.
    for (const VLEntryPtr& entry : entries) {
        EXPECT_EQ(entry->feedID, 0);
        EXPECT_TRUE(entry->isRead);
        EXPECT_TRUE(entry->isBookmarked);
        EXPECT_TRUE(entry->isBookmarkEntry);
        EXPECT_EQ(entry->text, "");
    }
}

TEST(TimelineItemBuilderTest, MentionUsernameComesFromTheAuthorExtensionWhenItHasAnyKey)
{
    // The two extension objects are never combined. If the author's has any key it is used alone,
    // so one with just is_following gives an empty username although the item has one. An empty
    // object counts as missing.
    const struct
    {
        const char* name;
        json item;
        const char* username;
    } cases[] = {
        {"authorExtension",
         {{"author", {{"_ostrel", {{"username", "ana"}}}}}, {"_ostrel", {{"username", "item"}}}},
         "ana"},
        {"emptyAuthorExtensionFallsBack",
         {{"author", {{"_ostrel", json::object()}}}, {"_ostrel", {{"username", "item"}}}},
         "item"},
        {"authorExtensionWithOtherKeys",
         {{"author", {{"_ostrel", {{"is_following", true}}}}}, {"_ostrel", {{"username", "item"}}}},
         ""},
        {"noAuthor", {{"_ostrel", {{"username", "item"}}}}, "item"},
    };
    for (const auto& c : cases) {
        std::vector<VLMentionPtr> mentions = Builder::mentionsFromItems({c.item});
        ASSERT_EQ(mentions.size(), 1u) << c.name;
        EXPECT_EQ(mentions[0]->username, c.username) << c.name;
    }
}

TEST(TimelineItemBuilderTest, MentionTextFromHTMLElseFromContentText)
{
    // The fallback depends on the text won from the HTML, not on the HTML being empty: a blank
    // paragraph with an image leaves nothing to read, so content_text is used. That text is tidied
    // as well, four CRLF breaks becoming one blank line.
    const struct
    {
        const char* name;
        json item;
        const char* text;
    } cases[] = {
        {"html",
         {{"content_html", "<p>Hi &amp; welcome</p><p>again</p>"}, {"content_text", "x"}},
         "Hi & welcome\nagain"},
        {"emptyHTMLUsesText",
         {{"content_html", ""}, {"content_text", "one\r\n\r\n\r\n\r\ntwo\r\n"}},
         "one\n\ntwo"},
        {"blankImportUsesText",
         {{"content_html", "<p> </p><img src=\"x.png\">"}, {"content_text", " plain "}},
         "plain"},
        {"nothing", json::object(), ""},
    };
    for (const auto& c : cases) {
        std::vector<VLMentionPtr> mentions = Builder::mentionsFromItems({c.item});
        ASSERT_EQ(mentions.size(), 1u) << c.name;
        EXPECT_EQ(mentions[0]->text, c.text) << c.name;
    }
}

TEST(TimelineItemBuilderTest, MentionsAndTheirTwins)
{
    // The IDs are a number, text without digits and text that starts with digits, to test the
    // conversion back to a number in the twins.
    const std::vector<json> items = {
        {{"id", 987},
         {"url", "https://Social.Example/ana/987"},
         {"content_html", "<p>Hello</p>"},
         {"date_published", "2026-03-04T05:06:07Z"},
         {"author",
          {{"name", "  Ana Lima "},
           {"avatar", "https://social.example/ana.png"},
           {"_ostrel", {{"username", "ana"}}}}}},
        {{"id", "abc"}, {"author", {{"name", " \n"}, {"_ostrel", {{"username", "bo"}}}}}},
        {{"id", "42x"}},
        json("skipped"),
    };
    std::vector<VLMentionPtr> mentions = Builder::mentionsFromItems(items);
    ASSERT_EQ(mentions.size(), 3u);
    EXPECT_EQ(mentions[0]->postID, "987");
    // The mention keeps the name exactly as received; it is tidied later, when the twin takes it
    // as its title.
    EXPECT_EQ(mentions[0]->fullName, "  Ana Lima ");
    EXPECT_EQ(mentions[0]->contentHTML, "<p>Hello</p>");
    EXPECT_EQ(mentions[0]->text, "Hello");
    EXPECT_TRUE(mentions[0]->date.has_value());

    // The copy shares its records with mentions and has a null at index 1. The twins must skip it,
    // which leaves twin 1 matching mention 1 again.
    std::vector<VLMentionPtr> withGap = mentions;
    withGap.insert(withGap.begin() + 1, nullptr);
    std::vector<VLEntryPtr> twins = Builder::sidebarItemsForMentions(withGap);
    ASSERT_EQ(twins.size(), 3u);
    EXPECT_EQ(twins[0]->title, "Ana Lima");
    EXPECT_EQ(twins[0]->entryID, 987);
    EXPECT_EQ(twins[0]->author, "ana");
    EXPECT_EQ(twins[0]->summary, "Hello");
    EXPECT_EQ(twins[0]->text, "<p>Hello</p>");
    EXPECT_EQ(twins[0]->avatarURL, "https://social.example/ana.png");
    EXPECT_EQ(twins[0]->feedHost, "social.example");
    EXPECT_EQ(twins[0]->date, mentions[0]->date);
    // The name is blank, so the username with an @ in front serves as the title.
    EXPECT_EQ(twins[1]->title, "@bo");
    // "abc" does not begin with a digit and gives 0, while "42x" below gives 42 from its leading
    // digits.
    EXPECT_EQ(twins[1]->entryID, 0);
    // With neither name nor username the title is empty, not a lone @.
    EXPECT_EQ(twins[2]->title, "");
    EXPECT_EQ(twins[2]->entryID, 42);
    // Twins are flagged as bookmark entries but not as bookmarked, unlike the entries made from
    // the bookmarks list.
    for (const VLEntryPtr& twin : twins) {
        EXPECT_EQ(twin->feedID, 0);
        EXPECT_TRUE(twin->isRead);
        EXPECT_FALSE(twin->isBookmarked);
        EXPECT_TRUE(twin->isBookmarkEntry);
    }
}

TEST(TimelineItemBuilderTest, HostNormalisation)
{
    const struct
    {
        const char* url;
        const char* host;
    } cases[] = {
        {"HTTPS://WWW.Example.COM./path", "example.com"},
        {"example.com/path/to", "example.com"},
        {"www.example.com", "example.com"},
        {"example.com:8080/x", "example.com"},
        {"//cdn.example.net/x", "cdn.example.net"},
        {"https://www.www.example.com", "www.example.com"},
        {"https://example.com..", "example.com."},
        {"https://user@B\u00DCCHER.example/", "b\u00FCcher.example"},
        {" https://example.com", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Builder::normalizedHostFromURLString(c.url), c.host) << c.url;
    }
    // A bare host is trimmed first, whereas an address with a leading blank gives no host in the
    // table above.
    EXPECT_EQ(Builder::normalizedHostString("  WWW.Example.ORG.\n"), "example.org");
    EXPECT_EQ(Builder::normalizedHostString("www."), "");
}

TEST(TimelineItemBuilderTest, TextNormalisers)
{
    EXPECT_EQ(Builder::normalizedPreviewString(""), "");
    EXPECT_EQ(Builder::normalizedPreviewString(" \n\t "), "");
    // The no-break space, line separator and ideographic space count as blanks too, and a mixed
    // run of them with CRLF still gives one space.
    EXPECT_EQ(Builder::normalizedPreviewString("\u00A0a\u2028\r\nb\u3000 c "), "a b c");
    EXPECT_EQ(Builder::normalizedPreviewString("caf\u00E9 \U0001F600"), "caf\u00E9 \U0001F600");

    EXPECT_EQ(Builder::normalizedContentHTMLString("\n <p>x</p> \n"), "<p>x</p>");
    EXPECT_EQ(Builder::normalizedContentHTMLString(" <p></p>\n"), "");
    // Just a single empty paragraph counts as no content; two in a row are left as they are.
    EXPECT_EQ(Builder::normalizedContentHTMLString("<p></p><p></p>"), "<p></p><p></p>");

    EXPECT_EQ(Builder::normalizedTextString("a\rb"), "a\nb");
    EXPECT_EQ(Builder::normalizedTextString("a\n\n\n\n\nb"), "a\n\nb");
    // The blank on the second line splits the run of newlines. The single one before it stays, and
    // the three after it are cut to two.
    EXPECT_EQ(Builder::normalizedTextString("a\n \n\n\nb"), "a\n \n\nb");
    EXPECT_EQ(Builder::normalizedTextString(" \n a\n\n"), "a");

    EXPECT_EQ(Builder::plainTextFromHTMLString("  "), "");
    // The entity decodes to a no-break space, which is trimmed like an ordinary one.
    EXPECT_EQ(Builder::plainTextFromHTMLString("<p>&nbsp;</p>"), "");
    EXPECT_EQ(Builder::plainTextFromHTMLString("<p>a</p><br><br><br><br><p>b</p>"), "a\n\nb");
}

} // namespace
} // namespace vl::storage
