/*
 * Runs the whole sidebar controller against a scripted service: start-up from the cache, paged
 * syncs, selection, read and bookmark changes, special lists, the Lookback, menus, links and
 * replies. The Harness supplies the client, a fake table and chrome, and a main queue that moves
 * only when told. A test first sets the harness members that describe files and answers, then
 * calls makeController(), then loads, reloads or clicks. Holding the transport keeps answers back
 * so that the state in between can be checked, run() carries out queued work, and advancing the
 * queue lets timers fire. Results are read from the controller, the recorded handler calls, the
 * requests sent and the files on disk.
 */
#include "timeline/VLSidebarController.h"

#include "platform/Date.h"
#include "platform/Files.h"
#include "platform/UserSettings.h"
#include "service/VLAvatarLoader.h"
#include "service/VLClient.h"
#include "storage/TimelineCache.h"
#include "support/ClientFixture.h"
#include "support/FakeSidebarTableUi.h"
#include "support/FileWriteCounter.h"

#include <giomm/init.h>
#include <giomm/menumodel.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;
using storage::TimelineCache;
using test::FileWriteCounter;

constexpr const char* kToken = "timeline-token";
constexpr const char* kEntriesPath = "/feeds/v2/entries.json";
constexpr const char* kUnreadPath = "/feeds/v2/unread_entries.json";
constexpr const char* kIconsPath = "/feeds/v2/icons.json";
constexpr const char* kStarredPath = "/feeds/v2/starred_entries.json";
constexpr const char* kBookmarksPath = "/posts/bookmarks";
constexpr const char* kMentionsPath = "/posts/mentions";
constexpr const char* kRecapPath = "/feeds/recap";

// Has to equal the path the client asks for a site's own posts, because the scripted service picks
// its answer by path.
std::string feedEntriesPath(int64_t feedID)
{
    return "/v2/feeds/" + std::to_string(feedID) + "/entries.json";
}

// Both ends are included: range(76, 80) gives five identifiers. As lower identifiers are newer
// here, a range is also the expected order of a list with the newest at the top.
std::vector<int64_t> range(int64_t first, int64_t last)
{
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// Keeps the order of the list, so a comparison checks sorting and membership together.
std::vector<int64_t> entryIDsOf(const std::vector<VLEntryPtr>& entries)
{
    std::vector<int64_t> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry->entryID);
    }
    return ids;
}

// A file worker that keeps its work until the test runs it on a thread of its own.
class HeldFileQueue : public platform::TaskQueue
{
public:
    // Only stores the work. A test can thus look at the state after a write was asked for and
    // before it happened.
    void dispatch(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    size_t held() const
    {
        std::lock_guard lock(m_mutex);
        return m_work.size();
    }
    // Runs everything held so far on a new thread and returns when it is done, so a test can go on
    // without further waiting.
    void runOnWorker()
    {
        std::vector<std::function<void()>> work;
        {
            // The work is taken out under the lock and run outside it. A step may then dispatch
            // more without a deadlock; what it adds waits for the next call.
            std::lock_guard lock(m_mutex);
            work.swap(m_work);
        }
        // A real second thread, so that anything the work does directly is really done off the
        // main one.
        std::thread([&work] {
            for (auto& step : work) {
                step();
            }
            // Destroys the functions on the worker as well, so what they captured is let go there
            // before the join and not later on the test's thread.
            work.clear();
        }).join();
    }

private:
    // Mutable so that held(), which is const, can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_work;
};

// One timeline with its client on a scripted service, a fake table and a manual main queue.
// Entry n is dated n minutes ago, so a lower identifier sorts higher.
struct Harness : test::ClientFixture
{
    // The handlers capture this and read the harness members when they are called. A test can
    // therefore change a status or a body at any time, and later answers follow it.
    Harness()
    {
        transport->on("GET", kUnreadPath, [this](const HttpRequest&) {
            return Result<HttpResponse>(response(200, unreadBody));
        });
        // Marking read is a DELETE on the unread list and marking unread a POST; bookmarks use the
        // same two methods on the starred list. One status serves both directions.
        for (const char* method : {"DELETE", "POST"}) {
            transport->on(method, kUnreadPath, [this](const HttpRequest&) {
                return Result<HttpResponse>(response(markStatus, "{}"));
            });
            transport->on(method, kStarredPath, [this](const HttpRequest&) {
                return Result<HttpResponse>(response(bookmarkStatus, "{}"));
            });
        }
        transport->on("GET", kBookmarksPath, [this](const HttpRequest&) {
            return Result<HttpResponse>(response(listStatus, bookmarksBody));
        });
        transport->on("GET", kMentionsPath, [this](const HttpRequest&) {
            return Result<HttpResponse>(response(listStatus, mentionsBody));
        });
        // One page of every site's own list: feed n holds the posts n * 100 + 1 to + 3.
        for (int64_t feed : {1, 2}) {
            // Two pages can be asked for, but only the first has posts; the second answers 404
            // like a page past the end.
            serveEntriesPages(feedEntriesPath(feed), 2, [this, feed](int number) {
                if (number != 1) {
                    return Result<HttpResponse>(response(404, R"({"error":"not_found"})"));
                }
                json page = json::array();
                for (int64_t id = feed * 100 + 1; id <= feed * 100 + 3; ++id) {
                    json post = serviceEntry(id);
                    // serviceEntry() writes feed 1 for every entry, so the feed is set again for
                    // the posts of feed 2.
                    post["feed_id"] = feed;
                    page.push_back(post);
                }
                return Result<HttpResponse>(response(200, page.dump()));
            });
        }
        transport->on("GET", kIconsPath, [this](const HttpRequest&) {
            return Result<HttpResponse>(response(iconsStatus, iconsBody));
        });
        // More pages than any test lets the timeline ask for; a page past the list is a 404.
        serveEntriesPages(kEntriesPath, 10, [this](int number) {
            // A failing entriesStatus applies to every page. With 200 there, laterPagesStatus
            // decides from page 2 on: 200 and 500 let the first page through and fail the second.
            const long status =
                entriesStatus != 200 ? entriesStatus : (number >= 2 ? laterPagesStatus : 200);
            if (status != 200) {
                return Result<HttpResponse>(response(status, R"({"error":"failed"})"));
            }
            // Pages count from 1, so with two pages listed the request for number 3 gets the 404.
            // With no pages set at all, even the first request does.
            if (number > static_cast<int>(pages.size())) {
                return Result<HttpResponse>(response(404, R"({"error":"not_found"})"));
            }
            json page = json::array();
            for (int64_t id : pages[static_cast<size_t>(number - 1)]) {
                page.push_back(serviceEntry(id));
            }
            return Result<HttpResponse>(response(200, page.dump()));
        });
        // Gives feed 1 its name and site address before a controller exists; no request for
        // subscriptions is scripted in this constructor.
        VLClient::cacheFeedSubscriptionsData(
            R"([{"id":100,"feed_id":1,"title":"Feed One","site_url":"https://one.example"}])");
    }

    // Answers still held keep the sync, and so the controller, alive.
    ~Harness() override { settle(); }

    static HttpResponse response(long status, const std::string& body)
    {
        HttpResponse answer;
        answer.status = status;
        answer.body = body;
        return answer;
    }

    // Counted from one fixed base, so an entry has the same date each time it is made, whether for
    // the cache file or for the service.
    Date dateOf(int64_t id) const { return base - std::chrono::minutes(id); }

    // The service's form of entry(id): the title, address and date match, so a sync can bring a
    // cached entry again.
    json serviceEntry(int64_t id) const
    {
        json entry = {{"id", id},
                      {"feed_id", 1},
                      {"title", "Entry " + std::to_string(id)},
                      {"url", "https://one.example/" + std::to_string(id)},
                      {"date_published", platform::formatInternetDate(dateOf(id), false)}};
        // Members of the same name are replaced and others added. A changed "title" overrides the
        // usual one, while "content_html" comes on top of the usual members.
        if (const auto changed = entryChanges.find(id); changed != entryChanges.end()) {
            entry.update(changed->second);
        }
        return entry;
    }

    // Makes a new record at each call. Two calls with the same identifier give equal content but
    // different pointers, which matters where a test compares records by pointer.
    VLEntryPtr entry(int64_t id) const
    {
        auto item = std::make_shared<VLEntry>();
        item->entryID = id;
        item->feedID = 1;
        item->title = "Entry " + std::to_string(id);
        item->url = "https://one.example/" + std::to_string(id);
        item->feedHost = "one.example";
        item->date = dateOf(id);
        return item;
    }

    // Writes the file directly and with no icons. It has to run before the controller loads its
    // cached entries.
    void cacheRecentEntries(const std::vector<int64_t>& ids)
    {
        std::vector<VLEntryPtr> items;
        for (int64_t id : ids) {
            items.push_back(entry(id));
        }
        ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, {}));
    }

    // The remembered selection lives in two places, the identifier in the settings and the record
    // in a cache file. With the record at hand the reader can show the entry even when the
    // timeline does not list it.
    void rememberSelectedEntry(int64_t id)
    {
        services.settings->setInteger(VLSidebarController::kSelectedEntryIDKey, id);
        ASSERT_TRUE(TimelineCache::cacheSelectedEntry(entry(id)));
    }

    // Connects everything but loads and fetches nothing by itself; the tests call
    // loadCachedRecentEntries() and reloadData() when they need them. Calling it a second time on
    // the same harness acts as the next start of the program on the same files and settings. An
    // empty token gives a timeline without an account.
    void makeController(const std::string& token = kToken)
    {
        // A copy, so that another file queue reaches this controller and leaves the harness's own
        // services as they are.
        Services made = services;
        if (fileQueue) {
            made.fileQueue = fileQueue;
        }
        controller = std::make_shared<VLSidebarController>(made);
        controller->setClient(client);
        controller->setToken(token);
        controller->setSelectionChangedHandler(
            [this](const VLEntryPtr& selected) { reported.push_back(selected); });
        controller->setSpecialModeChangedHandler(
            [this](bool isShowing) { specialModeChanges.push_back(isShowing); });
        // Looks for the file at the moment of the report, which shows whether the cache was on
        // disk before the sync was called complete.
        controller->setSyncCompletedHandler([this] {
            syncsCompleted += 1;
            cacheWrittenBeforeSyncCompleted = recentEntriesFileExists();
        });
        controller->setTableView(table);
        controller->setChrome(chrome);
    }

    // Lets held answers through one round a frame, each frame's reloads run, until the sync ends.
    void releaseFrameByFrame()
    {
        // Limited to 20 rounds, so a sync that does not end makes the test fail instead of hang.
        for (int round = 0; round < 20 && syncsCompleted == 0; ++round) {
            transport->release();
            run();
            // Moves the clock by one frame, which is what lets a reload put off to the next frame
            // happen.
            mainQueue->advance(1.0 / 60);
        }
        ASSERT_GT(syncsCompleted, 0);
    }

    // Lets held answers through, one round at a time, until the condition holds.
    void releaseUntil(const std::function<bool()>& condition)
    {
        // The condition is tested before anything is released, so a condition that already holds
        // lets no answer through. The clock is not moved here, so timed reloads stay pending.
        for (int round = 0; round < 20 && !condition(); ++round) {
            transport->release();
            run();
        }
        // A failed assertion only leaves this helper; the calling test goes on with its next line.
        ASSERT_TRUE(condition());
    }

    static bool recentEntriesFileExists()
    {
        return std::filesystem::exists(*TimelineCache::recentEntriesCacheURL());
    }

    // Counts by method because the unread path serves the GET of a sync as well as the DELETE and
    // POST of read changes.
    size_t requestsTo(const char* path, const std::string& method = "GET") const
    {
        size_t count = 0;
        for (const auto& request : transport->requestsTo(path)) {
            count += request.method == method ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<test::FakeSidebarTableUi> table = std::make_shared<test::FakeSidebarTableUi>();
    std::shared_ptr<test::FakeSidebarChromeUi> chrome =
        std::make_shared<test::FakeSidebarChromeUi>();
    VLSidebarControllerPtr controller;
    // Where the controller writes its files; the services' (the main queue) when none.
    std::shared_ptr<platform::TaskQueue> fileQueue;

    // Taken once when the harness is made. A test that needs older entries sets it back before it
    // writes or serves any.
    Date base = platform::now();
    // The first element is page 1. It is read when a request is answered, so a test can give the
    // next sync other pages.
    std::vector<std::vector<int64_t>> pages;
    // Members the service sends for an entry beside or instead of the usual ones.
    std::map<int64_t, json> entryChanges;
    long entriesStatus = 200;
    // The answer to every page after the first, when it is not the page itself.
    long laterPagesStatus = 200;
    // The identifiers that the service holds as unread. The default leaves it empty, so entries
    // brought by a sync count as read unless a test says otherwise.
    std::string unreadBody = "[]";
    // Used for marking read and for marking unread.
    long markStatus = 200;
    long bookmarkStatus = 200;
    // Shared by the bookmark and the mention list.
    long listStatus = 200;
    std::string bookmarksBody =
        R"({"items":[{"id":7001,"url":"https://saved.example/a","author":{"name":"Saved"}}]})";
    std::string mentionsBody =
        R"({"items":[{"id":8001,"content_html":"<p>hi</p>","author":{"name":"Friend"}}]})";
    std::vector<bool> specialModeChanges; // every special-mode handler call
    long iconsStatus = 200;
    std::string iconsBody = R"([{"host":"www.one.example","url":"https://one.example/icon.png"}])";

    std::vector<VLEntryPtr> reported; // every selection handler call
    int syncsCompleted = 0;
    bool cacheWrittenBeforeSyncCompleted = false;
};

TEST(VLSidebarControllerTest, StartUpReadsTheSortOrderAndHideReadSettings)
{
    struct Case
    {
        const char* name;
        // No value leaves the key out of the settings altogether, which is not the same as storing
        // a default.
        std::optional<json> sortOrder;
        std::optional<json> hideRead;
        VLSidebarSortOrder expectedSortOrder;
        bool expectedHideRead;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, VLSidebarSortOrder::NewestAtTop, false},
        {"oldest at top", json(1), json(true), VLSidebarSortOrder::OldestAtTop, true},
        {"an unknown order", json(2), json(false), VLSidebarSortOrder::NewestAtTop, false},
        {"a text is no order", json("1"), std::nullopt, VLSidebarSortOrder::NewestAtTop, false},
    };
    // An order is taken only when it is a known number: 1 gives the oldest at the top, while 2,
    // the text "1" and a missing key all fall back to the newest at the top.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The settings are filled before makeController(), as the controller reads them when it is
        // made.
        auto& settings = *h.services.settings;
        if (c.sortOrder) {
            settings.setObject(VLSidebarController::kSortOrderKey, *c.sortOrder);
        }
        if (c.hideRead) {
            settings.setObject(VLSidebarController::kHideReadPostsKey, *c.hideRead);
        }
        h.makeController();
        EXPECT_EQ(h.controller->sortOrder(), c.expectedSortOrder);
        // The title names what the command would do next, so it says "Show" while read posts are
        // hidden.
        EXPECT_EQ(h.controller->readPostsVisibilityMenuTitle(),
                  c.expectedHideRead ? "Show Read Posts" : "Hide Read Posts");
        // The date window does not come from these settings: every case starts with Today.
        EXPECT_EQ(h.controller->dateFilter(), VLSidebarDateFilter::Today);
        // Read, never written back.
        EXPECT_EQ(settings.objectForKey(VLSidebarController::kSortOrderKey), c.sortOrder);
    }
}

// The cache file comes in two forms, a bare array of entries or an object that also has an icon
// map. A file whose entries are all rejected counts as no cache: its icons are dropped too, and
// the table is not reloaded.
TEST(VLSidebarControllerTest, CachedRecentEntriesShowBeforeTheServiceAnswers)
{
    struct Case
    {
        const char* name;
        // A function of the harness, because the dates of the entries depend on its base, which is
        // known only once it exists.
        std::function<json(const Harness&)> file;
        std::vector<int64_t> expectedIDs;
        storage::IconURLByHostMap expectedIcons;
        int expectedReloads;
    };
    // Builds the entries as the cache itself would write them, so the tests need not repeat the
    // file's member names.
    auto items = [](const Harness& h, std::vector<int64_t> ids) {
        json array = json::array();
        for (int64_t id : ids) {
            array.push_back(TimelineCache::dictionaryFromEntry(h.entry(id)));
        }
        return array;
    };
    const json icons = {{"WWW.One.Example.", "https://one.example/icon.png"}};
    const std::vector<Case> cases = {
        {"a bare array of items",
         [&](const Harness& h) {
             // Stored with the older entry first but expected as 10, 20, so the order comes from
             // the dates and not from the file.
             return items(h, {20, 10});
         },
         {10, 20},
         {},
         1},
        {"an object with its icon map",
         [&](const Harness& h) {
             return json{{"items", items(h, {10, 20})}, {"icons_by_host", icons}};
         },
         {10, 20},
         {{"one.example", "https://one.example/icon.png"}},
         1},
        {"an object whose items are all rejected",
         [&](const Harness&) {
             return json{{"items", json::array({json{{"entry_id", 0}, {"title", "No id"}}})},
                         {"icons_by_host", icons}};
         },
         {},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Writes the text as it is instead of going through the cache's own writer, which lets a
        // case use forms the writer may not produce.
        ASSERT_TRUE(platform::writeFileAtomically(*TimelineCache::recentEntriesCacheURL(),
                                                  c.file(h).dump()));
        // Entry 20 is remembered in every case, also where the file lists nothing, so the reader
        // must get it from the record stored on its own.
        h.rememberSelectedEntry(20);
        h.makeController();

        h.controller->loadCachedRecentEntries();

        EXPECT_EQ(entryIDsOf(h.controller->items()), c.expectedIDs);
        EXPECT_EQ(h.controller->iconURLByHost(), c.expectedIcons);
        // The client is given the same map, so both sides agree on the icons before anything is
        // fetched.
        EXPECT_EQ(h.client->cachedFeedIconsByHost(), c.expectedIcons);
        EXPECT_EQ(h.table->reloads, c.expectedReloads);
        // The reader shows the remembered entry at once, whatever the file gave.
        ASSERT_EQ(h.reported.size(), 1u);
        EXPECT_EQ(h.reported[0]->entryID, 20);
        // Opening the remembered entry marks it read; nothing is fetched.
        for (const auto& request : h.transport->requests()) {
            // DELETE is the mark-read request. A GET here would mean that loading the cache had
            // started a sync.
            EXPECT_EQ(request.method, "DELETE") << request.url;
        }
    }
}

TEST(VLSidebarControllerTest, RefreshDuringARunningSyncStartsNoSecondSync)
{
    Harness h;
    // A full page of 75 and a page of 5, so there is a moment when the first has arrived and the
    // second has not.
    h.pages = {range(1, 75), range(76, 80)};
    h.makeController();
    // With the answers held, each stage of the sync can be looked at before the next begins.
    h.transport->setHold(true);

    h.controller->reloadData();
    h.run();
    EXPECT_TRUE(h.controller->isFetching());
    // The first page arrives; the second is still on its way.
    h.releaseUntil([&] { return h.controller->hasLoadedRemoteItems(); });
    EXPECT_TRUE(h.controller->isFetching());
    // The rows of the first page are shown a frame after it arrived, not within the call that
    // handled it.
    h.mainQueue->advance(1.0 / 60);
    EXPECT_EQ(h.controller->items().size(), 75u);

    // Both ways of asking again are tried while the sync is still running.
    h.controller->refreshData();
    h.controller->reloadData();
    h.run();
    // Asking again takes back the mark that remote entries are loaded, until the running sync
    // brings its next page.
    EXPECT_FALSE(h.controller->hasLoadedRemoteItems());
    EXPECT_EQ(h.syncsCompleted, 0);

    h.transport->setHold(false);
    h.transport->release();
    h.run();
    // One request for the unread list and one for each of the two pages make exactly one sync; a
    // second would have doubled them.
    EXPECT_EQ(h.requestsTo(kUnreadPath), 1u);
    EXPECT_EQ(h.requestsTo(kEntriesPath), 2u);
    EXPECT_FALSE(h.controller->isFetching());
    EXPECT_TRUE(h.controller->hasLoadedRemoteItems());
    EXPECT_EQ(h.syncsCompleted, 1);
    // The finished list holds the entries of both pages once, in order.
    EXPECT_EQ(entryIDsOf(h.controller->items()), range(1, 80));
}

TEST(VLSidebarControllerTest, ASyncKeepsTheCachedRecordsOfEntriesItBringsUnchanged)
{
    // A start-up's sync brings the cached week again: the records read from the cache stay,
    // their content still where the file holds it, and take only the fetched flags.
    Harness h;
    h.pages = {{10, 20, 30}};
    for (int64_t id : {10, 20, 30}) {
        // Gives each entry a text of its own, so the later checks can tell kept content from
        // replaced content.
        h.entryChanges[id] = {{"content_html", "<p>Body of " + std::to_string(id) + "</p>"}};
    }
    // A refused icon request writes no file, so the cache holds what the sync wrote.
    h.iconsStatus = 500;
    h.makeController();
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(h.syncsCompleted, 1);
    // The first run ends here; the controller made next reads the file it left behind.
    h.controller->discard();
    h.controller.reset();

    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.run();
    // A copy of the list, so it keeps the cached records even when the controller replaces its
    // own.
    const std::vector<VLEntryPtr> cached = h.controller->allItems();
    ASSERT_EQ(entryIDsOf(cached), (std::vector<int64_t>{10, 20, 30}));
    // The text still lies in the file and has not been loaded into memory, which is what makes
    // keeping the record worthwhile.
    ASSERT_TRUE(cached[0]->text.isStored());
    ASSERT_TRUE(cached[0]->isRead);
    // Entry 20 gets another title, entry 30 another text, and entry 10 changes only its read flag
    // through the unread list.
    h.entryChanges[20]["title"] = "Entry 20, edited";
    h.entryChanges[30]["content_html"] = "<p>Body of 30, edited</p>";
    h.unreadBody = "[10]";
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(h.syncsCompleted, 2);

    // A reference to the controller's own list, to be compared with the copy taken before the
    // sync.
    const std::vector<VLEntryPtr>& synced = h.controller->allItems();
    ASSERT_EQ(entryIDsOf(synced), (std::vector<int64_t>{10, 20, 30}));
    // Compares pointers: entry 10 has to be the same object as before, with only its flag changed.
    EXPECT_EQ(synced[0], cached[0]);
    EXPECT_TRUE(synced[0]->text.isStored());
    EXPECT_EQ(synced[0]->text, "<p>Body of 10</p>");
    // It was read in the cache and is unread at the service, so the flag was taken over without
    // replacing the record.
    EXPECT_FALSE(synced[0]->isRead);
    // A changed title needs a new record, and so does a changed text for entry 30 below.
    EXPECT_NE(synced[1], cached[1]);
    EXPECT_EQ(synced[1]->title, "Entry 20, edited");
    EXPECT_NE(synced[2], cached[2]);
    EXPECT_EQ(synced[2]->text, "<p>Body of 30, edited</p>");
    // The file is read back too, since a change made in a kept record must reach the disk just
    // like a replaced one.
    auto reread = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->items.size(), 3u);
    EXPECT_FALSE(reread->items[0]->isRead);
    EXPECT_EQ(reread->items[1]->title, "Entry 20, edited");
    EXPECT_EQ(reread->items[2]->text, "<p>Body of 30, edited</p>");
}

TEST(VLSidebarControllerTest, FailedSyncChangesNothingAndTheNextReloadTriesAgain)
{
    Harness h;
    h.cacheRecentEntries({10, 20});
    // The bytes of the file, compared after the failure to show that it was not written.
    const auto fileBefore = platform::readFile(*TimelineCache::recentEntriesCacheURL());
    h.makeController();
    h.controller->loadCachedRecentEntries();
    // Makes the very first page fail, so no part of the sync is applied.
    h.entriesStatus = 500;

    h.controller->reloadData();
    // reloadData() reloads the table by itself before any answer. Counting after it shows that the
    // failure adds no reload.
    const int reloadsBeforeAnswer = h.table->reloads;
    // The table is told that rows are on their way as soon as the sync starts, and the failure has
    // to take this back, or it would go on waiting for them.
    EXPECT_TRUE(h.table->rowsArriving);
    h.run();

    EXPECT_FALSE(h.table->rowsArriving);
    EXPECT_FALSE(h.controller->isFetching());
    EXPECT_FALSE(h.controller->hasLoadedRemoteItems());
    EXPECT_TRUE(h.controller->lastSyncFailed());
    EXPECT_EQ(entryIDsOf(h.controller->allItems()), (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(h.table->reloads, reloadsBeforeAnswer);
    EXPECT_EQ(h.syncsCompleted, 0);
    // Nothing was selected, so there is nothing the reader should hear of.
    EXPECT_TRUE(h.reported.empty());
    EXPECT_EQ(platform::readFile(*TimelineCache::recentEntriesCacheURL()), fileBefore);

    h.entriesStatus = 200;
    h.pages = {{5, 10, 20}};
    // The failed sync left hasLoadedRemoteItems() false, so a plain reload is enough to start
    // another.
    h.controller->reloadData();
    h.run();
    // One request from the failed try and one from the good one.
    EXPECT_EQ(h.requestsTo(kEntriesPath), 2u);
    EXPECT_TRUE(h.controller->hasLoadedRemoteItems());
    EXPECT_FALSE(h.controller->lastSyncFailed());
    EXPECT_EQ(h.syncsCompleted, 1);
    // Entries 10 and 20 were cached and come again in the page; they are listed once.
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{5, 10, 20}));
}

TEST(VLSidebarControllerTest, SyncReloadsAtMostOnceAFrameAndOnlyTheLastCallbackWritesTheCache)
{
    Harness h;
    h.pages = {range(1, 75), range(76, 150), range(151, 160)};
    // A site-icon answer writes the file too and redraws the table; here only the sync's
    // own steps are watched.
    h.iconsStatus = 500;
    h.makeController();
    struct Reload
    {
        size_t rows;
        bool cacheWritten;
        int syncsCompleted;
    };
    std::vector<Reload> reloads;
    // Called during the reload, so it records how many rows there were and whether the file was
    // written at that very moment.
    h.table->onReload = [&] {
        reloads.push_back(
            {h.controller->items().size(), Harness::recentEntriesFileExists(), h.syncsCompleted});
    };

    h.controller->reloadData();
    // The main queue's clock is not moved, so a reload put off to the next frame cannot happen;
    // the finished sync reloads without waiting for it.
    h.run();

    // The reload of reloadData itself, then, as every page came within one frame, only the
    // finished sync's.
    ASSERT_EQ(reloads.size(), 2u);
    const std::vector<size_t> rows = {0, 160};
    for (size_t i = 0; i < reloads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reloads[i].rows, rows[i]);
        // Both reloads come before the write: the rows are on screen first, and the file and the
        // report follow.
        EXPECT_FALSE(reloads[i].cacheWritten);
        EXPECT_EQ(reloads[i].syncsCompleted, 0);
    }
    EXPECT_EQ(h.syncsCompleted, 1);
    EXPECT_TRUE(h.cacheWrittenBeforeSyncCompleted);
    auto cached = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cached);
    // 75 + 75 + 10 entries: the single write at the end holds all three pages.
    EXPECT_EQ(entryIDsOf(cached->items), range(1, 160));
}

TEST(VLSidebarControllerTest, ReloadsBetweenPagesShowWhatAFullReloadOfTheSameTimelineShows)
{
    // Between pages a sync's reload sorts and filters only what arrived into the shown list.
    // After every other page a full reload of the same timeline must show the same rows, so
    // two such reloads in a row are checked too.
    struct Case
    {
        const char* name;
        std::vector<std::vector<int64_t>> pages;
        VLSidebarSortOrder order;
        bool hideRead;
        std::vector<int64_t> read;      // read before the sync
        std::vector<int64_t> readLater; // read once the second page is shown
        std::vector<int64_t> cached;    // the timeline held before the sync
    };
    // Joins the parts as they stand, with no sorting and no removal of repeats, since wrong order
    // and repeats are what these pages are meant to bring.
    auto concat = [](std::vector<std::vector<int64_t>> parts) {
        std::vector<int64_t> ids;
        for (const auto& part : parts) {
            ids.insert(ids.end(), part.begin(), part.end());
        }
        return ids;
    };
    // Each page continues where the one before it ended, so new rows belong after the shown ones.
    const std::vector<std::vector<int64_t>> newestFirst = {
        range(1, 75), range(76, 150), range(151, 225), range(226, 300), range(301, 310)};
    // Later pages bring newer entries than earlier ones, and entries sent before again.
    const std::vector<std::vector<int64_t>> outOfOrder = {
        range(200, 274), concat({range(1, 70), range(200, 204)}),
        concat({range(275, 300), range(71, 119)}), concat({range(120, 150), {5, 6}}),
        range(400, 409)};
    constexpr auto newestAtTop = VLSidebarSortOrder::NewestAtTop;
    constexpr auto oldestAtTop = VLSidebarSortOrder::OldestAtTop;
    const std::vector<Case> cases = {
        {"pages newest first", newestFirst, newestAtTop, false, {}, {}, {}},
        {"oldest at top", newestFirst, oldestAtTop, false, {}, {}, {}},
        {"out of order with repeats", outOfOrder, newestAtTop, false, {}, {}, {}},
        {"out of order, oldest at top", outOfOrder, oldestAtTop, false, {}, {}, {}},
        {"read hidden, more read later", newestFirst, newestAtTop, true, {3, 80}, {10, 100}, {}},
        {"read hidden, out of order", outOfOrder, oldestAtTop, true, {5, 210}, {1, 201, 299}, {}},
        {"a cached timeline sent again",
         newestFirst,
         newestAtTop,
         false,
         {},
         {},
         {5, 120, 305, 320}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A harness for each case, as the sort order and the hidden read posts would otherwise
        // stay in the settings.
        Harness h;
        // A day back, so every entry lies in the Recent window whatever the time of day.
        h.base = platform::now() - std::chrono::hours(24);
        h.pages = c.pages;
        // The service is told what is unread, so the list is every served identifier less the ones
        // in c.read. A repeated entry is listed twice.
        std::vector<int64_t> unread;
        for (const auto& page : c.pages) {
            for (int64_t id : page) {
                if (std::find(c.read.begin(), c.read.end(), id) == c.read.end()) {
                    unread.push_back(id);
                }
            }
        }
        h.unreadBody = json(unread).dump();
        if (!c.cached.empty()) {
            h.cacheRecentEntries(c.cached);
        }
        h.makeController();
        // The window, the order and the hiding are chosen before anything is loaded, so the sync
        // works under them from its first page.
        h.controller->setDateFilter(VLSidebarDateFilter::Recent);
        h.controller->setSortOrder(c.order);
        if (c.hideRead) {
            h.controller->toggleReadPostsVisibility();
        }
        if (!c.cached.empty()) {
            h.controller->loadCachedRecentEntries();
            h.run();
        }
        h.transport->setHold(true);
        h.controller->reloadData();
        // Each round lets the held answers through, so the list grows step by step; the limit of
        // 20 ends a sync that would not finish.
        for (int round = 0; round < 20 && h.controller->isFetching(); ++round) {
            SCOPED_TRACE(round);
            h.transport->release();
            h.run();
            if (round == 1 && !c.readLater.empty()) {
                // Marks entries read through the client while the sync runs, as if they had been
                // read elsewhere. The later pages must bring this to rows that are already listed.
                h.client->recordUnreadStateMutationForEntryIDs(c.readLater, false);
            }
            // Longer than the quarter of a second between the reloads of later pages, so whatever
            // came in this round is shown before the comparison.
            h.mainQueue->advance(0.3);
            h.run();
            // Only in every other round: the full reload rebuilds the list, so doing it each time
            // would hide an error that builds up over two partial reloads.
            if (round % 2 == 1) {
                // A copy taken before the reload, as reloadData() rebuilds the list it came from.
                const std::vector<int64_t> shown = entryIDsOf(h.controller->items());
                h.controller->reloadData();
                EXPECT_EQ(shown, entryIDsOf(h.controller->items()));
            }
        }
        ASSERT_FALSE(h.controller->isFetching());
        const std::vector<int64_t> shown = entryIDsOf(h.controller->items());
        // The same comparison once more for the finished timeline, after the last page was taken
        // in.
        h.controller->reloadData();
        EXPECT_EQ(shown, entryIDsOf(h.controller->items()));
        // Two empty lists would also be equal, so this makes sure that something was compared.
        EXPECT_FALSE(shown.empty());
    }
}

TEST(VLSidebarControllerTest, FinishedSyncWritesItsEntriesAsTheyWereOnTheWorkerThenReports)
{
    // The last page hands the file to the worker and returns; the file holds the entries as
    // they were then, and the sync is reported on the main loop once the file is on disk.
    Harness h;
    auto worker = std::make_shared<HeldFileQueue>();
    // Set before makeController(), which is where the queue is handed to the controller.
    h.fileQueue = worker;
    h.pages = {range(1, 75), range(76, 80)};
    h.iconsStatus = 500;
    h.makeController();
    h.controller->reloadData();
    h.run();

    // The sync itself is over although nothing has been written, so a slow disk does not keep the
    // timeline busy.
    EXPECT_FALSE(h.controller->isFetching());
    // The entries and the Fading list, then the free pages given back off the main loop.
    EXPECT_EQ(worker->held(), 3u) << "one write of each file per sync, then the giving back";
    EXPECT_FALSE(Harness::recentEntriesFileExists());
    EXPECT_EQ(h.syncsCompleted, 0);
    // The timeline changes its entries' flags in place meanwhile; the file keeps the synced
    // ones.
    const bool wasRead = h.controller->allItems().front()->isRead;
    h.controller->allItems().front()->isRead = !wasRead;
    // These changes come after the entries were handed over. Had the worker kept the live records
    // instead of their content, the file would show them.
    h.controller->allItems().front()->isBookmarked = true;

    worker->runOnWorker();
    EXPECT_TRUE(Harness::recentEntriesFileExists());
    // The write is done, but the report is still waiting on the main queue, so it cannot have been
    // made from the worker's thread.
    EXPECT_EQ(h.syncsCompleted, 0) << "reported off the main loop";
    h.run();
    EXPECT_EQ(h.syncsCompleted, 1);
    EXPECT_TRUE(h.cacheWrittenBeforeSyncCompleted);
    auto cached = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cached);
    EXPECT_EQ(entryIDsOf(cached->items), range(1, 80));
    EXPECT_EQ(cached->items.front()->title, "Entry 1");
    // The file has the flag from before the change above, and the bookmark set meanwhile is
    // missing from it.
    EXPECT_EQ(cached->items.front()->isRead, wasRead);
    EXPECT_FALSE(cached->items.front()->isBookmarked);
    // Reporting the sync asked for no further write.
    EXPECT_EQ(worker->held(), 0u);
}

TEST(VLSidebarControllerTest, ASyncThatBringsNothingNewLeavesTheCacheFileAlone)
{
    // The sync and the icon answer after it write once; the next start reads the file and
    // syncs the same week, which writes nothing, yet the sync is reported as before.
    Harness h;
    h.pages = {range(1, 75), range(76, 80)};
    h.unreadBody = "[1,2]";
    h.makeController();
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(h.syncsCompleted, 1);
    // The cache consists of two files, the main one and a journal beside it. Both are watched,
    // since a change may go to either.
    const std::filesystem::path path = TimelineCache::recentEntriesCacheURL().value();
    const std::filesystem::path journal = storage::recentEntriesJournalPath(path);
    const std::optional<storage::FileStamp> written = storage::FileStamp::of(path);
    // May be empty when there is no journal. The comparison below still works, as no file before
    // and no file after are equal.
    const std::optional<storage::FileStamp> journalWritten = storage::FileStamp::of(journal);
    ASSERT_TRUE(written);

    // Ends the first run; makeController() then replaces the controller, and the second start
    // finds the files as the first left them.
    h.controller->discard();
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.controller->reloadData();
    h.run();
    // A sync that writes nothing must still be reported, or whoever waits for its end would wait
    // forever.
    EXPECT_EQ(h.syncsCompleted, 2);
    EXPECT_TRUE(storage::FileStamp::of(path) == written) << "the file was written again";
    EXPECT_TRUE(storage::FileStamp::of(journal) == journalWritten) << "the journal grew";

    // A refresh that brings one entry more and a read entry writes the timeline as it is.
    h.pages = {range(0, 74), range(75, 80)};
    h.unreadBody = "[0,1]";
    h.controller->refreshData();
    h.run();
    EXPECT_EQ(h.syncsCompleted, 3);
    // This time the journal did change, so the equality above was not just a stamp that fails to
    // notice writes.
    EXPECT_FALSE(storage::FileStamp::of(journal) == journalWritten);
    const std::optional<storage::RecentEntriesCache> read =
        TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(read);
    // Compares the whole content as text: what is read from the disk has to be the timeline as the
    // controller holds it, icons included.
    EXPECT_EQ(TimelineCache::serializedRecentEntriesText(
                  read->items, read->iconURLByHost.value_or(storage::IconURLByHostMap{})),
              TimelineCache::serializedRecentEntriesText(h.controller->allItems(),
                                                         h.controller->iconURLByHost()));
}

// Entries 10 and 20 cached and read ahead on a worker that runs only when told, a sync of
// entries 1 to 5 asked for: the start a window makes.
std::shared_ptr<HeldFileQueue> startWithAReadingAhead(Harness& h)
{
    // The file must exist before the reading is asked for; the reading itself stays with the
    // worker until the test runs it.
    h.cacheRecentEntries({10, 20});
    auto worker = std::make_shared<HeldFileQueue>();
    // This worker only does the reading ahead. The controller keeps the file queue of the
    // services, so its own writes are not held back.
    TimelineCache::readRecentEntriesAhead(*h.services.cacheFiles, *worker);
    h.pages = {range(1, 5)};
    h.makeController();
    // Finds the reading under way and returns without entries instead of reading the file again
    // itself.
    h.controller->loadCachedRecentEntries();
    // Asks for the sync at once, but it has to wait for the cached entries, so no fetch begins
    // here.
    h.controller->reloadData();
    h.run();
    // Given back so that the test decides when, or whether, the reading finishes.
    return worker;
}

TEST(VLSidebarControllerTest, AReadingMadeAheadShowsWhenDoneAndTheSyncWaitsForItsFrame)
{
    // The main thread never waits for the file worker: the timeline shows the cached entries
    // once their reading is done, and syncs into them only once the table has painted them,
    // or a second later when it paints nothing.
    for (const bool paints : {true, false}) {
        SCOPED_TRACE(paints ? "the table paints" : "no frame comes");
        Harness h;
        const std::shared_ptr<HeldFileQueue> worker = startWithAReadingAhead(h);
        EXPECT_TRUE(h.controller->allItems().empty());
        EXPECT_FALSE(h.controller->isFetching());
        // Requests sent so far, to show that the arrival of the cached entries alone sends none.
        const size_t requestsBeforeFrame = h.transport->requests().size();

        worker->runOnWorker();
        // The worker only reads; taking the entries into the timeline happens on the main queue,
        // so it needs this run.
        h.run();
        EXPECT_EQ(entryIDsOf(h.controller->allItems()), (std::vector<int64_t>{10, 20}));
        EXPECT_FALSE(h.controller->isFetching());
        EXPECT_EQ(h.transport->requests().size(), requestsBeforeFrame);

        if (paints) {
            h.table->paintFrame();
            h.run();
        } else {
            // 0.9 and then 0.1 seconds make exactly the one second after which the sync stops
            // waiting for a frame; the check between them shows it does not start earlier.
            h.mainQueue->advance(0.9);
            EXPECT_FALSE(h.controller->isFetching());
            h.mainQueue->advance(0.1);
            h.run();
        }
        EXPECT_EQ(h.syncsCompleted, 1);
        std::vector<int64_t> ids = entryIDsOf(h.controller->allItems());
        // The cached entries 10 and 20 are older than the synced ones and may follow them, so only
        // the five newest are compared.
        ids.resize(5);
        EXPECT_EQ(ids, range(1, 5));
        // The frame after the fallback starts no second sync.
        h.table->paintFrame();
        // Passes the second again after the frame, so both triggers have had their chance once the
        // sync is done.
        h.mainQueue->advance(1.0);
        h.run();
        EXPECT_EQ(h.syncsCompleted, 1);
    }
}

TEST(VLSidebarControllerTest, TheSyncWaitsForAReadingMadeAheadOnlySoLong)
{
    // A reading that never seems to end (a file far larger than any this program writes, a
    // disk that hangs) must not keep the timeline from the service.
    Harness h;
    const std::shared_ptr<HeldFileQueue> worker = startWithAReadingAhead(h);
    // Half a second short of the limit: the sync must still be waiting for the reading.
    h.mainQueue->advance(VLSidebarController::kCachedEntriesWaitLimit - 0.5);
    h.run();
    EXPECT_FALSE(h.controller->isFetching());
    EXPECT_EQ(h.syncsCompleted, 0);

    // Takes the clock to half a second past the limit, and the sync goes ahead without the cached
    // entries.
    h.mainQueue->advance(1.0);
    h.run();
    EXPECT_EQ(h.syncsCompleted, 1);
    // Entries 10 and 20 are missing, as their reading has not been delivered yet.
    EXPECT_EQ(entryIDsOf(h.controller->allItems()), range(1, 5));

    // The reading that comes after all changes nothing the sync showed, nor starts another.
    worker->runOnWorker();
    h.run();
    h.table->paintFrame();
    // Gives both triggers, the frame and the one-second fallback, the chance to start a sync that
    // should not come.
    h.mainQueue->advance(1.0);
    h.run();
    EXPECT_EQ(entryIDsOf(h.controller->allItems()), range(1, 5));
    EXPECT_EQ(h.syncsCompleted, 1);
}

TEST(VLSidebarControllerTest, ATimelineThatGoesBeforeItsWriteRanStillLeavesTheFile)
{
    // Quitting right after a sync: the controller waits for its write as it goes.
    Harness h;
    auto worker = std::make_shared<HeldFileQueue>();
    h.fileQueue = worker;
    h.pages = {range(1, 10)};
    // Without an icon answer no other write joins the three that are counted below.
    h.iconsStatus = 500;
    h.makeController();
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(worker->held(), 3u); // the entries, the Fading list and the giving back
    // Watches the controller without keeping it alive.
    std::weak_ptr<VLSidebarController> gone = h.controller;
    h.controller->discard();
    h.controller.reset();
    // The worker still holds its three pieces of work, yet the controller is gone, so none of them
    // owns it.
    ASSERT_TRUE(gone.expired());

    // The worker has not run yet, but the entries can already be read back.
    auto cached = TimelineCache::readCachedRecentEntries();
    ASSERT_TRUE(cached);
    EXPECT_EQ(entryIDsOf(cached->items), range(1, 10));
    // The work left over runs after the controller is gone and must neither fail nor report
    // anything.
    worker->runOnWorker();
    h.run();
    // The report belongs to the discarded controller and is dropped, although the entries were
    // saved.
    EXPECT_EQ(h.syncsCompleted, 0);
}

TEST(VLSidebarControllerTest, SyncShowsItsFirstPageWithinAFrameAndLaterPagesAQuarterSecondApart)
{
    Harness h;
    h.pages = {range(1, 75), range(76, 150), range(151, 225), range(226, 230)};
    h.iconsStatus = 500;
    h.makeController();
    std::vector<size_t> rows;
    // Records the number of rows at each reload, so the list shows both how often the table was
    // reloaded and with how much.
    h.table->onReload = [&] { rows.push_back(h.controller->items().size()); };
    h.transport->setHold(true);
    h.controller->reloadData();
    h.run();
    // The reload that reloadData() makes itself, before any page has come.
    ASSERT_EQ(rows, std::vector<size_t>{0});
    // Until the last page the table knows more rows are on their way.
    EXPECT_TRUE(h.table->rowsArriving);

    // The request for page 2 goes out once page 1 has been handled, so it serves as the sign that
    // page 1 is in.
    h.releaseUntil([&] { return h.requestsTo(kEntriesPath) >= 2; });
    EXPECT_EQ(rows.size(), 1u) << "page 1 was shown before its frame";
    h.mainQueue->advance(1.0 / 60);
    EXPECT_EQ(rows, (std::vector<size_t>{0, 75}));
    // With nothing new to show, another frame must not reload the table.
    h.mainQueue->advance(1.0 / 60);
    EXPECT_EQ(rows.size(), 2u) << "a frame without a new page reloaded";

    h.releaseUntil([&] { return h.requestsTo(kEntriesPath) >= 3; });
    h.mainQueue->advance(1.0 / 60);
    EXPECT_EQ(rows.size(), 2u) << "page 2 was shown a frame after it came";
    h.releaseUntil([&] { return h.requestsTo(kEntriesPath) >= 4; });
    // With the frame above this makes exactly a quarter of a second since page 2 came. Page 3
    // arrived meanwhile and is shown in the same reload, which takes the rows from 75 to 225.
    h.mainQueue->advance(0.25 - 1.0 / 60);
    EXPECT_EQ(rows, (std::vector<size_t>{0, 75, 225})) << "pages 2 and 3 in one reload";

    // The last page shows at once.
    EXPECT_TRUE(h.table->rowsArriving);
    // The clock stands still from here on, so the last rows cannot have come from a timer.
    h.transport->release();
    h.run();
    EXPECT_FALSE(h.table->rowsArriving);
    EXPECT_EQ(rows.back(), 230u);
    EXPECT_EQ(h.syncsCompleted, 1);
    EXPECT_EQ(entryIDsOf(h.controller->allItems()), range(1, 230));
}

TEST(VLSidebarControllerTest, TheTimelineGrowsByPagesWithoutMovingWholeForEachOne)
{
    // Each call adds a page to the list it keeps: made anew at its size for every page, the
    // list was moved into fresh memory page after page, every item it held so far each time.
    Harness h;
    // Nine full pages, from 1 to 75 up to 601 to 675, enough for the list to outgrow its memory
    // several times.
    for (int64_t page = 0; page < 9; ++page) {
        h.pages.push_back(range(page * 75 + 1, page * 75 + 75));
    }
    h.iconsStatus = 500;
    h.makeController();
    h.transport->setHold(true);
    h.controller->reloadData();
    h.run();
    // The addresses of the list's memory. A new address means that the list was moved.
    std::set<const VLEntryPtr*> buffers;
    for (size_t page = 1; page <= h.pages.size(); ++page) {
        // Waits for one page at a time, so the address is looked at after every single page.
        h.releaseUntil([&] { return h.controller->allItems().size() >= page * 75; });
        buffers.insert(h.controller->allItems().data());
    }
    // Lets through whatever is still held after the ninth page, so that the sync can end.
    h.transport->release();
    h.run();
    EXPECT_EQ(entryIDsOf(h.controller->allItems()), range(1, 675));
    // Doubling: 75, 150, 300, 600 and 1,200 items.
    EXPECT_LE(buffers.size(), 5u);
}

TEST(VLSidebarControllerTest, ItemsOfEarlierPagesTakeTheReadStateOfTheLatestPage)
{
    // Between the pages one entry is read and another marked unread elsewhere: the set keeps
    // its size, and the items built from the first page still follow it.
    Harness h;
    h.pages = {range(1, 75), range(76, 80)};
    // Entries 1 and 2 are unread at first, and entry 3 and the rest are read.
    h.unreadBody = "[1,2]";
    h.iconsStatus = 500;
    h.makeController();
    h.transport->setHold(true);
    h.controller->reloadData();
    h.run();
    h.releaseUntil([&] { return h.requestsTo(kEntriesPath) >= 2; });
    // Reads the flags anew at each call, because the test compares the state before and after the
    // second page.
    auto readByID = [&] {
        std::map<int64_t, bool> read;
        for (const VLEntryPtr& item : h.controller->allItems()) {
            read[item->entryID] = item->isRead;
        }
        return read;
    };
    auto read = readByID();
    ASSERT_EQ(read.size(), 75u);
    EXPECT_FALSE(read[1]);
    EXPECT_FALSE(read[2]);
    EXPECT_TRUE(read[3]);

    // The unread set goes from 1 and 2 to 2 and 3. Its size is still two, so comparing sizes alone
    // would miss the change.
    h.client->recordUnreadStateMutationForEntryIDs({1}, false);
    h.client->recordUnreadStateMutationForEntryIDs({3}, true);
    // The second page arrives and ends the sync; the items of the first page have to be updated
    // with it.
    h.releaseUntil([&] { return !h.controller->isFetching(); });
    read = readByID();
    ASSERT_EQ(read.size(), 80u);
    EXPECT_TRUE(read[1]);
    EXPECT_FALSE(read[2]);
    EXPECT_FALSE(read[3]);
    // An entry of the second page, not in the unread set and therefore read.
    EXPECT_TRUE(read[76]);
}

TEST(VLSidebarControllerTest, FailedLaterPageLeavesWhatTheIconAnswerStored)
{
    // Page 1 is applied and asks for the site icons; page 2 fails. The failing call writes no
    // cache and completes no sync; the icon answer stores the timeline as it then stands.
    const struct
    {
        const char* name;
        long iconsStatus;
        bool fileWritten;
    } cases[] = {
        {"icons answered", 200, true},
        {"icons refused", 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.iconsStatus = c.iconsStatus;
        h.pages = {range(1, 75), range(76, 80)};
        // Only pages after the first fail, so the sync stops with 75 entries already taken in.
        h.laterPagesStatus = 500;
        h.makeController();
        h.controller->reloadData();
        h.run();

        EXPECT_FALSE(h.controller->isFetching());
        // One page is enough for this flag, even though the sync as a whole did not complete.
        EXPECT_TRUE(h.controller->hasLoadedRemoteItems());
        EXPECT_EQ(entryIDsOf(h.controller->allItems()), range(1, 75));
        // A sync that failed halfway is not reported as complete, whether or not the icon answer
        // wrote the file.
        EXPECT_EQ(h.syncsCompleted, 0);
        EXPECT_EQ(h.requestsTo(kIconsPath), 1u);
        // An assertion, since reading the file below makes sense only when its presence is as
        // expected.
        ASSERT_EQ(Harness::recentEntriesFileExists(), c.fileWritten);
        if (c.fileWritten) {
            auto cached = TimelineCache::readCachedRecentEntries();
            ASSERT_TRUE(cached);
            EXPECT_EQ(entryIDsOf(cached->items), range(1, 75));
            EXPECT_EQ(cached->iconURLByHost,
                      (storage::IconURLByHostMap{{"one.example", "https://one.example/icon.png"}}));
        }
    }
}

TEST(VLSidebarControllerTest, SiteIconsAreAskedForOncePerSyncAndKeptWithTheEntries)
{
    struct Case
    {
        const char* name;
        long iconsStatus;
        storage::IconURLByHostMap expectedIcons;
    };
    const std::vector<Case> cases = {
        {"answered", 200, {{"one.example", "https://one.example/icon.png"}}},
        // A failed fetch keeps the map that the cache file gave.
        {"refused", 500, {{"cached.example", "https://cached.example/icon.png"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Entry 9000 is about six days old, older than all that the sync brings, so it stays in
        // the timeline beside the new entries.
        ASSERT_TRUE(TimelineCache::cacheRecentEntries(
            {h.entry(9000)}, {{"cached.example", "https://cached.example/icon.png"}}));
        h.iconsStatus = c.iconsStatus;
        h.pages = {range(1, 75), range(76, 80)};
        h.makeController();
        h.controller->loadCachedRecentEntries();

        // Round by round, so the icon answer arrives before the second page is handled.
        h.transport->setHold(true);
        h.controller->reloadData();
        h.run();
        // Releases the answers in rounds until the sync is over.
        h.releaseUntil([&] { return !h.controller->isFetching(); });

        // Two pages were handled, yet the icons were asked for once.
        EXPECT_EQ(h.requestsTo(kIconsPath), 1u);
        EXPECT_EQ(h.controller->iconURLByHost(), c.expectedIcons);
        auto cached = TimelineCache::readCachedRecentEntries();
        ASSERT_TRUE(cached);
        // The map in the file must match the one in memory, also after a refusal, or the next
        // start would lose the icons.
        EXPECT_EQ(cached->iconURLByHost, c.expectedIcons);
        // 75 + 5 synced entries and the cached entry 9000.
        EXPECT_EQ(cached->items.size(), 81u);
    }
}

// Row 0 has an avatar and the host one.example, row 1 only that host, row 2 the host
// other.example. A loaded image is matched against both the avatar address and the icon of the
// host.
TEST(VLSidebarControllerTest, LoadedImageRedrawsOnlyTheRowsThatShowIt)
{
    Harness h;
    std::vector<VLEntryPtr> items = {h.entry(10), h.entry(20), h.entry(30)};
    // The spaces and the line break are deliberate: the image is announced under the trimmed
    // address and still has to reach row 0.
    items[0]->avatarURL = " https://people.example/ana.png\n";
    items[2]->feedHost = "other.example";
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(
        items, {{"one.example", "https://one.example/icon.png"},
                {"other.example", "https://other.example/icon.png"}}));
    h.makeController();
    h.controller->loadCachedRecentEntries();
    // Clears the record first, so the result holds only the rows redrawn for this one image.
    auto post = [&](const std::string& url) {
        h.table->reloadedRows.clear();
        h.services.avatarLoader->signalImageLoaded().emit(url);
        return h.table->reloadedRows;
    };

    EXPECT_EQ(post("https://people.example/ana.png"), std::vector<int64_t>{0});
    // Site icons are matched by host, whether or not the row also has an avatar.
    EXPECT_EQ(post("https://one.example/icon.png"), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(post("https://other.example/icon.png"), std::vector<int64_t>{2});
    EXPECT_TRUE(post("https://unknown.example/x.png").empty());
    // Rows 1 and 2 have no avatar, so an empty address must not count as a match for them.
    EXPECT_TRUE(post("").empty());

    // Once the rows change places, an image reaches the rows that show it now.
    h.controller->setSortOrder(h.controller->sortOrder() == VLSidebarSortOrder::NewestAtTop
                                   ? VLSidebarSortOrder::OldestAtTop
                                   : VLSidebarSortOrder::NewestAtTop);
    // Looks the row up in the list as it is now. An entry that is not listed would give the number
    // of rows.
    const auto rowOf = [&](int64_t entryID) {
        const auto& shown = h.controller->items();
        return static_cast<int64_t>(
            std::find_if(shown.begin(), shown.end(),
                         [&](const VLEntryPtr& item) { return item->entryID == entryID; }) -
            shown.begin());
    };
    // Makes sure that the rows really moved, as the checks below would prove little otherwise.
    ASSERT_EQ(rowOf(30), 0);
    EXPECT_EQ(post("https://people.example/ana.png"), std::vector<int64_t>{rowOf(10)});
    EXPECT_EQ(post("https://other.example/icon.png"), std::vector<int64_t>{0});
}

TEST(VLSidebarControllerTest, FadingIdentifiersChangeByTheRuleOfTheSyncsStart)
{
    struct Case
    {
        const char* name;
        std::optional<std::vector<int64_t>> stored;
        // One count for the reload of reloadData(), one for the frame after page 1 and one for the
        // end of the sync.
        std::vector<size_t> countAtEachReload;
    };
    const std::vector<Case> cases = {
        // A list from an earlier run stays until the last page, even after page 1 wrote none.
        {"stored before the sync", std::vector<int64_t>{7}, {1, 1, 80}},
        // Without one, every page is taken.
        {"nothing stored", std::nullopt, {0, 75, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.stored) {
            // The list has to be on disk before makeController(), as it stands for the one of an
            // earlier run.
            ASSERT_TRUE(TimelineCache::cacheFadingEntryIDs(*c.stored));
        }
        // Entries 5000 and up are about three and a half days old: inside the Fading window.
        h.pages = {range(5001, 5075), range(5076, 5080)};
        // Refused icons cause no redraw, which keeps the recorded counts to the three of the sync.
        h.iconsStatus = 500; // no redraw of its own between the sync's reloads
        h.makeController();
        std::vector<size_t> counts;
        h.table->onReload = [&] { counts.push_back(h.controller->fadingEntryIDs().size()); };

        h.transport->setHold(true);
        h.controller->reloadData();
        // Moves on by a frame after every round, so that page 1 gets a reload of its own before
        // the last page comes.
        h.releaseFrameByFrame();

        // With entry 7 stored, the count stays at 1 while page 1 is shown and becomes 80 at the
        // end. With nothing stored it grows from 0 to 75 and then 80.
        EXPECT_EQ(counts, c.countAtEachReload);
        EXPECT_EQ(h.controller->fadingEntryIDs(), range(5001, 5080));
        // In both cases the file ends up with the new list, and the old entry 7 is gone from it.
        EXPECT_EQ(TimelineCache::loadCachedFadingEntryIDs(), range(5001, 5080));
        EXPECT_EQ(h.chrome->recapBox.countText, "80 older posts, grouped");
    }
}

TEST(VLSidebarControllerTest, FadingIdentifiersAreWrittenWhenTheSyncEndsOrFails)
{
    // Between pages the list changes in memory only; a sync that ends or fails writes it once.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the second page fails" : "the sync ends");
        Harness h;
        h.pages = {range(5001, 5075), range(5076, 5080)};
        h.laterPagesStatus = fails ? 500 : 200;
        h.makeController();
        h.transport->setHold(true);
        h.controller->reloadData();
        // Takes the place of the harness's own helper here and also moves the clock by 0.3 seconds
        // a round, so the timed reloads between pages happen as well.
        auto releaseUntil = [&](const std::function<bool()>& condition) {
            for (int round = 0; round < 20 && !condition(); ++round) {
                h.transport->release();
                h.run();
                h.mainQueue->advance(0.3);
                h.run();
            }
            ASSERT_TRUE(condition());
        };
        // 75 identifiers mean that the first page is in the list while the second is still to
        // come.
        releaseUntil([&] { return h.controller->fadingEntryIDs().size() == 75; });
        // The list in memory has already changed, but no file exists yet.
        EXPECT_FALSE(TimelineCache::hasFadingEntryIDsCacheFile());
        releaseUntil([&] { return !h.controller->isFetching(); });
        // After a failure the file holds what the first page brought, 75 identifiers; after a full
        // sync it holds all 80.
        EXPECT_EQ(TimelineCache::loadCachedFadingEntryIDs(),
                  fails ? range(5001, 5075) : range(5001, 5080));
    }
}

TEST(VLSidebarControllerTest, ReloadKeepsTheSelectedEntryOrReportsItGone)
{
    struct Case
    {
        const char* name;
        int64_t clickedRow; // -1: nothing selected
        std::vector<int64_t> synced;
        int64_t expectedRow;
        // The entries the handler hears of after the click, 0 for none: a reload that keeps
        // the entry at its row reports it again, one that moves it reports nothing.
        std::vector<int64_t> expectedReports;
    };
    // Cached rows: 10, 20, 30. Row 1 holds entry 20. reloadData filters once before the sync.
    const std::vector<Case> cases = {
        {"kept at the same row", 1, {10, 20, 30}, 1, {20, 20}},
        {"kept at another row", 1, {5, 10, 20, 30}, 2, {20}},
        // Entry 20 is newer than the oldest entry the sync returned, so it is not kept.
        {"dropped by the merge", 1, {10, 30}, -1, {20, 0}},
        {"nothing selected stays so", -1, {5, 10, 20, 30}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.cacheRecentEntries({10, 20, 30});
        h.makeController();
        h.controller->loadCachedRecentEntries();
        if (c.clickedRow >= 0) {
            h.table->click(c.clickedRow);
        }
        // Counted after the click, so the report of the click itself is left out of the
        // comparison.
        const size_t callsBefore = h.reported.size();
        // Set after the cached entries are loaded and before the sync, so each case decides what
        // the service sends for the same three cached rows.
        h.pages = {c.synced};

        h.controller->reloadData();
        h.run();

        // For the case with entry 5 added, entry 20 moves from row 1 to row 2 and the selection
        // has to move along.
        EXPECT_EQ(h.table->selectedRow(), c.expectedRow);
        // The row drawn selected is the table's.
        for (int64_t row = 0; row < h.controller->numberOfRows(); ++row) {
            // With -1 expected no row matches, so this also checks that no row is drawn selected
            // when nothing is.
            EXPECT_EQ(h.controller->isRowSelectedForStyling(row), row == c.expectedRow) << row;
        }
        if (c.expectedRow >= 0) {
            EXPECT_EQ(h.controller->selectedItem()->entryID, 20);
        }
        std::vector<int64_t> reports;
        for (size_t i = callsBefore; i < h.reported.size(); ++i) {
            // A null report means that the reader was told of no entry; it is written as 0 to
            // compare with the case.
            reports.push_back(h.reported[i] ? h.reported[i]->entryID : 0);
        }
        EXPECT_EQ(reports, c.expectedReports);
    }
}

TEST(VLSidebarControllerTest, SelectionHandlerHearsOfEverySelectionAndOfReloadsThatKeepIt)
{
    Harness h;
    h.cacheRecentEntries({10, 20, 30});
    h.rememberSelectedEntry(20);
    // Tall enough for all three rows, which decides that the list shows its top instead of
    // scrolling to the selected row.
    h.table->visibleHeightPoints = 600;
    h.makeController();

    // At start the remembered entry is shown once and selected; it fits on the first screen,
    // so the list shows its top.
    h.controller->loadCachedRecentEntries();
    ASSERT_EQ(h.reported.size(), 1u);
    EXPECT_EQ(h.reported[0]->entryID, 20);
    EXPECT_EQ(h.table->selectedRow(), 1);
    EXPECT_GE(h.table->scrollsToTop, 1);

    // The first sync keeps it selected at the same row, and the handler hears of it again
    // (after the filtering of reloadData, and after the sync): new text reaches the reader.
    h.pages = {{10, 20, 30}};
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(h.reported.size(), 3u);
    EXPECT_EQ(h.reported[1]->entryID, 20);
    EXPECT_EQ(h.reported[2]->entryID, 20);
    // Takes out the two repeats, so that the counts below go on from one report.
    h.reported.erase(h.reported.begin() + 1, h.reported.end());

    h.table->click(2);
    ASSERT_EQ(h.reported.size(), 2u);
    EXPECT_EQ(h.reported[1]->entryID, 30);
    // The settings hear of it once it has stood a moment.
    h.mainQueue->advance(VLSidebarController::kRememberSelectionDelay);
    EXPECT_EQ(h.services.settings->integerForKey(VLSidebarController::kSelectedEntryIDKey), 30);

    // Selecting from code takes the click's path and also notifies itself: heard once.
    h.controller->focusAndSelectFirstItem();
    ASSERT_EQ(h.reported.size(), 3u);
    EXPECT_EQ(h.reported[2]->entryID, 10);
    EXPECT_TRUE(h.table->hasFocus);

    // Clearing the selection reports null and removes the stored key without waiting for the
    // delay.
    h.table->deselectAll();
    ASSERT_EQ(h.reported.size(), 4u);
    EXPECT_EQ(h.reported[3], nullptr);
    EXPECT_FALSE(
        h.services.settings->objectForKey(VLSidebarController::kSelectedEntryIDKey).has_value());
}

TEST(VLSidebarControllerTest, AWalkDownTheListWritesTheSelectionOnceWhereItStops)
{
    Harness h;
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= 20; ++id) {
        ids.push_back(id);
    }
    h.cacheRecentEntries(ids);
    // Gives the program a remembered entry to start with, so that the selection's file exists
    // before the counting starts.
    h.rememberSelectedEntry(3);
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.run();
    const auto file = TimelineCache::selectedEntryCacheURL();
    ASSERT_TRUE(file);
    const std::string selectedName = file->filename().string();
    const auto settingsFile = h.services.settings->file();
    // The counters start after the loading, so writes made at start-up are not counted. They watch
    // whole directories, and the name picks the file.
    test::FileWriteCounter caches(file->parent_path());
    test::FileWriteCounter settings(settingsFile.parent_path());
    // Without a working watch every count would be zero, and the checks for no writes would pass
    // for the wrong reason.
    ASSERT_TRUE(caches.watching() && settings.watching());
    // Reads the stored value at each call; it has no value once the key has been removed.
    const auto key = [&] {
        return h.services.settings->objectForKey(VLSidebarController::kSelectedEntryIDKey);
    };

    // Entry n sorts at row n - 1. Twenty rows, one after the other: nothing is written yet.
    for (int64_t row = 0; row < 20; ++row) {
        h.table->click(row);
        // A tenth of a second between the rows, as when a key is held down: each new selection
        // comes before the earlier one has stood long enough to be written.
        h.mainQueue->advance(0.1);
    }
    EXPECT_EQ(caches.writesOf(selectedName), 0);
    EXPECT_EQ(settings.writesOf(settingsFile.filename().string()), 0);

    // A moment later the last row is written, once, and the settings name it.
    h.mainQueue->advance(VLSidebarController::kRememberSelectionDelay);
    h.run();
    EXPECT_EQ(caches.writesOf(selectedName), 1);
    EXPECT_EQ(settings.writesOf(settingsFile.filename().string()), 1);
    // Only the row where the walk stopped counts: row 19, which is entry 20.
    EXPECT_EQ(key(), json(20));
    ASSERT_TRUE(TimelineCache::cachedSelectedEntry(20));

    // Clearing the selection while a write waits: neither the file nor the key comes back.
    h.table->click(4);
    h.table->deselectAll();
    // Twice the delay, so a write that had not been called off would have happened by now.
    h.mainQueue->advance(2 * VLSidebarController::kRememberSelectionDelay);
    h.run();
    EXPECT_FALSE(std::filesystem::exists(*file));
    EXPECT_FALSE(key());

    // A selection made just before a sign-out is forgotten with the account.
    h.table->click(5);
    // The sign-out comes while the write for row 5 is still waiting.
    h.client->resetAccountState();
    h.mainQueue->advance(2 * VLSidebarController::kRememberSelectionDelay);
    // Discarding a controller writes a selection that still waits, so it is tried here too: after
    // a sign-out there must be nothing left to write.
    h.controller->discard();
    h.run();
    EXPECT_FALSE(std::filesystem::exists(*file));
    EXPECT_FALSE(key());
}

TEST(VLSidebarControllerTest, ASelectionStillWaitingIsWrittenWhenTheTimelineGoes)
{
    Harness h;
    h.cacheRecentEntries({10, 20, 30});
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.run();
    h.table->click(2);
    // The clock was not moved after the click, so the write was still waiting. Discarding has to
    // make it at once, or the next start would not know the entry.
    h.controller->discard();
    h.controller.reset();
    EXPECT_EQ(h.services.settings->integerForKey(VLSidebarController::kSelectedEntryIDKey), 30);
    // Both halves have to be there, the identifier in the settings and the record in its file.
    const auto remembered = TimelineCache::cachedSelectedEntry(30);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->title, "Entry 30");
}

TEST(VLSidebarControllerTest, AReloadThatKeepsTheSelectionRedoesNoneOfItsFollowUpWork)
{
    Harness h;
    // In the service's form, with the audio nested under "enclosure". It is kept in a variable
    // because the edited entry further down needs it again.
    const json audio = {
        {"enclosure",
         {{"enclosure_url", "https://cdn.example/10.mp3"}, {"enclosure_type", "audio/mpeg"}}}};
    h.entryChanges[10] = audio;
    h.pages = {{10, 20}};
    // The service keeps the episode unread: the mark-read it is sent is refused.
    h.markStatus = 500;
    h.unreadBody = "[10]";
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(h.controller->items().size(), 2u);
    const auto selectionFile = TimelineCache::selectedEntryCacheURL();
    // Creates the directory or file if needed, as the counters below can only watch what exists.
    const auto podcastsFile = VLPodcastController::playbackRecordsFileURLCreateIfNeeded(true);
    ASSERT_TRUE(selectionFile && podcastsFile);
    // Counting starts after the first sync, so what start-up wrote does not matter.
    FileWriteCounter selectionWrites(selectionFile->parent_path());
    FileWriteCounter podcastWrites(podcastsFile->parent_path());
    const std::string selectionName = selectionFile->filename().string();
    const std::string podcastsName = podcastsFile->filename().string();
    // The remembered selection is written once it has stood a moment.
    const auto afterTheWriteDelay = [&h] {
        h.mainQueue->advance(VLSidebarController::kRememberSelectionDelay);
        h.run();
    };

    h.table->click(0);
    afterTheWriteDelay();
    ASSERT_EQ(h.reported.back()->entryID, 10);
    // The mark-read was refused, so the entry is unread again. A reload that took it for a new
    // selection would thus have a reason to send another mark.
    ASSERT_FALSE(h.controller->selectedItem()->isRead);
    // The pane holds the very record that is selected, not a copy.
    ASSERT_EQ(h.controller->podcastController()->entry(), h.controller->selectedItem());
    // Taken as the starting points: from here on these numbers must not grow while the same entry
    // stays selected unchanged.
    const int selectionWritten = selectionWrites.writesOf(selectionName);
    const int podcastsWritten = podcastWrites.writesOf(podcastsName);
    EXPECT_EQ(selectionWritten, 1);
    const size_t marks = h.requestsTo(kUnreadPath, "DELETE");
    EXPECT_EQ(marks, 1u);

    // Refreshes whose pages bring it unchanged, filtering reloads and search keystrokes that
    // keep it at its row each report it again.
    const size_t reports = h.reported.size();
    // Each refresh runs a full sync that brings entry 10 again as it was.
    for (int refresh = 0; refresh < 3; ++refresh) {
        h.controller->refreshData();
        h.run();
    }
    h.controller->reloadData();
    h.controller->setSearchQuery("Entry");
    // Both searches match both titles, so entry 10 stays at row 0 all the time.
    h.controller->setSearchQuery("Entr");
    afterTheWriteDelay();
    ASSERT_EQ(h.controller->selectedItem()->entryID, 10);
    // Three refreshes, a reload and two searches: the reader is told again, while the files and
    // the service are left alone.
    EXPECT_GT(h.reported.size(), reports + 3);
    EXPECT_EQ(selectionWrites.writesOf(selectionName), selectionWritten);
    EXPECT_EQ(podcastWrites.writesOf(podcastsName), podcastsWritten);
    EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), marks) << "no mark-read for a repeat";

    // New text for the selected entry is a new record to keep, still no new selection.
    h.entryChanges[10] = audio;
    h.entryChanges[10]["title"] = "Entry 10, edited";
    h.controller->refreshData();
    afterTheWriteDelay();
    EXPECT_EQ(selectionWrites.writesOf(selectionName), selectionWritten + 1);
    EXPECT_EQ(TimelineCache::cachedSelectedEntry(10)->title, "Entry 10, edited");
    // The record was written anew, but the mark-read belongs to choosing an entry, and none was
    // chosen.
    EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), marks);

    // Another entry chosen is news again.
    h.table->click(1);
    afterTheWriteDelay();
    EXPECT_EQ(selectionWrites.writesOf(selectionName), selectionWritten + 2);
}

TEST(VLSidebarControllerTest, TheRememberedEntryOpenedAtStartIsMarkedReadOnceItIsListed)
{
    const struct
    {
        const char* name;
        std::vector<int64_t> cached;
        // Entry 20 can be marked at the start only when the cached timeline lists it. Otherwise
        // the mark waits until the sync brings the entry.
        size_t marksBeforeTheSync;
    } cases[] = {
        {"listed in the cached timeline", {10, 20, 30}, 1},
        {"listed only once the sync brings it", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (!c.cached.empty()) {
            h.cacheRecentEntries(c.cached);
        }
        h.rememberSelectedEntry(20);
        h.pages = {{10, 20, 30}};
        // The service keeps it unread: every mark-read is refused.
        h.markStatus = 500;
        h.unreadBody = "[10,20,30]";
        h.makeController();

        h.controller->loadCachedRecentEntries();
        ASSERT_EQ(h.reported.size(), 1u);
        // The reader shows the entry in both cases, as its record was stored on its own.
        EXPECT_EQ(h.reported[0]->entryID, 20);
        EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), c.marksBeforeTheSync);

        h.controller->reloadData();
        h.run();
        ASSERT_NE(h.controller->selectedItem(), nullptr);
        EXPECT_EQ(h.controller->selectedItem()->entryID, 20);
        // Exactly one in both cases: it is sent either at the start or after the sync, not both
        // times.
        EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), 1u);
        for (const auto& request : h.transport->requestsTo(kUnreadPath)) {
            if (request.method == "DELETE") {
                // The request names entry 20 alone, although 10 and 30 are unread as well.
                EXPECT_EQ(json::parse(request.body), json({{"unread_entries", {20}}}));
            }
        }

        // Refreshes keep it selected, and unread after the refusal, and ask nothing more.
        for (int refresh = 0; refresh < 2; ++refresh) {
            h.controller->refreshData();
            h.run();
        }
        EXPECT_EQ(h.controller->selectedItem()->entryID, 20);
        EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), 1u);
    }
}

TEST(VLSidebarControllerTest, TheSelectedEntryIsReportedAgainWithNewTextAndWhenSelectedAgain)
{
    Harness h;
    std::vector<VLEntryPtr> cached = {h.entry(10), h.entry(20)};
    // Already read, so the click sends no mark-read and the toggle below makes the entry unread.
    for (const auto& item : cached) {
        item->isRead = true;
    }
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(cached, {}));
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.table->click(0);
    ASSERT_EQ(h.reported.back()->entryID, 10);

    // A sync that brings new text for the selected entry hands the reader the new record.
    h.pages = {{10, 20}};
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(h.reported.back()->entryID, 10);
    // The same pointer, so the reader holds the record that the list holds and not the one from
    // before the sync.
    EXPECT_EQ(h.reported.back(), h.controller->selectedItem());

    // Made unread, the entry leaves the selection; selected again, it is reported again.
    h.controller->toggleSelectedItemReadState();
    h.run();
    // The row is cleared by the toggle. The next click is then a new selection of the same entry,
    // which must not be swallowed as a repeat.
    ASSERT_EQ(h.table->selectedRow(), -1);
    const size_t before = h.reported.size();
    h.table->click(0);
    ASSERT_EQ(h.reported.size(), before + 1);
    EXPECT_EQ(h.reported.back()->entryID, 10);
}

TEST(VLSidebarControllerTest, SameNumberInAnotherKindOfRecordIsAnotherEntry)
{
    Harness h;
    // The reader was left on timeline entry 20; the list holds a bookmark numbered 20 too.
    auto bookmark = h.entry(20);
    bookmark->title = "Bookmarked page";
    bookmark->feedID = 0;
    // With this flag it is another kind of record, although its number is the same as the
    // remembered entry's.
    bookmark->isBookmarkEntry = true;
    ASSERT_TRUE(TimelineCache::cacheRecentEntries({h.entry(10), bookmark}, {}));
    h.rememberSelectedEntry(20);
    // No token, so reloadData() filters the list again and starts no sync that would change the
    // entries.
    h.makeController("");
    h.controller->loadCachedRecentEntries();
    ASSERT_EQ(h.reported.size(), 1u);
    // The reader got the remembered timeline entry from its own file, not the bookmark with the
    // same number.
    EXPECT_FALSE(h.reported[0]->isBookmarkEntry);
    // The row with the same number is selected nevertheless, so the reader and the list differ
    // until the next reload.
    ASSERT_EQ(h.controller->selectedItem(), h.controller->items()[1]);

    // A reload that keeps the row reports the record the row really holds, each time.
    h.controller->reloadData();
    ASSERT_EQ(h.reported.size(), 2u);
    EXPECT_TRUE(h.reported[1]->isBookmarkEntry);
    EXPECT_EQ(h.reported[1]->title, "Bookmarked page");
    h.controller->reloadData();
    ASSERT_EQ(h.reported.size(), 3u);
    // Reported once more with the record of the row, so the correction holds and does not fall
    // back to the remembered one.
    EXPECT_EQ(h.reported[2], h.controller->items()[1]);
}

TEST(VLSidebarControllerTest, DiscardedControllerIgnoresLateAnswers)
{
    Harness h;
    h.cacheRecentEntries({10, 20});
    // Stored identifiers are what the Lookback needs to start at all.
    EXPECT_TRUE(TimelineCache::cacheFadingEntryIDs({5001, 5002}));
    // This answer means the Lookback is still being prepared, so the loop would ask again after
    // its interval.
    h.transport->onJSON("POST", kRecapPath, 202, "{}");
    h.pages = {range(1, 3)};
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.table->click(0);
    // The answers stay held while the controller is discarded, so they arrive late on purpose.
    h.transport->setHold(true);
    h.controller->reloadData();
    h.run();
    ASSERT_TRUE(h.controller->isFetching());
    // A Lookback loop is running, with the client counting it.
    const int64_t activeBeforeLookback = h.client->activeRequestCount();
    h.controller->showLookback();
    h.run();
    ASSERT_EQ(h.transport->requestsTo(kRecapPath).size(), 1u);
    const int64_t activeBefore = h.client->activeRequestCount();
    // The loop counts as one activity for as long as it runs, and its request as another.
    ASSERT_EQ(activeBefore, activeBeforeLookback + 2) << "the loop and its request";
    const int reloadsBefore = h.table->reloads;
    const auto cacheBefore = platform::readFile(*TimelineCache::recentEntriesCacheURL());

    h.controller->discard();

    // The Lookback loop ended with its networking activity.
    EXPECT_EQ(h.client->activeRequestCount(), activeBefore - 1);

    // Now the answers may come, and none of them may change the list, the table or the file.
    h.transport->setHold(false);
    h.transport->release();
    h.run();
    // The running request was cancelled with the discard, so the sync asked for no page.
    EXPECT_EQ(h.requestsTo(kEntriesPath), 0u);
    // So was the Lookback's, which asks no more.
    h.mainQueue->advance(VLSidebarController::kLookbackRetryInterval);
    h.run();
    EXPECT_EQ(h.transport->requestsTo(kRecapPath).size(), 1u);
    // The sync run, the Lookback loop and their requests have all ended.
    EXPECT_EQ(h.client->activeRequestCount(), 0);
    EXPECT_EQ(platform::readFile(*TimelineCache::recentEntriesCacheURL()), cacheBefore);
    // The synced entries 1 to 3 are missing; the list is the cached one.
    EXPECT_EQ(entryIDsOf(h.controller->allItems()), (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(h.table->reloads, reloadsBefore);
    EXPECT_EQ(h.syncsCompleted, 0);

    // The closing window clears its table; the remembered entry stays for the next start.
    h.table->deselectAll();
    EXPECT_EQ(h.services.settings->integerForKey(VLSidebarController::kSelectedEntryIDKey), 10);
    // A null selection normally removes the key and the file at once. After the discard it must
    // leave both alone.
    EXPECT_TRUE(TimelineCache::cachedSelectedEntry(10));

    h.controller->refreshData();
    h.run();
    // The one request is that of the first sync, so a refresh after the discard sends nothing.
    EXPECT_EQ(h.requestsTo(kUnreadPath), 1u);
}

TEST(VLSidebarControllerTest, AControllerDestroyedWithASyncInFlightLeavesNoLateWrite)
{
    Harness h;
    h.pages = {range(1, 3)};
    h.makeController();
    h.transport->setHold(true);
    h.controller->reloadData();
    h.run();
    ASSERT_TRUE(h.controller->isFetching());
    ASSERT_EQ(h.client->activeRequestCount(), 2) << "the sync run and its request";
    // Shows below whether anything still keeps the controller alive.
    std::weak_ptr<VLSidebarController> weak = h.controller;

    // The window closes: it discards the timeline and lets go of it with the request running.
    h.controller->discard();
    h.controller.reset();
    h.run();
    // Holds although the transport has not been released: the cancelled request must let go of the
    // controller without waiting for its answer.
    EXPECT_FALSE(weak.lock()) << "a cancelled request still holds the controller";
    EXPECT_EQ(h.client->activeRequestCount(), 0);

    h.transport->setHold(false);
    // Releases an answer for which the controller no longer exists; neither a page request nor a
    // file may follow.
    h.transport->release();
    h.run();
    EXPECT_EQ(h.requestsTo(kEntriesPath), 0u);
    EXPECT_FALSE(Harness::recentEntriesFileExists());
    EXPECT_EQ(h.syncsCompleted, 0);
}

TEST(VLSidebarControllerTest, MenuStateFollowsTheSelectedEntry)
{
    Harness h;
    std::vector<VLEntryPtr> items = {h.entry(10), h.entry(20)};
    // Entry 10 is read and bookmarked, so both titles have to turn round once it is selected.
    items[0]->isRead = true;
    items[0]->isBookmarked = true;
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, {}));
    h.makeController();
    h.controller->loadCachedRecentEntries();
    const auto& c = *h.controller;

    // With nothing selected the titles are those for an unread entry without a bookmark, and both
    // commands are off.
    EXPECT_EQ(c.readToggleMenuTitle(), "Mark as Read");
    EXPECT_EQ(c.bookmarkToggleMenuTitle(), "Bookmark");
    EXPECT_FALSE(c.canToggleSelectedItemReadState());
    EXPECT_FALSE(c.canToggleSelectedItemBookmarkedState());
    EXPECT_FALSE(c.canShowAllPostsForSelectedSite());
    // This one does not depend on a selection, as it applies to the rows shown.
    EXPECT_TRUE(c.canMarkAllItemsAsRead());
    EXPECT_FALSE(c.isShowingSpecialMode());

    h.table->click(0);
    EXPECT_EQ(c.readToggleMenuTitle(), "Mark as Unread");
    EXPECT_EQ(c.bookmarkToggleMenuTitle(), "Unbookmark");
    EXPECT_TRUE(c.canToggleSelectedItemReadState());
    EXPECT_TRUE(c.canToggleSelectedItemBookmarkedState());
    EXPECT_TRUE(c.canShowAllPostsForSelectedSite());

    EXPECT_EQ(c.readPostsVisibilityMenuTitle(), "Hide Read Posts");
    h.controller->toggleReadPostsVisibility();
    EXPECT_EQ(c.readPostsVisibilityMenuTitle(), "Show Read Posts");
    EXPECT_TRUE(h.services.settings->boolForKey(VLSidebarController::kHideReadPostsKey));

    // Without a token the timeline offers no service operation and starts none.
    h.controller->setToken("");
    EXPECT_FALSE(c.canToggleSelectedItemReadState());
    EXPECT_FALSE(c.canToggleSelectedItemBookmarkedState());
    EXPECT_FALSE(c.canShowAllPostsForSelectedSite());
    EXPECT_FALSE(c.canMarkAllItemsAsRead());
    h.controller->refreshData();
    h.controller->markAllItemsAsRead();
    h.run();
    // Nothing was sent in the whole test: entry 10 was read already, so even selecting it asked
    // for nothing.
    EXPECT_TRUE(h.transport->requests().empty());
}

TEST(VLSidebarControllerTest, MarkAllReadWaitsForTheServiceThenRefreshes)
{
    Harness h;
    h.pages = {{1, 2, 3}};
    // Entry 3 is read, so it must be missing from the request below.
    h.unreadBody = "[1,2]";
    h.makeController();
    h.controller->reloadData();
    h.run();
    ASSERT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{1, 2, 3}));
    ASSERT_TRUE(h.controller->canMarkAllItemsAsRead());

    h.transport->setHold(true);
    h.controller->markAllItemsAsRead();
    h.run();
    const auto marks = h.transport->requestsTo(kUnreadPath);
    // The last request on this path, since the sync before it fetched the unread list from the
    // same one.
    ASSERT_EQ(marks.back().method, "DELETE");
    EXPECT_EQ(json::parse(marks.back().body), json({{"unread_entries", {1, 2}}}));
    // Marking all waits for the service, unlike opening a single entry, which is shown read at
    // once.
    EXPECT_FALSE(h.controller->items()[0]->isRead);

    h.transport->setHold(false);
    h.transport->release();
    h.run();
    for (const auto& item : h.controller->items()) {
        EXPECT_TRUE(item->isRead) << item->entryID;
    }
    // The refresh afterwards synced again.
    EXPECT_EQ(h.requestsTo(kEntriesPath), 2u);
    EXPECT_EQ(h.syncsCompleted, 2);

    // A refusal changes nothing.
    h.controller->items()[0]->isRead = false;
    h.markStatus = 500;
    h.controller->markAllItemsAsRead();
    h.run();
    EXPECT_FALSE(h.controller->items()[0]->isRead);
    // Still two: a refused request is not followed by a refresh.
    EXPECT_EQ(h.requestsTo(kEntriesPath), 2u);
}

TEST(VLSidebarControllerTest, SelectingAnUnreadEntryMarksItReadAtOnceAndARefusalDrawsItUnreadAgain)
{
    struct Case
    {
        const char* name;
        long status;
        bool hideReadPosts;
        bool readAfterAnswer;
    };
    const Case cases[] = {
        {"accepted", 200, false, true},
        {"refused", 500, false, false},
        // The list is filtered again, and the entry being read stays listed.
        {"accepted with read posts hidden", 200, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.cacheRecentEntries({10, 20, 30});
        h.markStatus = c.status;
        // Stored before makeController(), as the controller reads the setting when it is made.
        h.services.settings->setBool(VLSidebarController::kHideReadPostsKey, c.hideReadPosts);
        h.makeController();
        h.controller->loadCachedRecentEntries();
        const VLEntryPtr first = h.controller->items()[0];
        ASSERT_FALSE(h.controller->entryShowsReadState(first));

        // Keeps the answer back, so that what is shown in the meantime can be told apart from the
        // entry's own flag.
        h.transport->setHold(true);
        h.table->click(0);
        h.run();
        // Shown read before the answer, through the override alone.
        EXPECT_TRUE(h.controller->entryShowsReadState(first));
        EXPECT_FALSE(first->isRead);
        // Selecting it again while its request runs sends nothing more.
        h.table->click(1);
        // Entry 10 still says unread in its record, but its request is under way, so no second one
        // may go out.
        h.table->click(0);
        h.run();
        EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), 2u) << "entry 20 is marked once too";
        const auto marks = h.transport->requestsTo(kUnreadPath);
        // No sync ran in this test, so the first request on the path is the mark for entry 10.
        EXPECT_EQ(json::parse(marks.front().body), json({{"unread_entries", {10}}}));

        // Cleared so that only the redrawing caused by the answers is seen.
        h.table->reloadedRows.clear();
        const int reloadsBefore = h.table->reloads;
        h.transport->setHold(false);
        h.transport->release();
        h.run();
        EXPECT_EQ(first->isRead, c.readAfterAnswer);
        EXPECT_EQ(h.controller->entryShowsReadState(first), c.readAfterAnswer);
        // The row is redrawn with the state it has now (or the list rebuilt), and stays selected.
        if (c.hideReadPosts) {
            EXPECT_GT(h.table->reloads, reloadsBefore);
        } else {
            EXPECT_NE(std::find(h.table->reloadedRows.begin(), h.table->reloadedRows.end(), 0),
                      h.table->reloadedRows.end());
        }
        EXPECT_EQ(h.table->selectedRow(), 0);
        // The same record is still selected, also where read posts are hidden and it has just
        // become one.
        EXPECT_EQ(h.controller->selectedItem(), first);
    }
}

TEST(VLSidebarControllerTest, OnlyTimelineAndSitePostsAreMarkedReadWhenSelected)
{
    struct Case
    {
        const char* name;
        std::function<void(VLSidebarController&)> enter;
        size_t marks;
    };
    const Case cases[] = {
        {"bookmarks", [](VLSidebarController& c) { c.showBookmarks(); }, 0},
        {"mentions", [](VLSidebarController& c) { c.showMentions(); }, 0},
        // The site's list opens on its first post, which is marked read.
        {"all posts", [](VLSidebarController& c) { c.showAllPostsForFeedID(1, "One", ""); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Names the items of all three lists as unread, so a missing request cannot be explained
        // by their being read already.
        h.unreadBody = "[101,102,103,7001,8001]";
        h.makeController();
        c.enter(*h.controller);
        h.run();
        ASSERT_FALSE(h.controller->items().empty());
        // An item of the list made to look unread is still not marked there.
        h.controller->items()[0]->isRead = false;
        // For the site's list this clicks the row that was opened by itself and marked then; the
        // count of 1 shows that no second mark is sent.
        h.table->click(0);
        h.run();
        EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), c.marks);
    }
}

TEST(VLSidebarControllerTest, MarkingTheSelectedEntryUnreadDeselectsItAndArrowsStartFromItsRow)
{
    struct Case
    {
        const char* name;
        int direction;
        int64_t selectedRow; // the remembered row is 1
        int64_t expectedRow;
    };
    const Case cases[] = {
        {"down", +1, 1, 2},
        {"up", -1, 1, 0},
        {"down past the end stays on the last row", +1, 2, 2},
        {"up past the top stays on the first row", -1, 0, 0},
    };
    // The toggle leaves nothing selected but remembers the row. From row 1 down leads to 2 and up
    // to 0; from row 2 down would be 3, which is past the end and becomes 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::vector<VLEntryPtr> items = {h.entry(10), h.entry(20), h.entry(30)};
        for (const auto& item : items) {
            item->isRead = true;
        }
        ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, {}));
        h.makeController();
        h.controller->loadCachedRecentEntries();
        h.table->click(c.selectedRow);
        const VLEntryPtr entry = h.controller->selectedItem();
        const size_t reportsBefore = h.reported.size();
        ASSERT_EQ(h.controller->readToggleMenuTitle(), "Mark as Unread");

        // Held so that the override can be seen before the service has answered.
        h.transport->setHold(true);
        h.controller->toggleSelectedItemReadState();
        EXPECT_FALSE(h.controller->entryShowsReadState(entry)) << "shown at once";
        // The record changes only when the service accepts.
        EXPECT_TRUE(entry->isRead);
        h.transport->setHold(false);
        h.transport->release();
        h.run();

        EXPECT_EQ(h.requestsTo(kUnreadPath, "POST"), 1u);
        EXPECT_FALSE(entry->isRead);
        EXPECT_EQ(h.table->selectedRow(), -1);
        EXPECT_EQ(h.reported.size(), reportsBefore) << "the reader keeps showing the entry";
        // An unread entry must not be opened again at the next start, so the key and the stored
        // record are both removed.
        EXPECT_FALSE(h.services.settings->objectForKey(VLSidebarController::kSelectedEntryIDKey)
                         .has_value());
        EXPECT_FALSE(TimelineCache::cachedSelectedEntry(entry->entryID));

        // The key moves from the row the entry was on, and only once.
        EXPECT_TRUE(h.controller->moveSelectionFromRememberedRow(c.direction));
        EXPECT_EQ(h.table->selectedRow(), c.expectedRow);
        EXPECT_FALSE(h.controller->moveSelectionFromRememberedRow(c.direction));
    }
}

TEST(VLSidebarControllerTest, AnEpisodeMadeUnreadKeepsItsPaneWhileTheReaderShowsIt)
{
    Harness h;
    // Read and with audio, so that selecting it shows the pane and the toggle makes it unread.
    auto episode = h.entry(10);
    episode->isRead = true;
    episode->enclosureURL = "https://cdn.example/10.mp3";
    episode->enclosureType = "audio/mpeg";
    ASSERT_TRUE(TimelineCache::cacheRecentEntries({episode, h.entry(20)}, {}));
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.table->click(0);
    ASSERT_TRUE(h.chrome->podcastVisible);
    const size_t reportsBefore = h.reported.size();

    h.controller->toggleSelectedItemReadState();
    h.run();
    ASSERT_EQ(h.table->selectedRow(), -1);
    // No report means that the reader still shows the episode, which is why the pane has to stay
    // as well.
    ASSERT_EQ(h.reported.size(), reportsBefore) << "the reader keeps the episode";
    EXPECT_TRUE(h.chrome->podcastVisible);
    ASSERT_TRUE(h.controller->podcastController()->entry());
    EXPECT_EQ(h.controller->podcastController()->entry()->entryID, 10);

    // Choosing another entry lets the pane go with the episode.
    h.table->click(1);
    // Entry 20 has no audio, so nothing is left for the pane to show.
    EXPECT_FALSE(h.chrome->podcastVisible);
}

TEST(VLSidebarControllerTest, UnreadToggleKeepsASelectionMadeMeanwhileAndARefusalRestoresTheRow)
{
    Harness h;
    std::vector<VLEntryPtr> items = {h.entry(10), h.entry(20)};
    items[0]->isRead = true;
    items[1]->isRead = true;
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, {}));
    h.makeController();
    h.controller->loadCachedRecentEntries();
    const VLEntryPtr first = h.controller->items()[0];

    // Another entry chosen before the answer stays chosen.
    h.table->click(0);
    h.transport->setHold(true);
    h.controller->toggleSelectedItemReadState();
    // The answer for entry 10 is still held when entry 20 is selected, so it arrives when the
    // entry is no longer the selected one.
    h.table->click(1);
    h.transport->setHold(false);
    h.transport->release();
    h.run();
    EXPECT_FALSE(first->isRead);
    // Clearing the selection after the answer applies to the toggled entry only, and that is not
    // selected any more.
    EXPECT_EQ(h.table->selectedRow(), 1);
    // No row is remembered to move a key's selection from.
    EXPECT_FALSE(h.controller->moveSelectionFromRememberedRow(-1));
    EXPECT_EQ(h.table->selectedRow(), 1);

    // A refused toggle shows the cached state again; the entry stays selected.
    h.markStatus = 500;
    const VLEntryPtr second = h.controller->items()[1];
    h.controller->toggleSelectedItemReadState();
    // Shown unread at once, before the queue has run and the refusal has come in.
    EXPECT_FALSE(h.controller->entryShowsReadState(second));
    h.run();
    // The record was not touched, so dropping the override is enough to show entry 20 as read
    // again.
    EXPECT_TRUE(second->isRead);
    EXPECT_TRUE(h.controller->entryShowsReadState(second));
    EXPECT_EQ(h.table->selectedRow(), 1);
}

TEST(VLSidebarControllerTest, BookmarkChangesOnlyOnceTheServiceAccepts)
{
    struct Case
    {
        const char* name;
        bool wasBookmarked;
        long status;
        const char* method;
        bool bookmarkedAfter;
    };
    const Case cases[] = {
        {"bookmark accepted", false, 200, "POST", true},
        {"unbookmark accepted", true, 200, "DELETE", false},
        {"bookmark refused", false, 500, "POST", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::vector<VLEntryPtr> items = {h.entry(10)};
        // Read already, so the click sends nothing and the bookmark request is the only change
        // made.
        items[0]->isRead = true;
        items[0]->isBookmarked = c.wasBookmarked;
        ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, {}));
        h.bookmarkStatus = c.status;
        h.makeController();
        h.controller->loadCachedRecentEntries();
        h.table->click(0);
        const VLEntryPtr entry = h.controller->selectedItem();

        h.controller->toggleSelectedItemBookmarkedState();
        // Bookmarks have no early display as the read state has: the flag stays until the service
        // has accepted.
        EXPECT_EQ(entry->isBookmarked, c.wasBookmarked) << "nothing changes before the answer";
        h.run();
        EXPECT_EQ(h.requestsTo(kStarredPath, c.method), 1u);
        EXPECT_EQ(entry->isBookmarked, c.bookmarkedAfter);
        // The entry stays selected whatever the answer, unlike after marking it unread.
        EXPECT_EQ(h.table->selectedRow(), 0);
    }
}

TEST(VLSidebarControllerTest, MarkAllReadCoversOnlyTheRowsShown)
{
    Harness h;
    h.cacheRecentEntries({10, 20, 30});
    h.makeController();
    h.controller->loadCachedRecentEntries();
    // Matches the title "Entry 20" alone, which leaves 10 and 30 held but not shown.
    h.controller->setSearchQuery("Entry 2");
    ASSERT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{20}));

    h.controller->markAllItemsAsRead();
    // The refresh after the mark finds no page, as none is set, so its sync fails and leaves the
    // cached entries in place.
    h.run();
    const auto marks = h.transport->requestsTo(kUnreadPath);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(json::parse(marks.front().body), json({{"unread_entries", {20}}}));
    for (const auto& item : h.controller->allItems()) {
        // Goes through all held entries: the two that were hidden by the search must still be
        // unread.
        EXPECT_EQ(item->isRead, item->entryID == 20) << item->entryID;
    }
}

TEST(VLSidebarControllerTest, SpecialModesTellTheHandlerOnlyWhenLeavingOrReturningToTheTimeline)
{
    Harness h;
    h.makeController();
    // The timeline is showing already, so there is nothing to leave and nothing to tell.
    h.controller->clearSpecialMode();
    EXPECT_TRUE(h.specialModeChanges.empty());

    h.controller->showBookmarks();
    h.run();
    EXPECT_EQ(h.controller->contentMode(), VLSidebarContentMode::Bookmarks);
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{7001}));
    EXPECT_EQ(h.table->selectedRow(), -1) << "bookmarks open with nothing selected";
    // Goes from one special list straight to another. The timeline stays left, so the handler
    // hears nothing.
    h.controller->showMentions();
    h.run();
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{8001}));
    EXPECT_EQ(h.controller->mentions().size(), 1u);
    h.controller->showBookmarks();
    h.controller->clearSpecialMode();
    // The second call finds the timeline back and must add no further report.
    h.controller->clearSpecialMode();
    // Three lists entered and three calls to clear give just two reports: the timeline was left
    // once and returned to once.
    EXPECT_EQ(h.specialModeChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.controller->contentMode(), VLSidebarContentMode::Timeline);

    // Without a token nothing is entered or fetched.
    h.controller->setToken("");
    // Counted here, as the lists before it did send requests.
    const size_t requestsBefore = h.transport->requests().size();
    h.controller->showBookmarks();
    h.controller->showAllPostsForFeedID(1, "One", "one.example");
    h.run();
    EXPECT_EQ(h.controller->contentMode(), VLSidebarContentMode::Timeline);
    EXPECT_EQ(h.transport->requests().size(), requestsBefore);
}

TEST(VLSidebarControllerTest, OvertakenListAnswersAreDropped)
{
    Harness h;
    h.makeController();
    h.controller->showBookmarks();
    h.run();
    ASSERT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{7001}));

    // Bookmarks asked for again, then mentions entered before the answer.
    h.bookmarksBody = R"({"items":[{"id":7002,"url":"https://saved.example/b"}]})";
    h.transport->setHold(true);
    h.controller->showBookmarks();
    EXPECT_TRUE(h.controller->isFetchingBookmarks());
    h.controller->showMentions();
    // Leaving the list ends its busy state at once, without waiting for the answer.
    EXPECT_FALSE(h.controller->isFetchingBookmarks());
    h.transport->setHold(false);
    h.transport->release();
    h.run();
    // The bookmarks' answer has come in as well, but the list shows the mentions.
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{8001}));
    EXPECT_FALSE(h.controller->isFetchingMentions());
    // Back in bookmarks, the list kept is the first answer's while it is asked for again.
    h.transport->setHold(true);
    h.controller->showBookmarks();
    // Entry 7002 is missing, so the late answer was dropped altogether and not even kept for the
    // next visit.
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{7001}));
    h.controller->showMentions();
    h.transport->setHold(false);
    h.transport->release();
    h.run();

    // Bookmarks left and entered again before the first answer: only the second is shown.
    bool showedOvertakenList = false;
    // Looks at the rows at every reload, as the overtaken list might show for a moment and be gone
    // again at the end.
    h.table->onReload = [&] {
        for (const auto& item : h.controller->items()) {
            showedOvertakenList = showedOvertakenList || item->entryID == 7002;
        }
    };
    h.transport->setHold(true);
    h.controller->showBookmarks();
    h.controller->showMentions();
    // The body changes between the two requests, so 7003 marks the second one.
    h.bookmarksBody = R"({"items":[{"id":7003,"url":"https://saved.example/c"}]})";
    h.controller->showBookmarks();
    h.transport->setHold(false);
    h.transport->release();
    h.run();
    EXPECT_FALSE(showedOvertakenList);
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{7003}));
    // Taken off before the next step, which is about a failed fetch and not about overtaken lists.
    h.table->onReload = nullptr;

    // A failed fetch keeps the list and ends the busy state.
    h.listStatus = 500;
    // The failed answer must not empty the list that the earlier one filled.
    h.controller->showBookmarks();
    h.run();
    EXPECT_FALSE(h.controller->isFetchingBookmarks());
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{7003}));
}

TEST(VLSidebarControllerTest, AnotherSitesPostsNeverShowUnderTheNewSite)
{
    Harness h;
    h.makeController();
    bool showedOtherSite = false;
    bool askedForSiteTwo = false;
    h.table->onReload = [&] {
        // Until the second site is asked for, posts of the first are rightly shown, so those
        // reloads are passed over.
        if (!askedForSiteTwo) {
            return;
        }
        for (const auto& item : h.controller->items()) {
            showedOtherSite = showedOtherSite || item->feedID != 2;
        }
    };
    h.transport->setHold(true);
    h.controller->showAllPostsForFeedID(1, "One", "one.example");
    // Puts the first site's request on its way before the second site is chosen.
    h.run();
    askedForSiteTwo = true;
    h.controller->showAllPostsForFeedID(2, "Two", "two.example");
    h.run();
    // From here the answers of both sites may come, and the first site's must not reach the list.
    h.transport->setHold(false);
    h.releaseUntil([&] { return !h.controller->isFetchingAllPosts(); });
    h.run();
    EXPECT_FALSE(showedOtherSite);
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{201, 202, 203}));
    for (const auto& item : h.controller->items()) {
        // The posts carry the host given with the call.
        EXPECT_EQ(item->feedHost, "two.example");
    }
    // Going from one site to another stays within the special lists, so the handler hears of it
    // once.
    EXPECT_EQ(h.specialModeChanges, (std::vector<bool>{true}));
}

TEST(VLSidebarControllerTest, SitePostsStartFromTheHeldEntriesAndTheTimelineSelectionReturns)
{
    Harness h;
    // Entry 20 is of another site, so its list holds 10 and 30 of site one.
    std::vector<VLEntryPtr> items = {h.entry(10), h.entry(20), h.entry(30)};
    items[1]->feedID = 2;
    // Neither a host nor a usable name is left, as the name is only spaces, so both have to come
    // from the address.
    items[1]->feedHost = "";
    items[1]->subscriptionTitle = "  ";
    items[1]->url = "https://www.Two.example/post";
    for (const auto& item : items) {
        item->isRead = true;
    }
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(items, {}));
    h.makeController();
    h.controller->loadCachedRecentEntries();
    // Row 2 is entry 30, which belongs to site one, so its list is the one opened below.
    h.table->click(2);
    ASSERT_EQ(h.controller->selectedItem()->entryID, 30);
    // Lets entry 30 reach the settings before the site's list opens, to check later that the list
    // does not change it.
    h.mainQueue->advance(VLSidebarController::kRememberSelectionDelay);

    // The site's name and host come from the selected entry's address when it has neither.
    EXPECT_EQ(VLSidebarController::siteNameForEntry(*items[1]), "two.example");
    EXPECT_EQ(VLSidebarController::feedHostForEntry(*items[0]), "one.example");

    h.transport->setHold(true);
    h.controller->showAllPostsForSelectedSite();
    // The held entries of the site show at once, the selected one still selected.
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{10, 30}));
    EXPECT_EQ(h.controller->selectedItem()->entryID, 30);
    h.transport->setHold(false);
    h.releaseUntil([&] { return !h.controller->isFetchingAllPosts(); });
    h.run();
    // The first page replaces the seed; the selected entry is no longer listed, so the
    // first row is selected.
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{101, 102, 103}));
    EXPECT_EQ(h.table->selectedRow(), 0);
    // Row 0 of the site's list is selected, yet the settings still name entry 30: a selection made
    // in a special list is not remembered.
    EXPECT_EQ(h.services.settings->integerForKey(VLSidebarController::kSelectedEntryIDKey), 30);

    h.controller->clearSpecialMode();
    EXPECT_EQ(entryIDsOf(h.controller->items()), (std::vector<int64_t>{10, 20, 30}));
    // Back in the timeline the entry that was selected before is selected again, though it was
    // missing from the site's list.
    EXPECT_EQ(h.controller->selectedItem()->entryID, 30);
}

// A timeline in the Fading window whose identifiers come from an earlier run, and a service
// that answers each Lookback request with the next status of the script (the last one
// repeating).
struct LookbackHarness : Harness
{
    LookbackHarness()
    {
        // The index stops at the last status: with {202, 202, 200} the third request and those
        // after it get 200. The list must not be empty, because size() - 1 would then wrap round.
        transport->on("POST", kRecapPath, [this](const HttpRequest&) {
            const size_t index = std::min(answered, statuses.size() - 1);
            answered += 1;
            return Result<HttpResponse>(response(statuses[index], body));
        });
        // Written before makeController(), so the controller finds the identifiers as if an
        // earlier run had left them.
        EXPECT_TRUE(TimelineCache::cacheFadingEntryIDs({5001, 5002}));
        makeController();
        controller->setLookbackHandler([this](const std::string& html) { pages.push_back(html); });
        // The window is chosen here, so each test starts where the Lookback can be asked for.
        controller->setDateFilter(VLSidebarDateFilter::Fading);
    }

    size_t recapRequests() const { return transport->requestsTo(kRecapPath).size(); }

    std::vector<long> statuses = {202};
    std::string body;
    size_t answered = 0;
    // The texts handed to the Lookback handler. The name hides the pages of Harness, which the
    // scripted service goes on using, so assigning h.pages in a Lookback test does not set pages
    // of entries.
    std::vector<std::string> pages;
};

TEST(VLSidebarControllerTest, BoxShowsTheLookbackRowInFadingAndTheBannerInAnySpecialMode)
{
    struct Case
    {
        const char* name;
        std::optional<std::vector<int64_t>> stored;
        std::function<void(VLSidebarController&)> enter;
        timeline::RecapBoxState box;
    };
    const auto fading = [](VLSidebarController& c) {
        c.setDateFilter(VLSidebarDateFilter::Fading);
    };
    const std::vector<Case> cases = {
        {"fading, one stored post",
         std::vector<int64_t>{5001},
         fading,
         {true, 42, 8, true, "1 older post, grouped", true, true, false, ""}},
        {"fading, none stored",
         std::nullopt,
         fading,
         {true, 42, 8, true, "0 older posts, grouped", true, false, false, ""}},
        {"fading, two stored",
         std::vector<int64_t>{5001, 5002},
         fading,
         {true, 42, 8, true, "2 older posts, grouped", true, true, false, ""}},
        {"recent",
         std::vector<int64_t>{5001},
         [](VLSidebarController& c) { c.setDateFilter(VLSidebarDateFilter::Recent); },
         {false, 0, 0, false, "1 older post, grouped", false, true, false, ""}},
        {"bookmarks over fading",
         std::vector<int64_t>{5001},
         [&](VLSidebarController& c) {
             fading(c);
             c.showBookmarks();
         },
         {true, 46, 8, false, "1 older post, grouped", false, false, true,
          "Showing recent bookmarks"}},
        {"mentions",
         std::nullopt,
         [](VLSidebarController& c) { c.showMentions(); },
         {true, 46, 8, false, "0 older posts, grouped", false, false, true, "Showing mentions"}},
        {"a site with a name",
         std::nullopt,
         [](VLSidebarController& c) { c.showAllPostsForFeedID(1, "  One \n", "one.example"); },
         {true, 46, 8, false, "0 older posts, grouped", false, false, true,
          "Showing posts from \u2068One\u2069"}},
        {"a site without a name",
         std::nullopt,
         [](VLSidebarController& c) { c.showAllPostsForFeedID(1, " ", ""); },
         {true, 46, 8, false, "0 older posts, grouped", false, false, true,
          "Showing posts from this site"}},
    };
    // The count text is kept up to date even where the row is not shown: bookmarks opened over
    // Fading still carry "1 older post, grouped". A site's name is trimmed and put between two
    // Unicode isolate marks, so its writing direction cannot disturb the sentence around it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.stored) {
            ASSERT_TRUE(TimelineCache::cacheFadingEntryIDs(*c.stored));
        }
        h.makeController();
        c.enter(*h.controller);
        // Compared as a whole and without running the queue, so the box has to be right as soon as
        // the call returns.
        EXPECT_EQ(h.chrome->recapBox, c.box);
    }
}

TEST(VLSidebarControllerTest, LookbackAsksTwentyTimesThreeSecondsApartWhileTheServiceIsPreparing)
{
    LookbackHarness h;
    ASSERT_TRUE(h.controller->canShowLookback());
    // The activity before the loop starts; it has to be back at this value when the loop ends.
    const int64_t requestsBefore = h.client->activeRequestCount();
    h.controller->showLookback();
    // The button and the menu command go off together, so a running Lookback cannot be started
    // twice.
    EXPECT_FALSE(h.chrome->recapBox.buttonEnabled);
    EXPECT_FALSE(h.controller->validateMenuItem(VLSidebarController::kShowLookbackAction).enabled);

    // Twenty requests three seconds apart take 57 seconds. Going on to 120 would let a
    // twenty-first show up.
    for (int second = 0; second < 120; ++second) {
        h.run();
        // Tested only while the loop runs, which the disabled button tells.
        if (!h.chrome->recapBox.buttonEnabled) {
            // The spinner keeps running in the waits between attempts too.
            EXPECT_GT(h.client->activeRequestCount(), requestsBefore) << second;
        }
        h.mainQueue->advance(1);
    }
    EXPECT_EQ(h.recapRequests(), 20u);
    EXPECT_EQ(h.client->activeRequestCount(), requestsBefore);
    EXPECT_TRUE(h.pages.empty());
    EXPECT_TRUE(h.chrome->recapBox.buttonEnabled);
    const auto body = json::parse(h.transport->requestsTo(kRecapPath).front().body);
    // The body is a plain array of the stored identifiers.
    EXPECT_EQ(body, json({5001, 5002}));
}

TEST(VLSidebarControllerTest, LookbackPageEndsTheLoopAndOtherAnswersEndItSilently)
{
    struct Case
    {
        const char* name;
        std::vector<long> statuses;
        std::string body;
        size_t requests;
        std::vector<std::string> pages;
    };
    // A 200 ends the loop and hands over its body, even an empty one. A 202 asks again, and any
    // other status, success or not, ends the loop without a page.
    const std::vector<Case> cases = {
        {"ready at once", {200}, "<p>Week</p>", 1, {"<p>Week</p>"}},
        {"ready on the third", {202, 202, 200}, "<p>Week</p>", 3, {"<p>Week</p>"}},
        {"ready with no body", {200}, "", 1, {""}},
        {"refused", {500}, "{}", 1, {}},
        {"another success", {202, 204}, "", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookbackHarness h;
        // Set after the harness has been made; the handler reads it when the first request comes.
        h.statuses = c.statuses;
        h.body = c.body;
        h.controller->showLookback();
        // Thirty rounds of three seconds, far more than the longest case needs, so a request too
        // many would be counted.
        for (int round = 0; round < 30; ++round) {
            h.run();
            h.mainQueue->advance(3);
        }
        EXPECT_EQ(h.recapRequests(), c.requests);
        EXPECT_EQ(h.pages, c.pages);
        EXPECT_TRUE(h.chrome->recapBox.buttonEnabled);
        EXPECT_EQ(h.client->activeRequestCount(), 0);
    }
}

TEST(VLSidebarControllerTest, LeavingFadingEndsTheLookbackAndItsLateAnswersAreIgnored)
{
    LookbackHarness h;
    h.statuses = {200};
    h.body = "<p>late</p>";
    // Keeps the finished page on its way while the window is changed.
    h.transport->setHold(true);
    h.controller->showLookback();
    h.run();
    ASSERT_EQ(h.recapRequests(), 1u);
    ASSERT_GT(h.client->activeRequestCount(), 0);

    h.controller->setDateFilter(VLSidebarDateFilter::Recent);
    // The loop ends with the change of the window and not when the held answer arrives.
    EXPECT_TRUE(h.chrome->recapBox.buttonEnabled);
    h.transport->release();
    h.run();
    EXPECT_TRUE(h.pages.empty()) << "the reader keeps what it shows";
    EXPECT_EQ(h.client->activeRequestCount(), 0);

    // A new request after a cancelled one: the cancelled one's retry never runs.
    h.transport->setHold(false);
    // The first loop is told to wait, so it has a retry due when it is cancelled.
    h.statuses = {202};
    h.controller->setDateFilter(VLSidebarDateFilter::Fading);
    h.controller->showLookback();
    h.run();
    h.controller->setDateFilter(VLSidebarDateFilter::Today);
    h.statuses = {200};
    h.controller->setDateFilter(VLSidebarDateFilter::Fading);
    h.controller->showLookback();
    // Counted after the new request has gone out, so the number must stay the same from here on.
    const size_t before = h.recapRequests();
    for (int round = 0; round < 10; ++round) {
        h.run();
        // Ten times three seconds go past the time at which the cancelled loop would have asked
        // again.
        h.mainQueue->advance(3);
    }
    EXPECT_EQ(h.recapRequests(), before) << "only the new request was sent";
    // One page only: the held answer from the start of the test and the cancelled loop brought
    // none.
    EXPECT_EQ(h.pages, (std::vector<std::string>{"<p>late</p>"}));
    EXPECT_EQ(h.client->activeRequestCount(), 0);
}

// The entry chosen while the Lookback is prepared stays in the reader: the loop ends, and
// neither the answer in flight nor a retry brings the page.
TEST(VLSidebarControllerTest, ARowChosenWhileTheLookbackIsPreparedEndsIt)
{
    struct Case
    {
        const char* name;
        std::vector<long> statuses;
        bool heldAnswer;
    };
    const Case cases[] = {
        {"the page in flight", {200}, true},
        {"a retry due", {202, 200}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookbackHarness h;
        // Entries 5001 and 5002 are about three and a half days old, so the Fading window lists
        // them as rows 0 and 1.
        h.cacheRecentEntries({5001, 5002});
        h.controller->loadCachedRecentEntries();
        ASSERT_EQ(h.controller->items().size(), 2u);
        h.statuses = c.statuses;
        h.body = "<p>late</p>";
        // In one case the page is held on its way, in the other the answer 202 comes in and a
        // retry waits for its time.
        h.transport->setHold(c.heldAnswer);
        h.controller->showLookback();
        h.run();
        ASSERT_EQ(h.recapRequests(), 1u);
        ASSERT_FALSE(h.chrome->recapBox.buttonEnabled);

        // Choosing row 1 must end the loop at once, which the button shows before any answer is
        // released.
        h.table->selectRow(1);
        EXPECT_TRUE(h.chrome->recapBox.buttonEnabled);
        h.transport->setHold(false);
        h.transport->release();
        // Nine seconds in all, enough for the retry that must not come.
        for (int round = 0; round < 3; ++round) {
            h.run();
            h.mainQueue->advance(3);
        }
        EXPECT_EQ(h.recapRequests(), 1u);
        EXPECT_TRUE(h.pages.empty()) << "the Lookback replaced the chosen entry";
        EXPECT_EQ(h.client->activeRequestCount(), 0);
        ASSERT_FALSE(h.reported.empty());
        ASSERT_TRUE(h.reported.back());
        // The last thing reported is the chosen entry, so the reader shows it and not the page.
        EXPECT_EQ(h.reported.back()->entryID, 5002);
    }
}

TEST(VLSidebarControllerTest, LeavingFadingWithTheLookbackShownShowsTheRowSelectedThere)
{
    struct Case
    {
        const char* name;
        int64_t remembered; // the entry selected before, 0 for none
        int64_t expectedReport;
    };
    const Case cases[] = {
        {"the remembered entry", 10, 10},
        {"nothing selected", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookbackHarness h;
        // Entries of today, which the Fading window does not list; they appear only when the
        // window is changed below.
        h.cacheRecentEntries({10, 20});
        if (c.remembered > 0) {
            // The controller exists already, but it looks for the remembered entry when the cached
            // ones are loaded, so this is early enough.
            h.rememberSelectedEntry(c.remembered);
        }
        h.controller->loadCachedRecentEntries();
        h.statuses = {200};
        h.body = "<p>Week</p>";
        h.controller->showLookback();
        h.run();
        // The page is in the reader now, in place of any entry it showed before.
        ASSERT_EQ(h.pages.size(), 1u);
        const size_t before = h.reported.size();

        h.controller->setDateFilter(VLSidebarDateFilter::Today);
        // Exactly one report replaces the page: the remembered entry, or null when nothing is
        // selected, so that the page does not stay.
        ASSERT_EQ(h.reported.size(), before + 1);
        EXPECT_EQ(h.reported.back() ? h.reported.back()->entryID : 0, c.expectedReport);
        const VLEntryPtr selected = h.controller->selectedItem();
        EXPECT_EQ(selected ? selected->entryID : 0, c.expectedReport);
    }
}

TEST(VLSidebarControllerTest, LookbackIsOfferedOnlyInTheTimelineWithATokenAndIdentifiers)
{
    struct Case
    {
        const char* name;
        std::function<void(LookbackHarness&)> change;
        bool canShow;
    };
    const std::vector<Case> cases = {
        {"stored identifiers before the first sync", [](LookbackHarness&) {}, true},
        {"no token", [](LookbackHarness& h) { h.controller->setToken(""); }, false},
        {"a special list", [](LookbackHarness& h) { h.controller->showBookmarks(); }, false},
        {"running", [](LookbackHarness& h) { h.controller->showLookback(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookbackHarness h;
        // Held so that a Lookback started by the case is still running when it is checked.
        h.transport->setHold(true);
        c.change(h);
        EXPECT_EQ(h.controller->canShowLookback(), c.canShow);
        // Counted after the change, because the running case has sent a request of its own by
        // then.
        const size_t before = h.recapRequests();
        h.controller->showLookback();
        h.run();
        // Where the Lookback is not offered, calling it anyway must send nothing.
        EXPECT_EQ(h.recapRequests(), before + (c.canShow ? 1 : 0));
    }
}

// The items of a menu model, sections flattened, as "label|action" with "--" between sections.
std::vector<std::string> menuLines(const Glib::RefPtr<Gio::MenuModel>& menu)
{
    std::vector<std::string> lines;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        // A section is a link to another menu and not an item with a label, so its items are read
        // by calling this function again.
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            // Nothing goes before the first section, so a mark stands only between two groups.
            if (!lines.empty()) {
                lines.push_back("--");
            }
            auto more = menuLines(section);
            lines.insert(lines.end(), more.begin(), more.end());
            continue;
        }
        const auto text = [&](Gio::MenuModel::Attribute attribute) {
            // Asks for a value of type text; where there is none, the result is null and becomes
            // an empty string. An item without an action thus ends with "|".
            auto value = menu->get_item_attribute(i, attribute, Glib::VariantType("s"));
            return value ? Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value)
                               .get()
                               .raw()
                         : std::string();
        };
        lines.push_back(text(Gio::MenuModel::Attribute::LABEL) + "|" +
                        text(Gio::MenuModel::Attribute::ACTION));
    }
    return lines;
}

TEST(VLSidebarControllerTest, ContextMenuIsValidatedForTheEntrySelectedWhenItOpens)
{
    Gio::init(); // the program's application does this
    Harness h;
    h.cacheRecentEntries({1, 2, 3});
    h.makeController();
    h.controller->loadCachedRecentEntries();
    h.run();
    // The three entries cover the cases needed: 1 unread with a link, 2 read and bookmarked, 3
    // with a blank link.
    h.controller->items()[1]->isRead = true;
    h.controller->items()[1]->isBookmarked = true;
    h.controller->items()[2]->url = " \n ";
    h.services.workspace->httpsHandlerName = "Firefox";

    // Opening unread entry 1 marks it read at once, so the menu offers to make it unread.
    h.table->click(0);
    // The part before the dot names the group that carries out the action; only those under
    // "timeline." belong to the controller itself.
    const std::vector<std::string> unreadEntry = {
        "New Post...|app.openPostWindow",
        "Mark as Unread|timeline.toggleSelectedItemReadState",
        "Bookmark|win.toggleSelectedItemBookmarkedState",
        "Edit|win.editPost",
        "--",
        "Show Conversation|win.showConversation",
        "Show Highlights|win.showHighlights",
        "Show All Posts|win.showAllPosts",
        "--",
        "Open in Firefox|timeline.openSelectedItemInBrowser",
        "Copy Link|timeline.copySelectedItemLink",
    };
    const auto menu = h.controller->sidebarContextMenu();
    EXPECT_EQ(menuLines(menu), unreadEntry);

    // Opened again for another entry: the same menu, retitled; the browser's name is kept.
    h.services.workspace->httpsHandlerName = "Other";
    h.table->click(1);
    // Compares the menu objects: the second call gives the same menu with changed titles and does
    // not build a new one.
    EXPECT_EQ(h.controller->sidebarContextMenu(), menu);
    auto readEntry = unreadEntry;
    readEntry[2] = "Unbookmark|win.toggleSelectedItemBookmarkedState";
    EXPECT_EQ(menuLines(menu), readEntry);

    // The timeline's own actions follow the selection.
    const auto actions = h.controller->contextMenuActions();
    const auto enabled = [&](const char* name) { return actions->get_action_enabled(name); };
    EXPECT_TRUE(enabled(VLSidebarController::kOpenInBrowserAction));
    h.table->click(2);
    // Asking for the menu brings the actions in line with the new selection; its result is not
    // needed here.
    h.controller->sidebarContextMenu();
    EXPECT_FALSE(enabled(VLSidebarController::kOpenInBrowserAction)) << "a blank link";
    EXPECT_FALSE(enabled(VLSidebarController::kCopyLinkAction));
    // Changing the read state does not need a link, so it stays on for entry 3.
    EXPECT_TRUE(enabled(VLSidebarController::kToggleReadStateAction));
}

TEST(VLSidebarControllerTest, AnEntryOpenedUnreadOffersMarkAsUnreadAndChoosingItMakesItUnread)
{
    Gio::init();
    Harness h;
    h.cacheRecentEntries({1, 2});
    h.makeController();
    h.controller->loadCachedRecentEntries();
    // Held, so the mark-read that the click sends is still unanswered when the menu is opened.
    h.transport->setHold(true);

    // The right-click opens the unread entry, which is marked read before the service answers.
    h.table->click(0);
    const VLEntryPtr entry = h.controller->selectedItem();
    ASSERT_FALSE(entry->isRead);
    ASSERT_TRUE(h.controller->entryShowsReadState(entry));
    EXPECT_EQ(menuLines(h.controller->sidebarContextMenu())[1],
              "Mark as Unread|timeline.toggleSelectedItemReadState");
    EXPECT_EQ(h.controller->readToggleMenuTitle(), "Mark as Unread");

    // Chosen while the mark-read is on its way, so the newer wish has to win over the answer still
    // to come.
    h.controller->toggleSelectedItemReadState();
    EXPECT_FALSE(h.controller->entryShowsReadState(entry));
    h.transport->setHold(false);
    h.transport->release();
    h.run();
    // Both requests were sent, the mark-read of the click and the mark-unread of the command, and
    // the entry ends up unread.
    EXPECT_EQ(h.requestsTo(kUnreadPath, "DELETE"), 1u);
    EXPECT_EQ(h.requestsTo(kUnreadPath, "POST"), 1u);
    EXPECT_FALSE(entry->isRead);
    EXPECT_EQ(h.controller->readToggleMenuTitle(), "Mark as Read");
}

TEST(VLSidebarControllerTest, MenuValidationOfTheTimelinesOwnCommands)
{
    struct Case
    {
        const char* name;
        std::string url;
        bool isRead;
        const char* token;
        bool readEnabled;
        const char* readTitle;
        bool bookmarkEnabled;
        bool linkEnabled;
    };
    // An unread entry opened with a token is being marked read: the title offers the way back.
    const std::vector<Case> cases = {
        {"unread with a link", "https://one.example/1", false, kToken, true, "Mark as Unread", true,
         true},
        {"read", "https://one.example/1", true, kToken, true, "Mark as Unread", true, true},
        {"blank link", "  \t", false, kToken, true, "Mark as Unread", true, false},
        {"no token", " https://one.example/1 ", false, "", false, "Mark as Read", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.cacheRecentEntries({1});
        // Takes the token from the case, as an empty one turns off what needs the service.
        h.makeController(c.token);
        h.controller->loadCachedRecentEntries();
        h.run();
        // Changed in the held record after loading, which spares each case a cache file of its
        // own.
        h.controller->items()[0]->url = c.url;
        h.controller->items()[0]->isRead = c.isRead;
        h.table->click(0);
        const auto read =
            h.controller->validateMenuItem(VLSidebarController::kToggleReadStateAction);
        EXPECT_EQ(read.enabled, c.readEnabled);
        // Without a token the unread entry was not marked by the click, so the title still offers
        // to mark it read.
        EXPECT_EQ(read.title, c.readTitle);
        EXPECT_EQ(h.controller->validateMenuItem(VLSidebarController::kToggleBookmarkedStateAction)
                      .enabled,
                  c.bookmarkEnabled);
        for (const char* link :
             {VLSidebarController::kOpenInBrowserAction, VLSidebarController::kCopyLinkAction}) {
            // Opening and copying need no account, only a link that is not blank once trimmed.
            EXPECT_EQ(h.controller->validateMenuItem(link).enabled, c.linkEnabled) << link;
        }
        // A name the controller does not know is left enabled.
        EXPECT_TRUE(h.controller->validateMenuItem("somethingElse").enabled);
    }
    // Nothing selected: the titles are the ones for no entry.
    Harness h;
    h.makeController();
    EXPECT_EQ(
        h.controller->validateMenuItem(VLSidebarController::kToggleBookmarkedStateAction).title,
        "Bookmark");
    EXPECT_FALSE(h.controller->validateMenuItem(VLSidebarController::kCopyLinkAction).enabled);
}

TEST(VLSidebarControllerTest, OpensAndCopiesOnlyTheSelectedEntrysTrimmedWebLink)
{
    struct Case
    {
        std::string url;
        bool opens;
        // What the copier should receive; an empty list means that it is not called at all.
        std::vector<std::string> copied;
    };
    const std::vector<Case> cases = {
        {"  https://one.example/1\n", true, {"https://one.example/1"}},
        {"   ", false, {}},
        // Only web links leave the program, but any link can be copied.
        {"file:///etc/passwd", false, {"file:///etc/passwd"}},
        {"not a link", false, {"not a link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Harness h;
        h.cacheRecentEntries({1});
        h.makeController();
        h.controller->loadCachedRecentEntries();
        h.run();
        // The address is put into the record directly, since a cache file might not keep every
        // form used here.
        h.controller->items()[0]->url = c.url;
        std::vector<std::string> copied;
        // Catches the text that would go to the clipboard.
        h.controller->setLinkCopier([&](const std::string& text) { copied.push_back(text); });
        EXPECT_FALSE(h.controller->openSelectedItemInBrowser()) << "nothing selected";
        h.table->click(0);
        EXPECT_EQ(h.controller->openSelectedItemInBrowser(), c.opens);
        // Called in every case, also where opening was refused, because the two commands have
        // different rules.
        h.controller->copySelectedItemLinkAction();
        EXPECT_EQ(copied, c.copied);
        // The workspace got a link only where opening also reported success.
        EXPECT_EQ(h.services.workspace->openedURLs.size(), c.opens ? 1u : 0u);
    }
}

// Records what the timeline asks of its reply sheets.
struct FakeReplySheet : timeline::MentionReplySheetUi
{
    void setDidCloseHandler(std::function<void()> handler) override
    {
        // Kept so that a test can call it and so close the sheet.
        didClose = std::move(handler);
    }
    void showWithPostID(const std::string& postID, const std::string& prefillText) override
    {
        // Records the post and the text already filled in; nothing is shown or sent.
        shown.emplace_back(postID, prefillText);
    }
    std::function<void()> didClose;
    std::vector<std::pair<std::string, std::string>> shown;
};

TEST(VLSidebarControllerTest, ReplyingToTheSelectedMentionOpensOneSheetAtATime)
{
    Harness h;
    // The three mentions cover one that can be answered, one without a user name and one whose
    // identifier is blank. The spaces around "friend" must be gone from the text of the reply.
    h.mentionsBody = R"({"items":[
        {"id":8001,"author":{"name":"Friend","_ostrel":{"username":"  friend \n"}}},
        {"id":8002,"author":{"name":"Nameless"}},
        {"id":" ","author":{"name":"Blank","_ostrel":{"username":"blank"}}}]})";
    h.makeController();
    std::vector<std::shared_ptr<FakeReplySheet>> sheets;
    // Checks that the sheet gets the controller's own client and token, and keeps each sheet so
    // that the number made can be counted.
    h.controller->setReplySheetFactory([&](const VLClientPtr& client, const std::string& token) {
        EXPECT_EQ(client, h.client);
        EXPECT_EQ(token, kToken);
        sheets.push_back(std::make_shared<FakeReplySheet>());
        return sheets.back();
    });
    h.controller->showMentions();
    h.run();
    ASSERT_EQ(h.controller->mentions().size(), 3u);

    EXPECT_FALSE(h.controller->canReplyToSelectedMention()) << "nothing selected";
    h.table->click(0);
    ASSERT_TRUE(h.controller->canReplyToSelectedMention());
    h.controller->replyToSelectedMention();
    ASSERT_EQ(sheets.size(), 1u);
    // The text starts with "@", the trimmed name and a space, ready for typing.
    EXPECT_EQ(sheets[0]->shown,
              (std::vector<std::pair<std::string, std::string>>{{"8001", "@friend "}}));
    // While it is open, replying does nothing.
    h.controller->replyToSelectedMention();
    EXPECT_EQ(sheets.size(), 1u);

    // Plays the closing of the sheet. The controller has to forget it, or it would go on refusing
    // a new one.
    sheets[0]->didClose();
    EXPECT_EQ(h.controller->replyController(), nullptr);
    h.run();
    h.controller->replyToSelectedMention();
    EXPECT_EQ(sheets.size(), 2u) << "a closed sheet lets a new one open";

    // Mentions without a user name or a post identifier cannot be replied to.
    for (int64_t row : {1, 2}) {
        h.table->click(row);
        EXPECT_FALSE(h.controller->canReplyToSelectedMention()) << row;
    }
    // A name of only spaces gives no text at all, not a lone "@".
    EXPECT_EQ(VLSidebarController::prefillTextForUsername(" \t"), "");

    // No window for the sheet: nothing opens.
    Harness windowless;
    windowless.makeController();
    // The fake table now says that it is in no window.
    windowless.table->inWindow = false;
    int made = 0;
    windowless.controller->setReplySheetFactory([&](const VLClientPtr&, const std::string&) {
        made += 1;
        return std::make_shared<FakeReplySheet>();
    });
    windowless.controller->presentReplyControllerWithPostID("1", "@a ");
    // The factory was not even called, so no sheet is made only to be thrown away.
    EXPECT_EQ(made, 0);
}

} // namespace
} // namespace vl
