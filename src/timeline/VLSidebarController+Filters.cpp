#include "timeline/VLSidebarController.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace vl {

namespace {

// The start of the local calendar day `dayOffset` days from today; calendar arithmetic, so a
// daylight-saving day keeps its real length.
Date startOfLocalDay(Date now, int dayOffset)
{
    const std::time_t nowSeconds = std::chrono::system_clock::to_time_t(now);
    std::tm day{};
    localtime_r(&nowSeconds, &day);
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_mday += dayOffset;
    day.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&day));
}

// Newest first; dated items before undated ones; then the higher identifier first.
bool isNewerEntry(const VLEntryPtr& a, const VLEntryPtr& b)
{
    if (a->date && b->date && *a->date != *b->date) {
        return *a->date > *b->date;
    }
    if (a->date.has_value() != b->date.has_value()) {
        return a->date.has_value();
    }
    return a->entryID > b->entryID;
}

} // namespace

void VLSidebarController::applyFiltersAndReload()
{
    applyFiltersAndReloadPreservingSelectionEntryID(preferredSelectionEntryIDForReload());
}

void VLSidebarController::applyFiltersAndReloadPreservingSelectionEntryID(int64_t entryID)
{
    std::vector<VLEntryPtr> list;
    switch (m_contentMode) {
    case VLSidebarContentMode::Bookmarks:
        list = m_bookmarkItems;
        break;
    case VLSidebarContentMode::Mentions:
        list = m_mentionItems;
        break;
    case VLSidebarContentMode::AllPosts:
        list = m_allPostsItems;
        break;
    case VLSidebarContentMode::Timeline:
        list = m_allItems;
        break;
    }
    std::erase(list, nullptr);
    // Mentions keep the service's order.
    if (m_contentMode != VLSidebarContentMode::Mentions) {
        std::stable_sort(list.begin(), list.end(), isNewerEntry);
    }
    m_items = std::move(list);

    reloadTablePreservingSelectionForEntryID(entryID, true);
    if (isShowingSpecialMode()) {
        scrollTableToTop();
    }
    updateRecapUI();
}

std::vector<VLEntryPtr>
VLSidebarController::filteredItemsForDateFilter(VLSidebarDateFilter filter) const
{
    const Date now = platform::now();
    Date start;
    Date end;
    switch (filter) {
    case VLSidebarDateFilter::Today:
        start = startOfLocalDay(now, 0);
        end = startOfLocalDay(now, 1);
        break;
    case VLSidebarDateFilter::Recent:
        start = startOfLocalDay(now, -2);
        end = startOfLocalDay(now, 0);
        break;
    case VLSidebarDateFilter::Fading:
        start = startOfLocalDay(now, -6);
        end = startOfLocalDay(now, -2);
        break;
    default:
        return {};
    }
    std::vector<VLEntryPtr> window;
    for (const auto& entry : m_allItems) {
        if (entry && entry->date && *entry->date >= start && *entry->date < end) {
            window.push_back(entry);
        }
    }
    return window;
}

} // namespace vl
