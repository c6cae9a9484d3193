// How much typing into the timeline's search costs over scanning the texts it searches.
//
// A timeline of 10,000 entries (title, content HTML of about a kilobyte, feed name, a week of
// dates, accents here and there) is loaded from its cache file into VLSidebarController with a
// table that has no widget. Search texts are then typed one character at a time through
// setSearchQuery, which filters, sorts and reloads the table after every keystroke. The floor
// is a plain substring scan over the same texts, folded once beforehand; the ratio of the
// medians is the search's overhead (goal: at most 3).
//
//     FilterBench [--smoke] [--runs N]
//
// --smoke uses a small timeline and one run, to check in CI that the benchmark still works.

#include "BenchSupport.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "service/Services.h"
#include "storage/TimelineCache.h"
#include "timeline/SidebarFilters.h"
#include "timeline/SidebarTableUi.h"
#include "timeline/VLSidebarController.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Setup
{
    int entries;
    int runs;
};

// A table without a widget, as cheap as a table can be.
class BareTable : public vl::timeline::SidebarTableUi
{
public:
    void setDelegate(std::weak_ptr<vl::timeline::SidebarTableDelegate> delegate) override
    {
        m_delegate = std::move(delegate);
    }
    void reloadData() override
    {
        auto delegate = m_delegate.lock();
        m_rows = delegate ? delegate->numberOfRows() : 0;
        if (m_selected >= m_rows) {
            m_selected = -1;
            delegate->tableViewSelectionDidChange();
        }
    }
    void reloadRows(const std::vector<int64_t>&) override {}
    int64_t selectedRow() const override { return m_selected; }
    void selectRow(int64_t row) override
    {
        if (row == m_selected || row < 0 || row >= m_rows) {
            return;
        }
        m_selected = row;
        if (auto delegate = m_delegate.lock()) {
            delegate->tableViewSelectionDidChange();
        }
    }
    void deselectAll() override
    {
        if (m_selected < 0) {
            return;
        }
        m_selected = -1;
        if (auto delegate = m_delegate.lock()) {
            delegate->tableViewSelectionDidChange();
        }
    }
    void scrollRowToVisible(int64_t) override {}
    void scrollToTop() override {}
    double visibleHeight() override { return 600; }
    double bottomOfRow(int64_t row) override { return static_cast<double>(row + 1) * 60; }
    bool isEmphasized() const override { return false; }
    bool grabFocus() override { return false; }
    // Nothing here waits for a frame of this table: it paints none.
    void afterNextFrame(std::function<void()> /*then*/) override {}

private:
    std::weak_ptr<vl::timeline::SidebarTableDelegate> m_delegate;
    int64_t m_rows = 0;
    int64_t m_selected = -1;
};

const std::vector<std::string> kWords = {
    "morning", "coffee",   "garden",  "Zürich", "résumé",  "café",    "timeline", "river",
    "window",  "Ångström", "naïve",   "street", "Straße",  "photo",   "podcast",  "weekly",
    "notes",   "reading",  "evening", "light",  "winter",  "élan",    "market",   "bicycle",
    "summer",  "library",  "quiet",   "letter", "journal", "harbour", "mountain", "station",
};

std::string words(std::mt19937& random, int count)
{
    std::uniform_int_distribution<size_t> pick(0, kWords.size() - 1);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kWords[pick(random)];
    }
    return text;
}

std::vector<vl::VLEntryPtr> makeEntries(int count)
{
    std::mt19937 random(20261215);
    const auto now = std::chrono::system_clock::now();
    std::vector<vl::VLEntryPtr> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<vl::VLEntry>();
        entry->entryID = i + 1;
        entry->feedID = 1 + i % 40;
        entry->title = words(random, 6);
        entry->summary = words(random, 12);
        entry->subscriptionTitle = "Feed " + std::to_string(entry->feedID) + " " + words(random, 1);
        entry->text = "<p>" + words(random, 60) + "</p><p><a href=\"https://site" +
                      std::to_string(entry->feedID) + ".example/" + std::to_string(i) + "\">" +
                      words(random, 4) + "</a> " + words(random, 60) + "</p>";
        entry->url =
            "https://site" + std::to_string(entry->feedID) + ".example/" + std::to_string(i);
        entry->date = now - std::chrono::seconds((i * 604'800LL) / count);
        entry->isRead = i % 2 == 0;
        entries.push_back(entry);
    }
    return entries;
}

// Each search text as it is typed: its prefixes of one, two, ... characters.
std::vector<std::string> keystrokes()
{
    const std::vector<std::string> searches = {"Morning coffee",  "ZURICH",    "resume",
                                               "harbour station", "xylophone", "élan"};
    std::vector<std::string> typed;
    for (const auto& search : searches) {
        for (const char* p = search.c_str(); *p; p = g_utf8_next_char(p)) {
            const char* end = g_utf8_next_char(p);
            typed.emplace_back(search.c_str(), static_cast<size_t>(end - search.c_str()));
        }
    }
    return typed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    Setup setup{10000, 5};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            setup = {300, 1};
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            setup.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--runs N]\n", argv[0]);
            return 2;
        }
    }

    // The timeline reads and writes its cache files and settings; keep them out of the user's.
    const std::string home = vl::bench::makeTemporaryHome();
    if (home.empty()) {
        return 1;
    }
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    vl::Services services = vl::makeStandardServices();
    services.settings =
        std::make_shared<vl::platform::UserSettings>(home + "/config/settings.json");

    int status = 0;
    {
        const auto entries = makeEntries(setup.entries);
        if (!vl::storage::TimelineCache::cacheRecentEntries(entries, {})) {
            std::fprintf(stderr, "could not write the recent-entries cache\n");
            return 1;
        }
        auto controller = std::make_shared<vl::VLSidebarController>(services);
        auto table = std::make_shared<BareTable>();
        controller->setTableView(table);
        controller->loadCachedRecentEntries();
        const size_t loaded = controller->allItems().size();

        std::vector<std::string> texts;
        texts.reserve(loaded);
        for (const auto& entry : controller->allItems()) {
            texts.push_back(vl::timeline::SearchIndex::searchTextForEntry(*entry));
        }
        const auto typed = keystrokes();

        // One untimed round: the search texts of the timeline are folded here.
        for (const auto& query : typed) {
            controller->setSearchQuery(query);
        }
        controller->setSearchQuery("");

        std::vector<double> searchTimes;
        std::vector<double> floorTimes;
        size_t searchRows = 0;
        size_t floorRows = 0;
        for (int run = 0; run < setup.runs; ++run) {
            searchRows = 0;
            auto start = Clock::now();
            for (const auto& query : typed) {
                controller->setSearchQuery(query);
                searchRows += controller->items().size();
            }
            searchTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            controller->setSearchQuery("");

            floorRows = 0;
            start = Clock::now();
            for (const auto& query : typed) {
                const std::string folded =
                    vl::timeline::foldForSearch(vl::platform::trimWhitespaceAndNewlines(query));
                std::vector<const std::string*> found;
                for (const auto& text : texts) {
                    if (text.find(folded) != std::string::npos) {
                        found.push_back(&text);
                    }
                }
                floorRows += found.size();
            }
            floorTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }

        const double searchSeconds = median(searchTimes);
        const double floorSeconds = median(floorTimes);
        std::printf("timeline: %zu entries, %zu keystrokes, %d run(s)\n", loaded, typed.size(),
                    setup.runs);
        std::printf("search: %8.1f ms  (%zu rows listed over all keystrokes)\n",
                    searchSeconds * 1000, searchRows);
        std::printf("floor:  %8.1f ms  (%zu texts matched)\n", floorSeconds * 1000, floorRows);
        std::printf("ratio:  %8.2f  (goal <= 3)\n", searchSeconds / floorSeconds);

        if (loaded != static_cast<size_t>(setup.entries) || searchRows != floorRows ||
            searchRows == 0) {
            std::fprintf(stderr, "the search did not list what the scan found\n");
            status = 1;
        }
        controller->discard();
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
