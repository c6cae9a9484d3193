/*
 * Turns the user-changed part of a ServiceState into one JSON document and back, and moves that
 * document to and from a file. Saving builds the whole document with userStateJSON() and hands it
 * to an atomic write; loading parses the file and passes the object to applyUserState(), which
 * expects a state that is already seeded. The record writers and readers come in pairs that must
 * agree on key names and types, because a reader throws when a key is missing. Those exceptions
 * stay inside applyUserState(), which turns them into an error result.
 */
#include "standin/StateFile.h"

#include "platform/Files.h"

#include <system_error>

namespace vl::standin {

namespace {

using nlohmann::json;

// Written under "format" and compared by applyUserState(), which refuses any other number.
// Changing the keys or their meaning calls for a new number, and files saved before that are then
// refused as a whole.
constexpr int kFormat = 1;

// Anything finer than a millisecond is dropped, so a time that goes through timeOf() again can
// differ slightly: 1.2345 s after the epoch is saved as 1234 and comes back as 1.234 s.
int64_t millisOf(TimePoint time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// A string or null here throws a json type error, which applyUserState() reports as a malformed
// document.
TimePoint timeOf(const json& millis)
{
    return TimePoint(std::chrono::milliseconds(millis.get<int64_t>()));
}

// Serves current and former subscriptions alike. The icon is saved as the number of its IconKey
// value, so reordering that enum would give saved subscriptions other icons.
json subscriptionRecord(const Subscription& s)
{
    return {{"id", s.id},
            {"feed_id", s.feedID},
            {"title", s.title},
            {"feed_title", s.feedTitle},
            {"feed_url", s.feedURL},
            {"site_url", s.siteURL},
            {"created_at", millisOf(s.createdAt)},
            {"icon_url", s.iconURL},
            {"icon_key", static_cast<int>(s.iconKey)}};
}

// All nine keys are required: at() throws for a missing one instead of leaving a default in the
// record.
Subscription subscriptionFrom(const json& r)
{
    Subscription s;
    s.id = r.at("id").get<int64_t>();
    s.feedID = r.at("feed_id").get<int64_t>();
    s.title = r.at("title").get<std::string>();
    s.feedTitle = r.at("feed_title").get<std::string>();
    s.feedURL = r.at("feed_url").get<std::string>();
    s.siteURL = r.at("site_url").get<std::string>();
    s.createdAt = timeOf(r.at("created_at"));
    s.iconURL = r.at("icon_url").get<std::string>();
    int key = r.at("icon_key").get<int>();
    // Checked before the cast, which would otherwise accept a number that names no icon, such as
    // -1. JSONFeedFavicon is the upper bound, so a value placed after it in the enum must become
    // the bound here, or files that hold it are refused.
    if (key < 0 || key > static_cast<int>(IconKey::JSONFeedFavicon)) {
        throw std::out_of_range("icon_key");
    }
    s.iconKey = static_cast<IconKey>(key);
    return s;
}

// The two optional parts are saved differently: a missing title becomes null, while a missing
// enclosure leaves its key out. entryFrom() depends on both forms.
json entryRecord(const Entry& e)
{
    json r = {{"id", e.id},
              {"feed_id", e.feedID},
              {"title", e.title ? json(*e.title) : json(nullptr)},
              {"url", e.url},
              {"author", e.author},
              {"summary", e.summary},
              {"content_html", e.contentHTML},
              {"published", millisOf(e.published)},
              {"created_at", millisOf(e.createdAt)}};
    if (e.enclosure) {
        r["enclosure"] = {{"url", e.enclosure->url},
                          {"type", e.enclosure->type},
                          {"length", e.enclosure->length},
                          {"duration", e.enclosure->duration}};
    }
    return r;
}

Entry entryFrom(const json& r)
{
    Entry e;
    e.id = r.at("id").get<int64_t>();
    e.feedID = r.at("feed_id").get<int64_t>();
    // The key must exist even for an entry without a title. Null leaves the title unset, which
    // keeps it distinct from a title that is an empty string.
    if (!r.at("title").is_null()) {
        e.title = r.at("title").get<std::string>();
    }
    e.url = r.at("url").get<std::string>();
    e.author = r.at("author").get<std::string>();
    e.summary = r.at("summary").get<std::string>();
    e.contentHTML = r.at("content_html").get<std::string>();
    e.published = timeOf(r.at("published"));
    e.createdAt = timeOf(r.at("created_at"));
    if (r.contains("enclosure")) {
        const json& n = r.at("enclosure");
        e.enclosure = Enclosure{n.at("url").get<std::string>(), n.at("type").get<std::string>(),
                                n.at("length").get<int64_t>(), n.at("duration").get<std::string>()};
    }
    return e;
}

// The failures made here share one domain and code, so only the message tells them apart.
Error stateError(const std::string& message)
{
    return Error{"StandInState", 1, message};
}

} // namespace

json userStateJSON(const ServiceState& state)
{
    json subscriptions = json::array();
    for (const auto& s : state.subscriptions) {
        subscriptions.push_back(subscriptionRecord(s));
    }
    json former = json::array();
    for (const auto& s : state.formerSubscriptions) {
        former.push_back(subscriptionRecord(s));
    }
    // The seed makes its own feeds' entries again; only those of feeds found later are kept.
    json entries = json::array();
    for (const auto& e : state.entries) {
        // The bound itself counts as added: with a firstAddedEntryID of 1000, entry 999 is left
        // out and entry 1000 is saved.
        if (e.id >= state.firstAddedEntryID) {
            entries.push_back(entryRecord(e));
        }
    }
    json posts = json::object();
    for (const auto& [user, list] : state.micropubPosts) {
        json items = json::array();
        for (const auto& p : list) {
            items.push_back({{"url", p.url},
                             {"content", p.content},
                             {"name", p.name},
                             {"status", p.status},
                             {"destination", p.destination}});
        }
        posts[user] = std::move(items);
    }
    json highlights = json::object();
    for (const auto& [user, account] : state.highlights) {
        json items = json::array();
        for (const auto& h : account.items) {
            items.push_back({{"id", h.id},
                             {"entry_id", h.entryID},
                             {"text", h.text},
                             {"start", h.start},
                             {"end", h.end},
                             {"created_at", millisOf(h.createdAt)}});
        }
        // The flag and the counter are saved beside the items, so an account whose list is empty
        // still gets both back on loading.
        highlights[user] = {
            {"seeded", account.seeded}, {"next_id", account.nextID}, {"items", std::move(items)}};
    }
    json replies = json::array();
    for (const auto& r : state.postedReplies) {
        replies.push_back({{"entry_id", r.entryID},
                           {"root_post_id", r.rootPostID},
                           {"content", r.content},
                           {"published", millisOf(r.published)}});
    }
    // The next_ counters are saved as they stand and not worked out from the records, since the
    // largest identifier still present can be lower than one already given out.
    return {{"format", kFormat},
            {"posted_replies", std::move(replies)},
            {"unread", state.unreadEntryIDs},
            {"starred", state.starredEntryIDs},
            {"subscriptions", std::move(subscriptions)},
            {"former_subscriptions", std::move(former)},
            {"added_entries", std::move(entries)},
            {"micropub_posts", std::move(posts)},
            {"highlights", std::move(highlights)},
            {"recap_email_day", state.recapEmailDayOfWeek},
            {"next_micropub_post_id", state.nextMicropubPostID},
            {"next_subscription_id", state.nextSubscriptionID},
            {"next_feed_id", state.nextFeedID},
            {"next_entry_id", state.nextEntryID}};
}

Result<void> applyUserState(ServiceState& state, const json& saved)
{
    // All changes go into this copy, so an early return or an exception halfway through leaves the
    // caller's state as it was.
    ServiceState next = state;
    try {
        // Compared before the other keys are read, so a document of another format gets this
        // message and not one about a missing key. A document without "format" throws and is
        // reported as malformed.
        if (saved.at("format").get<int>() != kFormat) {
            return stateError("The saved account is in a format this stand-in does not know.");
        }
        // The saved sets replace the seeded ones and are not merged with them; otherwise an entry
        // the user has read would be unread again after a restart.
        next.unreadEntryIDs = saved.at("unread").get<std::set<int64_t>>();
        next.starredEntryIDs = saved.at("starred").get<std::set<int64_t>>();
        next.subscriptions.clear();
        for (const auto& r : saved.at("subscriptions")) {
            next.subscriptions.push_back(subscriptionFrom(r));
        }
        next.formerSubscriptions.clear();
        for (const auto& r : saved.at("former_subscriptions")) {
            next.formerSubscriptions.push_back(subscriptionFrom(r));
        }
        std::vector<Entry> added;
        for (const auto& r : saved.at("added_entries")) {
            added.push_back(entryFrom(r));
        }
        // Unlike the lists around it, the entries are not cleared first: the document holds only
        // those added after the seed, and the seeded ones must remain.
        next.addEntries(std::move(added));
        next.micropubPosts.clear();
        for (const auto& [user, items] : saved.at("micropub_posts").items()) {
            // The lookup creates the user's list even when there are no items, so an empty list
            // survives saving and loading.
            auto& list = next.micropubPosts[user];
            for (const auto& p : items) {
                // The values are matched by position, so their order must follow the field order
                // of the post type. The highlights and replies below are filled in the same way.
                list.push_back({p.at("url").get<std::string>(), p.at("content").get<std::string>(),
                                p.at("name").get<std::string>(), p.at("status").get<std::string>(),
                                p.at("destination").get<std::string>()});
            }
        }
        next.highlights.clear();
        for (const auto& [user, account] : saved.at("highlights").items()) {
            AccountHighlights& into = next.highlights[user];
            into.seeded = account.at("seeded").get<bool>();
            into.nextID = account.at("next_id").get<int64_t>();
            for (const auto& h : account.at("items")) {
                into.items.push_back({h.at("id").get<int64_t>(), h.at("entry_id").get<int64_t>(),
                                      h.at("text").get<std::string>(), h.at("start").get<int64_t>(),
                                      h.at("end").get<int64_t>(), timeOf(h.at("created_at"))});
            }
        }
        next.postedReplies.clear();
        for (const auto& r : saved.at("posted_replies")) {
            next.postedReplies.push_back(
                {r.at("entry_id").get<int64_t>(), r.at("root_post_id").get<int64_t>(),
                 r.at("content").get<std::string>(), timeOf(r.at("published"))});
        }
        next.recapEmailDayOfWeek = saved.at("recap_email_day").get<std::string>();
        next.nextMicropubPostID = saved.at("next_micropub_post_id").get<int64_t>();
        next.nextSubscriptionID = saved.at("next_subscription_id").get<int64_t>();
        next.nextFeedID = saved.at("next_feed_id").get<int64_t>();
        next.nextEntryID = saved.at("next_entry_id").get<int64_t>();
    } catch (const json::exception& error) {
        return stateError(std::string("The saved account is malformed: ") + error.what());
    } catch (const std::out_of_range& error) {
        // Catches the icon check of subscriptionFrom(), whose exception is the standard one and
        // not derived from json::exception. The message then ends in "icon_key".
        return stateError(std::string("The saved account is malformed: ") + error.what());
    }
    // The one place where the caller's state changes, reached after the whole document has been
    // read.
    state = std::move(next);
    return {};
}

Result<void> loadStateFile(const std::filesystem::path& path, ServiceState& state)
{
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) {
        return {};
    }
    auto bytes = platform::readFile(path);
    if (!bytes) {
        return stateError("Could not read " + path.string() + ".");
    }
    // With exceptions off, text that is not JSON, an empty file included, gives a discarded value.
    // Valid JSON of another kind, such as an array, is refused by the object check.
    json saved = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (saved.is_discarded() || !saved.is_object()) {
        return stateError(path.string() + " holds no saved account.");
    }
    auto applied = applyUserState(state, saved);
    if (!applied) {
        // applyUserState() does not know which file it reads, so the path is put before its
        // message here; domain and code are passed on unchanged.
        return Error{applied.error().domain, applied.error().code,
                     path.string() + ": " + applied.error().message};
    }
    return {};
}

Result<void> saveStateFile(const std::filesystem::path& path, const ServiceState& state)
{
    if (!platform::writeJSONFileAtomically(path, userStateJSON(state))) {
        return stateError("Could not write " + path.string() + ".");
    }
    return {};
}

} // namespace vl::standin
