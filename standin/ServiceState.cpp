/*
 * Formats times, looks up records in the account's state and turns them into the JSON the service
 * answers with. An entry stays stored when its feed is given up, but counts as visible only while
 * some subscription carries the same feedID. The lookups return pointers into the state's own
 * vectors, so a pointer must not be kept across a change to the vector it came from. addEntries()
 * sets up the newest-first order that visibleEntries() passes on without sorting.
 */
#include "standin/ServiceState.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vl::standin {

std::string isoDate(TimePoint time, bool withMilliseconds)
{
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    long fraction = static_cast<long>(millis % 1000);
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder. At -1 ms the
    // quotient is 0 and the remainder -1; borrowing one second gives 23:59:59.999 on 31 December
    // 1969.
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    std::string text(buffer);
    if (withMilliseconds) {
        char tail[8];
        std::snprintf(tail, sizeof tail, ".%03ld", fraction);
        text += tail;
    }
    return text + "Z";
}

Subscription* ServiceState::findSubscription(int64_t id)
{
    for (auto& subscription : subscriptions) {
        if (subscription.id == id) {
            return &subscription;
        }
    }
    return nullptr;
}

const Subscription* ServiceState::findSubscriptionByFeedID(int64_t feedID) const
{
    for (const auto& subscription : subscriptions) {
        if (subscription.feedID == feedID) {
            return &subscription;
        }
    }
    return nullptr;
}

const Subscription* ServiceState::findSubscriptionByFeedURL(const std::string& feedURL) const
{
    for (const auto& subscription : subscriptions) {
        if (subscription.feedURL == feedURL) {
            return &subscription;
        }
    }
    return nullptr;
}

const Entry* ServiceState::findEntry(int64_t id) const
{
    for (const auto& entry : entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<const Entry*> ServiceState::visibleEntries() const
{
    // Collecting the followed feeds first costs one set lookup per entry instead of a walk through
    // the subscriptions.
    std::set<int64_t> followed;
    for (const auto& subscription : subscriptions) {
        followed.insert(subscription.feedID);
    }
    std::vector<const Entry*> result;
    for (const auto& entry : entries) {
        if (followed.count(entry.feedID)) {
            result.push_back(&entry);
        }
    }
    return result;
}

bool ServiceState::isVisible(int64_t entryID) const
{
    const Entry* entry = findEntry(entryID);
    return entry && findSubscriptionByFeedID(entry->feedID);
}

nlohmann::json ServiceState::subscriptionJSON(const Subscription& subscription) const
{
    nlohmann::json record = {
        {"id", subscription.id},
        {"created_at", isoDate(subscription.createdAt, /*withMilliseconds=*/true)},
        {"feed_id", subscription.feedID},
        {"title", subscription.title},
        {"feed_url", subscription.feedURL},
        {"site_url", subscription.siteURL},
    };
    // With IconKey::None the image is left out even if iconURL is set. JSONFeedIcon puts the one
    // URL under both keys of the nested object.
    switch (subscription.iconKey) {
    case IconKey::None:
        break;
    case IconKey::Avatar:
        record["avatar"] = subscription.iconURL;
        break;
    case IconKey::Icon:
        record["icon"] = subscription.iconURL;
        break;
    case IconKey::Favicon:
        record["favicon"] = subscription.iconURL;
        break;
    case IconKey::JSONFeedIcon:
        record["json_feed"] = {{"icon", subscription.iconURL}, {"favicon", subscription.iconURL}};
        break;
    case IconKey::JSONFeedFavicon:
        record["json_feed"] = {{"favicon", subscription.iconURL}};
        break;
    }
    return record;
}

nlohmann::json ServiceState::entryJSON(const Entry& entry, EntryFields fields) const
{
    // An absent title becomes null, while an empty one stays an empty string.
    nlohmann::json record = {
        {"id", entry.id},
        {"feed_id", entry.feedID},
        {"title", entry.title ? nlohmann::json(*entry.title) : nlohmann::json(nullptr)},
        {"url", entry.url},
        {"content_html", entry.contentHTML},
        {"published", isoDate(entry.published)},
        {"created_at", isoDate(entry.createdAt, /*withMilliseconds=*/true)},
    };
    if (fields.extended) {
        record["summary"] = entry.summary;
        record["author"] =
            entry.author.empty() ? nlohmann::json(nullptr) : nlohmann::json(entry.author);
        record["is_starred"] = starredEntryIDs.count(entry.id) > 0;
    }
    // The length goes out as a string, so 1024 becomes "1024". Without an enclosure the key is
    // missing, not null.
    if (fields.includeEnclosure && entry.enclosure) {
        record["enclosure"] = {
            {"enclosure_url", entry.enclosure->url},
            {"enclosure_type", entry.enclosure->type},
            {"enclosure_length", std::to_string(entry.enclosure->length)},
            {"itunes_duration", entry.enclosure->duration},
        };
    }
    return record;
}

void ServiceState::addEntries(std::vector<Entry> newEntries)
{
    for (auto& entry : newEntries) {
        entries.push_back(std::move(entry));
    }
    // Entries published at the same moment go by the higher identifier first, so their order does
    // not depend on when they were inserted. The whole list is sorted again, so new entries may
    // carry any date.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.published != b.published ? a.published > b.published : a.id > b.id;
    });
}

std::string randomToken(const char* prefix)
{
    std::string text = prefix;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        // The upper bound is exclusive, so the index runs from 0 to 15. With the prefix "vst_" the
        // result has 4 + 32 = 36 characters.
        text += kDigits[g_random_int_range(0, 16)];
    }
    return text;
}

} // namespace vl::standin
