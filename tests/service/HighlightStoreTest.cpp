/*
 * Checks how highlights are identified, compared, merged, sorted, limited and kept in a JSON file.
 * The static functions are tested on plain values first; the fixture tests then run a store over a
 * list and a temporary file, and look at both after each change. Highlights come in from a local
 * save, from the service's feed payload or from the file, and the same sameness rules decide
 * whether they join a stored record. The last tests cover damaged files, which are moved aside,
 * and payload items with unusable members.
 */
#include "service/HighlightStore.h"

#include "platform/Date.h"
#include "platform/Files.h"
#include "platform/SetAsideFiles.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace vl::service {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The result is dereferenced unchecked, so the text has to be a date that parses.
Date dateAt(const char* text)
{
    return *platform::parseInternetDate(text);
}

// Leaves the post's title, its address and the date unset. Two highlights made with the default
// text and range for the same entry therefore share a signature, which several sameness rows rely
// on.
VLHighlight makeHighlight(int64_t entryID, std::string localID, std::string highlightID,
                          std::string text = "quoted text", int64_t start = 3, int64_t end = 9)
{
    VLHighlight highlight;
    highlight.entryID = entryID;
    highlight.localID = std::move(localID);
    highlight.highlightID = std::move(highlightID);
    highlight.selectionText = std::move(text);
    highlight.selectionStart = start;
    highlight.selectionEnd = end;
    return highlight;
}

// A store over its own list, writing into a temporary folder.
class HighlightStoreFixture : public ::testing::Test
{
protected:
    std::filesystem::path filePath() const { return m_dir.path() / "Highlights.json"; }
    // The path is captured by value, so the provider does not reach back into the fixture when it
    // is called.
    HighlightStore::LocationProvider location() const
    {
        auto path = filePath();
        return [path]() -> OptionalPath { return path; };
    }
    // Each call builds a new store over the same list and path. What one step of a test leaves for
    // the next is therefore in m_items and the file, not in a store object.
    HighlightStore store() { return HighlightStore(m_items, location()); }
    // Dereferences the result unchecked, so a test may call this only once the file exists and
    // holds valid JSON.
    json fileJSON() const { return *platform::readJSONFile(filePath()); }
    void writeFile(const std::string& bytes) const
    {
        platform::writeFileAtomically(filePath(), bytes);
    }

    // GoogleTest builds a new fixture object for each test, so neither the folder nor the list
    // carries over from one test to the next.
    test::TempDir m_dir;
    std::vector<VLHighlight> m_items;
};

TEST(HighlightIdentifiers, LocalIdentifierIsMillisecondsThenLowerCaseUUID)
{
    // 1.9999 seconds truncates to 1999 milliseconds, never rounds up.
    Date date = Date(std::chrono::duration_cast<Date::duration>(1999900us));
    EXPECT_EQ(
        HighlightStore::generatedLocalHighlightID(date, "0A1B2C3D-0000-4000-8000-00000000ABCD"),
        "hl-1999-0a1b2c3d-0000-4000-8000-00000000abcd");

    // Without arguments the current time and a new UUID are used. Milliseconds since 1970 have 13
    // digits from 2001 until 2286, hence the fixed width in the pattern.
    std::string generated = HighlightStore::generatedLocalHighlightID();
    EXPECT_TRUE(std::regex_match(
        generated,
        std::regex("hl-[0-9]{13}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << generated;
    // Two calls can fall in the same millisecond; the UUID part is what keeps them apart.
    EXPECT_NE(generated, HighlightStore::generatedLocalHighlightID());
}

// The remote identifier is the trimmed highlightID or, failing that, a localID that was not made
// here, that is, one without the "hl-" prefix. The acknowledged one is stricter and also turns
// down "vl-" fallbacks, since those are built from the entry and offsets and do not come from the
// service.
TEST(HighlightIdentifiers, RemoteAndAcknowledgedIdentifiers)
{
    struct Case
    {
        const char* localID;
        const char* highlightID;
        const char* remote;
        const char* acknowledged;
    };
    const Case cases[] = {
        {"hl-1-abc", " 77\n", "77", "77"}, // the service's identifier, trimmed
        {" 123 ", "", "123", "123"},       // a local identifier the service gave
        {"hl-1-abc", "", "", ""},          // made here, not synced
        {"", "", "", ""},                  // nothing at all
        {"vl-5-0-1", "", "vl-5-0-1", ""},  // fallback read from the file
        {"hl-1-abc", "vl-5-0-1-unknown", "vl-5-0-1-unknown", ""}, // fallback merged in
    };
    for (const Case& c : cases) {
        VLHighlight highlight = makeHighlight(5, c.localID, c.highlightID);
        EXPECT_EQ(HighlightStore::normalizedRemoteHighlightIDForHighlight(highlight), c.remote)
            << c.localID << " / " << c.highlightID;
        EXPECT_EQ(HighlightStore::acknowledgedRemoteHighlightID(highlight), c.acknowledged)
            << c.localID << " / " << c.highlightID;
    }
}

TEST(HighlightSameness, RulesInOrder)
{
    struct Case
    {
        const char* name;
        VLHighlight a;
        VLHighlight b;
        bool same;
    };
    // The rows follow the order of the rules. Entries must be equal and not 0; then two remote
    // identifiers settle the matter alone, even against equal local identifiers. Only when at
    // least one is lacking do equal local identifiers, and after them the signature, decide. For
    // the clamped row, -4 becomes 0 and -9 becomes 1, which matches the range 0 to 1.
    const Case cases[] = {
        {"different entries never match", makeHighlight(1, "x", "7"), makeHighlight(2, "x", "7"),
         false},
        {"entry 0 never matches", makeHighlight(0, "x", ""), makeHighlight(0, "x", ""), false},
        {"equal remote identifiers", makeHighlight(1, "hl-1-a", "7", "one"),
         makeHighlight(1, "hl-2-b", "7", "two", 0, 1), true},
        {"different remote identifiers beat equal signatures", makeHighlight(1, "hl-1-a", "7"),
         makeHighlight(1, "hl-1-a", "8"), false},
        {"remote identifiers compare case-sensitively", makeHighlight(1, "", "ab"),
         makeHighlight(1, "", "AB"), false},
        {"equal trimmed local identifiers", makeHighlight(1, " hl-1-a", "", "one"),
         makeHighlight(1, "hl-1-a\n", "", "two", 0, 1), true},
        {"one remote identifier falls back to the signature", makeHighlight(1, "hl-1-a", "7"),
         makeHighlight(1, "hl-2-b", "", " quoted text\n"), true},
        {"signature uses clamped offsets", makeHighlight(1, "hl-1-a", "", "t", -4, -9),
         makeHighlight(1, "hl-2-b", "", "t", 0, 1), true},
        {"different offsets", makeHighlight(1, "hl-1-a", "", "t", 3, 9),
         makeHighlight(1, "hl-2-b", "", "t", 3, 10), false},
        {"blank texts have no signature", makeHighlight(1, "hl-1-a", "", "  "),
         makeHighlight(1, "hl-2-b", "", "  "), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HighlightStore::isSameStoredHighlight(c.a, c.b), c.same) << c.name;
        // Sameness must not depend on which record is stored and which is incoming, so each pair
        // is also asked the other way round.
        EXPECT_EQ(HighlightStore::isSameStoredHighlight(c.b, c.a), c.same) << c.name;
    }
    // The signature joins entry, start, end and trimmed text with bars. An end equal to the start
    // is moved one past it, so 10 and 10 give 10 and 11.
    EXPECT_EQ(HighlightStore::highlightSignature(makeHighlight(4, "", "", " t\n", 10, 10)),
              "4|10|11|t");
}

TEST(HighlightMerge, LaterDateWinsAndLocalIdentifierMadeHereStays)
{
    // This record was made here and never synced: its identifier has the "hl-" prefix and it has
    // no highlightID.
    VLHighlight existing = makeHighlight(5, "hl-100-a", "", "old text", 1, 4);
    existing.postTitle = "Old title";
    existing.updatedDate = dateAt("2024-05-01T09:00:00Z");

    // Stands for the service's copy, which carries the service's identifier in both fields. The
    // merge takes its highlightID but must keep the existing localID.
    VLHighlight incoming = makeHighlight(5, "123", "123", "new text", 2, 6);
    incoming.postTitle = "";
    incoming.postURL = "https://example.org/post";
    incoming.updatedDate = dateAt("2024-05-02T09:00:00Z");

    VLHighlight merged = HighlightStore::mergedHighlightFromExisting(existing, incoming);
    EXPECT_EQ(merged.localID, "hl-100-a");
    EXPECT_EQ(merged.highlightID, "123");
    EXPECT_EQ(merged.selectionText, "new text");
    EXPECT_EQ(merged.postTitle, "Old title"); // empty incoming texts change nothing
    EXPECT_EQ(merged.postURL, "https://example.org/post");
    EXPECT_EQ(merged.selectionStart, 2);
    EXPECT_EQ(merged.selectionEnd, 6);
    EXPECT_EQ(merged.updatedDate, incoming.updatedDate);

    // An older or equal date, and offsets that are no range, leave the existing ones.
    incoming.updatedDate = dateAt("2024-04-01T09:00:00Z");
    incoming.selectionStart = 9;
    incoming.selectionEnd = 3;
    merged = HighlightStore::mergedHighlightFromExisting(existing, incoming);
    EXPECT_EQ(merged.updatedDate, existing.updatedDate);
    // The range is taken over or left as a pair: 9 to 3 runs backwards, so 1 and 4 both stay.
    EXPECT_EQ(merged.selectionStart, 1);
    EXPECT_EQ(merged.selectionEnd, 4);

    // A service record takes the identifier made here, never the other way round.
    merged = HighlightStore::mergedHighlightFromExisting(makeHighlight(5, "123", "123"),
                                                         makeHighlight(5, "hl-1-b", ""));
    EXPECT_EQ(merged.localID, "hl-1-b");
    EXPECT_EQ(merged.highlightID, "123");

    // Nothing to go on makes a fresh local identifier.
    merged = HighlightStore::mergedHighlightFromExisting(makeHighlight(5, "", ""),
                                                         makeHighlight(5, "", ""));
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(merged.localID.rfind("hl-", 0), 0u);
}

// The sort key is the updated date in milliseconds or, without a date, the number after "hl-" in
// the local identifier. Equal keys are ordered by the larger local identifier, compared as text.
TEST(HighlightSort, NewestFirstThenLargerLocalIdentifier)
{
    VLHighlight dated = makeHighlight(1, "a", "", "one");
    dated.updatedDate = dateAt("2024-05-01T09:30:00.123Z");
    VLHighlight undatedNewer = makeHighlight(1, "hl-1714555800124-x", "", "two");
    VLHighlight undatedOlder = makeHighlight(1, "hl-1714555800122-y", "", "three");
    VLHighlight tieSmall = makeHighlight(1, "b", "", "four");
    VLHighlight tieLarge = makeHighlight(1, "c", "", "five");
    // The number after "hl-" reads as -5 here. Such a key counts as 0 and not as a negative time.
    VLHighlight brokenKey = makeHighlight(1, "hl--5-z", "", "six");

    EXPECT_EQ(HighlightStore::highlightSortTimestamp(dated), 1714555800123);
    EXPECT_EQ(HighlightStore::highlightSortTimestamp(undatedNewer), 1714555800124);
    EXPECT_EQ(HighlightStore::highlightSortTimestamp(brokenKey), 0);
    EXPECT_EQ(HighlightStore::highlightSortTimestamp(makeHighlight(1, "hl-", "")), 0);

    // One millisecond separates each of the three timed records: 124, then the dated one at 123,
    // then 122. The other three have key 0, and as text "hl--5-z" comes after "c" and "c" after
    // "b", so that is their order, largest first.
    auto sorted = HighlightStore::sortedHighlightsFromHighlights(
        {tieSmall, undatedOlder, brokenKey, dated, tieLarge, undatedNewer});
    std::vector<std::string> order;
    for (const auto& highlight : sorted) {
        order.push_back(highlight.localID);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"hl-1714555800124-x", "a", "hl-1714555800122-y",
                                               "hl--5-z", "c", "b"}));
}

TEST_F(HighlightStoreFixture, KeepsTheNewestHighlightsAndEveryUnsentOne)
{
    // The number of sent highlights above the limit, and so the number that has to go.
    constexpr size_t kOver = 100;
    std::vector<VLHighlight> flood;
    // Each record has its own service identifier and its own text, so none of them merge and the
    // count stays exact. They are spread over entries 1 to 50, which shows that the limit is not
    // applied to a single entry only.
    for (size_t i = 0; i < HighlightStore::kHighlightLimit + kOver; ++i) {
        const std::string n = std::to_string(i);
        // Sent ones, newer as i grows.
        flood.push_back(makeHighlight(1 + static_cast<int64_t>(i % 50),
                                      "hl-" + std::to_string(1000 + i) + "-a", "r" + n, "t" + n));
    }
    // Older than them all, and never sent.
    flood.push_back(makeHighlight(3, "hl-5-p", "", "unsent"));
    store().mergeRemoteHighlights(flood);

    // The limit is filled by sent highlights alone; the unsent one comes on top and takes no place
    // from them.
    ASSERT_EQ(m_items.size(), HighlightStore::kHighlightLimit + 1);
    const auto has = [&](const std::string& localID) {
        return std::any_of(m_items.begin(), m_items.end(),
                           [&](const VLHighlight& h) { return h.localID == localID; });
    };
    EXPECT_TRUE(has("hl-5-p")) << "an unsent highlight is never dropped";
    // The newest sent record, the last one made in the loop, must still be there.
    EXPECT_TRUE(
        has("hl-" + std::to_string(1000 + HighlightStore::kHighlightLimit + kOver - 1) + "-a"));
    // The next two lines pin the edge of the cut. With 100 too many, records 0 to 99 go:
    // "hl-1100-a" is the oldest one kept and "hl-1099-a" the newest one dropped.
    EXPECT_TRUE(has("hl-" + std::to_string(1000 + kOver) + "-a"));
    EXPECT_FALSE(has("hl-" + std::to_string(1000 + kOver - 1) + "-a"));
    EXPECT_EQ(fileJSON()["items"].size(), HighlightStore::kHighlightLimit + 1);

    // A file that grew past the limit elsewhere is cut the same way when read.
    std::vector<VLHighlight> read = HighlightStore::normalizedHighlightsFromHighlights(flood);
    EXPECT_EQ(read.size(), HighlightStore::kHighlightLimit + 1);
}

// A refused save returns nothing, leaves the list as it was and does not create the file.
TEST_F(HighlightStoreFixture, SavingRefusesMissingEntryOrBlankTextAndWritesNothing)
{
    EXPECT_FALSE(store().saveLocalHighlight(0, "", "", "text", 0, 4));
    EXPECT_FALSE(store().saveLocalHighlight(7, "", "", " \n\t", 0, 4));
    EXPECT_TRUE(m_items.empty());
    EXPECT_FALSE(std::filesystem::exists(filePath()));
}

TEST_F(HighlightStoreFixture, SavingClampsOffsetsAndWritesTheLocalForm)
{
    struct Case
    {
        int64_t start, end, storedStart, storedEnd;
    };
    // Start is raised to at least 0 first, then end to at least start + 1. So -5 and -2 give 0 and
    // 1, and 4 and 2 give 4 and 5, while a proper range such as 2 to 8 is left alone.
    const Case cases[] = {{-5, -2, 0, 1}, {10, 10, 10, 11}, {4, 2, 4, 5}, {2, 8, 2, 8}};
    int64_t entryID = 1;
    for (const Case& c : cases) {
        auto saved = store().saveLocalHighlight(entryID, " Title ", " https://x.example/p ",
                                                "  some text\n", c.start, c.end);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->selectionStart, c.storedStart) << c.start << "," << c.end;
        EXPECT_EQ(saved->selectionEnd, c.storedEnd) << c.start << "," << c.end;
        // A new entry for each case keeps the saved records apart, so four of them are in the file
        // at the end.
        ++entryID;
    }

    // Entry 1 belongs to the first case, whose stored range is 0 to 1. The checks on the file
    // below expect the same numbers.
    auto saved = HighlightStore::highlightsForEntryID(m_items, 1).at(0);
    EXPECT_EQ(saved.selectionText, "some text");
    EXPECT_EQ(saved.postTitle, "Title");
    EXPECT_EQ(saved.postURL, "https://x.example/p");
    EXPECT_TRUE(saved.highlightID.empty());
    EXPECT_TRUE(saved.updatedDate);

    json file = fileJSON();
    EXPECT_EQ(file["version"], 2);
    ASSERT_EQ(file["items"].size(), 4u);
    json item;
    // The item is looked up by its entry, so the test does not depend on the order of items in the
    // file.
    for (const json& candidate : file["items"]) {
        if (candidate["entry_id"] == 1) {
            item = candidate;
        }
    }
    EXPECT_EQ(item["id"], saved.localID);
    // An unsynced highlight has no such key at all, rather than one with an empty value.
    EXPECT_FALSE(item.contains("highlight_id"));
    EXPECT_EQ(item["entry_id"], 1);
    EXPECT_EQ(item["selection_start"], 0);
    EXPECT_EQ(item["selection_end"], 1);
    EXPECT_TRUE(std::regex_match(item["updated_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST_F(HighlightStoreFixture, SavingAStoredSelectionAnswersTheStoredRecord)
{
    auto first = store().saveLocalHighlight(3, "", "", "same words", 5, 15);
    ASSERT_TRUE(first);
    // The blanks around the text are trimmed before comparing, so this is the selection stored
    // above. No second record is made, and the answer carries the identifier of the first.
    auto second = store().saveLocalHighlight(3, "", "", " same words ", 5, 15);
    ASSERT_TRUE(second);
    ASSERT_EQ(m_items.size(), 1u);
    EXPECT_EQ(second->localID, first->localID);
    EXPECT_EQ(m_items[0].localID, first->localID);

    // Once the service has it, saving it again answers its identifier: nothing more to create.
    store().assignRemoteHighlightID(" 901 ", first->localID, 3);
    auto third = store().saveLocalHighlight(3, "", "", "same words", 5, 15);
    ASSERT_TRUE(third);
    // The identifier was passed with blanks around it and is stored trimmed.
    EXPECT_EQ(third->highlightID, "901");
    EXPECT_EQ(third->localID, first->localID);
    EXPECT_EQ(m_items.size(), 1u);
}

TEST_F(HighlightStoreFixture, CreateAssignAndMergeTheServiceCopyLeaveOneRecord)
{
    auto local = store().saveLocalHighlight(8, "Post", "", "highlighted", 0, 11);
    ASSERT_TRUE(local);
    // A highlight is pending as long as it has no identifier from the service, so assigning one
    // below empties this list.
    EXPECT_EQ(HighlightStore::pendingHighlights(m_items).size(), 1u);

    store().assignRemoteHighlightID("555", local->localID, 8);
    EXPECT_TRUE(HighlightStore::pendingHighlights(m_items).empty());
    EXPECT_EQ(fileJSON()["items"][0]["highlight_id"], "555");

    // The inner braces make a list with one object in it. The identifier is a number here, but it
    // has to match the stored text "555". The date lies far ahead so that it is later than the one
    // the save has just set.
    json payload = {
        {"items",
         {{{"id", 555},
           {"content_text", "highlighted (service)"},
           {"title", ""},
           {"date_published", "2099-01-01T00:00:00Z"},
           {"_ostrel", {{"entry_id", 8}, {"selection_start", 0}, {"selection_end", 11}}}}}}};
    // The default entry 0 does no harm here, because the item names its own entry in the
    // extension.
    store().mergeRemoteHighlights(HighlightStore::highlightsFromFeedPayload(payload, 0));

    ASSERT_EQ(m_items.size(), 1u);
    EXPECT_EQ(m_items[0].localID, local->localID);
    EXPECT_EQ(m_items[0].highlightID, "555");
    EXPECT_EQ(m_items[0].selectionText, "highlighted (service)");
    // The payload's title is empty, so the one given at the local save survives the merge.
    EXPECT_EQ(m_items[0].postTitle, "Post");
    EXPECT_EQ(m_items[0].updatedDate, dateAt("2099-01-01T00:00:00Z"));
    EXPECT_EQ(fileJSON()["items"].size(), 1u);
}

// A local highlight whose upload was never acknowledged here has no remote identifier to compare.
// The service's copy finds it by entry, range and trimmed text, and without this match the same
// selection would be stored twice.
TEST_F(HighlightStoreFixture, ServiceHighlightJoinsUnsyncedLocalOneBySignature)
{
    auto local = store().saveLocalHighlight(8, "", "", "words", 2, 7);
    ASSERT_TRUE(local);
    // Same entry and range but another text, so its signature differs and it must stay a record of
    // its own.
    VLHighlight other = makeHighlight(8, "124", "124", "different", 2, 7);
    store().mergeRemoteHighlights({makeHighlight(8, "123", "123", " words ", 2, 7), other});

    ASSERT_EQ(m_items.size(), 2u);
    // The position of the joined record is not assumed, since the list may be in either order.
    auto joined = m_items[0].highlightID == "123" ? m_items[0] : m_items[1];
    EXPECT_EQ(joined.localID, local->localID);
    EXPECT_EQ(joined.highlightID, "123");
    EXPECT_TRUE(HighlightStore::pendingHighlights(m_items).empty());
}

TEST_F(HighlightStoreFixture, RecordsThatAMergeMakesTheSameBecomeOne)
{
    // The service's copy carries the selection of the unsynced local record and the identifier
    // of another stored one, so after the merge those two are the same highlight.
    auto local = store().saveLocalHighlight(8, "", "", "alpha", 0, 5);
    ASSERT_TRUE(local);
    // Shares neither identifier nor signature with the local record, so two records are stored at
    // this point.
    store().mergeRemoteHighlights({makeHighlight(8, "50", "50", "beta", 10, 14)});
    ASSERT_EQ(m_items.size(), 2u);

    // This copy matches both: "50" by its identifier and the local one by its text and range.
    // Updating only the first match would leave two equal records, so the list has to be joined
    // again after the merge.
    store().mergeRemoteHighlights({makeHighlight(8, "50", "50", "alpha", 0, 5)});
    ASSERT_EQ(m_items.size(), 1u);
    EXPECT_EQ(m_items[0].highlightID, "50");
    EXPECT_EQ(m_items[0].localID, local->localID);
    EXPECT_EQ(fileJSON()["items"].size(), 1u);
}

TEST_F(HighlightStoreFixture, AssigningAndMergingEdgeCases)
{
    // With nothing to merge, not even an empty file is written.
    store().mergeRemoteHighlights({});
    EXPECT_FALSE(std::filesystem::exists(filePath()));

    // An unknown local identifier changes no record but still rewrites the file.
    store().assignRemoteHighlightID("9", "hl-404-none", 1);
    EXPECT_TRUE(std::filesystem::exists(filePath()));
    EXPECT_TRUE(m_items.empty());

    // Blank identifiers or no entry: nothing at all.
    std::filesystem::remove(filePath());
    store().assignRemoteHighlightID(" ", "hl-1-a", 1);
    store().assignRemoteHighlightID("9", "hl-1-a", 0);
    EXPECT_FALSE(std::filesystem::exists(filePath()));

    // A service range backwards is kept in memory as sent and clamped only in the file.
    store().mergeRemoteHighlights(
        {makeHighlight(2, "31", "31", "t", 9, 3), makeHighlight(0, "32", "32")});
    // The highlight with entry 0 was left out, so only the one for entry 2 remains.
    ASSERT_EQ(m_items.size(), 1u);
    EXPECT_EQ(m_items[0].selectionStart, 9);
    EXPECT_EQ(m_items[0].selectionEnd, 3);
    // The file gets start + 1, which is 10 for a start of 9, while the list still holds the 3.
    EXPECT_EQ(fileJSON()["items"][0]["selection_end"], 10);
}

TEST_F(HighlightStoreFixture, RemovingTakesEverySameHighlight)
{
    // The second record differs in text and range, and the fourth has the same words and range but
    // belongs to entry 5. Both have to survive.
    m_items = {makeHighlight(4, "hl-1-a", "", "words", 1, 5), makeHighlight(4, "70", "70", "other"),
               makeHighlight(4, "hl-2-b", "71", "words", 1, 5),
               makeHighlight(5, "hl-3-c", "", "words", 1, 5)};
    // The first and third share its signature; the third's service identifier does not save it.
    store().removeHighlight(makeHighlight(4, "", "", "words", 1, 5));
    ASSERT_EQ(m_items.size(), 2u);
    for (const auto& highlight : m_items) {
        EXPECT_TRUE(highlight.localID == "70" || highlight.localID == "hl-3-c")
            << highlight.localID;
    }
    EXPECT_EQ(fileJSON()["items"].size(), 2u);
}

TEST_F(HighlightStoreFixture, FileRoundTripKeepsEveryField)
{
    // The quotes and the accented letters show that JSON escaping and UTF-8 come back unchanged.
    VLHighlight full =
        makeHighlight(12, "hl-1714555800000-abc", "88", "Text \"quoted\" ünïcode", 4, 20);
    full.postTitle = "Title";
    full.postURL = "https://example.org/a";
    full.updatedDate = dateAt("2024-05-01T09:30:00.123Z");
    VLHighlight bare = makeHighlight(13, "hl-1714555700000-def", "", "plain", 0, 1);
    // A highlight without an entry is left out when the file is written, which is why two items
    // are expected out of three.
    std::vector<VLHighlight> written = {full, bare, makeHighlight(0, "dropped", "")};

    std::string data = HighlightStore::fileDataFromHighlights(written);
    json item = json::parse(data)["items"][0];
    EXPECT_EQ(item["updated_at"], "2024-05-01T09:30:00.123Z");
    EXPECT_EQ(json::parse(data)["items"].size(), 2u);

    writeFile(data);
    auto read = HighlightStore::load(location());
    // The order is certain here: the first record's date is later than the time in the second
    // one's local identifier.
    ASSERT_EQ(read.size(), 2u);
    const VLHighlight& back = read[0];
    EXPECT_EQ(back.entryID, 12);
    EXPECT_EQ(back.localID, full.localID);
    EXPECT_EQ(back.highlightID, "88");
    EXPECT_EQ(back.selectionText, full.selectionText);
    EXPECT_EQ(back.postTitle, "Title");
    EXPECT_EQ(back.postURL, "https://example.org/a");
    EXPECT_EQ(back.selectionStart, 4);
    EXPECT_EQ(back.selectionEnd, 20);
    EXPECT_EQ(back.updatedDate, full.updatedDate);
    // A missing date stays missing. It is not filled in from the time in the local identifier,
    // although sorting uses that time.
    EXPECT_FALSE(read[1].updatedDate);
    EXPECT_TRUE(read[1].highlightID.empty());
}

TEST_F(HighlightStoreFixture, ReadsLegacyKeysAndBareArrays)
{
    writeFile(R"([
        {"post_id": "42", "content_text": "legacy", "post_title": "Old", "post_url": "https://o.example",
         "selection_start": 0, "selection_end": 0, "start_offset": 3, "end_offset": 9,
         "created_at": "2023-01-02T03:04:05Z"},
        {"entry_id": 0, "post_id": 0, "text": "dropped: no entry"},
        "not an object",
        {"entry_id": 7, "text": "fallback", "start": -3, "end": -8, "highlight_id": 66},
        {"entry_id": 8, "id": 555, "selection_text": "numeric id", "selection_start": 2, "selection_end": 5}
    ])");
    auto read = HighlightStore::load(location());
    // Of the five elements, the one whose entry is 0 under both keys and the bare string are
    // dropped.
    ASSERT_EQ(read.size(), 3u);

    // Dereferences without checking for the end, so the entry asked for must be in the list.
    auto find = [&](int64_t entryID) {
        return *std::find_if(read.begin(), read.end(),
                             [&](const VLHighlight& h) { return h.entryID == entryID; });
    };
    VLHighlight legacy = find(42);
    EXPECT_EQ(legacy.selectionText, "legacy");
    EXPECT_EQ(legacy.postTitle, "Old");
    EXPECT_EQ(legacy.postURL, "https://o.example");
    // The selection keys hold 0 and 0, which is no range, so the older offset keys with 3 and 9
    // are used.
    EXPECT_EQ(legacy.selectionStart, 3);
    EXPECT_EQ(legacy.selectionEnd, 9);
    EXPECT_EQ(legacy.updatedDate, dateAt("2023-01-02T03:04:05Z"));
    // Without any identifier in the file one is built from entry, start and end. It is not
    // acknowledged by the service, though it does serve as the remote identifier when records are
    // compared.
    EXPECT_EQ(legacy.localID, "vl-42-3-9");
    EXPECT_EQ(HighlightStore::normalizedRemoteHighlightIDForHighlight(legacy), "vl-42-3-9");

    // The fallback identifier is built from the clamped range: -3 and -8 become 0 and 1, which
    // gives "vl-7-0-1". The separate highlight_id is a number and is read as text.
    VLHighlight clamped = find(7);
    EXPECT_EQ(clamped.selectionStart, 0);
    EXPECT_EQ(clamped.selectionEnd, 1);
    EXPECT_EQ(clamped.localID, "vl-7-0-1");
    EXPECT_EQ(clamped.highlightID, "66");

    VLHighlight numeric = find(8);
    // The identifier does not have the form made here, so it is taken as the service's and fills
    // both fields.
    EXPECT_EQ(numeric.localID, "555");
    EXPECT_EQ(numeric.highlightID, "555");
}

TEST_F(HighlightStoreFixture, UnreadableFilesGiveAnEmptyStore)
{
    // These contents range from an empty file through JSON of the wrong shape and a list cut off
    // at its start to bytes that are not UTF-8. None holds a readable highlight, so each gives an
    // empty list and no exception.
    for (const char* contents :
         {"", "\"text\"", "42", "{\"items\": {}}", "{\"items\": [", "\xff\xfe"}) {
        writeFile(contents);
        EXPECT_TRUE(HighlightStore::load(location()).empty()) << contents;
    }
    std::filesystem::remove(filePath());
    EXPECT_TRUE(HighlightStore::load(location()).empty());
    // A provider may have no path to give, and loading then ends with an empty list as well.
    EXPECT_TRUE(HighlightStore::load([] { return OptionalPath(); }).empty());
}

TEST_F(HighlightStoreFixture, ADamagedFileIsMovedAsideAndItsReadableHighlightsKept)
{
    // Two highlights not yet sent and one the service knows.
    const std::vector<VLHighlight> made = {
        makeHighlight(5, "hl-1714555800000-aaa", "", "first unsent", 0, 5),
        makeHighlight(6, "hl-1714555700000-bbb", "", "second unsent", 2, 9),
        makeHighlight(7, "71", "71", "synced", 1, 4)};
    const std::string whole = HighlightStore::fileDataFromHighlights(made);
    struct Case
    {
        const char* name;
        std::string bytes;
        size_t kept;
    };
    // Each row damages the text in its own way and says how many whole items come before the
    // damage. The first cut falls inside the third item and leaves two; the last row has one whole
    // item followed by the beginning of another.
    const Case cases[] = {
        {"cut inside the last item", whole.substr(0, whole.find("synced")), 2},
        {"cut after the last item", whole.substr(0, whole.size() - 2), 3},
        {"bytes appended", whole + "\x01garbage{", 3},
        {"a bare array cut short", "[" + json::parse(whole)["items"][0].dump() + ",{\"entry_", 1},
    };
    // Every case has its own folder, so a file moved aside in one cannot be mistaken for that of
    // the next.
    for (const Case& c : cases) {
        test::TempDir dir;
        const auto path = dir.path() / "Highlights.json";
        ASSERT_TRUE(platform::writeFileAtomically(path, c.bytes));
        platform::SetAsideFiles setAside;
        std::vector<VLHighlight> items =
            HighlightStore::load([path]() -> OptionalPath { return path; }, &setAside);
        ASSERT_EQ(items.size(), c.kept) << c.name;
        // The first highlight comes before the damage in every row, so it must always be among
        // those kept.
        EXPECT_EQ(items[0].localID, "hl-1714555800000-aaa") << c.name;

        // The damaged file stays whole beside the new one, and the user is told of it once.
        const auto files = setAside.take();
        // The reads from files[0] below need exactly one entry, so the test stops here otherwise.
        ASSERT_EQ(files.size(), 1u) << c.name;
        EXPECT_EQ(files[0].original, path);
        EXPECT_EQ(files[0].aside.parent_path(), dir.path());
        EXPECT_TRUE(files[0].aside.filename().string().starts_with("Highlights-damaged-"));
        EXPECT_EQ(platform::readFile(files[0].aside), c.bytes) << c.name;
        // The damaged file was moved and not copied, so the next save starts a new file under the
        // usual name.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        // Taking the list also empties it, and a second call has nothing more to report.
        EXPECT_TRUE(setAside.take().empty());

        // The store begins with the rescued items, so its first save has to write them together
        // with the new one. Reading the file back gives one more than was kept.
        HighlightStore store(items, [path]() -> OptionalPath { return path; });
        store.saveLocalHighlight(8, "", "", "new", 0, 3);
        EXPECT_EQ(HighlightStore::load([path]() -> OptionalPath { return path; }).size(),
                  c.kept + 1)
            << c.name;
        // Saving again must not touch the file that was moved aside.
        EXPECT_EQ(platform::readFile(files[0].aside), c.bytes) << c.name;
    }
}

TEST_F(HighlightStoreFixture, AFileTooLargeToReadIsMovedAsideUnread)
{
    // Blanks between brackets are a valid empty list, so it is the size alone that makes this file
    // unreadable. The two brackets put it 2 bytes over the limit.
    writeFile("[" + std::string(platform::kDataFileSizeLimit, ' ') + "]");
    platform::SetAsideFiles setAside;
    EXPECT_TRUE(HighlightStore::load(location(), &setAside).empty());
    const auto files = setAside.take();
    ASSERT_EQ(files.size(), 1u);
    // The full size shows that the file was moved as it was and not shortened.
    EXPECT_EQ(std::filesystem::file_size(files[0].aside), platform::kDataFileSizeLimit + 2);
    EXPECT_FALSE(std::filesystem::exists(filePath()));
}

TEST(HighlightFeedPayload, ItemsWithMembersOfTheWrongTypeAreDropped)
{
    // A complete item that each case spoils in one member. Its text is "dropped" so that it can be
    // told from its neighbour if it gets through.
    const json usable = {
        {"id", "h1"},
        {"content_text", "dropped"},
        {"_ostrel", {{"entry_id", 31}, {"selection_start", 2}, {"selection_end", 6}}}};
    const json good = {
        {"id", "h2"},
        {"content_text", "kept"},
        {"_ostrel", {{"entry_id", 32}, {"selection_start", 1}, {"selection_end", 6}}}};
    struct Case
    {
        const char* name;
        // A pointer is used because some of the members lie inside the extension object.
        json::json_pointer member;
        json value;
    };
    const Case cases[] = {
        {"text a number", json::json_pointer("/content_text"), 42},
        {"text a list", json::json_pointer("/content_text"), json::array({"dropped"})},
        {"text blank", json::json_pointer("/content_text"), " \n"},
        {"no text", json::json_pointer("/content_text"), nullptr},
        {"identifier an object", json::json_pointer("/id"), json::object()},
        {"identifier a flag", json::json_pointer("/id"), true},
        {"entry an object", json::json_pointer("/_ostrel/entry_id"), json::object()},
        {"entry a word", json::json_pointer("/_ostrel/entry_id"), "thirty-one"},
        {"entry a fraction", json::json_pointer("/_ostrel/entry_id"), 31.5},
        {"start a word", json::json_pointer("/_ostrel/selection_start"), "two"},
        {"end a list", json::json_pointer("/_ostrel/selection_end"), json::array({6})},
        {"end past 64 bits", json::json_pointer("/_ostrel/selection_end"),
         std::numeric_limits<uint64_t>::max()},
    };
    // Both items are read while untouched, so a drop in the loop below can only come from the one
    // member that was changed.
    ASSERT_EQ(HighlightStore::highlightsFromFeedPayload({{"items", {usable, good}}}, 0).size(), 2u);
    for (const Case& c : cases) {
        json item = usable;
        // A null value in the table means that the member is taken out, not set to null. The erase
        // works on the item's top level only, which is enough for the one row that uses it.
        if (c.value.is_null()) {
            item.erase(c.member.back());
        } else {
            item[c.member] = c.value;
        }
        const json payload = {{"items", {item, good}}};
        // The per-entry fetch's own entry does not rescue an item whose entry is junk either.
        for (int64_t defaultEntryID : {0, 31}) {
            const auto read = HighlightStore::highlightsFromFeedPayload(payload, defaultEntryID);
            // The good neighbour must come through each time: one bad item costs only itself and
            // not the whole payload.
            ASSERT_EQ(read.size(), 1u) << c.name;
            EXPECT_EQ(read[0].selectionText, "kept") << c.name;
            EXPECT_EQ(read[0].selectionEnd, 6) << c.name;
        }
    }
}

TEST(HighlightFeedPayload, ReadsItemsWithTheirEntryOrTheDefault)
{
    // Between them the items lack an identifier, a date, an extension or a usable one, and the
    // last element is not an object at all. One entry is given as text and must be read as the
    // number 32.
    json payload = json::parse(R"({
        "version": "https://jsonfeed.org/version/1",
        "items": [
            {"id": "h1", "content_text": "with entry", "title": "T", "url": "https://u.example",
             "date_modified": "2024-05-01T10:00:00Z",
             "_ostrel": {"entry_id": 31, "selection_start": 9, "selection_end": 3}},
            {"id": 2, "content_text": "no extension"},
            {"content_text": "no id", "date_published": "2024-05-02T10:00:00Z",
             "_ostrel": {"entry_id": "32", "selection_start": 1, "selection_end": 4}},
            {"content_text": "no id, no date", "_ostrel": "not an object"},
            7
        ]})");

    // With 0 there is no default entry, so the two items that name none are dropped along with the
    // bare 7.
    auto all = HighlightStore::highlightsFromFeedPayload(payload, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].localID, "vl-32-1-4-2024-05-02T10:00:00Z"); // newer first
    // An identifier built here from entry, range and date is not the service's, so highlightID
    // stays empty.
    EXPECT_TRUE(all[0].highlightID.empty());
    EXPECT_EQ(all[1].localID, "h1");
    EXPECT_EQ(all[1].highlightID, "h1");
    EXPECT_EQ(all[1].entryID, 31);
    EXPECT_EQ(all[1].selectionStart, 9); // as sent, not clamped
    EXPECT_EQ(all[1].selectionEnd, 3);
    EXPECT_EQ(all[1].postTitle, "T");
    EXPECT_EQ(all[1].updatedDate, dateAt("2024-05-01T10:00:00Z"));

    // The default fills in for the items without an entry, and only the bare 7 is still dropped.
    // An extension that is no object counts as absent, whereas an unusable entry inside one makes
    // the item invalid, as the test above shows.
    auto forEntry = HighlightStore::highlightsFromFeedPayload(payload, 99);
    ASSERT_EQ(forEntry.size(), 4u);
    std::vector<std::string> ids;
    for (const auto& highlight : forEntry) {
        ids.push_back(highlight.localID);
    }
    EXPECT_NE(std::find(ids.begin(), ids.end(), "2"), ids.end());
    // Entry 99 is the default, the missing offsets read as 0, and "unknown" takes the place of the
    // missing date.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "vl-99-0-0-unknown"), ids.end());

    // A payload that is no object, or whose items are no list, gives an empty result even with a
    // default entry.
    EXPECT_TRUE(HighlightStore::highlightsFromFeedPayload(json::array(), 5).empty());
    EXPECT_TRUE(HighlightStore::highlightsFromFeedPayload({{"items", "x"}}, 5).empty());
}

} // namespace
} // namespace vl::service
