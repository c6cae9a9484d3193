#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vl::standin {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// "2024-05-01T12:34:56Z", or with milliseconds "2024-05-01T12:34:56.789Z".
std::string isoDate(TimePoint time, bool withMilliseconds = false);

struct Account
{
    std::string username;
    std::string fullName;
    std::string avatarURL;
    std::string defaultSite;
};

// Which key of a subscription record carries its image; the service is not consistent.
enum class IconKey
{
    None,
    Avatar,
    Icon,
    Favicon,
    JSONFeedIcon,
    JSONFeedFavicon,
};

struct Subscription
{
    int64_t id = 0;
    int64_t feedID = 0;
    std::string title;     // the account's name for the feed
    std::string feedTitle; // the feed's own; renaming to nothing restores it
    std::string feedURL;
    std::string siteURL;
    TimePoint createdAt;
    std::string iconURL;
    IconKey iconKey = IconKey::None;
};

struct Enclosure
{
    std::string url;
    std::string type;
    int64_t length = 0;
    std::string duration; // "0:07", as feeds write it
};

struct Entry
{
    int64_t id = 0;
    int64_t feedID = 0;
    std::optional<std::string> title; // microblog posts have none
    std::string url;
    std::string author;
    std::string summary;
    std::string contentHTML;
    TimePoint published;
    TimePoint createdAt;
    std::optional<Enclosure> enclosure;
};

// A feed the service can find at an address but the account does not follow yet.
struct DirectoryFeed
{
    std::string feedURL;
    std::string title;
    std::string siteURL;
    bool isJSONFeed = false;
};

// A site page that offers one or several feeds.
struct DirectorySite
{
    std::string siteURL;
    std::vector<DirectoryFeed> feeds;
};

struct PendingCode
{
    std::string clientID;
    std::string redirectURI;
    std::string scope;
    TimePoint issuedAt;
};

struct SignInState
{
    std::string demoToken;
    std::set<std::string> tokens; // every token the stand-in accepts, the demo token among them
    std::map<std::string, PendingCode> codes;
    bool autoApprove = false;
    bool rotateTokenOnVerify = false;
};

// A post or draft made through Micropub.
struct MicropubPost
{
    std::string url;
    std::string content;
    std::string name;
    std::string status; // "published" or "draft"
    std::string destination;
};

// A text highlight of an entry.
struct Highlight
{
    int64_t id = 0;
    int64_t entryID = 0;
    std::string text;
    int64_t start = 0; // UTF-16 units into the entry's text
    int64_t end = 0;
    TimePoint createdAt;
};

struct AccountHighlights
{
    bool seeded = false;
    int64_t nextID = 1001;
    std::vector<Highlight> items; // newest first
};

// A reply the account posted to a conversation: under an entry, or else under a post of the
// conversations the stand-in starts with.
struct PostedReply
{
    int64_t entryID = 0;
    int64_t rootPostID = 0;
    std::string content;
    TimePoint published;
};

// Which optional parts of an entry record an answer carries.
struct EntryFields
{
    bool extended = false;         // "mode=extended": summary, author, is_starred
    bool includeEnclosure = false; // "include_enclosure=true"
};

// Everything the stand-in's account holds; changes live until the stand-in goes.
struct ServiceState
{
    std::string baseURL;
    TimePoint seededAt;
    Account account;
    std::vector<Subscription> subscriptions; // in the order the list answers them
    std::vector<Entry> entries;              // newest first
    std::set<int64_t> unreadEntryIDs;
    std::set<int64_t> starredEntryIDs;
    std::vector<DirectorySite> directory;
    // Feeds followed once and given up; following one again brings its entries back.
    std::vector<Subscription> formerSubscriptions;
    SignInState signIn;
    // The Lookback: how many times each new summary request answers 202 before its page is
    // ready, and the weekday the summary is mailed on ("" for none).
    int recapPreparingAnswers = 1;
    std::string recapEmailDayOfWeek = "Sunday";
    // Posts and drafts made through Micropub, by the account's user name.
    std::map<std::string, std::vector<MicropubPost>> micropubPosts;
    // Replies posted to conversations, oldest first.
    std::vector<PostedReply> postedReplies;
    // Highlights, by the account's user name; seeded on first use.
    std::map<std::string, AccountHighlights> highlights;
    int64_t nextMicropubPostID = 1;
    int64_t nextSubscriptionID = 1;
    int64_t nextFeedID = 1;
    int64_t nextEntryID = 1;
    // Entries from this identifier on were made after the seed (for feeds followed later).
    int64_t firstAddedEntryID = 1;

    Subscription* findSubscription(int64_t id);
    const Subscription* findSubscriptionByFeedID(int64_t feedID) const;
    const Subscription* findSubscriptionByFeedURL(const std::string& feedURL) const;
    const Entry* findEntry(int64_t id) const;

    // Entries of followed feeds, newest first; unsubscribing hides a feed's entries.
    std::vector<const Entry*> visibleEntries() const;
    bool isVisible(int64_t entryID) const;

    nlohmann::json subscriptionJSON(const Subscription& subscription) const;
    nlohmann::json entryJSON(const Entry& entry, EntryFields fields) const;

    // Inserts entries keeping the list newest first.
    void addEntries(std::vector<Entry> newEntries);
};

// A fresh random text for tokens and codes.
std::string randomToken(const char* prefix);

} // namespace vl::standin
