/*
 * Turns one page body into entries and decides from a tally of that page whether paging goes on.
 * Neither function keeps state, so the caller counts added and new entries between the two calls.
 */
#include "service/EntriesPaging.h"

#include "platform/JsonText.h"
#include "service/JsonReaders.h"

#include <algorithm>

namespace vl::service {

ParsedEntriesPage parseEntriesPage(const std::string& body, size_t pageSize)
{
    ParsedEntriesPage page;
    auto parsed = platform::parseJSON(body);
    if (!parsed || !parsed->is_array()) {
        return page;
    }
    auto& document = *parsed;
    page.isArray = true;
    page.elementCount = document.size();
    page.entries.reserve(std::min(document.size(), pageSize));
    for (auto& element : document) {
        if (page.entries.size() >= pageSize) {
            break;
        }
        // A skipped element still counts in elementCount but takes no place among the kept
        // entries.
        if (!element.is_object()) {
            continue;
        }
        ParsedEntriesPage::Entry entry;
        entry.entryID = lenient::integerValue(lenient::valueForKey(element, "id"));
        entry.date = lenient::dateValueFromEntry(element);
        // The move empties the element, so the identifier and date are read first.
        entry.json = std::make_shared<const nlohmann::json>(std::move(element));
        page.entries.push_back(std::move(entry));
    }
    return page;
}

std::optional<std::string> entriesStopReason(const PageTally& tally, const StopRule& rule)
{
    if (tally.elementCount == 0) {
        return "empty_page";
    }
    if (tally.addedCount == 0) {
        return "no_unique_entries";
    }
    if (rule.stopsWithoutNewEntries && tally.newCount == 0) {
        return "no_new_entries";
    }
    if (rule.cutoffDate && tally.oldestDate && *tally.oldestDate < *rule.cutoffDate) {
        return "reached_cutoff";
    }
    // The raw element count is compared: 75 elements with two non-objects among them still make a
    // full page of 75.
    if (tally.elementCount < rule.pageSize) {
        return "partial_page";
    }
    if (tally.pageNumber >= rule.maxPages) {
        // A service that keeps answering full pages of new entries must not keep us paging.
        return "page_limit";
    }
    return std::nullopt;
}

} // namespace vl::service
