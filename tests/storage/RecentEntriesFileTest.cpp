#include "storage/RecentEntriesFile.h"

#include "platform/Files.h"
#include "service/CacheFileWriter.h"
#include "storage/TimelineCache.h"
#include "storage/TimelineItemBuilder.h"
#include "support/SampleEntries.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vl::storage {
namespace {

namespace fs = std::filesystem;

VLEntryPtr recentEntry(int64_t entryID, const std::string& title = "")
{
    return test::sampleRecentEntry(entryID, title);
}

// Fresh objects with the same content, as a sync builds them.
std::vector<VLEntryPtr> entries(const std::vector<int64_t>& ids)
{
    std::vector<VLEntryPtr> made;
    for (int64_t id : ids) {
        made.push_back(recentEntry(id));
    }
    return made;
}

// An entry whose text alone fills a good part of the journal's share.
VLEntryPtr largeEntry(int64_t entryID)
{
    VLEntryPtr made = recentEntry(entryID);
    made->text = "<p>" + std::string(12 * 1024, 'x') + "</p>";
    return made;
}

std::vector<VLEntryPtr> largeEntries(int64_t from, int64_t to)
{
    std::vector<VLEntryPtr> made;
    for (int64_t id = from; id >= to; --id) {
        made.push_back(largeEntry(id));
    }
    return made;
}

const IconURLByHostMap kIcons = {{"a.example", "https://a.example/icon.png"}};

std::string wholeText(const std::vector<VLEntryPtr>& items, const IconURLByHostMap& icons)
{
    return TimelineCache::serializedRecentEntriesText(items, icons).value_or("");
}

// What the files read back as, made whole; empty when they do not read.
std::string readBack()
{
    const std::optional<RecentEntriesCache> read = TimelineCache::readCachedRecentEntries();
    return read ? wholeText(read->items, read->iconURLByHost.value_or(IconURLByHostMap{})) : "";
}

struct Writes
{
    service::CacheFileWriter writer{nullptr, nullptr};
    RecentEntriesFile file;
    fs::path path = TimelineCache::recentEntriesCacheURL().value();
    fs::path journal = recentEntriesJournalPath(path);

    // Whether the write put anything down.
    bool write(const std::vector<VLEntryPtr>& items, const IconURLByHostMap& icons)
    {
        bool written = false;
        file.write(writer, path, RecentEntriesSnapshot::of(items, icons),
                   [&](bool done) { written = done; });
        return written;
    }
    // Starts over from a reading of the files, as a new start does; `items` gets the records
    // read.
    void readAgain(std::vector<VLEntryPtr>* items = nullptr)
    {
        file = RecentEntriesFile();
        std::optional<RecentEntriesCache> read = TimelineCache::readCachedRecentEntries();
        ASSERT_TRUE(read && read->layout);
        file.adopt(read->layout);
        if (items) {
            *items = read->items;
        }
    }
    std::string journalText() const { return platform::readFile(journal).value_or(""); }
};

std::string caseLabel(const char* name, bool fromReading)
{
    return std::string(name) + (fromReading ? " (after a reading)" : " (after a write)");
}

enum class Outcome
{
    Nothing,
    Appended,
    Rewritten,
};

TEST(RecentEntriesFileTest, EachWriteReadsBackAsAWholeWriteOfItsSnapshot)
{
    using Change = std::function<void(std::vector<VLEntryPtr>&, IconURLByHostMap&, int round)>;
    struct Case
    {
        const char* name;
        Change change;
        Outcome outcome;
        int rounds = 3;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&, auto&, int) {}, Outcome::Nothing},
        {"the date moved within its second",
         [](auto& items, auto&, int) { *items[3]->date += std::chrono::milliseconds(100); },
         Outcome::Nothing},
        {"new entries in front",
         [](auto& items, auto&, int round) {
             items.insert(items.begin(),
                          {recentEntry(10 * round + 9), recentEntry(10 * round + 8)});
         },
         Outcome::Appended},
        {"a read flag changed",
         [](auto& items, auto&, int) { items[1]->isRead = !items[1]->isRead; }, Outcome::Appended},
        {"a bookmark flag changed",
         [](auto& items, auto&, int) { items[2]->isBookmarked = !items[2]->isBookmarked; },
         Outcome::Appended},
        {"a text changed",
         [](auto& items, auto&, int round) {
             items[0] = recentEntry(items[0]->entryID, "Retitled " + std::to_string(round));
         },
         Outcome::Appended},
        {"the oldest entry gone", [](auto& items, auto&, int) { items.pop_back(); },
         Outcome::Appended},
        {"an entry gone, two swapped",
         [](auto& items, auto&, int) {
             items.erase(items.begin() + 1);
             std::swap(items[0], items[1]);
         },
         Outcome::Appended},
        {"every entry gone", [](auto& items, auto&, int) { items.clear(); }, Outcome::Appended, 1},
        {"the icon map changed",
         [](auto&, auto& icons, int round) {
             icons["b" + std::to_string(round) + ".example"] = "https://b/i";
         },
         Outcome::Appended},
        {"new entries past the journal's share",
         [](auto& items, auto&, int) {
             const std::vector<VLEntryPtr> more = largeEntries(20, 13);
             items.insert(items.begin(), more.begin(), more.end());
         },
         Outcome::Rewritten, 1},
    };
    // Each change made in several writes in a row, from the files this writer wrote and from a
    // reading of them, as at start-up; each reads back as the snapshot written whole.
    for (const bool fromReading : {false, true}) {
        for (const Case& c : cases) {
            const std::string label = caseLabel(c.name, fromReading);
            test::ScopedXdgHome home;
            Writes writes;
            std::vector<VLEntryPtr> items = entries({1, 2, 3, 4, 5});
            IconURLByHostMap icons = kIcons;
            ASSERT_TRUE(writes.write(items, icons)) << label;
            for (int round = 0; round < c.rounds; ++round) {
                if (fromReading) {
                    writes.readAgain();
                }
                const std::string roundLabel = label + " round " + std::to_string(round);
                const auto stampBefore = FileStamp::of(writes.path);
                const std::string journalBefore = writes.journalText();
                // A fresh copy of each entry, as a sync builds them, or the records written
                // last kept, as a sync keeps those it brings unchanged.
                for (VLEntryPtr& item : items) {
                    item = round % 2 == 0 ? std::make_shared<VLEntry>(*item) : item;
                }
                c.change(items, icons, round);
                EXPECT_EQ(writes.write(items, icons), c.outcome != Outcome::Nothing) << roundLabel;
                EXPECT_EQ(readBack(), wholeText(items, icons)) << roundLabel;
                const bool sameFile = FileStamp::of(writes.path) == stampBefore;
                const std::string journalAfter = writes.journalText();
                switch (c.outcome) {
                case Outcome::Nothing:
                    EXPECT_TRUE(sameFile) << roundLabel;
                    EXPECT_EQ(journalAfter, journalBefore) << roundLabel;
                    break;
                case Outcome::Appended:
                    EXPECT_TRUE(sameFile) << roundLabel;
                    ASSERT_GT(journalAfter.size(), journalBefore.size()) << roundLabel;
                    EXPECT_EQ(journalAfter.substr(0, journalBefore.size()), journalBefore)
                        << roundLabel;
                    break;
                case Outcome::Rewritten:
                    EXPECT_FALSE(sameFile) << roundLabel;
                    // Emptied: only the line that names the new file.
                    EXPECT_EQ(std::count(journalAfter.begin(), journalAfter.end(), '\n'), 1)
                        << roundLabel;
                    break;
                }
                // What the write left behind serves the next one as well.
                EXPECT_FALSE(writes.write(items, icons)) << roundLabel;
            }
        }
    }
}

// An entry with every text of the entry table set to a value of its own.
VLEntryPtr entryWithEveryText(int64_t entryID, const std::string& changedKey = "")
{
    service::EntryFields fields;
    fields.entryID = entryID;
    fields.feedID = 7;
    fields.text = "<p>Body</p>";
    fields.date = std::chrono::sys_days(std::chrono::year(2026) / 12 / 10);
    for (const service::EntryTextField& text : service::kEntryTextFields) {
        fields.*text.field = std::string(text.key) + (text.key == changedKey ? " changed" : " set");
    }
    return VLEntry::make(fields);
}

std::vector<std::string> textsOf(const VLEntry& entry)
{
    std::vector<std::string> texts;
    for (const service::EntryTextField& text : service::kEntryTextFields) {
        texts.push_back((entry.*text.member).str());
    }
    return texts;
}

// Every text of an entry is compared, fingerprinted and kept by the whole file and by the
// journal: a change of any one of them alone reaches a sync's choice of record, the journal
// and the next start.
TEST(RecentEntriesFileTest, EveryTextOfAnEntryIsComparedAndKeptByTheFiles)
{
    test::ScopedXdgHome home;
    const VLEntryPtr original = entryWithEveryText(1);
    ASSERT_TRUE(TimelineItemBuilder::holdSameEntry(*original, *entryWithEveryText(1)));
    EXPECT_EQ(recentEntryFingerprint(*original), recentEntryFingerprint(*entryWithEveryText(1)));

    // Large neighbours keep each change well inside the journal's share of the file.
    const std::vector<VLEntryPtr> others = largeEntries(10, 2);
    const auto list = [&others](VLEntryPtr first) {
        std::vector<VLEntryPtr> items{std::move(first)};
        items.insert(items.end(), others.begin(), others.end());
        return items;
    };
    Writes writes;
    ASSERT_TRUE(writes.write(list(original), kIcons));
    EXPECT_EQ(writes.journalText().find("set"), std::string::npos);
    std::vector<VLEntryPtr> read;
    writes.readAgain(&read);
    ASSERT_EQ(read.size(), others.size() + 1);
    EXPECT_EQ(textsOf(*read[0]), textsOf(*original)) << "the whole file";
    EXPECT_TRUE(TimelineItemBuilder::holdSameEntry(*read[0], *original));

    for (const service::EntryTextField& text : service::kEntryTextFields) {
        const std::string key(text.key);
        SCOPED_TRACE(key);
        const VLEntryPtr changed = entryWithEveryText(1, key);
        EXPECT_FALSE(TimelineItemBuilder::holdSameEntry(*original, *changed));
        EXPECT_NE(recentEntryFingerprint(*original), recentEntryFingerprint(*changed));

        // Written over the file just read: the change goes into the journal, and the next
        // start reads it back.
        writes.readAgain();
        const size_t fileSize = fs::file_size(writes.path);
        ASSERT_TRUE(writes.write(list(changed), kIcons));
        EXPECT_EQ(fs::file_size(writes.path), fileSize) << "written whole, not journalled";
        EXPECT_NE(writes.journalText().find(key + " changed"), std::string::npos);
        writes.readAgain(&read);
        ASSERT_EQ(read.size(), others.size() + 1);
        EXPECT_EQ(textsOf(*read[0]), textsOf(*changed));
        ASSERT_TRUE(writes.write(list(original), kIcons));
    }
}

TEST(RecentEntriesFileTest, ALineAddsOnlyWhatChanged)
{
    test::ScopedXdgHome home;
    Writes writes;
    std::vector<VLEntryPtr> items = largeEntries(10, 1);
    ASSERT_TRUE(writes.write(items, kIcons));
    const size_t base = fs::file_size(writes.path);

    // New entries: their own text and a short order, nothing of the entries before.
    std::vector<VLEntryPtr> more = entries({12, 11});
    size_t journal = writes.journalText().size();
    more.insert(more.end(), items.begin(), items.end());
    ASSERT_TRUE(writes.write(more, kIcons));
    const size_t added = writes.journalText().size() - journal;
    const size_t newItems = wholeText(entries({12, 11}), {}).size();
    EXPECT_LT(added, newItems + 100);
    EXPECT_EQ(fs::file_size(writes.path), base);

    // A flag: a few bytes, no entry text.
    journal = writes.journalText().size();
    more[5]->isRead = !more[5]->isRead;
    ASSERT_TRUE(writes.write(more, kIcons));
    EXPECT_LT(writes.journalText().size() - journal, 40u);
    EXPECT_EQ(readBack(), wholeText(more, kIcons));
}

// The files as three writes left them: a file, then two lines in its journal.
struct TwoLines
{
    std::vector<VLEntryPtr> first = entries({1, 2, 3});
    std::vector<VLEntryPtr> second = entries({4, 1, 2, 3});
    std::vector<VLEntryPtr> third = entries({5, 4, 1, 2});
    std::string journal;
    size_t lastLineStart = 0;

    explicit TwoLines(Writes& writes)
    {
        second[2]->isBookmarked = true;
        third[3]->isBookmarked = true;
        third[1]->isRead = !third[1]->isRead;
        EXPECT_TRUE(writes.write(first, kIcons));
        EXPECT_TRUE(writes.write(second, kIcons));
        lastLineStart = writes.journalText().size();
        EXPECT_TRUE(writes.write(third, kIcons));
        journal = writes.journalText();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 3);
    }
};

// The two lines' files as a new start reads them: entries 5 and 4 came in journal lines.
struct TwoLinesRead
{
    test::ScopedXdgHome home;
    Writes writes;
    TwoLines files{writes};
    std::vector<VLEntryPtr> items;

    TwoLinesRead() { writes.readAgain(&items); }
};

TEST(RecentEntriesFileTest, AJournalCutOrDamagedInItsLastLineReadsAsTheLinesBefore)
{
    test::ScopedXdgHome home;
    Writes writes;
    TwoLines files(writes);
    ASSERT_EQ(readBack(), wholeText(files.third, kIcons));

    for (size_t cut = files.lastLineStart; cut < files.journal.size(); ++cut) {
        ASSERT_TRUE(platform::writeFileAtomically(writes.journal, files.journal.substr(0, cut)));
        ASSERT_EQ(readBack(), wholeText(files.second, kIcons)) << "cut at " << cut;
    }
    for (size_t at = files.lastLineStart; at + 1 < files.journal.size(); ++at) {
        std::string damaged = files.journal;
        damaged[at] = '\x01';
        ASSERT_TRUE(platform::writeFileAtomically(writes.journal, damaged));
        ASSERT_EQ(readBack(), wholeText(files.second, kIcons)) << "damaged at " << at;
    }
    // Lines that parse but do not fit what is held end the reading there too.
    for (const char* line : {R"({"order":[77,1]})", R"({"order":[1,9]})", R"({"order":[1,1,1,1]})",
                             R"({"flags":[1]})", R"({"order":[4,"1"]})", R"({"items":[{"id":]})",
                             R"([{"entry_id":9}])", R"({"flags":[[1,1]]})"}) {
        ASSERT_TRUE(platform::writeFileAtomically(
            writes.journal, files.journal.substr(0, files.lastLineStart) + line + "\n" +
                                files.journal.substr(files.lastLineStart)));
        EXPECT_EQ(readBack(), wholeText(files.second, kIcons)) << line;
    }

    // The next write does not add to a journal it cannot carry on: it writes the file whole.
    ASSERT_TRUE(platform::writeFileAtomically(writes.journal,
                                              files.journal.substr(0, files.journal.size() - 3)));
    writes.readAgain();
    const auto stamp = FileStamp::of(writes.path);
    EXPECT_TRUE(writes.write(files.third, kIcons));
    EXPECT_FALSE(FileStamp::of(writes.path) == stamp);
    EXPECT_EQ(readBack(), wholeText(files.third, kIcons));
}

TEST(RecentEntriesFileTest, AJournalOfAnotherFileOrNoneThatCanBeReadIsIgnored)
{
    test::ScopedXdgHome home;
    Writes writes;
    TwoLines files(writes);

    // A stop between writing the file whole and emptying the journal leaves the journal of
    // the file before, whose lines would fit the new one.
    Writes whole;
    ASSERT_TRUE(whole.write(files.first, kIcons));
    ASSERT_TRUE(platform::writeFileAtomically(writes.journal, files.journal));
    EXPECT_EQ(readBack(), wholeText(files.first, kIcons));

    // A file an earlier build wrote names no journal.
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(files.first, kIcons));
    EXPECT_EQ(readBack(), wholeText(files.first, kIcons));

    // Where the journal should be, a folder or a pipe: the file alone, at once.
    ASSERT_TRUE(writes.write(files.first, kIcons));
    for (const bool pipe : {false, true}) {
        fs::remove(writes.journal);
        ASSERT_TRUE(pipe ? mkfifo(writes.journal.c_str(), 0600) == 0
                         : fs::create_directory(writes.journal));
        EXPECT_EQ(readBack(), wholeText(files.first, kIcons)) << pipe;
        // A pipe is replaced; over a folder no journal can be written, as no cache file can,
        // but the file is.
        writes.readAgain();
        EXPECT_EQ(writes.write(files.second, kIcons), pipe);
        EXPECT_EQ(readBack(), wholeText(files.second, kIcons)) << pipe;
        writes.write(files.first, kIcons);
        fs::remove_all(writes.journal);
    }
}

TEST(RecentEntriesFileTest, FilesChangedInPlaceByAnotherProgramNeitherFaultNorLendTheirTexts)
{
    // A backup restored or a sync tool writes over the files where they are while the timeline
    // reads entries' content from them: the texts they held read as none (never a fault, never
    // the other file's bytes), the others as they were, and the next write is whole.
    struct Case
    {
        const char* name;
        bool journal;
        bool cut;
    };
    for (const Case& c :
         {Case{"file cut short", false, true}, Case{"file copied over", false, false},
          Case{"journal cut short", true, true}, Case{"journal copied over", true, false}}) {
        SCOPED_TRACE(c.name);
        TwoLinesRead read;
        Writes& writes = read.writes;
        std::vector<VLEntryPtr>& items = read.items;
        ASSERT_EQ(items.size(), 4u);

        const fs::path& changed = c.journal ? writes.journal : writes.path;
        std::string bytes = platform::readFile(changed).value();
        for (size_t at = bytes.find("Body"); at != std::string::npos; at = bytes.find("Body", at)) {
            bytes.replace(at, 4, "Evil");
        }
        const fs::file_time_type before = fs::last_write_time(changed);
        std::ofstream(changed, std::ios::binary | std::ios::trunc)
            << (c.cut ? bytes.substr(0, bytes.size() / 3) : bytes);
        fs::last_write_time(changed, before + std::chrono::seconds(1));

        // Entries 5 and 4 came in journal lines; 1 and 2 are the file's.
        for (const VLEntryPtr& item : items) {
            const bool wasThere = (item->entryID >= 4) == c.journal;
            EXPECT_EQ(item->text.str(),
                      wasThere ? "" : "<p>Body " + std::to_string(item->entryID) + "</p>")
                << item->entryID;
        }

        items.insert(items.begin(), recentEntry(6));
        EXPECT_TRUE(writes.write(items, kIcons));
        EXPECT_EQ(writes.journalText().find('\n'), writes.journalText().size() - 1);
        EXPECT_EQ(readBack(), wholeText(items, kIcons));
    }
}

TEST(RecentEntriesFileTest, EntriesReadFromTheJournalKeepTheirTextsThroughItsOwnLaterLines)
{
    // The lines this program adds change the journal's size and time under the entries that
    // read their texts from it: those texts read on, and the whole write that follows keeps them.
    TwoLinesRead read;
    Writes& writes = read.writes;
    std::vector<VLEntryPtr>& items = read.items;
    ASSERT_EQ(items.size(), 4u);
    const auto expectTexts = [&](const char* when) {
        for (const VLEntryPtr& item : items) {
            EXPECT_EQ(item->text.str(), "<p>Body " + std::to_string(item->entryID) + "</p>")
                << item->entryID << " " << when;
        }
    };

    items[0]->isRead = !items[0]->isRead;
    EXPECT_TRUE(writes.write(items, kIcons));
    items.insert(items.begin(), recentEntry(6));
    EXPECT_TRUE(writes.write(items, kIcons));
    const std::string journal = writes.journalText();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 5);
    expectTexts("after two lines of its own");

    // Past the journal's share the files are written whole, from the texts the entries read.
    const size_t before = writes.journalText().size();
    std::vector<VLEntryPtr> grown = largeEntries(40, 20);
    grown.insert(grown.end(), items.begin(), items.end());
    EXPECT_TRUE(writes.write(grown, kIcons));
    EXPECT_LT(writes.journalText().size(), before) << "written whole";
    EXPECT_EQ(readBack(), wholeText(grown, kIcons));
    expectTexts("after a whole write");
}

TEST(RecentEntriesFileTest, AJournalThatLinksElsewhereIsNeitherReadNorAddedTo)
{
    test::ScopedXdgHome home;
    test::TempDir elsewhere;
    Writes writes;
    TwoLines files(writes);
    const fs::path outside = elsewhere.path() / "notes.txt";
    fs::rename(writes.journal, outside);
    fs::create_symlink(outside, writes.journal);

    EXPECT_EQ(readBack(), wholeText(files.first, kIcons));
    writes.readAgain();
    EXPECT_TRUE(writes.write(files.third, kIcons));
    EXPECT_EQ(platform::readFile(outside), files.journal);
    EXPECT_FALSE(fs::is_symlink(writes.journal));
    EXPECT_EQ(readBack(), wholeText(files.third, kIcons));
}

TEST(RecentEntriesFileTest, AJournalLongerThanAnyWriteLeavesIsNotReadAndTheNextWriteIsWhole)
{
    // Sound lines, but more of them than a write ever leaves beside a file this size: reading
    // them all would hold the timeline back for as long as they take.
    test::ScopedXdgHome home;
    Writes writes;
    TwoLines files(writes);
    const size_t limit = recentEntriesJournalLimit(fs::file_size(writes.path));
    std::string journal = files.journal;
    const std::string lastLine = files.journal.substr(files.lastLineStart);
    while (journal.size() <= limit) {
        journal += lastLine;
    }
    ASSERT_TRUE(platform::writeFileAtomically(writes.journal, journal));
    EXPECT_EQ(readBack(), wholeText(files.first, kIcons));

    writes.readAgain();
    EXPECT_TRUE(writes.write(files.third, kIcons));
    EXPECT_EQ(writes.journalText().find('\n'), writes.journalText().size() - 1);
    EXPECT_EQ(readBack(), wholeText(files.third, kIcons));
}

TEST(RecentEntriesFileTest, AFileOfAnEarlierBuildReadsAndIsWrittenWholeOnItsFirstChange)
{
    test::ScopedXdgHome home;
    Writes writes;
    const std::vector<VLEntryPtr> items = entries({1, 2, 3});
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, kIcons));
    writes.readAgain();
    EXPECT_FALSE(writes.write(entries({1, 2, 3}), kIcons));
    EXPECT_FALSE(fs::exists(writes.journal));

    const auto stamp = FileStamp::of(writes.path);
    EXPECT_TRUE(writes.write(entries({4, 1, 2, 3}), kIcons));
    EXPECT_FALSE(FileStamp::of(writes.path) == stamp);
    EXPECT_EQ(readBack(), wholeText(entries({4, 1, 2, 3}), kIcons));
    // From then on it takes a journal.
    const auto rewritten = FileStamp::of(writes.path);
    EXPECT_TRUE(writes.write(entries({5, 4, 1, 2, 3}), kIcons));
    EXPECT_TRUE(FileStamp::of(writes.path) == rewritten);
    EXPECT_EQ(readBack(), wholeText(entries({5, 4, 1, 2, 3}), kIcons));
}

TEST(RecentEntriesFileTest, AnEntryListedTwiceIsWrittenWholeWhenItChangesAndNotOtherwise)
{
    // Fresh records, as a sync builds them, and the records read kept.
    for (const bool kept : {false, true}) {
        test::ScopedXdgHome home;
        Writes writes;
        ASSERT_TRUE(writes.write(entries({1, 2, 2, 3}), kIcons));
        std::vector<VLEntryPtr> items = entries({1, 2, 2, 3});
        writes.readAgain(kept ? &items : nullptr);
        EXPECT_FALSE(writes.write(items, kIcons)) << kept;

        const auto stamp = FileStamp::of(writes.path);
        items.insert(items.begin(), recentEntry(4));
        EXPECT_TRUE(writes.write(items, kIcons)) << kept;
        EXPECT_FALSE(FileStamp::of(writes.path) == stamp) << kept;
        EXPECT_EQ(readBack(), wholeText(entries({4, 1, 2, 2, 3}), kIcons)) << kept;
    }
}

TEST(RecentEntriesFileTest, KeptRecordsAreFoundWhereverTheListMovesThem)
{
    using Change = std::function<void(std::vector<VLEntryPtr>&)>;
    struct Case
    {
        const char* name;
        Change change;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"new in front, the oldest gone",
         [](auto& items) {
             items.pop_back();
             items.insert(items.begin(), {recentEntry(20), recentEntry(19)});
         },
         Outcome::Appended},
        {"one gone from the middle", [](auto& items) { items.erase(items.begin() + 3); },
         Outcome::Appended},
        {"the oldest moved to the front",
         [](auto& items) { std::rotate(items.begin(), items.end() - 1, items.end()); },
         Outcome::Appended},
        {"one gone and one made anew after it, a flag changed",
         [](auto& items) {
             items.erase(items.begin() + 1);
             items[4] = recentEntry(items[4]->entryID, "Retitled");
             items[6]->isBookmarked = true;
         },
         Outcome::Appended},
        {"the same record listed twice", [](auto& items) { items.insert(items.begin(), items[4]); },
         Outcome::Rewritten},
        {"a record made anew for an entry kept as well",
         [](auto& items) { items.insert(items.begin() + 2, recentEntry(items[6]->entryID)); },
         Outcome::Rewritten},
    };
    // The records a sync keeps are those of the last write, or of the reading at start-up.
    for (const bool fromReading : {false, true}) {
        for (const Case& c : cases) {
            const std::string label = caseLabel(c.name, fromReading);
            test::ScopedXdgHome home;
            Writes writes;
            std::vector<VLEntryPtr> items = entries({8, 7, 6, 5, 4, 3, 2, 1});
            ASSERT_TRUE(writes.write(items, kIcons)) << label;
            if (fromReading) {
                writes.readAgain(&items);
            }
            const auto stamp = FileStamp::of(writes.path);
            const std::string journalBefore = writes.journalText();
            c.change(items);
            EXPECT_TRUE(writes.write(items, kIcons)) << label;
            EXPECT_EQ(readBack(), wholeText(items, kIcons)) << label;
            EXPECT_EQ(FileStamp::of(writes.path) == stamp, c.outcome == Outcome::Appended) << label;
            if (c.outcome == Outcome::Appended) {
                EXPECT_GT(writes.journalText().size(), journalBefore.size()) << label;
            }
            EXPECT_FALSE(writes.write(items, kIcons)) << label;
            // And on from there, as the next sync goes.
            items.insert(items.begin(), recentEntry(30));
            EXPECT_TRUE(writes.write(items, kIcons)) << label;
            EXPECT_EQ(readBack(), wholeText(items, kIcons)) << label;
        }
    }
}

TEST(RecentEntriesFileTest, AFileAnotherWriterReplacedIsWrittenWhole)
{
    test::ScopedXdgHome home;
    Writes writes;
    ASSERT_TRUE(writes.write(entries({1, 2, 3}), kIcons));
    ASSERT_TRUE(writes.write(entries({4, 1, 2, 3}), kIcons));
    // Same length and layout, other texts: nothing of it may be taken for the old items.
    std::vector<VLEntryPtr> other = entries({1, 2, 3});
    other[0]->title = std::string(other[0]->title.size(), 'x');
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(other, kIcons));

    EXPECT_TRUE(writes.write(entries({1, 2, 3}), kIcons));
    EXPECT_EQ(readBack(), wholeText(entries({1, 2, 3}), kIcons));

    // Gone altogether: written again.
    fs::remove(writes.path);
    EXPECT_TRUE(writes.write(entries({1, 2, 3}), kIcons));
    EXPECT_EQ(readBack(), wholeText(entries({1, 2, 3}), kIcons));
}

TEST(RecentEntriesFileTest, TheSnapshotKeepsTheFlagsOfItsTimeAndSharesTheEntries)
{
    std::vector<VLEntryPtr> items = {recentEntry(1), nullptr, recentEntry(0), recentEntry(2)};
    items[0]->isRead = true;
    const RecentEntriesSnapshot snapshot = RecentEntriesSnapshot::of(items, kIcons);
    items[0]->isRead = false;

    ASSERT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.entries[0].get(), items[0].get());
    EXPECT_EQ(snapshot.entries[1].get(), items[3].get());
    EXPECT_TRUE(snapshot.flags[0].isRead);
    const std::optional<std::string> text = recentEntriesText(snapshot);
    ASSERT_TRUE(text);
    items[0]->isRead = true;
    EXPECT_EQ(*text, wholeText({items[0], items[3]}, kIcons));
}

} // namespace
} // namespace vl::storage
