/*
 * Checks the bookkeeping that matches conversation answers to the post last selected. The calls go
 * in order: start trims a URL and makes it pending, acceptAnswerFor says whether an answer still
 * belongs to it, and apply takes the payload from which the replies are counted.
 */
#include "conversation/ConversationLookup.h"

#include <gtest/gtest.h>

namespace vl::conversation {
namespace {

const VLConversationPayload kThreeReplies = {{"items", {1, 2, 3}}};

TEST(ConversationLookupTest, TakesOnlyTheAnswerForTheURLLastAskedFor)
{
    ConversationLookup lookup;
    ASSERT_EQ(lookup.start("  https://a.example/1\n"), "https://a.example/1");
    // Applying a payload does not use up the pending URL: the answer for it is still accepted on
    // the next line. Only acceptAnswerFor does that.
    lookup.apply(kThreeReplies);
    ASSERT_TRUE(lookup.acceptAnswerFor("https://a.example/1"));
    lookup.apply(kThreeReplies);
    EXPECT_EQ(lookup.replyCount(), 3);

    // A new selection clears the count at once; the earlier post's late answer is dropped.
    lookup.start("https://a.example/1");
    ASSERT_EQ(lookup.start("https://a.example/2"), "https://a.example/2");
    EXPECT_EQ(lookup.replyCount(), 0);
    EXPECT_EQ(lookup.lastPayload(), VLConversationPayload::object());
    EXPECT_FALSE(lookup.acceptAnswerFor("https://a.example/1"));
    // Turning down the late answer must leave the pending URL alone, or the right answer would be
    // dropped too.
    EXPECT_EQ(lookup.pendingURLString(), "https://a.example/2");

    // A second answer for the same URL is dropped too.
    EXPECT_TRUE(lookup.acceptAnswerFor("https://a.example/2"));
    EXPECT_FALSE(lookup.acceptAnswerFor("https://a.example/2"));

    // A blank URL asks for nothing, so no answer is current.
    EXPECT_EQ(lookup.start(" \n"), std::nullopt);
    // An empty URL must not be taken as equal to having none pending.
    EXPECT_FALSE(lookup.acceptAnswerFor(""));
}

TEST(ConversationLookupTest, CountsItemsAndTreatsFailuresAsNoConversation)
{
    struct Case
    {
        std::optional<VLConversationPayload> payload;
        int64_t count;
    };
    const std::vector<Case> cases = {
        {kThreeReplies, 3},
        {VLConversationPayload{{"items", "none"}}, 0},
        {VLConversationPayload::object(), 0},
        {VLConversationPayload::array({1, 2}), 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases) {
        ConversationLookup lookup;
        // Three replies go in first, so a count of 0 shows that the second payload replaced them
        // and is not just the starting value.
        lookup.apply(kThreeReplies);
        lookup.apply(c.payload);
        EXPECT_EQ(lookup.replyCount(), c.count) << (c.payload ? c.payload->dump() : "none");
        // Even an array or a missing payload leaves an object behind, so readers can look up keys
        // without checking the type.
        EXPECT_TRUE(lookup.lastPayload().is_object());
    }
}

TEST(ConversationLookupTest, TitlesTheRepliesButtonByCount)
{
    EXPECT_EQ(repliesToolbarTitle(1), "1 reply");
    EXPECT_EQ(repliesToolbarTitle(5), "5 replies");
    EXPECT_EQ(repliesToolbarTitle(0), "0 replies");
}

} // namespace
} // namespace vl::conversation
