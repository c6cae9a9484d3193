/*
 * Runs the client's highlight calls against a loopback service and checks what ends up in the
 * local store, on the pending list and on the service. Fetched highlights go through
 * mergeRemoteHighlightsIntoCache into the store, and a locally saved one is tied to its service
 * copy by assignRemoteHighlightID. The second test is one chain of save, create, assign, fetch,
 * merge and delete, where later steps use ids that earlier ones produced, so their order matters.
 */
#include "support/HighlightsLoopback.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using HighlightsIntegrationTest = test::HighlightsLoopbackTest;

TEST_F(HighlightsIntegrationTest, AccountHighlightsArriveAndMergeIntoTheStore)
{
    auto all = fetchAll();
    // Stops on a short answer, because an empty list would let the loop and the size comparison
    // pass without checking anything.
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

    auto created =
        createOnService(entryID, local->selectionText, local->selectionStart, local->selectionEnd);
    ASSERT_TRUE(created);
    ASSERT_FALSE(created->empty());
    // Ties the service's id to the local record, which takes the highlight off the pending list.
    client->assignRemoteHighlightID(*created, local->localID, entryID);
    EXPECT_TRUE(client->pendingHighlights().empty());

    auto forEntry = fetchEntry(entryID);
    auto onService = std::find_if(forEntry.begin(), forEntry.end(),
                                  [&](const VLHighlight& h) { return h.highlightID == *created; });
    ASSERT_NE(onService, forEntry.end());
    // The text was saved with blanks around it and has to come back trimmed, while the offsets 4
    // and 24 stay as given.
    EXPECT_EQ(onService->selectionText, "words worth keeping");
    EXPECT_EQ(onService->selectionStart, 4);
    EXPECT_EQ(onService->selectionEnd, 24);

    client->mergeRemoteHighlightsIntoCache(forEntry);
    auto stored = client->cachedHighlightsForEntryID(entryID);
    // The saved highlight must be matched with its service copy; a second record for it would make
    // the store larger than the answer.
    ASSERT_EQ(stored.size(), forEntry.size());
    auto mine = std::find_if(stored.begin(), stored.end(),
                             [&](const VLHighlight& h) { return h.highlightID == *created; });
    ASSERT_NE(mine, stored.end());
    // Merging keeps the id that was given locally.
    EXPECT_EQ(mine->localID, local->localID);

    EXPECT_FALSE(deleteHighlight(*mine));
    // Counted before the second delete below, so the one match belongs to the first.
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
