#pragma once

#include "platform/Date.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::service {

// One entries page read into values, off the main thread.
struct ParsedEntriesPage
{
    struct Entry
    {
        int64_t entryID = 0; // 0 when the entry has none
        OptionalDate date;
        std::shared_ptr<const nlohmann::json> json;
    };
    // False when the body is no JSON array.
    bool isArray = false;
    // Elements the page held, objects or not.
    size_t elementCount = 0;
    // The page's objects in order, at most the page size asked for.
    std::vector<Entry> entries;
};

// Pure: reads a page body. Only the first pageSize elements are kept: a service that answers
// more than it was asked for cannot make one page grow without bound.
ParsedEntriesPage parseEntriesPage(const std::string& body, size_t pageSize);

// What one page brought, as the stop rule sees it.
struct PageTally
{
    int64_t pageNumber = 1;
    size_t elementCount = 0;
    int64_t addedCount = 0; // entries with an identifier not seen on an earlier page
    int64_t newCount = 0;   // of those, the ones the caller did not have yet
    OptionalDate oldestDate;
};

// How a paging run decides to stop; the one-feed fetch knows no new-entry or date rule.
struct StopRule
{
    size_t pageSize = 75;
    int64_t maxPages = 1;
    bool stopsWithoutNewEntries = false;
    OptionalDate cutoffDate;
};

// Pure: the reason to stop after this page, or none to ask for the next one.
std::optional<std::string> entriesStopReason(const PageTally& tally, const StopRule& rule);

} // namespace vl::service
