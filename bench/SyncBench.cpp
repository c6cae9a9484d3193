// How much the entries sync costs over fetching its pages and parsing them.
//
// A stand-in account of 3,000 entries over seven days (40 pages of 75) is synced with
// VLClient::fetchFeedEntriesWithToken, and the same pages are fetched with the bare platform
// transport, each body parsed once. Both run on loopback against the same in-process stand-in,
// which after one untimed round sends every page from memory, so neither side times the
// stand-in making its pages; the ratio of their medians is the sync's overhead (goal: at most
// 1.5).
//
//     SyncBench [--smoke] [--runs N]
//
// --smoke uses a tiny account and one run, to check in CI that the benchmark still works.

#include "BenchSupport.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/VLClient.h"
#include "standin/LargeAccount.h"
#include "standin/StandIn.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageSize = 75;

struct Account
{
    int entries;
    int runs;
};

using vl::bench::median;
using vl::bench::runUntil;

struct SyncOutcome
{
    double seconds = 0;
    size_t entries = 0;
    int calls = 0;
    bool ok = false;
};

SyncOutcome timeSync(vl::VLClient& client, const std::string& token)
{
    SyncOutcome outcome;
    vl::service::RequestOwner requestOwner;
    bool finished = false;
    const auto start = Clock::now();
    client.fetchFeedEntriesWithToken(
        requestOwner, token, std::nullopt,
        [&](auto, auto entries, auto unread, bool isFinished, const vl::OptionalError& error) {
            ++outcome.calls;
            if (isFinished) {
                finished = true;
                outcome.ok = !error && entries && unread;
                outcome.entries = entries ? entries->size() : 0;
            }
        });
    runUntil([&] { return finished; });
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

// The floor: the same pages, one after another, each body parsed once.
double timeBarePages(vl::platform::HttpTransport& transport, const std::string& baseURL,
                     const std::string& token, int pages, size_t* parsedEntries)
{
    const auto start = Clock::now();
    size_t parsed = 0;
    for (int page = 1; page <= pages; ++page) {
        vl::platform::HttpRequest request;
        request.url = baseURL + "/feeds/v2/entries.json?page=" + std::to_string(page) +
                      "&per_page=75&mode=extended&include_enclosure=true";
        request.setHeader("Accept", "application/json");
        request.setHeader("Authorization", "Bearer " + token);
        bool done = false;
        transport.send(request, [&](vl::Result<vl::platform::HttpResponse> answer) {
            if (answer.ok()) {
                auto json = nlohmann::json::parse(answer->body, nullptr, false);
                if (json.is_array()) {
                    parsed += json.size();
                }
            }
            done = true;
        });
        runUntil([&] { return done; });
    }
    *parsedEntries = parsed;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    Account account{3000, 5};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            account = {150, 1};
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            account.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--runs N]\n", argv[0]);
            return 2;
        }
    }

    // The client writes its cache files; keep them out of the user's folders.
    const std::string home = vl::bench::makeTemporaryHome();
    if (home.empty()) {
        return 1;
    }
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

    int status = 0;
    {
        vl::standin::StandIn standIn;
        auto started = standIn.start();
        if (!started.ok()) {
            std::fprintf(stderr, "stand-in: %s\n", started.error().message.c_str());
            return 1;
        }
        // Seven days and a little more, so the oldest few fall past the cutoff and the run
        // ends on page 40 by the date rule, as a real week would.
        const auto span = std::chrono::seconds(604'800 + 604'800 / account.entries * 10);
        vl::standin::seedLargeAccount(standIn.state(), vl::standin::Clock::now(), account.entries,
                                      span);
        const int pages = (account.entries + kPageSize - 1) / kPageSize;
        // After the untimed round the stand-in sends its pages from memory, so the timed runs
        // measure the client, not the stand-in making pages on the same thread.
        standIn.setRemembersAnswers(true);

        auto mainQueue = vl::platform::makeGLibMainQueue();
        auto transport = vl::platform::makeSoupTransport(mainQueue);
        auto client = std::make_shared<vl::VLClient>(
            transport, standIn.baseURL(), std::make_shared<vl::platform::SerialQueue>(), mainQueue);
        const std::string token = standIn.demoToken();

        // One untimed round each: connections open and the subscriptions list cached.
        SyncOutcome warm = timeSync(*client, token);
        size_t parsed = 0;
        timeBarePages(*transport, standIn.baseURL(), token, pages, &parsed);

        std::vector<double> syncTimes;
        std::vector<double> floorTimes;
        SyncOutcome last = warm;
        size_t pagesPerSync = 0;
        for (int run = 0; run < account.runs; ++run) {
            standIn.clearRequests();
            last = timeSync(*client, token);
            pagesPerSync = standIn.requests("GET", "/feeds/v2/entries.json").size();
            syncTimes.push_back(last.seconds);
            floorTimes.push_back(
                timeBarePages(*transport, standIn.baseURL(), token, pages, &parsed));
        }

        const double syncSeconds = median(syncTimes);
        const double floorSeconds = median(floorTimes);
        std::printf("account: %d entries, %d pages, %d run(s)\n", account.entries, pages,
                    account.runs);
        std::printf("sync:  %8.1f ms  (%zu entries delivered in %d calls, %zu pages)\n",
                    syncSeconds * 1000, last.entries, last.calls, pagesPerSync);
        std::printf("floor: %8.1f ms  (%zu entries parsed)\n", floorSeconds * 1000, parsed);
        std::printf("ratio: %8.2f  (goal <= 1.5)\n", syncSeconds / floorSeconds);
        std::printf("stand-in: %d answers sent from memory\n", standIn.rememberedAnswersSent());

        if (!warm.ok || !last.ok || last.entries == 0 ||
            parsed != static_cast<size_t>(account.entries) ||
            pagesPerSync != static_cast<size_t>(pages)) {
            std::fprintf(stderr, "the sync did not bring the account as expected\n");
            status = 1;
        }
        client.reset();
        // Let the client's last references go on the main queue.
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
