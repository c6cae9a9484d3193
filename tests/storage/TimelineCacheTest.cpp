/*
 * Writes and reads the timeline's cache files through TimelineCache and checks what survives. The
 * recent entries get most of the tests: round trips, contents left in the file until asked for,
 * readings made ahead, and a streamed reader held against a plain whole-document reader. The
 * fading identifiers and the selected entry have their own files and rules, tested towards the
 * end. Tests that touch files open a ScopedXdgHome first, and every path comes from TimelineCache
 * after that, so the order matters. Files the writer would not produce are put in place as raw
 * bytes by writeRaw.
 */
#include "storage/TimelineCache.h"

#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "platform/RowText.h"
#include "service/CacheFiles.h"
#include "support/Dates.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vl::storage {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using test::utc;

// Title and url depend on the identifier, while the feed's texts are the same in every entry,
// which the test of shared texts relies on. The date carries 890 ms so that a dropped fraction
// shows. An identifier of 0 makes an entry the writer skips.
VLEntryPtr fullEntry(int64_t entryID)
{
    auto entry = std::make_shared<VLEntry>();
    entry->entryID = entryID;
    entry->title = "Title " + std::to_string(entryID);
    entry->url = "https://a.example/" + std::to_string(entryID);
    entry->subscriptionTitle = "Ana's Blog";
    entry->summary = "Summary \u00E9";
    entry->text = "<p>Body</p>";
    entry->source = "Source";
    entry->author = "Ana";
    entry->avatarURL = "https://a.example/ana.png";
    entry->enclosureURL = "https://a.example/ep.mp3";
    entry->enclosureType = "audio/mpeg";
    entry->itunesDuration = "01:02:03";
    entry->feedID = 7;
    entry->feedHost = "a.example";
    entry->date = utc(2026, 3, 4, 5, 6, 7, 890);
    entry->isRead = true;
    entry->isBookmarked = true;
    entry->isBookmarkEntry = false;
    return entry;
}

// The ASSERT macros return from the function they stand in, so this helper must return void, and a
// failure here ends the helper but not the calling test.
void writeRaw(const std::optional<fs::path>& path, const std::string& bytes)
{
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(platform::writeFileAtomically(*path, bytes));
}

// A file that cannot be read gives a null JSON value, which fails the caller's comparison instead
// of throwing. An absent path or malformed text does throw.
json readRaw(const std::optional<fs::path>& path)
{
    std::optional<std::string> data = platform::readFile(path.value());
    return data ? json::parse(*data) : json();
}

TEST(TimelineCacheTest, RecentEntriesRoundTripEveryFieldAndTheIconMap)
{
    test::ScopedXdgHome home;
    auto first = fullEntry(11);
    auto second = fullEntry(12);
    // The second entry differs in an absent date and a false flag, so a reader that carried values
    // over from the first entry would be caught.
    second->date.reset();
    second->isRead = false;
    // Neither the entry with identifier 0 nor the null pointer makes the write fail. They are left
    // out, so four pointers go in and two entries come back, in order.
    auto unsaved = fullEntry(0);

    ASSERT_TRUE(TimelineCache::cacheRecentEntries({first, unsaved, nullptr, second},
                                                  {{"a.example", "https://a.example/icon.png"}}));

    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->items.size(), 2u);
    // The reference points into the cache, so the cache must outlive the comparisons below.
    const VLEntry& read = *cache->items[0];
    EXPECT_EQ(read.entryID, 11);
    EXPECT_EQ(read.title, first->title);
    EXPECT_EQ(read.url, first->url);
    EXPECT_EQ(read.subscriptionTitle, first->subscriptionTitle);
    EXPECT_EQ(read.summary, first->summary);
    EXPECT_EQ(read.text, first->text);
    EXPECT_EQ(read.source, first->source);
    EXPECT_EQ(read.author, first->author);
    EXPECT_EQ(read.avatarURL, first->avatarURL);
    EXPECT_EQ(read.enclosureURL, first->enclosureURL);
    EXPECT_EQ(read.enclosureType, first->enclosureType);
    EXPECT_EQ(read.itunesDuration, first->itunesDuration);
    EXPECT_EQ(read.feedID, 7);
    EXPECT_EQ(read.feedHost, first->feedHost);
    // Written to the second: the fraction does not survive.
    EXPECT_EQ(read.date, utc(2026, 3, 4, 5, 6, 7));
    EXPECT_TRUE(read.isRead);
    EXPECT_TRUE(read.isBookmarked);
    EXPECT_FALSE(read.isBookmarkEntry);
    EXPECT_EQ(cache->items[1]->entryID, 12);
    EXPECT_FALSE(cache->items[1]->date.has_value());
    EXPECT_FALSE(cache->items[1]->isRead);
    ASSERT_TRUE(cache->iconURLByHost.has_value());
    EXPECT_EQ(*cache->iconURLByHost,
              (IconURLByHostMap{{"a.example", "https://a.example/icon.png"}}));
}

// Entries of one feed repeat the same names and addresses, and the reader is expected to keep one
// buffer for them. Sharing must not change what is written, so the entries read back are
// serialised again and compared with the first text.
TEST(TimelineCacheTest, EntriesReadBackShareTheirFeedsTextsAndWriteTheSameText)
{
    test::ScopedXdgHome home;
    auto first = fullEntry(11);
    auto second = fullEntry(12);
    // An empty title and a cleared flag make the second entry unlike the first, so the text
    // compared at the end also covers values that must not be taken from its neighbour.
    second->title = "";
    second->isBookmarked = false;
    const IconURLByHostMap icons{{"a.example", "https://a.example/icon.png"}};
    const std::optional<std::string> written =
        TimelineCache::serializedRecentEntriesText({first, second}, icons);
    ASSERT_TRUE(written.has_value());
    ASSERT_TRUE(TimelineCache::cacheRecentEntries({first, second}, icons));

    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->items.size(), 2u);
    const VLEntry& a = *cache->items[0];
    const VLEntry& b = *cache->items[1];
    // Equal data() addresses prove one shared buffer, where equal contents would not. The check
    // for emptiness comes first because empty texts may share an address for other reasons. The
    // listed members must have one type, since a single type is deduced for the list.
    for (auto member : {&VLEntry::subscriptionTitle, &VLEntry::feedHost, &VLEntry::author,
                        &VLEntry::source, &VLEntry::avatarURL, &VLEntry::enclosureType}) {
        EXPECT_FALSE((a.*member).empty());
        EXPECT_EQ((a.*member).data(), (b.*member).data());
    }
    EXPECT_NE(a.url.data(), b.url.data());
    EXPECT_TRUE(b.title.empty());
    // The first text came from dates with a fraction and this one from dates without. They still
    // match, because dates are written to the second.
    EXPECT_EQ(TimelineCache::serializedRecentEntriesText(cache->items, icons), written);
}

// The content texts are expected to stay in the file and be decoded when asked for. The test
// covers escapes, normalisation, size and hash, and then replaces the file to show that entries
// read earlier keep their own source.
TEST(TimelineCacheTest, CachedEntriesReadTheirContentFromTheFileWhenAsked)
{
    test::ScopedXdgHome home;
    struct Case
    {
        // The text given to the entry before writing. The member below it is what must come back,
        // which differs where reading trims the text or drops an empty paragraph.
        std::string written;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"<p>Body</p>", "<p>Body</p>"},
        {"<p>\"Quoted\" \\ back\nslash \u00e9\u4e2d \U0001F600</p>",
         "<p>\"Quoted\" \\ back\nslash \u00e9\u4e2d \U0001F600</p>"},
        {std::string("<p>a\x01b\tc</p>"), std::string("<p>a\x01b\tc</p>")},
        // Long runs between the characters a scan of a string stops at.
        {"<p>" + std::string(29, 'a') + "\"" + std::string(17, 'b') + "\u00e9" +
             std::string(31, 'c') + "\\" + std::string(15, 'd') + "\n" + std::string(40, 'e') +
             "</p>",
         "<p>" + std::string(29, 'a') + "\"" + std::string(17, 'b') + "\u00e9" +
             std::string(31, 'c') + "\\" + std::string(15, 'd') + "\n" + std::string(40, 'e') +
             "</p>"},
        // Normalised as when it was read whole: trimmed, an empty paragraph is no text.
        {"  <p>Padded</p>\n", "<p>Padded</p>"},
        {"<p></p>", ""},
        {"", ""},
    };
    std::vector<VLEntryPtr> written;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Identifiers start at 1 because an entry with identifier 0 would be skipped, which would
        // shift the items against the cases. Case i therefore comes back as item i with identifier
        // i + 1.
        auto entry = fullEntry(static_cast<int64_t>(i) + 1);
        entry->text = cases[i].written;
        written.push_back(entry);
    }
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(written, {}));
    const std::optional<std::string> wholeText =
        platform::readFile(TimelineCache::recentEntriesCacheURL().value());

    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->items.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].written);
        const service::ContentText& text = cache->items[i]->text;
        // A text that normalises to nothing is not expected to be stored, so "<p></p>" and "" must
        // both report false here.
        EXPECT_EQ(text.isStored(), !cases[i].read.empty());
        EXPECT_EQ(text.str(), cases[i].read);
        // Size and hash must be those of the decoded text, not of its bytes in the file. A quote
        // takes two bytes there as an escape but counts as one here.
        EXPECT_EQ(text.size(), cases[i].read.size());
        EXPECT_EQ(text.hash(), service::ContentText(cases[i].read).hash());
    }

    // Written again from what was read, the file is the same; and once it is replaced, the
    // entries read before still read their texts from the file they came from.
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(cache->items, {}));
    std::optional<std::string> again =
        platform::readFile(TimelineCache::recentEntriesCacheURL().value());
    // This copies pointers, not entries. Slot 0 then gets a new entry, because changing the text
    // through the shared pointer would change the entry in the first list too.
    auto rewritten = written;
    rewritten[0] = fullEntry(1);
    rewritten[0]->text = "<p>Something else</p>";
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(rewritten, {}));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cache->items[i]->text.str(), cases[i].read);
    }
    std::optional<RecentEntriesCache> reread = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->items[0]->text.str(), "<p>Something else</p>");
    ASSERT_TRUE(wholeText && again);
    // Only the two normalised texts differ from what was first written.
    auto normalisedWritten = written;
    for (size_t i = 0; i < cases.size(); ++i) {
        normalisedWritten[i] = fullEntry(static_cast<int64_t>(i) + 1);
        normalisedWritten[i]->text = cases[i].read;
    }
    EXPECT_EQ(*again, TimelineCache::serializedRecentEntriesText(normalisedWritten, {}));
}

// A missing cache and a cache without items both give an empty list. A caller that must tell them
// apart has to look at the optional itself.
std::vector<std::string> titlesOf(const std::optional<RecentEntriesCache>& cache)
{
    std::vector<std::string> titles;
    if (cache) {
        for (const VLEntryPtr& item : cache->items) {
            titles.push_back(item->title);
        }
    }
    return titles;
}

// Rewrites the file's bytes in place and gives it back its modification time, so it looks
// like the file read before: only a reading made before shows the old text.
void overwriteKeepingStamp(const fs::path& path, const std::string& from, const std::string& to)
{
    // With equal lengths the file keeps its size and the later texts keep their positions, so just
    // the replaced bytes differ.
    ASSERT_EQ(from.size(), to.size());
    struct stat before = {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string bytes = platform::readFile(path).value_or("");
    const size_t at = bytes.find(from);
    // The search finds the first occurrence, and that one alone is replaced. Without this check a
    // text that was not found would make replace throw.
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    // Mode "r+" neither truncates nor replaces the file, so a handle opened earlier sees the new
    // bytes. An atomic write would instead leave that handle on the old file.
    FILE* file = std::fopen(path.c_str(), "r+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    // The times go back after fclose, since closing flushes the buffer and that write would set a
    // new modification time. utimensat takes the access time first and the modification time
    // second.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TimelineCacheTest, AWeekLargerThanOneServiceAnswerReadsBack)
{
    // Every entry of a busy week, written whole, comes back on the next start.
    test::ScopedXdgHome home;
    std::vector<VLEntryPtr> week;
    const std::string body = "<p>" + std::string(1024 * 1024, 'w') + "</p>";
    size_t written = 0;
    // The loop stops once the bodies together exceed the limit, so the file is larger than one
    // service answer whatever the limit's value. Each body is 1 MiB plus 7 bytes of tags, and the
    // JSON around it adds more.
    for (int64_t id = 1; written <= platform::kServiceAnswerBodyLimit; ++id) {
        auto entry = fullEntry(id);
        entry->text = body;
        written += body.size();
        week.push_back(entry);
    }
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(week, {}));
    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->items.size(), week.size());
    // The last entry lies beyond the limit in the file, so a reading cut off at the limit would
    // lose or shorten this one.
    EXPECT_EQ(cache->items.back()->text.size(), body.size());
}

TEST(TimelineCacheTest, AFileDamagedInPlaceAfterItWasReadGivesNoTextWhereItIsDamaged)
{
    // Only a rename ever replaces the file; one changed in place by hand reads as no text
    // where the text is no longer whole, and the rest as it now is.
    test::ScopedXdgHome home;
    auto first = fullEntry(1);
    auto second = fullEntry(2);
    first->text = "<p>First body</p>";
    second->text = "<p>Second body</p>";
    ASSERT_TRUE(TimelineCache::cacheRecentEntries({first, second}, {}));
    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->items.size(), 2u);

    const fs::path path = TimelineCache::recentEntriesCacheURL().value();
    // The closing quote of the first text becomes a backslash, so the string no longer ends where
    // it did when the file was read. Both texts are 18 bytes long, which leaves the second entry's
    // text in its place.
    overwriteKeepingStamp(path, "<p>First body</p>\"", "<p>First body</p>\\");
    EXPECT_EQ(cache->items[0]->text.str(), "");
    EXPECT_EQ(cache->items[1]->text.str(), "<p>Second body</p>");
    // A new reading of the damaged file finds it no JSON, as any malformed file.
    EXPECT_FALSE(TimelineCache::readCachedRecentEntries().has_value());
}

// Walks a reading made ahead through its possible fates: taken, outdated, not begun, requested
// twice, dropped, and made without a file. The blocks share one CacheFiles, so each must take or
// drop its reading before the next block starts.
TEST(TimelineCacheTest, AReadingMadeAheadIsTakenOnceAndOnlyWhileTheFileIsTheOneRead)
{
    test::ScopedXdgHome home;
    const fs::path path = *TimelineCache::recentEntriesCacheURL();
    auto write = [](const char* title) {
        auto entry = fullEntry(11);
        entry->title = title;
        ASSERT_TRUE(TimelineCache::cacheRecentEntries({entry}, {}));
    };
    // Completions are posted to this queue and run when the test drains it, which lets the test
    // see that none runs inside the call.
    auto main = std::make_shared<test::ManualMainQueue>();
    service::CacheFiles files(main);
    // Takes the reading: its titles once the completion ran on the main queue, which it never
    // does inside the call.
    auto take = [&]() -> std::optional<std::vector<std::string>> {
        std::optional<std::vector<std::string>> titles;
        // The callback captures a local by reference. That holds because the queue is drained
        // below, before the local goes out of scope.
        const bool taken = TimelineCache::takeRecentEntriesReadAhead(
            files, [&](std::optional<RecentEntriesCache> cache) { titles = titlesOf(cache); });
        EXPECT_FALSE(titles.has_value()) << "completed inside the call";
        main->runUntilIdle();
        // The returned flag and the completion must agree: true promises that the completion will
        // run, false that it will not.
        EXPECT_EQ(taken, titles.has_value());
        return titles;
    };
    using Titles = std::optional<std::vector<std::string>>;

    {
        SCOPED_TRACE("read on a worker, then taken once");
        write("Title A");
        {
            platform::SerialQueue worker;
            TimelineCache::readRecentEntriesAhead(files, worker);
        } // the worker has finished its reading
        // The file now says "Title B" but has its old size and modification time. Getting "Title
        // A" therefore proves that the early reading was used and the file was not read again.
        overwriteKeepingStamp(path, "Title A", "Title B");
        EXPECT_EQ(take(), Titles({"Title A"}));
        EXPECT_EQ(take(), std::nullopt) << "a reading is taken once";
    }
    {
        SCOPED_TRACE("the file replaced after the reading");
        write("Title C");
        test::ManualMainQueue worker;
        TimelineCache::readRecentEntriesAhead(files, worker);
        worker.runUntilIdle();
        // Here the file is replaced by a normal write, so the early reading is out of date. The
        // take still succeeds, but must deliver the new file's "Title D" without the worker
        // running again.
        write("Title D");
        EXPECT_EQ(take(), Titles({"Title D"}));
    }
    {
        SCOPED_TRACE("a reading not begun when the timeline takes it");
        write("Title E");
        test::ManualMainQueue worker;
        TimelineCache::readRecentEntriesAhead(files, worker);
        // The take helper cannot serve here, as it expects the completion after a single drain of
        // the main queue. This reading needs the worker to run first and then the main queue once
        // more.
        std::optional<std::vector<std::string>> titles;
        ASSERT_TRUE(TimelineCache::takeRecentEntriesReadAhead(
            files, [&](std::optional<RecentEntriesCache> cache) { titles = titlesOf(cache); }));
        main->runUntilIdle();
        EXPECT_FALSE(titles.has_value()) << "nothing waits for the worker";
        // The worker makes the reading but must not run the completion, which is posted to the
        // main queue and is seen after the next drain.
        worker.runUntilIdle();
        EXPECT_FALSE(titles.has_value()) << "completed on the worker";
        main->runUntilIdle();
        EXPECT_EQ(titles, Titles({"Title E"}));
    }
    {
        SCOPED_TRACE("read ahead again before it was taken: the first reading serves");
        write("Title F");
        test::ManualMainQueue worker;
        TimelineCache::readRecentEntriesAhead(files, worker);
        TimelineCache::readRecentEntriesAhead(files, worker);
        // The second request must join the reading already queued, so one task is pending instead
        // of two.
        EXPECT_EQ(worker.pendingCount(), 1U) << "a second reading of the same file started";
        worker.runUntilIdle();
        EXPECT_EQ(take(), Titles({"Title F"}));
    }
    {
        SCOPED_TRACE("a dropped reading");
        write("Title G");
        test::ManualMainQueue worker;
        TimelineCache::readRecentEntriesAhead(files, worker);
        // The reading is dropped while still queued. When the worker runs afterwards, its result
        // must not bring the reading back.
        files.dropReadAhead();
        worker.runUntilIdle();
        EXPECT_EQ(take(), std::nullopt);
    }
    {
        SCOPED_TRACE("no file when read ahead");
        std::error_code ignored;
        // The overload with an error code does not throw if the file cannot be removed.
        fs::remove(path, ignored);
        test::ManualMainQueue worker;
        TimelineCache::readRecentEntriesAhead(files, worker);
        worker.runUntilIdle();
        // The file appears after a reading that found none. That earlier result must not be served
        // as an empty cache, so the take gives "Title I".
        write("Title I");
        EXPECT_EQ(take(), Titles({"Title I"}));
    }
}

TEST(TimelineCacheTest, RecentEntriesFileIsCompactWithUTCDatesWithoutFraction)
{
    test::ScopedXdgHome home;
    ASSERT_TRUE(TimelineCache::cacheRecentEntries({fullEntry(11)}, {}));
    std::optional<std::string> data =
        platform::readFile(TimelineCache::recentEntriesCacheURL().value());
    ASSERT_TRUE(data.has_value());
    // JSON escapes line breaks inside strings, so a raw one could come from nothing but indented
    // output.
    EXPECT_EQ(data->find('\n'), std::string::npos);
    json payload = json::parse(*data);
    EXPECT_EQ(payload["version"], 1);
    // An empty icon map is written as an empty object and not left out. Reading tells the two
    // apart, since a file without the member gives no map at all.
    EXPECT_EQ(payload["icons_by_host"], json::object());
    // The 890 ms are cut off, not rounded: 5:06:07.890 is written as 05:06:07.
    EXPECT_EQ(payload["items"][0]["date"], "2026-03-04T05:06:07Z");
    EXPECT_EQ(payload["items"][0]["entry_id"], 11);
    EXPECT_EQ(payload["items"][0]["is_read"], true);
}

// A file may be a plain list of items. The text "junk" and the object without an identifier are
// passed over, which leaves entry 5, and the icon map is absent rather than empty.
TEST(TimelineCacheTest, BareArrayOfItemsReadsWithoutIconMap)
{
    test::ScopedXdgHome home;
    writeRaw(TimelineCache::recentEntriesCacheURL(),
             R"([{"entry_id": 5, "title": "x"}, "junk", {"title": "no id"}])");
    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->items.size(), 1u);
    EXPECT_EQ(cache->items[0]->entryID, 5);
    EXPECT_FALSE(cache->iconURLByHost.has_value());
}

TEST(TimelineCacheTest, MissingOrMalformedFilesCountAsEmpty)
{
    // Well formed, but nested past what any file of ours may hold.
    const std::string tooDeep =
        R"([{"entry_id": 1, "title": )" + std::string(300, '[') + std::string(300, ']') + "}]";
    // The null pointer stands for a missing file. Several texts hold a usable item before the
    // fault, such as the list followed by "x" and the object that is never closed, so items met
    // before an error must be discarded with the rest.
    const char* contents[] = {nullptr,
                              tooDeep.c_str(),
                              "",
                              "{",
                              "42",
                              "\"text\"",
                              "null",
                              "[1, 2",
                              "[{\"entry_id\": 1}] x",
                              "{\"items\": [{\"entry_id\": 1}]"};
    for (const char* content : contents) {
        // Each round gets its own home, so files from the round before cannot affect the
        // missing-file case or the check that a fading file exists.
        test::ScopedXdgHome home;
        if (content) {
            writeRaw(TimelineCache::recentEntriesCacheURL(), content);
            writeRaw(TimelineCache::fadingEntryIDsCacheURL(), content);
            writeRaw(TimelineCache::selectedEntryCacheURL(), content);
        }
        // A std::string must not be built from a null pointer, so the missing file gets a label of
        // its own.
        const std::string label = content ? content : "(missing)";
        EXPECT_FALSE(TimelineCache::readCachedRecentEntries().has_value()) << label;
        EXPECT_TRUE(TimelineCache::loadCachedFadingEntryIDs().empty()) << label;
        EXPECT_EQ(TimelineCache::cachedSelectedEntry(5), nullptr) << label;
        // A file that exists counts as a Fading cache even when it cannot be read.
        EXPECT_EQ(TimelineCache::hasFadingEntryIDsCacheFile(), content != nullptr) << label;
    }
}

TEST(TimelineCacheTest, ObjectWithUnusableItemsStillCarriesItsIconMap)
{
    test::ScopedXdgHome home;
    writeRaw(
        TimelineCache::recentEntriesCacheURL(),
        R"({"items": [{"entry_id": 0}, {"id": -3}], "icons_by_host": {"WWW.A.Example.": "u"}})");
    std::optional<RecentEntriesCache> cache = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cache.has_value());
    EXPECT_TRUE(cache->items.empty());
    EXPECT_EQ(cache->iconURLByHost, (IconURLByHostMap{{"a.example", "u"}}));
}

// What the file means when read as a whole document: its items through the item reader, and
// its icon map when "icons_by_host" is an object.
std::optional<RecentEntriesCache> readAsDocument(const std::string& text)
{
    // Without exceptions, malformed text parses to a discarded value. That is neither object nor
    // list, so the next check turns it into no cache.
    const json payload = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!payload.is_object() && !payload.is_array()) {
        return std::nullopt;
    }
    RecentEntriesCache cache;
    // The conditional yields a temporary copy, which the reference keeps alive to the end of the
    // function. An object without "items" gives null here and so an empty list below.
    const json& items = payload.is_array() ? payload : payload.value("items", json());
    for (const json& item : items.is_array() ? items : json::array()) {
        if (VLEntryPtr entry = TimelineCache::entryFromDictionary(item)) {
            cache.items.push_back(entry);
        }
    }
    if (payload.is_object() && payload.contains("icons_by_host") &&
        payload["icons_by_host"].is_object()) {
        cache.iconURLByHost =
            TimelineCache::normalizedIconURLByHostFromMap(payload["icons_by_host"]);
    }
    return cache;
}

// Entries are held by pointer, so comparing the vectors directly would compare addresses. Turning
// them into the writer's JSON compares every member the writer emits.
json entriesAsItems(const std::vector<VLEntryPtr>& entries)
{
    json items = json::array();
    for (const VLEntryPtr& entry : entries) {
        items.push_back(TimelineCache::dictionaryFromEntry(entry));
    }
    return items;
}

// The streamed reader meets members one at a time, where a parsed document has already settled
// repeats and nesting. These cases pick the spots where the two could part, such as repeated
// names, known names deep inside unknown members, and containers in place of texts.
TEST(TimelineCacheTest, StreamedReadMatchesReadingTheWholeDocument)
{
    // Each file with what it must give; every one must also read as the whole document does.
    const struct
    {
        const char* name;
        const char* text;
        // The identifiers expected, in file order. In the last list of mixed kinds, 15.0 gives 15,
        // null falls back to "id" 16, 18446744073709551615 is held at 9223372036854775807, -2 is
        // refused and true gives 1.
        std::vector<int64_t> entryIDs;
        // One title for each identifier above. A missing title and one that is an object both read
        // as empty, while a repeated one takes its last value.
        std::vector<std::string> titles;
    } cases[] = {
        {"repeatedMemberLastWins",
         R"({"items": [{"entry_id": 1, "title": "a", "title": "b"}]})",
         {1},
         {"b"}},
        {"repeatedItemsLastWins",
         R"({"items": [{"entry_id": 1}], "icons_by_host": {}, "items": [{"entry_id": 2}]})",
         {2},
         {""}},
        {"lastItemsNotAList", R"({"items": [{"entry_id": 1}], "items": {"entry_id": 2}})", {}, {}},
        {"containersWhereTextsGo",
         R"({"items": [{"entry_id": 3, "title": {"t": "x"}, "url": ["u"], "is_read": [1],
             "feed_id": {"a": 1}, "date": ["2026-03-04T05:06:07Z"], "text": {}}]})",
         {3},
         {""}},
        {"knownNamesInsideOtherMembers",
         R"({"items": [{"extra": {"title": "no", "entry_id": 9, "items": [{"entry_id": 8}]},
             "entry_id": 4, "deep": [[{"title": "no"}]], "title": "yes"}],
             "wrap": {"items": [{"entry_id": 10}]}})",
         {4},
         {"yes"}},
        {"enclosureRules",
         R"({"items": [
             {"entry_id": 5, "enclosure": {"enclosure_url": "gone"}, "enclosure": 1},
             {"entry_id": 8, "enclosure": [{"enclosure_url": "in a list"}]}]})",
         {5, 8},
         {"", ""}},
        {"onlyObjectsAreItems",
         R"([[{"entry_id": 11}], {"entry_id": 12, "title": "t"}, 13, "x", null, {"id": "14"}])",
         {12, 14},
         {"t", ""}},
        {"identifiersAndFlagsOfEveryKind",
         R"([{"entry_id": 15.0, "is_read": "true", "is_bookmarked": 1},
             {"entry_id": null, "id": 16, "is_read": "no", "feed_id": "7"},
             {"entry_id": 18446744073709551615}, {"entry_id": -2}, {"entry_id": true}])",
         {15, 16, 9223372036854775807, 1},
         {"", "", "", ""}},
        {"iconMapNotAnObject",
         R"({"icons_by_host": ["a.example"], "items": [{"entry_id": 1}]})",
         {1},
         {""}},
    };
    for (const auto& c : cases) {
        test::ScopedXdgHome home;
        writeRaw(TimelineCache::recentEntriesCacheURL(), c.text);
        const std::optional<RecentEntriesCache> read = TimelineCache::readCachedRecentEntries();
        const std::optional<RecentEntriesCache> expected = readAsDocument(c.text);
        ASSERT_TRUE(expected.has_value()) << c.name;
        ASSERT_TRUE(read.has_value()) << c.name;
        // Agreement with the document reader alone would also pass if both were wrong in the same
        // way, so the identifiers and titles are compared with the written-out lists as well.
        EXPECT_EQ(entriesAsItems(read->items), entriesAsItems(expected->items)) << c.name;
        EXPECT_EQ(read->iconURLByHost, expected->iconURLByHost) << c.name;
        std::vector<int64_t> entryIDs;
        std::vector<std::string> titles;
        for (const VLEntryPtr& entry : read->items) {
            entryIDs.push_back(entry->entryID);
            titles.push_back(entry->title);
        }
        EXPECT_EQ(entryIDs, c.entryIDs) << c.name;
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

TEST(TimelineCacheTest, StreamedReadTakesEnclosureAndIconMembersAsTheDocumentMeansThem)
{
    test::ScopedXdgHome home;
    // The last "icons_by_host" replaces the first as a whole, so "a.example" is gone. Within it
    // "B.example" is lowered, "c.example" is dropped for holding an object, and "d.example" is
    // dropped because its last value is a number, even though an earlier one was text.
    writeRaw(TimelineCache::recentEntriesCacheURL(), R"({"items": [
        {"entry_id": 6, "enclosure": {"enclosure_url": {"u": "x"}, "enclosure_type": "t",
         "itunes_duration": "9:00", "enclosure_type": "audio/mpeg"}},
        {"entry_id": 7, "enclosure_url": "own", "enclosure": {"enclosure_url": "nested"}}],
        "icons_by_host": {"a.example": "1"},
        "icons_by_host": {"B.example": "2", "c.example": {"u": "3"}, "d.example": "4",
                          "d.example": 5}})");
    const std::optional<RecentEntriesCache> read = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->items.size(), 2u);
    EXPECT_EQ(
        entriesAsItems(read->items),
        entriesAsItems(
            readAsDocument(platform::readFile(*TimelineCache::recentEntriesCacheURL()).value())
                ->items));
    // The nested url is an object and so gives no text, but the type and duration beside it are
    // still taken, with the later of the two types winning.
    EXPECT_EQ(read->items[0]->enclosureURL, "");
    EXPECT_EQ(read->items[0]->enclosureType, "audio/mpeg");
    EXPECT_EQ(read->items[0]->itunesDuration, "9:00");
    // An entry's own enclosure_url takes precedence over the nested one.
    EXPECT_EQ(read->items[1]->enclosureURL, "own");
    EXPECT_EQ(read->iconURLByHost, (IconURLByHostMap{{"b.example", "2"}}));
}

TEST(TimelineCacheTest, CacheItemReaderFallbacks)
{
    // "entry_id" is tried first and "id" serves when it is missing or below 1. A number written as
    // text also counts, so "43" gives 43.
    const struct
    {
        const char* name;
        json item;
        int64_t entryID; // 0: rejected
    } identifierCases[] = {
        {"entryID", {{"entry_id", 7}, {"id", 9}}, 7},
        {"zeroFallsBackToID", {{"entry_id", 0}, {"id", 42}}, 42},
        {"textID", {{"id", "43"}}, 43},
        {"bothMissing", {{"title", "x"}}, 0},
        {"bothBelowOne", {{"entry_id", -1}, {"id", 0}}, 0},
    };
    for (const auto& c : identifierCases) {
        VLEntryPtr entry = TimelineCache::entryFromDictionary(c.item);
        EXPECT_EQ(entry ? entry->entryID : 0, c.entryID) << c.name;
    }
    EXPECT_EQ(TimelineCache::entryFromDictionary(json::array({1})), nullptr);

    // An empty enclosure_url counts as missing, so the nested object supplies it, while the
    // duration comes from the item itself. The title keeps its spaces, but the content is
    // normalised to nothing.
    VLEntryPtr entry = TimelineCache::entryFromDictionary({
        {"entry_id", 1},
        {"title", "  not  re-normalised "},
        {"text", " <p></p> "},
        {"enclosure_url", ""},
        {"enclosure",
         {{"enclosure_url", "https://a.example/ep.mp3"}, {"enclosure_type", "audio/mpeg"}}},
        {"itunes_duration", "10:00"},
        {"date", "2026-03-04T05:06:07.250Z"},
        {"is_read", "yes"},
    });
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->title, "  not  re-normalised ");
    EXPECT_EQ(entry->text, "");
    EXPECT_EQ(entry->enclosureURL, "https://a.example/ep.mp3");
    EXPECT_EQ(entry->enclosureType, "audio/mpeg");
    EXPECT_EQ(entry->itunesDuration, "10:00");
    // Reading keeps a fraction when the text has one. It is the writer that drops it.
    EXPECT_EQ(entry->date, utc(2026, 3, 4, 5, 6, 7, 250));
    EXPECT_TRUE(entry->isRead);

    // A date that cannot be read leaves the entry without one but does not reject it. A day
    // without a time counts as unreadable too.
    for (const char* date : {"", "soon", "2026-03-04"}) {
        VLEntryPtr undated = TimelineCache::entryFromDictionary({{"entry_id", 1}, {"date", date}});
        EXPECT_FALSE(undated->date.has_value()) << date;
    }
}

TEST(TimelineCacheTest, CacheItemReaderCapsTextsAsTheRowsDo)
{
    // What a hostile answer left in the file is cut down on reading, so the next start can
    // draw it.
    std::string combining = "T";
    // U+0301 takes two bytes in UTF-8 and attaches to the letter before it, so the title is one
    // visible character of 10,001 bytes. A cap on characters alone would not shorten it, hence the
    // limit on marks, which leaves 1 + 2 * kMarksPerCharacterLimit bytes.
    for (int i = 0; i < 5000; ++i) {
        combining += "\u0301";
    }
    VLEntryPtr entry = TimelineCache::entryFromDictionary({
        {"entry_id", 1},
        {"title", combining},
        {"summary", std::string(1000000, 's')},
        {"subscription_title", std::string(5000, 'f')},
        {"text", std::string(100000, 't')},
    });
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->title.size(), 1 + 2 * platform::kMarksPerCharacterLimit);
    EXPECT_EQ(entry->summary, std::string(platform::kSummaryCharacterLimit, 's'));
    EXPECT_EQ(entry->subscriptionTitle, std::string(platform::kNameCharacterLimit, 'f'));
    // The content is the reader's, which lays out no row from it.
    EXPECT_EQ(entry->text.size(), 100000u);
}

// An entry that cannot be saved gives an empty object instead of an error. An entry without a date
// is still written, with the member left out rather than set to an empty text.
TEST(TimelineCacheTest, WriterGivesEmptyObjectForUnsavableEntries)
{
    EXPECT_EQ(TimelineCache::dictionaryFromEntry(nullptr), json::object());
    EXPECT_EQ(TimelineCache::dictionaryFromEntry(fullEntry(0)), json::object());
    auto undated = fullEntry(3);
    undated->date.reset();
    EXPECT_FALSE(TimelineCache::dictionaryFromEntry(undated).contains("date"));
    EXPECT_EQ(TimelineCache::iso8601StringFromDate(std::nullopt), "");
}

TEST(TimelineCacheTest, FadingIdentifiersAreNormalisedOnReadAndWrite)
{
    test::ScopedXdgHome home;
    // The text "5" converts to 5, so the later 5 is a repeat and is dropped, as is the second 3.
    // Values below 1 and "x" go too, 2.0 becomes 2, and the first occurrences keep their order: 3,
    // 5, 7, 2.
    writeRaw(TimelineCache::fadingEntryIDsCacheURL(), R"([3, "5", 0, -2, 3, "x", 7, 5, 2.0])");
    EXPECT_EQ(TimelineCache::loadCachedFadingEntryIDs(), (std::vector<int64_t>{3, 5, 7, 2}));

    ASSERT_TRUE(TimelineCache::cacheFadingEntryIDs({9, 0, 9, -1, 4}));
    EXPECT_EQ(readRaw(TimelineCache::fadingEntryIDsCacheURL()), json::array({9, 4}));
}

// Pages of a timeline arrive one by one, and these cases settle when the fading list follows them.
// A preserved list stays until the last page. Otherwise the list takes the current items, and an
// empty one is stored if a cache already exists or the page is the last.
TEST(TimelineCacheTest, FadingUpdateRule)
{
    const std::vector<int64_t> ids = {4, 5};
    const struct
    {
        const char* name;
        bool hasCache;
        bool preserve;
        bool finished;
        std::vector<int64_t> current;
        std::vector<int64_t> expectedList;
        // Whether a file must exist afterwards. It can differ from the list in memory: an early
        // empty page without a cache empties the list but writes nothing.
        bool expectWritten;
    } cases[] = {
        {"preservedUntilLastPage", true, true, false, ids, {1}, false},
        {"lastPageReplacesPreserved", true, true, true, ids, ids, true},
        {"earlyPageWithoutCacheWrites", false, false, false, ids, ids, true},
        {"earlyEmptyPageWithoutCacheNotStored", false, false, false, {}, {}, false},
        {"lastEmptyPageStored", false, false, true, {}, {}, true},
        {"earlyEmptyPageWithCacheStored", true, false, false, {}, {}, true},
    };
    for (const auto& c : cases) {
        test::ScopedXdgHome home;
        // The list starts as {1}, which no case passes as current items, so an untouched list is
        // recognisable. The flag is set without creating a file, so a file found afterwards must
        // come from this update.
        FadingEntryIDsState state{{1}, c.hasCache};
        // The call takes finished before preserve, the reverse of their order in the case struct.
        // Both are bool, so swapping them would still compile.
        TimelineCache::updateFadingEntryIDsFromCurrentItems(state, c.current, c.finished,
                                                            c.preserve);
        EXPECT_EQ(state.fadingEntryIDs, c.expectedList) << c.name;
        EXPECT_EQ(TimelineCache::hasFadingEntryIDsCacheFile(), c.expectWritten) << c.name;
        // The flag becomes true after a write and must stay true if it was so before, even when
        // nothing was written.
        EXPECT_EQ(state.hasFadingEntryIDsCache, c.hasCache || c.expectWritten) << c.name;
        if (c.expectWritten) {
            EXPECT_EQ(TimelineCache::loadCachedFadingEntryIDs(), c.current) << c.name;
        }
    }
}

// The file holds one entry, and it is returned just when its identifier equals the one asked for.
// Asking for 22 while entry 21 is stored gives nothing, as does asking for 0.
TEST(TimelineCacheTest, SelectedEntryPlainOrWrappedMustMatchRememberedID)
{
    test::ScopedXdgHome home;
    ASSERT_TRUE(TimelineCache::cacheSelectedEntry(fullEntry(21)));
    VLEntryPtr plain = TimelineCache::cachedSelectedEntry(21);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->title, "Title 21");
    EXPECT_EQ(TimelineCache::cachedSelectedEntry(22), nullptr);
    EXPECT_EQ(TimelineCache::cachedSelectedEntry(0), nullptr);

    // The entry may also sit inside an "entry" member. The inner identifier, 22, decides the
    // match, and the 99 beside the wrapper is ignored.
    writeRaw(TimelineCache::selectedEntryCacheURL(),
             R"({"entry": {"entry_id": 22, "title": "wrapped"}, "entry_id": 99})");
    VLEntryPtr wrapped = TimelineCache::cachedSelectedEntry(22);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->title, "wrapped");

    TimelineCache::removeCachedSelectedEntry();
    EXPECT_FALSE(fs::exists(TimelineCache::selectedEntryCacheURL().value()));
    EXPECT_EQ(TimelineCache::cachedSelectedEntry(22), nullptr);
}

TEST(TimelineCacheTest, SelectedEntryOnlyForTimelineEntries)
{
    test::ScopedXdgHome home;
    auto bookmark = fullEntry(30);
    // The identifier 30 is valid, so it is this flag alone that makes the write refuse the entry.
    bookmark->isBookmarkEntry = true;
    EXPECT_FALSE(TimelineCache::cacheSelectedEntry(bookmark));
    EXPECT_FALSE(TimelineCache::cacheSelectedEntry(fullEntry(0)));
    EXPECT_FALSE(TimelineCache::cacheSelectedEntry(nullptr));
    // A refusal must leave no file behind, not just return false.
    EXPECT_FALSE(fs::exists(TimelineCache::selectedEntryCacheURL().value()));
}

TEST(TimelineCacheTest, IconMapKeysNormalisedAsHosts)
{
    const json map = {
        {"WWW.Example.COM.", "https://example.com/icon.png"},
        {"www.", "https://dropped.example/icon.png"},
        {"empty.example", ""},
        {"number.example", 5},
        {"plain.example", " https://plain.example/i.png"},
    };
    const IconURLByHostMap expected = {
        {"example.com", "https://example.com/icon.png"},
        {"plain.example", " https://plain.example/i.png"},
    };
    EXPECT_EQ(TimelineCache::normalizedIconURLByHostFromMap(map), expected);
    // The overload for a typed map must apply the same rules as the one for JSON, so both are held
    // against one expected map.
    EXPECT_EQ(TimelineCache::normalizedIconURLByHostFromMap(
                  IconURLByHostMap{{"WWW.Example.COM.", "https://example.com/icon.png"},
                                   {"www.", "x"},
                                   {"plain.example", " https://plain.example/i.png"}}),
              expected);
    // JSON that is not an object gives an empty map instead of an error.
    EXPECT_TRUE(TimelineCache::normalizedIconURLByHostFromMap(json::array()).empty());
}

} // namespace
} // namespace vl::storage
