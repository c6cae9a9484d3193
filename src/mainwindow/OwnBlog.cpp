/*
 * Picks the subscription that is the user's own blog by comparing the hosts of posting
 * destinations with the hosts of subscription addresses. A look goes from find to firstMatch,
 * which takes its hosts from hostsOf; that parses a text once and keeps the result in m_hosts. The
 * free functions subscriptionMatchingDestination and ownBlogSubscription run the same code on a
 * finder made for the one call, so they keep nothing. The find that takes a stamp puts the last
 * answer in front of all this. Two further functions choose a composer's destination and make the
 * menu title from the blog's host.
 */
#include "mainwindow/OwnBlog.h"

#include "platform/RowText.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "service/FeedIcons.h"
#include "service/JsonReaders.h"

#include <algorithm>

namespace vl::mainwindow {

namespace {

// Gives "" for a text that does not parse as well as for an address without a host, so callers
// test for emptiness alone.
std::string parsedHost(const std::string& text)
{
    auto url = platform::Url::parse(text);
    return url ? url->host() : std::string();
}

std::string textOf(const nlohmann::json& destination, const char* key)
{
    return service::lenient::stringValueOrNumber(service::lenient::valueForKey(destination, key));
}

// An empty host equals nothing, not even another empty one; otherwise a subscription without an
// address would match a destination without one.
bool hostMatches(const std::string& host, const std::string& first, const std::string& second)
{
    return !host.empty() &&
           ((!first.empty() && host == first) || (!second.empty() && host == second));
}

bool containsIgnoringASCIICase(const std::string& text, const std::string& part)
{
    // Folds A to Z alone, whatever the locale; the bytes of other characters are compared as they
    // are.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Whether the address can have one of the hosts: a host read from a plain ASCII address without
// percent forms is a piece of its text, so an address that holds none of them is passed over
// without parsing it, which at tens of thousands of subscriptions is most of the look.
bool mayHaveHost(const std::string& text, const std::string& first, const std::string& second)
{
    if (text.empty()) {
        return false;
    }
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '%' || static_cast<unsigned char>(c) >= 0x80;
    });
    return !plain || (!first.empty() && containsIgnoringASCIICase(text, first)) ||
           (!second.empty() && containsIgnoringASCIICase(text, second));
}

} // namespace

std::string hostFromURLString(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    std::string host = parsedHost(text);
    if (host.empty()) {
        // The second attempt is made only when the first finds no host, so an address that has one
        // is never given another scheme.
        host = parsedHost("https://" + text);
    }
    return platform::trimWhitespaceAndNewlines(platform::lowercase(host));
}

std::string normalizedHostFromURLString(const std::string& text)
{
    return service::icons::normalizedHostString(hostFromURLString(text));
}

bool destinationMatchesSubscription(const std::string& uid, const std::string& name,
                                    const VLSubscription& subscription, bool normalizeHosts)
{
    // Both sides go through the same function, so an exact host is not compared with a normalised
    // one. Nothing is kept between calls: each parses the uid, the name and one or two
    // subscription addresses.
    auto host = normalizeHosts ? normalizedHostFromURLString : hostFromURLString;
    const std::string uidHost = host(uid);
    const std::string nameHost = host(name);
    return hostMatches(host(subscription.siteURL), uidHost, nameHost) ||
           hostMatches(host(subscription.feedURL), uidHost, nameHost);
}

VLSubscriptionPtr
subscriptionMatchingDestination(const std::string& uid, const std::string& name,
                                const std::vector<VLSubscriptionPtr>& subscriptions)
{
    return OwnBlogFinder().firstMatch(uid, name, subscriptions);
}

VLSubscriptionPtr
ownBlogSubscription(const std::optional<std::vector<VLMicropubDestinationDictionary>>& destinations,
                    const std::optional<std::vector<VLSubscriptionPtr>>& subscriptions,
                    const std::string& storedDestinationUID)
{
    return OwnBlogFinder().find(destinations, subscriptions, storedDestinationUID);
}

VLSubscriptionPtr
OwnBlogFinder::find(const std::optional<std::vector<VLMicropubDestinationDictionary>>& destinations,
                    const std::optional<std::vector<VLSubscriptionPtr>>& subscriptions,
                    const std::string& storedDestinationUID)
{
    if (!subscriptions || subscriptions->empty()) {
        return nullptr;
    }
    // Addresses the list no longer holds are let go of once they outnumber it.
    if (m_hosts.size() > 4 * subscriptions->size() + 64) {
        // Emptied before firstMatch takes references into the table, which clearing would leave
        // dangling. With 1000 subscriptions the limit is 4064 texts.
        m_hosts.clear();
    }
    const std::string stored = service::lenient::trimmed(storedDestinationUID);
    if (!stored.empty()) {
        // The name gives a second host to match by. It stays empty when there are no destinations
        // or none has the stored uid, and the uid alone then decides.
        std::string name;
        if (destinations) {
            for (const auto& destination : *destinations) {
                if (destination.is_object() &&
                    service::lenient::trimmed(textOf(destination, "uid")) == stored) {
                    name = textOf(destination, "name");
                    break;
                }
            }
        }
        if (auto found = firstMatch(stored, name, *subscriptions)) {
            return found;
        }
    }
    if (!destinations) {
        return nullptr;
    }
    // The order of the destinations comes before the quality of the match: an earlier destination
    // that matches by normalised host wins over a later one that would match exactly.
    for (const auto& destination : *destinations) {
        if (!destination.is_object()) {
            continue;
        }
        if (auto found = firstMatch(textOf(destination, "uid"), textOf(destination, "name"),
                                    *subscriptions)) {
            return found;
        }
    }
    return nullptr;
}

VLSubscriptionPtr
OwnBlogFinder::find(const std::optional<std::vector<VLMicropubDestinationDictionary>>& destinations,
                    const Stamp& stamp, const Subscriptions& subscriptions,
                    const std::string& storedDestinationUID)
{
    // Without a stamp the kept answer is not used. A kept null blog is an answer too, so "no blog"
    // is not searched for again until the stamp, the destinations or the stored uid change.
    if (const auto now = stamp(); now && m_found && m_found->stamp == *now &&
                                  m_found->destinations == destinations &&
                                  m_found->storedDestinationUID == storedDestinationUID) {
        return m_found->blog;
    }
    VLSubscriptionPtr blog = find(destinations, subscriptions(), storedDestinationUID);
    // Reading the list is what gives it a stamp.
    if (const auto read = stamp()) {
        // Filed under the stamp taken after the search, as the one checked above may have been
        // absent or different.
        m_found = Found{*read, destinations, storedDestinationUID, blog};
    } else {
        // With no stamp a later change of the list could not be noticed, so the next call has to
        // search again.
        m_found.reset();
    }
    return blog;
}

VLSubscriptionPtr OwnBlogFinder::firstMatch(const std::string& uid, const std::string& name,
                                            const std::vector<VLSubscriptionPtr>& subscriptions)
{
    // These references stay in use while the search below adds addresses to m_hosts, so nothing
    // called from here may erase from the table.
    const Hosts& uidHosts = hostsOf(uid);
    const Hosts& nameHosts = hostsOf(name);
    // The whole list is gone through for exact hosts before normalised ones count, so an exact
    // match at the end wins over a normalised one at the top.
    for (bool normalize : {false, true}) {
        const std::string& uidHost = uidHosts.get(normalize);
        const std::string& nameHost = nameHosts.get(normalize);
        if (uidHost.empty() && nameHost.empty()) {
            continue;
        }
        // The look at the raw text comes first, so an address that cannot match is neither parsed
        // nor added to m_hosts.
        auto matches = [&](const std::string& address) {
            return mayHaveHost(address, uidHost, nameHost) &&
                   hostMatches(hostsOf(address).get(normalize), uidHost, nameHost);
        };
        for (const auto& subscription : subscriptions) {
            if (subscription && subscription->feedID > 0 &&
                (matches(subscription->siteURL) || matches(subscription->feedURL))) {
                return subscription;
            }
        }
    }
    return nullptr;
}

const OwnBlogFinder::Hosts& OwnBlogFinder::hostsOf(const std::string& text)
{
    // A text that yields no host gets an entry as well, with an empty exact host, and is not
    // parsed again on later looks.
    auto [it, added] = m_hosts.try_emplace(text);
    if (added) {
        it->second.exact = hostFromURLString(text);
        it->second.normalized = service::icons::normalizedHostString(it->second.exact);
    }
    return it->second;
}

std::optional<VLMicropubDestinationDictionary>
defaultMicropubDestination(const std::vector<VLMicropubDestinationDictionary>& destinations,
                           const std::string& storedDestinationUID)
{
    // Both point into `destinations`, which must not change during the loop; the chosen element is
    // copied on return.
    const VLMicropubDestinationDictionary* first = nullptr;
    const VLMicropubDestinationDictionary* flagged = nullptr;
    for (const auto& destination : destinations) {
        if (!destination.is_object()) {
            continue;
        }
        if (!first) {
            first = &destination;
        }
        // Compared as stored: the uid is the one a composer wrote.
        if (!storedDestinationUID.empty() && textOf(destination, "uid") == storedDestinationUID) {
            return destination;
        }
        // A flagged destination does not end the loop, because the stored one may come later in
        // the list and outranks it.
        if (!flagged && service::lenient::boolValue(
                            service::lenient::valueForKey(destination, "ostrel-default"), false)) {
            flagged = &destination;
        }
    }
    if (const auto* chosen = flagged ? flagged : first) {
        return *chosen;
    }
    return std::nullopt;
}

std::string currentUserPostsMenuTitle(const VLSubscriptionPtr& subscription)
{
    if (!subscription) {
        return "Posts";
    }
    // The feed address is looked at only when the site address gives no host, so a blog with both
    // shows the host of its site.
    std::string host = normalizedHostFromURLString(subscription->siteURL);
    if (host.empty()) {
        host = normalizedHostFromURLString(subscription->feedURL);
    }
    // The host comes from the service's address: isolated, so it cannot read backwards.
    const std::string shown = platform::isolatedDisplayText(host, platform::kNameCharacterLimit);
    if (shown.empty()) {
        return "Posts";
    }
    std::string title = "Posts: ";
    title += shown;
    return title;
}

} // namespace vl::mainwindow
