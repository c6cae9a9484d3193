/*
 * Checks how the sidebar controller narrows and orders its entries by date window, search text,
 * sort order and hidden read posts, and what it gives the table to draw. Each test uses a
 * Timeline, whose load() writes entries to the cache file, makes a controller over a fake table
 * and has it read that file back, so no service is involved. Settings and table properties that
 * matter at start-up must be set before load(). After it, the tests change one thing at a time and
 * compare the listed identifiers, and often the fake table's counters, with what is expected.
 */
#include "platform/UserSettings.h"
#include "storage/TimelineCache.h"
#include "support/FakeSidebarTableUi.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "timeline/SidebarFilters.h"
#include "timeline/VLSidebarController.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using storage::TimelineCache;
using timeline::ColorRole;

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// filtering.
std::vector<int64_t> idsOf(const std::vector<VLEntryPtr>& entries)
{
    std::vector<int64_t> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry->entryID);
    }
    return ids;
}

// A timeline without a service, filled from its cache file, over a fake table.
struct Timeline
{
    // Entry ids and the day (0 today, 1 yesterday, ...) and minutes into that day.
    struct Item
    {
        int64_t id;
        int day;
        // Counted from local midnight, so an item of today may lie later than the moment the test
        // runs; the Today window is expected to list it all the same.
        int minute;
        const char* title;
        // Has a default so that a test can leave it out for unread entries.
        bool read = false;
    };

    // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves only
    // this function, and the controller is then still null.
    void load(const std::vector<Item>& list)
    {
        // The clock is read once, so that all items count their days from the same midnight.
        const Date now = platform::now();
        std::vector<VLEntryPtr> entries;
        for (const auto& item : list) {
            auto entry = std::make_shared<VLEntry>();
            entry->entryID = item.id;
            entry->feedID = 1;
            entry->title = item.title;
            // The search test for hidden read posts relies on the "e" in this name: it makes "e"
            // match every entry, even the one titled "Two".
            entry->subscriptionTitle = "Feed One";
            // The day is negated to go back: day 1 and minute 60 give an hour past midnight
            // yesterday.
            entry->date =
                timeline::startOfLocalDay(now, -item.day) + std::chrono::minutes(item.minute);
            entry->isRead = item.read;
            entries.push_back(entry);
        }
        ASSERT_TRUE(TimelineCache::cacheRecentEntries(entries, {}));
        controller = std::make_shared<VLSidebarController>(services);
        // Set before the table and the loading, so that an entry reported during the loading is
        // recorded too. The handler captures this, so a loaded Timeline must stay where it is.
        controller->setSelectionChangedHandler(
            [this](const VLEntryPtr& entry) { reported.push_back(entry); });
        controller->setTableView(table);
        controller->loadCachedRecentEntries();
    }

    // Looks through all held entries, not just the listed ones, so a test can reach an entry that
    // a filter hides. An unknown identifier gives null, which the callers do not check.
    VLEntryPtr entry(int64_t id) const
    {
        for (const auto& item : controller->allItems()) {
            if (item->entryID == id) {
                return item;
            }
        }
        return nullptr;
    }

    // Searches the listed entries only: the row depends on the present filter and order, and an
    // entry that is not listed gives -1.
    int64_t rowOf(int64_t id) const
    {
        const auto& items = controller->items();
        for (size_t row = 0; row < items.size(); ++row) {
            if (items[row]->entryID == id) {
                return static_cast<int64_t>(row);
            }
        }
        return -1;
    }

    // Declared first, so it exists before the services and the controller and is destroyed after
    // them.
    test::ScopedXdgHome xdg;
    test::TestServices services;
    std::shared_ptr<test::ManualMainQueue> mainQueue = services.manualQueue;
    std::shared_ptr<test::FakeSidebarTableUi> table = std::make_shared<test::FakeSidebarTableUi>();
    VLSidebarControllerPtr controller;
    std::vector<VLEntryPtr> reported;
};

// Today takes day 0, Recent takes days 1 and 2, Fading the one six days back, and the entry seven
// days back is in none of them. The entries at minute 0 lie exactly on a day's first instant.
TEST(VLSidebarControllerFiltersTest, DateWindowsAndTheirSetter)
{
    Timeline t;
    t.load({{1, 0, 60, "Today early"},
            {2, 0, 600, "Today late"},
            {3, 1, 60, "Yesterday"},
            {4, 2, 0, "Two days back"},
            {5, 6, 0, "Six days back"},
            {6, 7, 0, "Too old"}});
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{2, 1}));

    // Loading may reload and scroll by itself, so the counters are compared with their values from
    // here on.
    const int reloads = t.table->reloads;
    const int scrolls = t.table->scrollsToTop;
    t.controller->setDateFilter(VLSidebarDateFilter::Recent);
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(t.table->reloads, reloads + 1);
    EXPECT_EQ(t.table->scrollsToTop, scrolls + 1);

    // Choosing the window already chosen must not reload the table again.
    t.controller->setDateFilter(VLSidebarDateFilter::Recent);
    EXPECT_EQ(t.table->reloads, reloads + 1);

    t.controller->setDateFilter(VLSidebarDateFilter::Fading);
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{5}));
}

TEST(VLSidebarControllerFiltersTest, SearchListsEveryDayFoldedAndTrimmed)
{
    Timeline t;
    t.load({{1, 0, 60, "Le caf\u00e9 du matin"},
            {2, 3, 60, "Un CAF\u00c9 plus tard"},
            {3, 0, 120, "Sans rapport"}});
    const int scrolls = t.table->scrollsToTop;

    t.controller->setSearchQuery("  CAFE \n");
    EXPECT_EQ(t.controller->searchQuery(), "CAFE");
    // Entry 2 is three days old and still found, so a search is not bound to the Today window. The
    // query matches "café" and "CAFÉ" alike.
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(t.table->scrollsToTop, scrolls + 1);

    // The same text once trimmed changes nothing.
    const int reloads = t.table->reloads;
    t.controller->setSearchQuery("CAFE");
    EXPECT_EQ(t.table->reloads, reloads);

    // With Today as the chosen window, a result from today shows its time, one from another
    // day its date as well.
    const Date today = *t.entry(1)->date;
    const Date earlier = *t.entry(2)->date;
    EXPECT_EQ(t.controller->rowModelForRow(t.rowOf(1)).cell.content.dateText,
              platform::localShortTimeText(today));
    EXPECT_EQ(t.controller->rowModelForRow(t.rowOf(2)).cell.content.dateText,
              platform::localDayText(earlier) + ", " + platform::localShortTimeText(earlier));

    // Clearing the search brings the Today window back: entry 3 at minute 120 comes before entry 1
    // at minute 60, and entry 2 is out again.
    t.controller->setSearchQuery("");
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{3, 1}));
}

TEST(VLSidebarControllerFiltersTest, SortOrderIsStoredAndTurnsTheList)
{
    Timeline t;
    t.load({{1, 0, 60, "a"}, {2, 0, 60, "b"}, {3, 0, 120, "c"}});
    // Same minute: the higher identifier first.
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{3, 2, 1}));

    t.controller->setSortOrder(VLSidebarSortOrder::OldestAtTop);
    // The whole order is reversed, ties included: entries 1 and 2 share a minute, and now the
    // lower identifier comes first.
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(t.services.settings->integerForKey(VLSidebarController::kSortOrderKey), 1);
    const int reloads = t.table->reloads;
    t.controller->setSortOrder(VLSidebarSortOrder::OldestAtTop);
    EXPECT_EQ(t.table->reloads, reloads);
}

TEST(VLSidebarControllerFiltersTest, HiddenReadPostsKeepTheRowsVisibleWhenTheSetWasTaken)
{
    Timeline t;
    t.load({{1, 0, 300, "One"}, {2, 0, 200, "Two", true}, {3, 0, 100, "Three"}});
    // Hiding takes the set of entries to keep listed: 1 and 3, as 2 is already read.
    t.controller->toggleReadPostsVisibility();
    ASSERT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{1, 3}));

    // Read after the set was taken: still listed at the next rebuild.
    t.entry(1)->isRead = true;
    t.controller->setSortOrder(VLSidebarSortOrder::OldestAtTop);
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{3, 1}));

    // A new search takes the set again: entry 1 goes, the selected entry 3 stays though read.
    t.table->click(t.rowOf(3));
    t.entry(3)->isRead = true;
    // All three match, since the feed name counts. Entries 1 and 2 are read and drop out, which
    // makes the hidden count 2.
    t.controller->setSearchQuery("e");
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{3}));
    EXPECT_EQ(t.table->selectedRow(), 0);
    EXPECT_EQ(t.controller->hiddenReadItemCount(), 2u);

    // Showing read posts again lists the whole search result (the feed name has an "e").
    t.controller->toggleReadPostsVisibility();
    EXPECT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(t.controller->hiddenReadItemCount(), 0u);
}

TEST(VLSidebarControllerFiltersTest, RowModelsShowReadUnreadAndSelectedRows)
{
    Timeline t;
    t.load({{1, 0, 300, "Unread"}, {2, 0, 200, "Read", true}, {3, 0, 100, "Selected", true}});
    ASSERT_EQ(idsOf(t.controller->items()), (std::vector<int64_t>{1, 2, 3}));
    // Row 2 is entry 3, which is also read, so its colours below show that the selection wins over
    // the read state.
    t.table->click(2);

    const auto unread = t.controller->rowModelForRow(0);
    EXPECT_EQ(unread.cell.colors.title.role, ColorRole::Label);
    EXPECT_EQ(unread.rowColors.background, ColorRole::UnreadBackground);
    EXPECT_EQ(unread.rowColors.border, ColorRole::UnreadBorder);
    EXPECT_FALSE(unread.rowColors.selection);

    const auto read = t.controller->rowModelForRow(1);
    EXPECT_EQ(read.cell.colors.title.role, ColorRole::DisabledControlText);
    EXPECT_DOUBLE_EQ(read.cell.colors.avatarAlpha, 0.35);
    EXPECT_FALSE(read.rowColors.background);

    auto selected = t.controller->rowModelForRow(2);
    EXPECT_EQ(selected.cell.colors.title.role, ColorRole::SelectedUnfocusedText);
    EXPECT_EQ(selected.rowColors.selection, ColorRole::UnemphasizedSelectedContentBackground);
    // The model asks the table for its emphasis when it is built, so the same row gets other
    // colours without a reload.
    t.table->emphasized = true;
    selected = t.controller->rowModelForRow(2);
    EXPECT_EQ(selected.cell.colors.title.role, ColorRole::AlternateSelectedControlText);
    EXPECT_EQ(selected.rowColors.selection, ColorRole::SelectedContentBackground);

    // A row past the end gives a default model instead of reading outside the list.
    EXPECT_EQ(t.controller->rowModelForRow(7), timeline::SidebarRowModel{});

    // Today shows times alone, the other windows day and time.
    EXPECT_EQ(t.controller->displayDateStringForCurrentMode(t.entry(1)->date),
              platform::localShortTimeText(*t.entry(1)->date));
    t.controller->setDateFilter(VLSidebarDateFilter::Recent);
    // This date belongs to no loaded entry; the text follows from the date and the chosen window
    // alone.
    const Date yesterday = timeline::startOfLocalDay(platform::now(), -1) + 90min;
    EXPECT_EQ(t.controller->displayDateStringForCurrentMode(yesterday),
              platform::localDayText(yesterday) + ", " + platform::localShortTimeText(yesterday));
    EXPECT_EQ(t.controller->displayDateStringForCurrentMode(std::nullopt), "");
}

TEST(VLSidebarControllerFiltersTest, RememberedEntryFurtherDownIsScrolledIntoView)
{
    Timeline t;
    std::vector<Timeline::Item> items;
    for (int64_t id = 1; id <= 30; ++id) {
        // Lower identifiers are newer, so entry n sits at row n - 1 and entry 25 at row 24.
        items.push_back({id, 0, static_cast<int>(600 - id), "Entry"});
    }
    // Must be stored before load(), because the remembered entry is looked up while the cached
    // entries are loaded.
    t.services.settings->setInteger(VLSidebarController::kSelectedEntryIDKey, 25);
    t.table->visibleHeightPoints = 300; // five rows of 60
    t.load(items);

    EXPECT_EQ(t.table->selectedRow(), 24);
    // Row 24 starts at 24 * 60 = 1440 points, far below the 300 visible ones, so the list must not
    // show its top.
    EXPECT_EQ(t.table->scrollsToTop, 0);
    ASSERT_FALSE(t.table->scrolledToRows.empty());
    EXPECT_EQ(t.table->scrolledToRows.back(), 24);
}

} // namespace
} // namespace vl
