// The lists around the account: site icons, bookmarks, mentions, posting destinations,
// conversations and replies, and the Lookback summary with the day it is mailed on.

#include "platform/Url.h"
#include "standin/Http.h"
#include "standin/RouteGroups.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::standin {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Answers the account's smaller lists from two kinds of state. ListsState, shared by the handlers,
// holds generated conversations and the progress of the Lookback request; ServiceState supplies
// subscriptions, entries, stars and settings. Conversations are made on first use, so handlers
// that need them must go through seeded. Mentions, conversation lookups and replies work on the
// same threads, so a posted reply shows in the next lookup. Each reply is also recorded in
// ServiceState, from which seed puts it back into its conversation when the threads are built
// anew.
constexpr const char* kJSONFeedVersion = "https://jsonfeed.org/version/1.1";
constexpr int kMaxBookmarks = 40;
// Identifiers count up from here in the order seed makes its posts: the first demo post is 5100001
// with replies 5100002 and 5100003, and the second is 5100004. Stored replies to demo posts find
// their conversation by these numbers, so they must come out the same in each run.
constexpr int64_t kFirstPostID = 5100001;
// Keeps bookmark identifiers apart from those of the entries: entry 123 becomes bookmark 90000123.
constexpr int64_t kBookmarkIDOffset = 90000000;
constexpr int kLongConversationReplies = 30;

// Holds plain pointers, so the table can be constexpr; the text pointed to must outlive the
// Person. makePost copies it into strings.
struct Person
{
    const char* username;
    const char* fullName;
};

// People who write to the demo account and to each other.
constexpr std::array<Person, 8> kPeople = {{
    {"nadia", "Nadia Okafor"},
    {"theo", "Theo Lindqvist"},
    {"priya", "Priya Raman"},
    {"marisol", "Marisol Vega"},
    {"kai", "Kai Moreno"},
    {"odile", "Odile Park"},
    {"imogen", "Imogen Hart"},
    {"bashir", "Bashir Haddad"},
}};

// Each line starts one conversation. Adding, removing or moving a line changes the reply counts
// and identifiers that follow, and with them the root numbers stored replies refer to.
constexpr std::array<const char*, 3> kDemoPosts = {
    "Finally moved my reading list off the fridge door and into a feed reader.",
    "Is there a word for the quiet after a long rain? Asking for a notebook.",
    "Three feeds I have read every week this year, in no particular order.",
};

// Handed out in turn, starting over after the last; the turn carries on from one conversation to
// the next.
constexpr std::array<const char*, 8> kReplyLines = {
    "This made my morning, thank you.",
    "I keep coming back to this one.",
    "Same here! The fridge door never stood a chance.",
    "Petrichor, though that's more the smell than the quiet.",
    "Adding all three to my list right now.",
    "Lovely. Do you have a fourth?",
    "Well put, and the photos are great too.",
    "Bookmarked for the weekend.",
};

struct Post
{
    int64_t id = 0;
    std::string username;
    std::string fullName;
    std::string url;
    std::string text;
    TimePoint published;
    // Set by the caller, not found by searching the text. It is true for the seeded replies to the
    // demo posts and false for replies under entries and for the account's own, which keeps those
    // out of the mentions.
    bool mentionsDemo = false;
};

// One conversation: the post a lookup names and the replies to it, oldest first.
struct Thread
{
    // For a conversation under an entry this is the entry's own address; for a demo post it is the
    // address makePost built. The root is kept as these three fields and not as a Post, so a
    // conversation's items are its replies alone.
    std::string rootURL;
    std::string rootUsername;
    int64_t rootPostID = 0;
    std::vector<Post> replies;
    int64_t entryID = 0; // the entry it is under; 0 for a conversation of posts
};

// Lives in memory, one for each call of addListsRoutes. Of what is held here, the account's own
// replies are also recorded in ServiceState.
struct ListsState
{
    bool seeded = false;
    int64_t nextPostID = kFirstPostID;
    std::vector<Thread> threads;
    // The Lookback request being prepared: its body and how many 202 answers it still gets.
    std::string recapBody;
    int recapPreparingLeft = 0;
};

// An address that cannot be parsed gives an empty string, which the icon list takes as a reason to
// skip the site.
std::string hostOf(const std::string& url)
{
    auto parsed = platform::Url::parse(url);
    return parsed ? parsed->host() : std::string();
}

// "/post//" becomes "/post", while a lone "/" stays as it is. Lookups apply this to both sides of
// a comparison.
std::string withoutTrailingSlashes(std::string url)
{
    while (url.size() > 1 && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// Takes the first word, lowers ASCII capitals and drops everything but ASCII letters and digits:
// "Mary-Ann Lee" gives "maryann". A name that starts with a space, or whose first word has no such
// characters, gives an empty string, and seed then makes no conversation for that entry.
std::string usernameFromAuthor(const std::string& author)
{
    std::string name;
    for (char c : author) {
        if (c == ' ') {
            break;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name.push_back(c);
        }
    }
    return name;
}

Post makePost(ListsState& lists, const ServiceState& state, const Person& person, std::string text,
              TimePoint published, bool mentionsDemo)
{
    Post post;
    // Each call uses up a number, so the order of calls decides which post gets which identifier
    // and address.
    post.id = lists.nextPostID++;
    post.username = person.username;
    post.fullName = person.fullName;
    post.url = state.baseURL + "/" + post.username + "/" + std::to_string(post.id);
    post.text = std::move(text);
    // Keeps generated posts from being dated after the seeding. Callers that hold a real posting
    // time must set published again afterwards.
    post.published = std::min(published, state.seededAt);
    post.mentionsDemo = mentionsDemo;
    return post;
}

// Three posts of the demo account with replies that mention it, and short conversations
// under some of the newest feed entries.
void seed(const ServiceState& state, ListsState& lists)
{
    lists.seeded = true;
    const Person demo{kDemoUsername, kDemoFullName};
    // Both counters run on across all conversations. Nothing is random, so the same entries and
    // state give the same people, texts and identifiers.
    size_t person = 0;
    size_t line = 0;
    for (size_t i = 0; i < kDemoPosts.size(); ++i) {
        // The demo posts are dated 20, 50 and 80 hours before the seeding.
        const TimePoint rootTime = state.seededAt - hours(20 + 30 * static_cast<int>(i));
        Post root = makePost(lists, state, demo, kDemoPosts[i], rootTime, false);
        Thread thread{root.url, root.username, root.id, {}, 0};
        // Gives 2, 3 and 2 replies. Below they are dated 40, 115 and 190 minutes after the post,
        // so they are appended oldest first.
        const int replyCount = 2 + static_cast<int>(i % 2);
        for (int r = 0; r < replyCount; ++r) {
            const Person& from = kPeople[person++ % kPeople.size()];
            std::string text =
                std::string("@") + kDemoUsername + " " + kReplyLines[line++ % kReplyLines.size()];
            thread.replies.push_back(
                makePost(lists, state, from, text, rootTime + minutes(40 + 75 * r), true));
        }
        lists.threads.push_back(std::move(thread));
    }

    const auto entries = state.visibleEntries();
    int threadsMade = 0;
    // Looks at entries 0, 3, 6 and so on until eight conversations exist or the entries run out.
    // An entry without a usable author is passed over and does not count towards the eight.
    for (size_t i = 0; i < entries.size() && threadsMade < 8; i += 3) {
        const Entry& entry = *entries[i];
        const std::string author = usernameFromAuthor(entry.author);
        if (author.empty()) {
            continue;
        }
        // The root takes a number from the same counter as the replies, so a lookup by post
        // identifier can name it too.
        Thread thread{entry.url, author, lists.nextPostID++, {}, entry.id};
        // The newest gets a long conversation, to scroll through.
        const int replyCount = threadsMade == 0 ? kLongConversationReplies : 1 + threadsMade % 3;
        // The conversations after the first get 2, 3, 1, 2, 3, 1 and 2 replies.
        for (int r = 0; r < replyCount; ++r) {
            const Person* from = &kPeople[person++ % kPeople.size()];
            // Keeps authors from answering themselves. One step further is enough, because the
            // usernames in the table differ.
            if (author == from->username) {
                from = &kPeople[person++ % kPeople.size()];
            }
            std::string text =
                std::string("@") + author + " " + kReplyLines[line++ % kReplyLines.size()];
            thread.replies.push_back(
                makePost(lists, state, *from, text, entry.published + minutes(25 + 13 * r), false));
        }
        lists.threads.push_back(std::move(thread));
        ++threadsMade;
    }

    // Replies the account posted in earlier runs join their conversations again.
    const Person demoPerson{kDemoUsername, kDemoFullName};
    // Runs after all conversations are made, so restored replies take later numbers and do not
    // shift the generated ones. A reply gets a new identifier here. One whose conversation is not
    // there now is left out but stays recorded.
    for (const PostedReply& posted : state.postedReplies) {
        for (Thread& thread : lists.threads) {
            // Under an entry the entry's identifier decides, because the root numbers there depend
            // on which entries are visible. Otherwise the root number decides, among conversations
            // of posts alone: a record with entry 0 and root 5100004 joins the second demo post.
            if (posted.entryID ? thread.entryID == posted.entryID
                               : !thread.entryID && thread.rootPostID == posted.rootPostID) {
                Post reply =
                    makePost(lists, state, demoPerson, posted.content, posted.published, false);
                // Puts back the real time, which makePost may have moved to the time of seeding.
                reply.published = posted.published;
                thread.replies.push_back(reply);
                break;
            }
        }
    }
}

nlohmann::json postJSON(const ServiceState& state, const Post& post)
{
    // The text is escaped for content_html and given as it is in content_text, so both show the
    // same words.
    return {
        {"id", std::to_string(post.id)},
        {"url", post.url},
        {"content_html", "<p>" + escapeHTML(post.text) + "</p>"},
        {"content_text", post.text},
        {"date_published", isoDate(post.published)},
        {"author",
         {{"name", post.fullName},
          {"url", state.baseURL + "/" + post.username},
          {"avatar", state.baseURL + avatarPath(post.username)},
          {"_ostrel", {{"username", post.username}}}}},
        {"_ostrel", {{"is_mention", post.mentionsDemo}}},
    };
}

// Naming the root or any of its replies finds the whole conversation. The pointer refers into
// lists.threads and holds while no thread is added, which happens in seed alone.
Thread* findThreadForURL(ListsState& lists, const std::string& url)
{
    const std::string wanted = withoutTrailingSlashes(url);
    for (Thread& thread : lists.threads) {
        if (withoutTrailingSlashes(thread.rootURL) == wanted) {
            return &thread;
        }
        for (const Post& reply : thread.replies) {
            if (withoutTrailingSlashes(reply.url) == wanted) {
                return &thread;
            }
        }
    }
    return nullptr;
}

// Root and reply numbers come from one counter, so at most one post can match.
Thread* findThreadForPostID(ListsState& lists, int64_t postID)
{
    for (Thread& thread : lists.threads) {
        if (thread.rootPostID == postID) {
            return &thread;
        }
        for (const Post& reply : thread.replies) {
            if (reply.id == postID) {
                return &thread;
            }
        }
    }
    return nullptr;
}

// The comparison is exact, so "monday" is refused. An empty string is no weekday either; the
// handler lets it through by a test of its own.
bool isWeekday(const std::string& day)
{
    static const std::array<const char*, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};
    return std::find(kDays.begin(), kDays.end(), day) != kDays.end();
}

// The summary page of the given entries, grouped by feed in the order they were asked for.
std::string lookbackPage(const ServiceState& state, const std::vector<int64_t>& entryIDs)
{
    // The map sorts by feed identifier, so the order of first appearance is kept separately:
    // entries from feeds 9, 4, 9 give a section for 9 and then one for 4.
    std::vector<int64_t> feedOrder;
    std::map<int64_t, std::vector<const Entry*>> byFeed;
    for (int64_t id : entryIDs) {
        const Entry* entry = state.findEntry(id);
        // Unknown entries are left out of the page and of its count. If none is known, the page
        // says 0 posts and has no sections.
        if (!entry) {
            continue;
        }
        // Must come before the indexing below, which creates the feed's list and would make each
        // feed look already seen.
        if (byFeed.find(entry->feedID) == byFeed.end()) {
            feedOrder.push_back(entry->feedID);
        }
        byFeed[entry->feedID].push_back(entry);
    }
    size_t count = 0;
    for (const auto& [feedID, list] : byFeed) {
        count += list.size();
    }
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<title>Lookback</title></head>\n<body>\n<h1>Lookback</h1>\n";
    page += "<p class=\"lookback-count\">" + std::to_string(count) +
            (count == 1 ? " post" : " posts") + " from the past weeks you may have missed.</p>\n";
    for (int64_t feedID : feedOrder) {
        // A feed without a subscription still gets its own section, under a general heading.
        const Subscription* subscription = state.findSubscriptionByFeedID(feedID);
        const std::string feedTitle = subscription ? subscription->title : "Other posts";
        page += "<section data-feed-id=\"" + std::to_string(feedID) + "\">\n<h2>" +
                escapeHTML(feedTitle) + "</h2>\n<ul>\n";
        for (const Entry* entry : byFeed[feedID]) {
            std::string title = entry->title.value_or("");
            // An entry without a title is named by the start of its summary. Escaping follows the
            // cut, so the cut cannot fall inside an entity such as &amp;.
            if (title.empty()) {
                title = entry->summary.substr(0, 80);
            }
            page += "<li data-entry-id=\"" + std::to_string(entry->id) + "\"><a href=\"" +
                    escapeHTML(entry->url) + "\">" + escapeHTML(title) + "</a></li>\n";
        }
        page += "</ul>\n</section>\n";
    }
    page += "</body></html>\n";
    return page;
}

} // namespace

void addListsRoutes(StandIn& standIn)
{
    // The handlers run after this function has returned, so each one that needs the lists holds a
    // share in them instead of a reference to a local.
    auto lists = std::make_shared<ListsState>();
    // Putting off the seeding until a request needs it lets it use the entries and recorded
    // replies present then. It returns a reference, since changes to a copy would be lost.
    auto seeded = [&standIn, lists]() -> ListsState& {
        if (!lists->seeded) {
            seed(standIn.state(), *lists);
        }
        return *lists;
    };

    // The account's sites and their icons; a site address keeps its "www." as feeds give it.
    standIn.addRoute("GET", "/feeds/v2/icons.json", Access::Bearer, [&standIn](const Request&) {
        nlohmann::json icons = nlohmann::json::array();
        for (const Subscription& subscription : standIn.state().subscriptions) {
            if (subscription.iconKey == IconKey::None || subscription.iconURL.empty()) {
                continue;
            }
            // A subscription without a site address is listed under the host of its feed.
            const std::string site =
                subscription.siteURL.empty() ? subscription.feedURL : subscription.siteURL;
            const std::string host = hostOf(site);
            if (!host.empty()) {
                icons.push_back({{"host", host}, {"url", subscription.iconURL}});
            }
        }
        return Response::json(200, icons);
    });

    // Bookmarks are the starred entries, newest first, each under an identifier of its own.
    standIn.addRoute("GET", "/posts/bookmarks", Access::Bearer, [&standIn](const Request&) {
        const ServiceState& state = standIn.state();
        nlohmann::json items = nlohmann::json::array();
        // The order of visibleEntries is kept, so stopping at the limit drops the starred entries
        // that come last.
        for (const Entry* entry : state.visibleEntries()) {
            if (state.starredEntryIDs.count(entry->id) == 0) {
                continue;
            }
            if (static_cast<int>(items.size()) == kMaxBookmarks) {
                break;
            }
            const Subscription* subscription = state.findSubscriptionByFeedID(entry->feedID);
            // The name falls back from the entry's author to the feed's title, and to an empty
            // string if there is no subscription either.
            const std::string name = !entry->author.empty()
                                         ? entry->author
                                         : (subscription ? subscription->title : std::string());
            const std::string title = entry->title.value_or("");
            items.push_back({
                {"id", std::to_string(kBookmarkIDOffset + entry->id)},
                {"url", entry->url},
                {"content_html", "<p><a href=\"" + escapeHTML(entry->url) + "\">" +
                                     escapeHTML(title.empty() ? entry->url : title) + "</a></p>"},
                {"summary", entry->summary},
                {"date_published", isoDate(entry->published)},
                {"author",
                 {{"name", name},
                  {"url", subscription ? subscription->siteURL : std::string()},
                  {"avatar", subscription ? subscription->iconURL : std::string()}}},
                {"_ostrel", {{"is_bookmark", true}}},
            });
        }
        return Response::json(200, {{"version", kJSONFeedVersion},
                                    {"title", "Bookmarks"},
                                    {"home_page_url", state.baseURL + "/bookmarks"},
                                    {"items", std::move(items)}});
    });

    // Replies that mention the account, newest first.
    standIn.addRoute("GET", "/posts/mentions", Access::Bearer, [&standIn, seeded](const Request&) {
        ListsState& state = seeded();
        // The pointers refer to posts inside the threads, which do not change while this answer is
        // built.
        std::vector<const Post*> mentions;
        for (const Thread& thread : state.threads) {
            for (const Post& reply : thread.replies) {
                if (reply.mentionsDemo) {
                    mentions.push_back(&reply);
                }
            }
        }
        // The threads were walked one after another, so their replies have to be merged by date.
        // Replies with equal times keep the order of the walk.
        std::stable_sort(mentions.begin(), mentions.end(),
                         [](const Post* a, const Post* b) { return a->published > b->published; });
        nlohmann::json items = nlohmann::json::array();
        for (const Post* post : mentions) {
            items.push_back(postJSON(standIn.state(), *post));
        }
        Response response =
            Response::json(200, {{"version", kJSONFeedVersion},
                                 {"title", "Mentions"},
                                 {"home_page_url", standIn.state().baseURL + "/mentions"},
                                 {"items", std::move(items)}});
        // Replaces the type set by Response::json; the bookmarks and conversation answers keep
        // that one.
        response.contentType = "application/feed+json";
        return response;
    });

    // Micropub's configuration query; the account may post to two blogs.
    standIn.addRoute("GET", "/micropub", Access::Bearer, [&standIn](const Request& request) {
        const ServiceState& state = standIn.state();
        // Must be tested before the check below, which refuses every query other than config, a
        // missing q included.
        if (request.queryValue("q") == "source") {
            return answerMicropubSource(standIn, request);
        }
        if (request.queryValue("q") != "config") {
            return Response::error(400, "invalid_request", "Unsupported Micropub query.");
        }
        // The default destination is named after the host of its address.
        const std::string site = state.account.defaultSite;
        return Response::json(
            200,
            {{"media-endpoint", state.baseURL + "/micropub/media"},
             {"destination",
              nlohmann::json::array(
                  {nlohmann::json{{"uid", site}, {"name", hostOf(site)}, {"ostrel-default", true}},
                   nlohmann::json{{"uid", "https://notes.demo.example/"},
                                  {"name", "Demo's Notes"},
                                  {"ostrel-default", false}}})}});
    });

    // Conversations are public and refuse nothing: an unknown post has no replies.
    standIn.addRoute(
        "GET", "/conversation.js", Access::Public, [&standIn, seeded](const Request& request) {
            ListsState& state = seeded();
            // Built before the lookup, so an unknown address still gets status 200 and a feed of
            // the same form, with no items and no home_page_url.
            nlohmann::json feed = {{"version", kJSONFeedVersion},
                                   {"title", "Conversation"},
                                   {"items", nlohmann::json::array()}};
            const Thread* thread = findThreadForURL(state, request.queryValue("url"));
            if (thread) {
                // Made from the root's username and number on this service's own address, even for
                // an entry whose page is elsewhere.
                feed["home_page_url"] = standIn.state().baseURL + "/" + thread->rootUsername + "/" +
                                        std::to_string(thread->rootPostID);
                for (const Post& reply : thread->replies) {
                    feed["items"].push_back(postJSON(standIn.state(), reply));
                }
            }
            return Response::json(200, feed);
        });

    // A reply by the account joins the conversation of the post it answers.
    standIn.addRoute(
        "POST", "/posts/reply", Access::Bearer, [&standIn, seeded](const Request& request) {
            ListsState& state = seeded();
            auto form = request.form();
            const int64_t postID = positiveNumber(form["id"]);
            const std::string content = form["content"];
            // Trimming serves this test alone; the reply keeps its white space as it was sent.
            if (postID == 0 || trimmed(content).empty()) {
                return Response::error(400, "invalid_request",
                                       "A reply needs a post id and some text.");
            }
            // The number may name the root or any reply; either way the new reply goes to the end
            // of the same flat list.
            Thread* thread = findThreadForPostID(state, postID);
            if (!thread) {
                return Response::error(404, "not_found", "No such post.");
            }
            const Person demo{kDemoUsername, kDemoFullName};
            Post reply = makePost(state, standIn.state(), demo, content, Clock::now(), false);
            // makePost has capped the time at the seeding, which would date the new reply too
            // early and could put it level with seeded ones.
            reply.published = Clock::now();
            thread->replies.push_back(reply);
            // Records one key and leaves the other 0, the form seed tests for: the entry's
            // identifier under an entry, else the root's number. The reply's own identifier is not
            // recorded.
            standIn.state().postedReplies.push_back({thread->entryID,
                                                     thread->entryID ? 0 : thread->rootPostID,
                                                     content, reply.published});
            return Response::json(201, {{"id", std::to_string(reply.id)}, {"url", reply.url}});
        });

    // The summary answers 202 while it is prepared, recapPreparingAnswers times for each new
    // set of entries, and then the page.
    standIn.addRoute(
        "POST", "/feeds/recap", Access::Bearer, [&standIn, lists](const Request& request) {
            auto body = request.json();
            std::vector<int64_t> entryIDs;
            if (body && body->is_array()) {
                for (const auto& element : *body) {
                    // One unfit element spoils the whole list: [12, "x", 14] is emptied and gets
                    // the same 400 as an empty array or a body that is no array.
                    if (!element.is_number_integer() || element.get<int64_t>() < 1) {
                        entryIDs.clear();
                        break;
                    }
                    entryIDs.push_back(element.get<int64_t>());
                }
            }
            if (entryIDs.empty()) {
                return Response::error(400, "invalid_request",
                                       "The body must be an array of entry ids.");
            }
            // Bodies are compared as raw text, so the same identifiers in another order or spacing
            // start the preparation again. With recapPreparingAnswers at 2, the first two requests
            // get 202 and the third gets the page, as do further ones with the same body. Just the
            // last body is remembered, so going from one set to another and back starts over.
            if (request.body != lists->recapBody) {
                lists->recapBody = request.body;
                // A negative setting counts as 0, and the page is then given at once.
                lists->recapPreparingLeft = std::max(0, standIn.state().recapPreparingAnswers);
            }
            if (lists->recapPreparingLeft > 0) {
                --lists->recapPreparingLeft;
                return Response{202, {}, {}, {}};
            }
            // Rendered from the current entries on each request; no finished page is stored.
            return Response::html(200, lookbackPage(standIn.state(), entryIDs));
        });

    standIn.addRoute("GET", "/feeds/recap/email", Access::Bearer, [&standIn](const Request&) {
        return Response::json(200, {{"dayofweek", standIn.state().recapEmailDayOfWeek}});
    });

    standIn.addRoute(
        "POST", "/feeds/recap/email", Access::Bearer, [&standIn](const Request& request) {
            auto form = request.form();
            // A missing field is an error but an empty one is a valid choice, so presence is
            // tested with find before the indexing below, which would add the field.
            if (form.find("dayofweek") == form.end()) {
                return Response::error(400, "invalid_request", "The form must hold dayofweek.");
            }
            const std::string day = form["dayofweek"];
            if (!day.empty() && !isWeekday(day)) {
                return Response::error(400, "invalid_request",
                                       "dayofweek must be a weekday or empty.");
            }
            // Stored after the checks, so this route saves nothing but a weekday's exact name or
            // an empty string.
            standIn.state().recapEmailDayOfWeek = day;
            return Response::json(200, {{"dayofweek", day}});
        });
}

} // namespace vl::standin
