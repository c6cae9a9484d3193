// The account's feed subscriptions: list, follow (with a choice when a site offers several
// feeds), rename and unfollow.

#include "standin/Http.h"
#include "standin/RouteGroups.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace vl::standin {

namespace {

constexpr int kNewFeedEntryCount = 6;

std::string withoutTrailingSlash(std::string url)
{
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// Ignores closing slashes but nothing else, so case and scheme must agree. An empty address
// matches nothing, not even another empty one, which keeps records without a site address from
// matching.
bool sameAddress(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && withoutTrailingSlash(a) == withoutTrailingSlash(b);
}

// The host and whether the address ends like a feed (".xml", "/feed", ...), for addresses the
// stand-in has never heard of.
bool looksLikeFeed(const std::string& url, std::string* host)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) {
        return false;
    }
    // The getters return pointers owned by the GUri, or null for a missing part, so the texts are
    // copied before the unref below.
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    *host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if ((scheme != "http" && scheme != "https") || host->empty()) {
        return false;
    }
    // Lets "/blog/feed/" count as "/blog/feed". Only the path is tested, so a query after it does
    // not matter, while the case of the ending does.
    path = withoutTrailingSlash(path);
    for (const char* ending : {".xml", ".json", ".rss", ".atom", "/feed", "/rss", "/atom"}) {
        std::string tail(ending);
        if (path.size() >= tail.size() &&
            path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

// Serves both a new subscription (201) and an existing one (302); Location names the record's own
// address in either case.
Response subscriptionAnswer(const StandIn& standIn, const Subscription& subscription, int status)
{
    Response response = Response::json(status, standIn.state().subscriptionJSON(subscription));
    response.headers.emplace_back(
        "Location",
        standIn.url("/feeds/v2/subscriptions/" + std::to_string(subscription.id) + ".json"));
    return response;
}

Response follow(StandIn& standIn, const DirectoryFeed& feed)
{
    ServiceState& state = standIn.state();
    auto former =
        std::find_if(state.formerSubscriptions.begin(), state.formerSubscriptions.end(),
                     [&](const Subscription& s) { return sameAddress(s.feedURL, feed.feedURL); });
    Subscription subscription;
    bool returning = former != state.formerSubscriptions.end();
    if (returning) {
        // Copied before the erase, which invalidates the iterator. The feed ID and icon survive,
        // but a title the user had set falls back to the feed's own.
        subscription = *former;
        subscription.title = subscription.feedTitle;
        state.formerSubscriptions.erase(former);
    } else {
        subscription.feedID = state.nextFeedID++;
        subscription.title = feed.title;
        subscription.feedTitle = feed.title;
        subscription.feedURL = feed.feedURL;
        subscription.siteURL = feed.siteURL;
        // Built from the feed ID, so that has to be assigned first.
        subscription.iconURL = standIn.url(siteIconPath(subscription.feedID));
        subscription.iconKey = feed.isJSONFeed ? IconKey::JSONFeedIcon : IconKey::Favicon;
    }
    // A revived feed gets a new subscription ID too, so the ID it had before is not brought back.
    subscription.id = state.nextSubscriptionID++;
    subscription.createdAt = Clock::now();
    state.subscriptions.push_back(subscription);
    // A returning feed gets no fresh batch; unfollowing it removed no entries here.
    if (!returning) {
        state.addEntries(entriesForNewFeed(state, subscription, kNewFeedEntryCount));
    }
    return subscriptionAnswer(standIn, subscription, 201);
}

Response subscribe(StandIn& standIn, const Request& request)
{
    auto body = request.json();
    // The order matters: the key is looked up only once the body is known to be an object, and
    // read as text only once it is known to be a string.
    if (!body || !body->is_object() || !body->contains("feed_url") ||
        !(*body)["feed_url"].is_string() ||
        trimmed((*body)["feed_url"].get<std::string>()).empty()) {
        return Response::error(400, "invalid_request", "The body must be {\"feed_url\": address}.");
    }
    std::string url = trimmed((*body)["feed_url"].get<std::string>());
    ServiceState& state = standIn.state();

    // Already followed: the service points at the existing subscription.
    for (const auto& subscription : state.subscriptions) {
        // Runs before the directory search, so a site already followed through one of its feeds
        // answers 302 here and not with a choice of feeds.
        if (sameAddress(subscription.feedURL, url) || sameAddress(subscription.siteURL, url)) {
            return subscriptionAnswer(standIn, subscription, 302);
        }
    }
    for (const auto& site : state.directory) {
        if (sameAddress(site.siteURL, url)) {
            // With a single feed there is nothing to choose; otherwise the client gets the list
            // with status 300 and posts again with one feed's address.
            if (site.feeds.size() == 1) {
                return follow(standIn, site.feeds.front());
            }
            nlohmann::json choices = nlohmann::json::array();
            for (const auto& feed : site.feeds) {
                nlohmann::json choice = {
                    {"feed_url", feed.feedURL}, {"title", feed.title}, {"site_url", feed.siteURL}};
                if (feed.isJSONFeed) {
                    choice["version"] = "https://jsonfeed.org/version/1.1";
                } else {
                    choice["type"] = "application/rss+xml";
                }
                choices.push_back(choice);
            }
            return Response::json(300, choices);
        }
        for (const auto& feed : site.feeds) {
            if (sameAddress(feed.feedURL, url)) {
                return follow(standIn, feed);
            }
        }
    }
    // Reaches feeds the directory does not list, such as those once followed by guesswork below.
    for (const auto& former : state.formerSubscriptions) {
        if (sameAddress(former.feedURL, url) || sameAddress(former.siteURL, url)) {
            // Passes a new DirectoryFeed holding copies, because follow erases the former record
            // these texts come from. It finds that record again by feed address and reuses it, so
            // the false has no effect.
            return follow(standIn, {former.feedURL, former.feedTitle, former.siteURL, false});
        }
    }
    std::string host;
    if (looksLikeFeed(url, &host)) {
        // Tests the whole address, unlike looksLikeFeed: one ending in "feed.json" is a JSON feed,
        // but "feed.json/" is accepted as a feed and not marked as JSON. The host serves as the
        // title.
        bool json = url.size() >= 5 && url.compare(url.size() - 5, 5, ".json") == 0;
        return follow(standIn, {url, host, "https://" + host + "/", json});
    }
    return Response::error(404, "not_found", "No feed was found at that address.");
}

} // namespace

void addSubscriptionsRoutes(StandIn& standIn)
{
    const char* list = "/feeds/v2/subscriptions.json";
    const char* one = "/feeds/v2/subscriptions/{id}.json";

    standIn.addRoute("GET", list, Access::Bearer, [&standIn](const Request&) {
        const ServiceState& state = standIn.state();
        nlohmann::json records = nlohmann::json::array();
        // New subscriptions are appended by follow, so the latest comes last.
        for (const auto& subscription : state.subscriptions) {
            records.push_back(state.subscriptionJSON(subscription));
        }
        return Response::json(200, records);
    });

    standIn.addRoute("POST", list, Access::Bearer,
                     [&standIn](const Request& request) { return subscribe(standIn, request); });

    standIn.addRoute("GET", one, Access::Bearer, [&standIn](const Request& request) {
        const Subscription* subscription =
            standIn.state().findSubscription(std::atoll(request.param("id").c_str()));
        if (!subscription) {
            return Response::error(404, "not_found", "No such subscription.");
        }
        return Response::json(200, standIn.state().subscriptionJSON(*subscription));
    });

    standIn.addRoute("PATCH", one, Access::Bearer, [&standIn](const Request& request) {
        Subscription* subscription =
            standIn.state().findSubscription(std::atoll(request.param("id").c_str()));
        if (!subscription) {
            return Response::error(404, "not_found", "No such subscription.");
        }
        auto body = request.json();
        if (!body || !body->is_object() || !body->contains("title") ||
            !(*body)["title"].is_string()) {
            return Response::error(400, "invalid_request", "The body must be {\"title\": text}.");
        }
        std::string title = trimmed((*body)["title"].get<std::string>());
        // A blank title undoes a rename by restoring the feed's own title.
        subscription->title = title.empty() ? subscription->feedTitle : title;
        return Response::json(200, standIn.state().subscriptionJSON(*subscription));
    });

    standIn.addRoute("DELETE", one, Access::Bearer, [&standIn](const Request& request) {
        auto& subscriptions = standIn.state().subscriptions;
        // Text that is no number becomes 0, which the check below refuses. The search is done here
        // because erase needs an iterator.
        int64_t id = std::atoll(request.param("id").c_str());
        auto it = std::find_if(subscriptions.begin(), subscriptions.end(),
                               [id](const Subscription& s) { return s.id == id; });
        if (id <= 0 || it == subscriptions.end()) {
            return Response::error(404, "not_found", "No such subscription.");
        }
        // Has to precede the erase, which invalidates the iterator; follow looks in this list to
        // revive the feed.
        standIn.state().formerSubscriptions.push_back(*it);
        subscriptions.erase(it);
        return Response::noContent();
    });
}

} // namespace vl::standin
