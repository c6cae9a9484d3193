/*
 * Tests two sides of an entry: how it decides that it has an audio enclosure, and how it stores
 * its texts. The storage tests build EntryFields with fieldsOfFeed, turn them into shared entries
 * through an EntryMaker or VLEntry::make, and compare those with fields built anew from the same
 * arguments. Equal contents show that a text survived, while equal or different data() pointers
 * show whether two entries share it. Each test makes its own makers and entries, so no state
 * passes between tests.
 */
#include "service/VLEntry.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct EnclosureCase
{
    // Also becomes the last part of the generated test name, so it must be unique in the list and
    // hold only letters, digits and underscores.
    const char* name;
    std::string type;
    std::string url;
    bool audio;
};

class HasAudioEnclosure : public ::testing::TestWithParam<EnclosureCase>
{
};

// A type that is not blank decides alone: "video/mp4" gives false although the URL ends in ".mp3".
// The type " \n" is blank once trimmed, so the same URL is consulted and gives true.
TEST_P(HasAudioEnclosure, DecidesByTypeThenByFileName)
{
    vl::VLEntry entry;
    entry.enclosureType = GetParam().type;
    entry.enclosureURL = GetParam().url;
    EXPECT_EQ(entry.hasAudioEnclosure(), GetParam().audio);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HasAudioEnclosure,
    ::testing::Values(
        EnclosureCase{"AudioType", "audio/mpeg", "", true},
        EnclosureCase{"AudioTypeInsideLongerType", "x-audio/ogg", "", true},
        EnclosureCase{"TypeWithWhiteSpaceAround", " \taudio/x-m4a\n", "", true},
        EnclosureCase{"NonAudioTypeDecidesAlone", "video/mp4", "https://a.example/ep.mp3", false},
        EnclosureCase{"TypeIsCaseSensitive", "Audio/mpeg", "https://a.example/ep.mp3", false},
        EnclosureCase{"BlankTypeFallsBackToURL", " \n", "https://a.example/ep.mp3", true},
        EnclosureCase{"UpperCaseExtension", "", "https://a.example/EP.MP3", true},
        EnclosureCase{"M4AWithTrailingWhiteSpace", "", "https://a.example/ep.m4a \n", true},
        EnclosureCase{"QueryAfterExtension", "", "https://a.example/ep.mp3?t=1", false},
        EnclosureCase{"OtherExtension", "", "https://a.example/ep.ogg", false},
        EnclosureCase{"NoEnclosure", "", "", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace

namespace {

using vl::VLEntry;
using vl::VLEntryPtr;
using vl::service::EntryFields;
using vl::service::EntryMaker;
using vl::service::EntryText;

// Every text differs from the others, one holds a zero byte, one is empty and one is long.
EntryFields fieldsOfFeed(int64_t entryID, const std::string& feed)
{
    // The result depends on the arguments alone, so a test can move one set of fields into an
    // entry and call again for an equal set to compare with.
    EntryFields fields;
    fields.title = "Title " + std::to_string(entryID);
    fields.url = "https://" + feed + ".example/" + std::to_string(entryID);
    fields.subscriptionTitle = "Feed " + feed;
    // The number comes after 700 equal characters, so a summary that was cut short or mixed up
    // with another entry's differs at its end.
    fields.summary = std::string(700, 's') + std::to_string(entryID);
    fields.text = "<p>content " + std::to_string(entryID) + "</p>";
    fields.source = "Source of " + feed;
    // The length 10 counts the zero byte: six letters, the zero, "of" and a space. Without it the
    // string would stop at "Author".
    fields.author = std::string("Author\0of ", 10) + feed;
    fields.avatarURL = "https://" + feed + ".example/avatar.png";
    fields.enclosureURL = "https://" + feed + ".example/" + std::to_string(entryID) + ".mp3";
    fields.enclosureType = "audio/mpeg";
    fields.itunesDuration = "";
    fields.entryID = entryID;
    fields.feedID = 7;
    fields.feedHost = feed + ".example";
    fields.date = vl::Date(std::chrono::seconds(1'800'000'000 + entryID));
    fields.isRead = true;
    // Entry 1 starts as read and not bookmarked, so the flag test below really changes both flags.
    fields.isBookmarked = entryID % 2 == 0;
    fields.isBookmarkEntry = false;
    return fields;
}

// Uses EXPECT rather than ASSERT so that one run reports every field that differs; the caller's
// trace tells which entry it was.
void expectHolds(const VLEntry& entry, const EntryFields& fields)
{
    EXPECT_EQ(entry.title, fields.title);
    EXPECT_EQ(entry.url, fields.url);
    EXPECT_EQ(entry.subscriptionTitle, fields.subscriptionTitle);
    EXPECT_EQ(entry.summary, fields.summary);
    EXPECT_EQ(entry.text, fields.text);
    EXPECT_EQ(entry.source, fields.source);
    EXPECT_EQ(entry.author, fields.author);
    EXPECT_EQ(entry.avatarURL, fields.avatarURL);
    EXPECT_EQ(entry.enclosureURL, fields.enclosureURL);
    EXPECT_EQ(entry.enclosureType, fields.enclosureType);
    EXPECT_EQ(entry.itunesDuration, fields.itunesDuration);
    EXPECT_EQ(entry.feedHost, fields.feedHost);
    EXPECT_EQ(entry.entryID, fields.entryID);
    EXPECT_EQ(entry.feedID, fields.feedID);
    EXPECT_EQ(entry.date, fields.date);
    EXPECT_EQ(entry.isRead, fields.isRead);
    EXPECT_EQ(entry.isBookmarked, fields.isBookmarked);
    EXPECT_EQ(entry.isBookmarkEntry, fields.isBookmarkEntry);
    // The texts end where the rows' C calls expect them to.
    EXPECT_EQ(entry.title.c_str()[entry.title.size()], '\0');
}

TEST(VLEntryForm, EntriesHoldEveryTextTheyWereMadeOfAfterTheirMakerIsGone)
{
    std::vector<VLEntryPtr> made;
    {
        // The maker ends with this block, before anything is compared, so the entries themselves
        // must keep alive what it shared among them. Entries 1 and 3 have the same feed with
        // another one made in between.
        EntryMaker maker;
        made.push_back(maker.make(fieldsOfFeed(1, "alpha")));
        made.push_back(maker.make(fieldsOfFeed(2, "beta")));
        made.push_back(maker.make(fieldsOfFeed(3, "alpha")));
    }
    made.push_back(VLEntry::make(fieldsOfFeed(4, "alpha")));
    // Runs parallel to the order of the entries above: index 1 is entry 2 of "beta", index 3 is
    // entry 4, made without a maker.
    const char* feeds[] = {"alpha", "beta", "alpha", "alpha"};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        expectHolds(*made[i], fieldsOfFeed(static_cast<int64_t>(i + 1), feeds[i]));
    }
}

TEST(VLEntryForm, AMakerHoldsEachRepeatedValueOnceAndEachEntrysOwnTextsApart)
{
    EntryMaker maker;
    EntryFields second = fieldsOfFeed(2, "alpha");
    // Equal to the title of entry 1, so the pointer check at the end compares two texts that read
    // the same.
    second.title = "Title 1";
    const VLEntryPtr a = maker.make(fieldsOfFeed(1, "alpha"));
    const VLEntryPtr b = maker.make(std::move(second));
    const VLEntryPtr other = maker.make(fieldsOfFeed(3, "beta"));
    // These texts depend on the feed and not on the entry number, so both entries bring equal
    // values. Equal data() pointers then mean one stored text, not just equal contents.
    for (auto member : {&VLEntry::subscriptionTitle, &VLEntry::feedHost, &VLEntry::author,
                        &VLEntry::source, &VLEntry::avatarURL, &VLEntry::enclosureType}) {
        EXPECT_EQ(((*a).*member).data(), ((*b).*member).data());
    }
    EXPECT_NE(a->feedHost.data(), other->feedHost.data());
    EXPECT_EQ(other->feedHost, "beta.example");
    // An entry's own texts are its own even when they read the same.
    EXPECT_EQ(a->title, b->title);
    EXPECT_NE(a->title.data(), b->title.data());
}

TEST(VLEntryForm, FlagsChangeOnTheOneRecordWhileCopiesShareItsTexts)
{
    EntryMaker maker;
    VLEntryPtr entry = maker.make(fieldsOfFeed(1, "alpha"));
    // Copies the pointer, not the record, so changes made through one are seen through the other.
    VLEntryPtr held = entry;
    entry->isRead = false;
    entry->isBookmarked = true;
    EXPECT_FALSE(held->isRead);
    EXPECT_TRUE(held->isBookmarked);
    EXPECT_EQ(held->title, "Title 1");

    // A copy of the record shares its texts and outlives it; a text copied out owns its copy.
    auto copy = std::make_shared<VLEntry>(*entry);
    // Both ways of taking a text out are covered, construction here and assignment below; each
    // must still read correctly after the record is gone.
    EntryText title = entry->title;
    EntryText feed;
    feed = entry->subscriptionTitle;
    const char* sharedTitle = entry->title.data();
    EXPECT_EQ(copy->title.data(), sharedTitle);
    EXPECT_NE(title.data(), sharedTitle);
    copy->isRead = true;
    EXPECT_FALSE(entry->isRead);
    const EntryFields fields = fieldsOfFeed(1, "alpha");
    // Both strong pointers have to go before the record can. Its expiry, with the maker still
    // alive, also shows that the maker holds no record back.
    std::weak_ptr<VLEntry> gone = entry;
    entry.reset();
    held.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(copy->summary, fields.summary);
    EXPECT_EQ(copy->author, fields.author);
    EXPECT_EQ(title, "Title 1");
    EXPECT_EQ(feed, "Feed alpha");
}

TEST(VLEntryForm, ATextAssignedOwnsItsCopy)
{
    VLEntry entry;
    {
        std::string source = "A title that is longer than any small string";
        entry.title = source;
        // Overwrites the source at the same length, so a title that only pointed into it would now
        // read as a row of x.
        source.assign(source.size(), 'x');
    }
    EXPECT_EQ(entry.title, "A title that is longer than any small string");
    // Assigned from a view of itself.
    entry.title = entry.title.view().substr(2, 5);
    // Characters 2 to 6 of "A title that..." are "title". The view points into the text being
    // replaced, so its characters must be copied before the old storage is given up.
    EXPECT_EQ(entry.title, "title");
    entry.title = entry.title;
    EXPECT_EQ(entry.title, "title");
    entry.title = "";
    EXPECT_TRUE(entry.title.empty());
    EXPECT_STREQ(entry.title.c_str(), "");
}

} // namespace
