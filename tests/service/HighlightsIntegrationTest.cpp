#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/VLClient.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// The client over real HTTP against the stand-in on loopback.
class HighlightsIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = test::makeLoopbackClient(standIn.baseURL());
        const auto entries = standIn.state().visibleEntries();
        ASSERT_GT(entries.size(), 10u);
        entryID = entries[10]->id;
    }

    std::vector<VLHighlight> fetchAll()
    {
        std::optional<std::vector<VLHighlight>> result;
        bool done = false;
        client->fetchAllHighlightsWithToken(standIn.demoToken(), [&](auto highlights, auto error) {
            EXPECT_FALSE(error) << (error ? error->message : "");
            result = std::move(highlights);
            done = true;
        });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result.value_or(std::vector<VLHighlight>());
    }

    std::vector<VLHighlight> fetchEntry(int64_t id)
    {
        std::optional<std::vector<VLHighlight>> result;
        bool done = false;
        client->fetchHighlightsForEntryID(id, standIn.demoToken(),
                                          [&](auto highlights, auto error) {
                                              EXPECT_FALSE(error) << (error ? error->message : "");
                                              result = std::move(highlights);
                                              done = true;
                                          });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result.value_or(std::vector<VLHighlight>());
    }

    OptionalError deleteHighlight(const VLHighlight& highlight)
    {
        OptionalError result;
        bool done = false;
        client->deleteHighlight(highlight, standIn.demoToken(), [&](OptionalError error) {
            result = std::move(error);
            done = true;
        });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return result;
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    int64_t entryID = 0;
};

TEST_F(HighlightsIntegrationTest, AccountHighlightsArriveAndMergeIntoTheStore)
{
    auto all = fetchAll();
    ASSERT_GE(all.size(), 3u);
    for (const auto& highlight : all) {
        EXPECT_GT(highlight.entryID, 0);
        EXPECT_FALSE(highlight.highlightID.empty());
        EXPECT_FALSE(highlight.selectionText.empty());
        EXPECT_GT(highlight.selectionEnd, highlight.selectionStart);
        EXPECT_TRUE(highlight.updatedDate);
    }
    client->mergeRemoteHighlightsIntoCache(all);
    client->mergeRemoteHighlightsIntoCache(fetchAll()); // a second sync adds nothing
    EXPECT_EQ(client->cachedAllHighlights().size(), all.size());
    EXPECT_TRUE(client->pendingHighlights().empty());
    // The all-highlights fetch runs in the background and never counts.
    EXPECT_EQ(client->activeRequestCount(), 0);
}

TEST_F(HighlightsIntegrationTest, CreateFetchAndDeleteAnAcknowledgedHighlight)
{
    auto local = client->saveLocalHighlightForEntryID(entryID, "A post", "https://example.org/p",
                                                      "  words worth keeping ", 4, 24);
    ASSERT_TRUE(local);

    std::optional<std::string> created;
    bool done = false;
    client->createHighlightForEntryID(entryID, local->selectionText, local->selectionStart,
                                      local->selectionEnd, standIn.demoToken(),
                                      [&](auto highlightID, auto error) {
                                          EXPECT_FALSE(error);
                                          created = std::move(highlightID);
                                          done = true;
                                      });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    ASSERT_TRUE(created);
    ASSERT_FALSE(created->empty());
    client->assignRemoteHighlightID(*created, local->localID, entryID);
    EXPECT_TRUE(client->pendingHighlights().empty());

    auto forEntry = fetchEntry(entryID);
    auto onService = std::find_if(forEntry.begin(), forEntry.end(),
                                  [&](const VLHighlight& h) { return h.highlightID == *created; });
    ASSERT_NE(onService, forEntry.end());
    EXPECT_EQ(onService->selectionText, "words worth keeping");
    EXPECT_EQ(onService->selectionStart, 4);
    EXPECT_EQ(onService->selectionEnd, 24);

    client->mergeRemoteHighlightsIntoCache(forEntry);
    auto stored = client->cachedHighlightsForEntryID(entryID);
    ASSERT_EQ(stored.size(), forEntry.size());
    auto mine = std::find_if(stored.begin(), stored.end(),
                             [&](const VLHighlight& h) { return h.highlightID == *created; });
    ASSERT_NE(mine, stored.end());
    EXPECT_EQ(mine->localID, local->localID);

    EXPECT_FALSE(deleteHighlight(*mine));
    auto deletes =
        standIn.requests("DELETE", "/feeds/" + std::to_string(entryID) + "/highlights/" + *created);
    EXPECT_EQ(deletes.size(), 1u);
    for (const auto& highlight : client->cachedHighlightsForEntryID(entryID)) {
        EXPECT_NE(highlight.highlightID, *created);
    }
    for (const auto& highlight : fetchEntry(entryID)) {
        EXPECT_NE(highlight.highlightID, *created);
    }

    // Gone on the service: a second delete is refused with the service's own words.
    auto again = deleteHighlight(*mine);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 404);
    EXPECT_EQ(again->message, "No such highlight.");
}

} // namespace
} // namespace vl
