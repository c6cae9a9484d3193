// Entries, their pages, and the unread and starred identifier lists.

#include "standin/RouteGroups.h"
#include "standin/StandIn.h"

#include <algorithm>
#include <set>

namespace vl::standin {

namespace {

// Answers requests for entry lists, single entries, and the account's unread and starred
// identifier sets. The handlers read the shared ServiceState when a request arrives, so a POST or
// DELETE on either set shows in the next list and in the read and starred filters of the entry
// pages. The two sets share one pair of handler factories, listSet and changeSet, which are told
// by a pointer to member which set to work on. For entry lists a handler gathers the candidates,
// and entriesPage then filters them, cuts out one page and renders it. The handlers hold the
// StandIn by reference, so it must outlive them.
constexpr int kDefaultPerPage = 100;
// A larger per_page is lowered to this without an error: 500 gives pages of 100.
constexpr int kMaxPerPage = 100;

// A positive decimal number, else the fallback.
long long positiveOr(const std::string& text, long long fallback)
{
    // Twelve digits at most keep std::stoll from throwing, and keep the page arithmetic in
    // entriesPage far from overflow: 999999999999 times 100 is about 10^14. A sign or a space
    // fails the digit test too.
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return fallback;
    }
    long long value = std::stoll(text);
    // "0" and "000" pass the digit test but give the fallback, so callers can pass 0 as the
    // fallback to mean "no valid identifier".
    return value > 0 ? value : fallback;
}

// Pieces that are not positive numbers are dropped and repeats collapse: "5,,x,7,5" gives {5, 7}.
std::set<int64_t> idsFromList(const std::string& text)
{
    std::set<int64_t> ids;
    size_t start = 0;
    // The last piece sets end to the text's size, so start becomes size + 1 and the loop ends.
    // With "12," start reaches 3, equal to the size; substr still accepts that and yields an empty
    // piece, which is dropped.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        long long id = positiveOr(text.substr(start, end - start), 0);
        if (id > 0) {
            ids.insert(id);
        }
        start = end + 1;
    }
    return ids;
}

// One page of entries with the query items the service knows: page, per_page, mode,
// include_enclosure, and the filters read, starred and ids.
Response entriesPage(const ServiceState& state, const Request& request,
                     const std::vector<const Entry*>& entries)
{
    // A missing, zero or malformed page means the first page, not an error.
    long long page = positiveOr(request.queryValue("page"), 1);
    long long perPage = std::min<long long>(
        positiveOr(request.queryValue("per_page"), kDefaultPerPage), kMaxPerPage);
    EntryFields fields;
    fields.extended = request.queryValue("mode") == "extended";
    fields.includeEnclosure = request.queryValue("include_enclosure") == "true";
    std::string read = request.queryValue("read");
    std::string starred = request.queryValue("starred");
    std::set<int64_t> only = idsFromList(request.queryValue("ids"));
    // Presence is kept apart from content: "ids=" or "ids=abc" leaves an empty set with the filter
    // on, so nothing is selected, while a query without ids is not filtered by it.
    bool filterIDs = request.query.count("ids") > 0;

    std::vector<const Entry*> selected;
    for (const Entry* entry : entries) {
        bool isUnread = state.unreadEntryIDs.count(entry->id) > 0;
        bool isStarred = state.starredEntryIDs.count(entry->id) > 0;
        // An entry must pass every filter given. Values other than "true" and "false" for read,
        // and other than "true" for starred, filter nothing, so starred=false still returns
        // starred entries.
        if ((read == "false" && !isUnread) || (read == "true" && isUnread) ||
            (starred == "true" && !isStarred) || (filterIDs && !only.count(entry->id))) {
            continue;
        }
        selected.push_back(entry);
    }

    nlohmann::json list = nlohmann::json::array();
    // Page 3 with per_page 20 starts at index 40; with 45 selected entries it holds indexes 40 to
    // 44. A page past the end is an empty array with status 200.
    long long first = (page - 1) * perPage;
    for (long long i = first; i < first + perPage && i < static_cast<long long>(selected.size());
         ++i) {
        list.push_back(state.entryJSON(*selected[static_cast<size_t>(i)], fields));
    }
    Response response = Response::json(200, list);
    // Counts the entries left after filtering but before the page is cut, so a client can work out
    // how many pages there are.
    response.headers.emplace_back("X-Total-Count", std::to_string(selected.size()));
    return response;
}

// {"<key>": [ids]} from the body; none when the body has another shape.
std::optional<std::vector<int64_t>> idsFromBody(const Request& request, const char* key)
{
    auto body = request.json();
    // The order of the tests matters: indexing by key throws on a JSON value such as an array, and
    // would add a null member to an object that lacks the key.
    if (!body || !body->is_object() || !body->contains(key) || !(*body)[key].is_array()) {
        return std::nullopt;
    }
    std::vector<int64_t> ids;
    for (const auto& item : (*body)[key]) {
        // Unfit items are skipped and repeats stay: [3, "4", -1, 3] gives 3, 3. An empty array
        // gives an empty vector, which is a valid request, unlike nullopt.
        if (item.is_number_integer() && item.get<int64_t>() > 0) {
            ids.push_back(item.get<int64_t>());
        }
    }
    return ids;
}

// Adds or removes the entries of the body in one of the account's identifier sets and
// answers the identifiers it acted on; entries the account cannot see are left out.
Handler changeSet(StandIn& standIn, std::set<int64_t> ServiceState::*set, const char* key, bool add)
{
    // The lambda keeps the key pointer itself, not a copy of its text, so key must live as long as
    // the route; the callers pass string literals.
    return [&standIn, set, key, add](const Request& request) {
        auto ids = idsFromBody(request, key);
        if (!ids) {
            return Response::error(400, "invalid_request",
                                   std::string("The body must be {\"") + key + "\": [entry IDs]}.");
        }
        ServiceState& state = standIn.state();
        nlohmann::json changed = nlohmann::json::array();
        for (int64_t id : *ids) {
            if (!state.isVisible(id)) {
                continue;
            }
            // Both operations can be repeated harmlessly. The identifier is reported even when the
            // set did not change, for example when an entry is already starred.
            if (add) {
                (state.*set).insert(id);
            } else {
                (state.*set).erase(id);
            }
            changed.push_back(id);
        }
        return Response::json(200, changed);
    };
}

// Identifiers come out in ascending order, as std::set keeps them. Those of entries that are not
// visible are passed over here but stay in the set.
Handler listSet(StandIn& standIn, std::set<int64_t> ServiceState::*set)
{
    return [&standIn, set](const Request&) {
        const ServiceState& state = standIn.state();
        nlohmann::json ids = nlohmann::json::array();
        for (int64_t id : state.*set) {
            if (state.isVisible(id)) {
                ids.push_back(id);
            }
        }
        return Response::json(200, ids);
    };
}

} // namespace

void addEntriesRoutes(StandIn& standIn)
{
    const char* unread = "/feeds/v2/unread_entries.json";
    standIn.addRoute("GET", unread, Access::Bearer,
                     listSet(standIn, &ServiceState::unreadEntryIDs));
    standIn.addRoute("POST", unread, Access::Bearer,
                     changeSet(standIn, &ServiceState::unreadEntryIDs, "unread_entries", true));
    standIn.addRoute("DELETE", unread, Access::Bearer,
                     changeSet(standIn, &ServiceState::unreadEntryIDs, "unread_entries", false));

    const char* starred = "/feeds/v2/starred_entries.json";
    standIn.addRoute("GET", starred, Access::Bearer,
                     listSet(standIn, &ServiceState::starredEntryIDs));
    standIn.addRoute("POST", starred, Access::Bearer,
                     changeSet(standIn, &ServiceState::starredEntryIDs, "starred_entries", true));
    standIn.addRoute("DELETE", starred, Access::Bearer,
                     changeSet(standIn, &ServiceState::starredEntryIDs, "starred_entries", false));

    standIn.addRoute("GET", "/feeds/v2/entries.json", Access::Bearer,
                     [&standIn](const Request& request) {
                         const ServiceState& state = standIn.state();
                         return entriesPage(state, request, state.visibleEntries());
                     });

    standIn.addRoute("GET", "/feeds/v2/entries/{id}.json", Access::Bearer,
                     [&standIn](const Request& request) {
                         const ServiceState& state = standIn.state();
                         long long id = positiveOr(request.param("id"), 0);
                         // Malformed identifiers arrive here as 0 and get the same 404 as unknown
                         // ones. The visibility test must come before findEntry's result is
                         // dereferenced below.
                         if (id <= 0 || !state.isVisible(id)) {
                             return Response::error(404, "not_found", "No such entry.");
                         }
                         // A single entry is given with both options on; the mode and
                         // include_enclosure query items are not read here.
                         EntryFields all{true, true};
                         return Response::json(200, state.entryJSON(*state.findEntry(id), all));
                     });

    standIn.addRoute("GET", "/v2/feeds/{id}/entries.json", Access::Bearer,
                     [&standIn](const Request& request) {
                         const ServiceState& state = standIn.state();
                         long long feedID = positiveOr(request.param("id"), 0);
                         if (feedID <= 0 || !state.findSubscriptionByFeedID(feedID)) {
                             return Response::error(404, "not_found", "No such feed.");
                         }
                         // Narrowing to the feed before entriesPage makes X-Total-Count and the
                         // page numbers refer to this feed alone. A subscribed feed without
                         // visible entries gives an empty page, not a 404.
                         std::vector<const Entry*> entries;
                         for (const Entry* entry : state.visibleEntries()) {
                             if (entry->feedID == feedID) {
                                 entries.push_back(entry);
                             }
                         }
                         return entriesPage(state, request, entries);
                     });
}

} // namespace vl::standin
