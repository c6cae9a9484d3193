// The account's text highlights: list one entry's or all, add one from a form, delete one.

#include "standin/Http.h"
#include "standin/PageText.h"
#include "standin/RouteGroups.h"
#include "standin/StandIn.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl::standin {

namespace {

// Lists, adds and deletes text highlights held in the shared state under the account's username.
// Handlers reach them through accountFor, which fills a new account with sample highlights the
// first time it is called, so additions and deletions work on the seeded list. The items are kept
// newest first: seed sorts them once and a new highlight goes in at the front, so the listing
// handlers just collect pointers in stored order and pass them to feedAnswer, which renders a JSON
// Feed. Identifiers come from one counter per account, shared by seeded and posted highlights.
constexpr int kSeedHighlightCount = 3;
constexpr int64_t kSeedSelectionLength = 48; // UTF-16 units

// A number with an optional minus sign; none for anything else.
std::optional<int64_t> signedNumber(const std::string& text)
{
    // The sign is taken off for the digit test alone; the whole text is parsed below. "-12" is
    // tested as "12" and returns -12, while "-" leaves no digits and "--5" leaves a minus, so both
    // give none.
    std::string digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    // Any number of 18 digits fits in 64 bits, so std::stoll cannot throw for range.
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// A few highlights on the newest entries, so a fresh account has something to show.
void seed(const ServiceState& state, AccountHighlights& account)
{
    // Set even if no entry yields a highlight, so seeding is not tried again, and samples that
    // were deleted do not come back.
    account.seeded = true;
    int made = 0;
    for (const Entry* entry : state.visibleEntries()) {
        if (made == kSeedHighlightCount) {
            break;
        }
        // The range counts the page's text in the client's units, so it covers the same text.
        SeedSelection selection = seedSelection(entry->contentHTML, kSeedSelectionLength);
        // An entry without text to select does not count towards the limit; the loop goes on to
        // the next one.
        if (selection.text.empty()) {
            continue;
        }
        Highlight highlight;
        highlight.id = account.nextID++;
        highlight.entryID = entry->id;
        highlight.text = std::move(selection.text);
        highlight.start = selection.start;
        highlight.end = selection.end;
        // Half an hour after publication, but at least one minute before seeding for the first
        // highlight, two for the second and three for the third. A first entry published 10
        // minutes before seeding would land 20 minutes after it, so it is put one minute before;
        // one published five hours before gets four and a half hours before.
        highlight.createdAt = std::min(entry->published + std::chrono::minutes(30),
                                       state.seededAt - std::chrono::minutes(made + 1));
        account.items.push_back(highlight);
        ++made;
    }
    // The cap on the times can break the order of the entries, so the list is sorted newest first
    // here. Later additions rely on this order and do not sort again.
    std::stable_sort(
        account.items.begin(), account.items.end(),
        [](const Highlight& a, const Highlight& b) { return a.createdAt > b.createdAt; });
}

// The highlight's identifier is written as a string, while entry_id and the selection bounds stay
// numbers.
nlohmann::json itemJSON(const ServiceState& state, const Highlight& highlight)
{
    nlohmann::json item = {
        {"id", std::to_string(highlight.id)},
        {"content_text", highlight.text},
        {"date_published", isoDate(highlight.createdAt)},
        {"_ostrel",
         {{"entry_id", highlight.entryID},
          {"selection_start", highlight.start},
          {"selection_end", highlight.end}}},
    };
    // A highlight can be listed without its entry: title and url are then left out. An entry that
    // has no title gives an empty string instead.
    if (const Entry* entry = state.findEntry(highlight.entryID)) {
        item["title"] = entry->title.value_or("");
        item["url"] = entry->url;
    }
    return item;
}

// The pointers refer to the account's stored items, so they must be used before that list changes.
// Their order is the order of the feed.
Response feedAnswer(const ServiceState& state, const std::vector<const Highlight*>& highlights)
{
    nlohmann::json items = nlohmann::json::array();
    for (const Highlight* highlight : highlights) {
        items.push_back(itemJSON(state, *highlight));
    }
    return Response::json(200, {{"version", "https://jsonfeed.org/version/1.1"},
                                {"title", "Highlights"},
                                {"items", std::move(items)}});
}

} // namespace

void addHighlightsRoutes(StandIn& standIn)
{
    // The account the request's token belongs to; every token the stand-in issues is the demo's.
    auto accountFor = [&standIn]() -> AccountHighlights& {
        // Indexing creates an empty record for a username not met before. The lambda returns a
        // reference so that handlers change the stored account, not a copy.
        AccountHighlights& account = standIn.state().highlights[standIn.state().account.username];
        if (!account.seeded) {
            seed(standIn.state(), account);
        }
        return account;
    };

    standIn.addRoute("GET", "/feeds/highlights", Access::Bearer,
                     [&standIn, accountFor](const Request&) {
                         std::vector<const Highlight*> all;
                         for (const Highlight& highlight : accountFor().items) {
                             all.push_back(&highlight);
                         }
                         return feedAnswer(standIn.state(), all);
                     });

    standIn.addRoute("GET", "/feeds/{entryID}/highlights", Access::Bearer,
                     [&standIn, accountFor](const Request& request) {
                         int64_t entryID = positiveNumber(request.param("entryID"));
                         // An unknown entry gets a 404, while a known entry without highlights
                         // gets a feed with no items.
                         if (!standIn.state().findEntry(entryID)) {
                             return Response::error(404, "not_found", "No such entry.");
                         }
                         std::vector<const Highlight*> forEntry;
                         for (const Highlight& highlight : accountFor().items) {
                             if (highlight.entryID == entryID) {
                                 forEntry.push_back(&highlight);
                             }
                         }
                         return feedAnswer(standIn.state(), forEntry);
                     });

    standIn.addRoute("POST", "/feeds/{entryID}/highlights", Access::Bearer,
                     [&standIn, accountFor](const Request& request) {
                         int64_t entryID = positiveNumber(request.param("entryID"));
                         if (!standIn.state().findEntry(entryID)) {
                             return Response::error(404, "not_found", "No such entry.");
                         }
                         // Indexing the form yields an empty string for a missing field, so
                         // missing and empty fields are refused alike below.
                         auto form = request.form();
                         std::string text = trimmed(form["text"]);
                         auto start = signedNumber(form["start"]);
                         auto end = signedNumber(form["end"]);
                         // The tests on start and end ask whether a number was parsed, not what it
                         // is, so an offset of 0 is accepted.
                         if (text.empty() || !start || !end) {
                             return Response::error(400, "invalid_request",
                                                    "The form must hold text, start and end.");
                         }
                         // Fetched after the checks, so a refused request uses up no identifier.
                         AccountHighlights& account = accountFor();
                         Highlight highlight;
                         highlight.id = account.nextID++;
                         highlight.entryID = entryID;
                         highlight.text = text;
                         highlight.start = *start;
                         highlight.end = *end;
                         highlight.createdAt = Clock::now();
                         // Goes to the front because it is the newest; this keeps the order seed
                         // set up.
                         account.items.insert(account.items.begin(), highlight);
                         // The identifier is a JSON number here, but a string in the lists.
                         return Response::json(201, {{"id", highlight.id}});
                     });

    standIn.addRoute("DELETE", "/feeds/{entryID}/highlights/{id}", Access::Bearer,
                     [accountFor](const Request& request) {
                         int64_t entryID = positiveNumber(request.param("entryID"));
                         int64_t id = positiveNumber(request.param("id"));
                         // The service numbers its highlights; anything else names none.
                         if (entryID < 1 || id < 1) {
                             return Response::error(400, "invalid_request",
                                                    "The highlight's identifier must be a number.");
                         }
                         auto& items = accountFor().items;
                         // Both numbers must match: highlight 2 of entry 10, asked for under entry
                         // 11, is not found.
                         auto found =
                             std::find_if(items.begin(), items.end(), [&](const Highlight& h) {
                                 return h.id == id && h.entryID == entryID;
                             });
                         if (found == items.end()) {
                             return Response::error(404, "not_found", "No such highlight.");
                         }
                         // The counter is not turned back, so the identifier is not given out
                         // again, and deleting it a second time answers 404.
                         items.erase(found);
                         return Response::noContent();
                     });
}

} // namespace vl::standin
