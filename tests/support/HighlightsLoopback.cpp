/*
 * Turns the client's callback calls into calls that return their result, for tests of highlights.
 * Each helper starts a request, runs the main loop until the completion sets done, and hands back
 * what the completion stored. SetUp must have succeeded first, as it makes the client and picks
 * the entry. Fetching and creating count an error as a test failure, while deleting returns it for
 * the test to judge.
 */
#include "support/HighlightsLoopback.h"

#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"

namespace vl::test {

void HighlightsLoopbackTest::SetUp()
{
    auto started = standIn.start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    client = makeLoopbackClient(standIn.baseURL());
    const auto entries = standIn.state().visibleEntries();
    // Index 10 is the eleventh entry, so ten entries are not enough; the assertion leaves SetUp
    // before the read goes past the end.
    ASSERT_GT(entries.size(), 10u);
    entryID = entries[10]->id;
}

std::vector<VLHighlight> HighlightsLoopbackTest::fetchAll()
{
    std::optional<std::vector<VLHighlight>> result;
    bool done = false;
    client->fetchAllHighlightsWithToken(requestOwner, standIn.demoToken(),
                                        [&](auto highlights, auto error) {
                                            EXPECT_FALSE(error) << (error ? error->message : "");
                                            result = std::move(highlights);
                                            done = true;
                                        });
    // The completion runs on this thread inside runUntil, so done needs no lock.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    // EXPECT records a failure but does not stop the test, so a caller still gets an empty list
    // when none came.
    return result.value_or(std::vector<VLHighlight>());
}

std::vector<VLHighlight> HighlightsLoopbackTest::fetchEntry(int64_t id)
{
    std::optional<std::vector<VLHighlight>> result;
    bool done = false;
    client->fetchHighlightsForEntryID(requestOwner, id, standIn.demoToken(),
                                      [&](auto highlights, auto error) {
                                          EXPECT_FALSE(error) << (error ? error->message : "");
                                          result = std::move(highlights);
                                          done = true;
                                      });
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    return result.value_or(std::vector<VLHighlight>());
}

std::optional<std::string> HighlightsLoopbackTest::createOnService(int64_t id,
                                                                   const std::string& text,
                                                                   int64_t start, int64_t end)
{
    std::optional<std::string> created;
    bool done = false;
    client->createHighlightForEntryID(requestOwner, id, text, start, end, standIn.demoToken(),
                                      [&](auto highlightID, auto error) {
                                          EXPECT_FALSE(error) << (error ? error->message : "");
                                          created = std::move(highlightID);
                                          done = true;
                                      });
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    // Also empty after a timeout, which the check above has already recorded as a failure.
    return created;
}

OptionalError HighlightsLoopbackTest::deleteHighlight(const VLHighlight& highlight)
{
    OptionalError result;
    bool done = false;
    client->deleteHighlight(requestOwner, highlight, standIn.demoToken(), [&](OptionalError error) {
        // No EXPECT on the error here, so a test can provoke a refusal and look at it. An empty
        // result means success only if done was set.
        result = std::move(error);
        done = true;
    });
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
    return result;
}

} // namespace vl::test
