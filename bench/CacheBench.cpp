// What the timeline's cache file costs the file worker after a sync, at 3,000 / 10,000 / 30,000
// cached entries.
//
// "RecentEntries.json" is written whole with entries of varied text (about 3.4 KB each in the
// file, as real ones) and read back with its journal as start-up reads them. Then two syncs are
// handed to the file's writer as the timeline hands them: one that brings nothing new (the
// timeline keeps the records read, with their flags) and one that brings 100 new entries in
// front of them. For each the benchmark measures the bytes written to the file and its journal
// and the time the file worker spent, and the main thread's hand-over. Then more syncs of 100
// new entries follow until one writes the file whole again, and their bytes and time are
// shared out over them.
// Floors: writing the 100 new items alone (bytes and time), a whole write of the file (what
// each sync cost before), and a deep copy of the entries (the hand-over before). Every figure
// is printed as `<figure> ratio: X (goal <= Y)`.
//
//     CacheBench [--smoke] [--runs N]
//
// --smoke uses a small timeline and one run, to check in CI that the benchmark still works.

#include "BenchSupport.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "service/CacheFileWriter.h"
#include "storage/RecentEntriesFile.h"
#include "storage/TimelineCache.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vl::bench::median;

constexpr int kNewEntries = 100;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The file worker, timing the work it runs.
class TimedQueue : public vl::platform::TaskQueue
{
public:
    void dispatch(std::function<void()> work) override
    {
        m_queue.dispatch([this, work = std::move(work)] {
            const auto start = Clock::now();
            work();
            m_nanoseconds +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            m_completed += 1;
        });
    }
    size_t completed() const { return m_completed; }
    // The worker's time since the last call.
    double takeSeconds() { return static_cast<double>(m_nanoseconds.exchange(0)) * 1e-9; }

private:
    vl::platform::SerialQueue m_queue;
    std::atomic<long long> m_nanoseconds{0};
    std::atomic<size_t> m_completed{0};
};

// Words of several lengths and scripts, so texts vary as real ones do.
const std::vector<std::string> kWords = {
    "the",        "reader", "morning", "caf\u00e9",  "\u00fcber",    "sync",   "week",
    "notebook",   "garden", "a",       "of",         "\u65e5\u672c", "post",   "light",
    "<em>b</em>", "river",  "quiet",   "\"quoted\"", "stream",       "photo",  "podcast",
    "late",       "and",    "wander",  "\u2014",     "coffee",       "letter", "evening"};

std::string words(std::mt19937& random, size_t bytes)
{
    std::string text;
    while (text.size() < bytes) {
        text += kWords[random() % kWords.size()];
        text += ' ';
    }
    return text;
}

vl::VLEntryPtr makeEntry(int64_t id, vl::Date now)
{
    std::mt19937 random(static_cast<unsigned>(id));
    auto entry = std::make_shared<vl::VLEntry>();
    entry->entryID = id;
    entry->feedID = 1 + id % 60;
    const std::string feed = "feed" + std::to_string(entry->feedID) + ".example";
    entry->title = words(random, 20 + random() % 60);
    entry->summary = words(random, 80 + random() % 200);
    entry->text = "<p>" + words(random, 1500 + random() % 3000) + "</p>";
    entry->subscriptionTitle = "Feed " + std::to_string(entry->feedID);
    entry->url = "https://" + feed + "/" + std::to_string(id);
    entry->feedHost = feed;
    entry->author = "Author " + std::to_string(id % 90);
    entry->avatarURL = "https://avatars.example/" + std::to_string(id % 90) + ".png";
    entry->date = now - std::chrono::seconds(id * 7);
    entry->isRead = id % 3 == 0;
    return entry;
}

// The week as a sync builds it: every entry a fresh object, the newest first.
std::vector<vl::VLEntryPtr> week(int64_t newest, int count, vl::Date now)
{
    std::vector<vl::VLEntryPtr> items;
    items.reserve(static_cast<size_t>(count));
    for (int64_t id = newest; id > newest - count; --id) {
        items.push_back(makeEntry(id, now));
    }
    return items;
}

vl::storage::IconURLByHostMap icons()
{
    vl::storage::IconURLByHostMap map;
    for (int feed = 1; feed <= 60; ++feed) {
        map["feed" + std::to_string(feed) + ".example"] =
            "https://feed" + std::to_string(feed) + ".example/icon.png";
    }
    return map;
}

struct WriteFigures
{
    double handOverSeconds = 0;
    double workerSeconds = 0;
    double bytes = 0;
    bool rewroteFile = false;
};

// The bytes a write put into a file: all of a file put down anew, else what was added.
double bytesWritten(const std::optional<vl::storage::FileStamp>& before,
                    const std::optional<vl::storage::FileStamp>& after)
{
    if (!after || before == after) {
        return 0;
    }
    if (before && before->inode == after->inode && before->device == after->device &&
        after->size >= before->size) {
        return static_cast<double>(after->size - before->size);
    }
    return static_cast<double>(after->size);
}

// One sync's write as the timeline queues it, waited for off the main thread's clock.
WriteFigures timeWrite(vl::storage::RecentEntriesFile& file, TimedQueue& worker,
                       vl::service::CacheFileWriter& writer, const std::filesystem::path& path,
                       const std::vector<vl::VLEntryPtr>& items)
{
    WriteFigures figures;
    std::atomic<bool> written{false};
    const std::filesystem::path journal = vl::storage::recentEntriesJournalPath(path);
    const auto fileBefore = vl::storage::FileStamp::of(path);
    const auto journalBefore = vl::storage::FileStamp::of(journal);
    worker.takeSeconds();
    const size_t before = worker.completed();
    const auto start = Clock::now();
    file.write(writer, path, vl::storage::RecentEntriesSnapshot::of(items, icons()),
               [&](bool wrote) { written = wrote; });
    figures.handOverSeconds = secondsSince(start);
    while (worker.completed() == before) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    figures.workerSeconds = worker.takeSeconds();
    const auto fileAfter = vl::storage::FileStamp::of(path);
    figures.rewroteFile = !(fileBefore == fileAfter);
    figures.bytes = written ? bytesWritten(fileBefore, fileAfter) +
                                  bytesWritten(journalBefore, vl::storage::FileStamp::of(journal))
                            : 0;
    return figures;
}

void printRatio(const char* figure, double value, double floor, double goal)
{
    std::printf("%s ratio: %.3f (goal <= %g)\n", figure, floor > 0 ? value / floor : value, goal);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {3000, 10000, 30000};
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            sizes = {300};
            runs = 1;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--runs N]\n", argv[0]);
            return 2;
        }
    }

    const std::string home = vl::bench::makeTemporaryHome();
    if (home.empty()) {
        return 1;
    }
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    const std::filesystem::path path =
        vl::storage::TimelineCache::recentEntriesCacheURL().value_or("");
    const vl::Date now = vl::platform::now();
    int status = 0;

    for (const int size : sizes) {
        const int64_t newest = 1'000'000;
        std::vector<double> nothingWorker, nothingBytes, newWorker, newBytes, handOver;
        std::vector<double> wholeWrite, wholeBytes, itemsWrite, itemsBytes, deepCopy, reading;
        std::vector<double> cycleWorker, cycleBytes, cycleSyncs;
        for (int run = 0; run < runs; ++run) {
            // Start-up: the files as the last run left them (written whole, the journal empty),
            // read with what they hold where.
            const std::vector<vl::VLEntryPtr> cached = week(newest, size, now);
            std::filesystem::remove(vl::storage::recentEntriesJournalPath(path));
            auto start = Clock::now();
            bool wholeWritten = false;
            {
                vl::service::CacheFileWriter inlineWriter(nullptr, nullptr);
                vl::storage::RecentEntriesFile whole;
                whole.write(inlineWriter, path,
                            vl::storage::RecentEntriesSnapshot::of(cached, icons()),
                            [&](bool wrote) { wholeWritten = wrote; });
            }
            if (!wholeWritten) {
                std::fprintf(stderr, "the cache file could not be written\n");
                status = 1;
                break;
            }
            wholeWrite.push_back(secondsSince(start));
            wholeBytes.push_back(static_cast<double>(std::filesystem::file_size(path)));
            vl::bench::settleHeap();
            start = Clock::now();
            std::optional<vl::storage::RecentEntriesCache> read =
                vl::storage::TimelineCache::readCachedRecentEntries();
            reading.push_back(secondsSince(start));
            if (!read || read->items.size() != static_cast<size_t>(size) || !read->layout) {
                std::fprintf(stderr, "the cache file did not read back\n");
                status = 1;
                break;
            }

            auto worker = std::make_shared<TimedQueue>();
            vl::service::CacheFileWriter writer(worker, nullptr);
            vl::storage::RecentEntriesFile file;
            file.adopt(read->layout);

            // A sync that brings nothing new: the timeline keeps the records read.
            const std::vector<vl::VLEntryPtr> same = read->items;
            const WriteFigures nothing = timeWrite(file, *worker, writer, path, same);
            nothingWorker.push_back(nothing.workerSeconds);
            nothingBytes.push_back(nothing.bytes);

            // A sync that brings 100 new entries in front of the week.
            std::vector<vl::VLEntryPtr> more = week(newest + kNewEntries, kNewEntries, now);
            more.insert(more.end(), same.begin(), same.end());
            const WriteFigures added = timeWrite(file, *worker, writer, path, more);
            newWorker.push_back(added.workerSeconds);
            newBytes.push_back(added.bytes);
            handOver.push_back(added.handOverSeconds);

            // Syncs of 100 new entries until one writes the file whole again: their cost shared
            // out over them, the whole write included.
            std::vector<vl::VLEntryPtr> grown = more;
            double cycleSeconds = added.workerSeconds;
            double cycleWritten = added.bytes;
            int syncs = 1;
            for (bool rewrote = added.rewroteFile; !rewrote && syncs < 400; ++syncs) {
                const int64_t top = grown.front()->entryID;
                std::vector<vl::VLEntryPtr> next = week(top + kNewEntries, kNewEntries, now);
                next.insert(next.end(), grown.begin(), grown.end());
                grown = std::move(next);
                const WriteFigures cycle = timeWrite(file, *worker, writer, path, grown);
                cycleSeconds += cycle.workerSeconds;
                cycleWritten += cycle.bytes;
                rewrote = cycle.rewroteFile;
            }
            cycleWorker.push_back(cycleSeconds / syncs);
            cycleBytes.push_back(cycleWritten / syncs);
            cycleSyncs.push_back(syncs);

            // Floors: the new items alone written, and the deep copy the hand-over once was.
            const std::vector<vl::VLEntryPtr> fresh(more.begin(), more.begin() + kNewEntries);
            start = Clock::now();
            const std::optional<std::string> freshText =
                vl::storage::TimelineCache::serializedRecentEntriesText(fresh, icons());
            vl::platform::writeFileAtomically(path.parent_path() / "Floor.json",
                                              freshText.value_or(""));
            itemsWrite.push_back(secondsSince(start));
            itemsBytes.push_back(static_cast<double>(freshText.value_or("").size()));
            start = Clock::now();
            std::vector<vl::VLEntryPtr> copies;
            copies.reserve(more.size());
            for (const vl::VLEntryPtr& item : more) {
                copies.push_back(std::make_shared<vl::VLEntry>(*item));
            }
            deepCopy.push_back(secondsSince(start));
        }
        if (status != 0) {
            break;
        }
        std::printf(
            "timeline: %d cached entries, %d new, %d run(s); file %.1f MB, read in %.1f ms\n", size,
            kNewEntries, runs, median(wholeBytes) / 1e6, median(reading) * 1000);
        std::printf("  nothing new: %.0f bytes, worker %.2f ms\n", median(nothingBytes),
                    median(nothingWorker) * 1000);
        std::printf("  100 new: %.0f bytes, worker %.2f ms, hand-over %.3f ms\n", median(newBytes),
                    median(newWorker) * 1000, median(handOver) * 1000);
        std::printf("  100 new, over %.0f syncs up to the next whole write: %.0f bytes, worker"
                    " %.2f ms a sync\n",
                    median(cycleSyncs), median(cycleBytes), median(cycleWorker) * 1000);
        std::printf("  floors: the new items alone %.0f bytes in %.2f ms; a whole write %.2f ms;"
                    " a deep copy %.3f ms\n",
                    median(itemsBytes), median(itemsWrite) * 1000, median(wholeWrite) * 1000,
                    median(deepCopy) * 1000);
        const std::string at = " at " + std::to_string(size);
        printRatio(("bytes written, nothing new, over the file" + at).c_str(), median(nothingBytes),
                   median(wholeBytes), 0);
        printRatio(("worker time, nothing new, over a whole write" + at).c_str(),
                   median(nothingWorker), median(wholeWrite), 0.1);
        printRatio(("bytes written, 100 new, over the new items" + at).c_str(), median(newBytes),
                   median(itemsBytes), 2);
        printRatio(("worker time, 100 new, over writing the new items" + at).c_str(),
                   median(newWorker), median(itemsWrite), 2);
        printRatio(("worker time, 100 new, over a whole write" + at).c_str(), median(newWorker),
                   median(wholeWrite), 0.5);
        printRatio(
            ("bytes written a sync, 100 new until a whole write, over the new items" + at).c_str(),
            median(cycleBytes), median(itemsBytes), 8);
        printRatio(
            ("worker time a sync, 100 new until a whole write, over writing the new items" + at)
                .c_str(),
            median(cycleWorker), median(itemsWrite), 8);
        printRatio(("hand-over, over a deep copy of the entries" + at).c_str(), median(handOver),
                   median(deepCopy), 0.5);
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
