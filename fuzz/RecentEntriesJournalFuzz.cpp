// Reads arbitrary lines as the journal of a recent-entries file the program wrote, as another
// process or a damaged disk may leave them: the reading takes what it can, and what it took is
// then read whole, written back and read again.

#include "platform/Files.h"
#include "service/CacheFileWriter.h"
#include "storage/RecentEntriesFile.h"
#include "storage/TimelineCache.h"
#include "support/SampleEntries.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace vl;
using namespace vl::storage;

struct Fixture
{
    std::filesystem::path folder;
    std::filesystem::path base;
    std::filesystem::path journal;
    std::string baseText;
    // The journal's first line, which names the base: what follows it is the input.
    std::string head;
};

VLEntryPtr entry(int64_t entryID)
{
    return test::sampleRecentEntry(entryID);
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

const IconURLByHostMap kIcons = {{"a.example", "https://a.example/icon.png"}};

const Fixture& fixture()
{
    static const Fixture made = [] {
        Fixture f;
        // In memory where the system has it: each input's writes are synced, as the program's are.
        std::error_code error;
        const std::filesystem::path memory = "/dev/shm";
        f.folder = (std::filesystem::is_directory(memory, error)
                        ? memory
                        : std::filesystem::temp_directory_path()) /
                   ("vesket-journal-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f.folder);
        // Before anything asks GLib for the caches folder, which it reads once.
        ::setenv("XDG_CACHE_HOME", f.folder.c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(fixture().folder); });
        f.base = TimelineCache::recentEntriesCacheURL().value();
        f.journal = recentEntriesJournalPath(f.base);
        service::CacheFileWriter writer(nullptr, nullptr);
        RecentEntriesFile file;
        file.write(writer, f.base,
                   RecentEntriesSnapshot::of({entry(3), entry(2), entry(1)}, kIcons), [](bool) {});
        f.baseText = platform::readFile(f.base).value_or("");
        f.head = platform::readFile(f.journal).value_or("");
        if (f.baseText.empty() || f.head.empty() || f.head.back() != '\n') {
            std::fprintf(stderr, "the fixture's files were not written\n");
            std::abort();
        }
        return f;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fixture& f = fixture();
    // A write of the last input may have put the base down whole with a new generation.
    writeFile(f.base, f.baseText);
    writeFile(f.journal, f.head + std::string(reinterpret_cast<const char*>(data), size));
    std::optional<RecentEntriesCache> read = TimelineCache::readCachedRecentEntries();
    if (!read) {
        return 0;
    }
    const IconURLByHostMap icons = read->iconURLByHost.value_or(IconURLByHostMap{});
    const std::optional<std::string> whole =
        TimelineCache::serializedRecentEntriesText(read->items, icons);
    if (!read->layout) {
        return 0;
    }
    // Written over what was read, with one entry more: the writer trusts the layout the reading
    // made, so a layout that does not fit the files shows in what they read back as.
    service::CacheFileWriter writer(nullptr, nullptr);
    RecentEntriesFile file;
    file.adopt(read->layout);
    std::vector<VLEntryPtr> items = read->items;
    items.insert(items.begin(), entry(100));
    file.write(writer, f.base, RecentEntriesSnapshot::of(items, icons), [](bool) {});
    const std::optional<RecentEntriesCache> again = TimelineCache::readCachedRecentEntries();
    const std::optional<std::string> expected =
        TimelineCache::serializedRecentEntriesText(items, icons);
    const std::optional<std::string> found =
        again ? TimelineCache::serializedRecentEntriesText(again->items,
                                                           again->iconURLByHost.value_or(icons))
              : std::nullopt;
    if (whole && expected != found) {
        std::fprintf(stderr, "written over the reading, the files read back as\n%s\nnot\n%s\n",
                     found.value_or("(nothing)").c_str(), expected.value_or("(nothing)").c_str());
        std::abort();
    }
    return 0;
}
