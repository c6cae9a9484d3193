/*
 * Checks the client error table as a whole for range, order and repeats, then checks the errors
 * built from chosen entries, including one whose message is replaced by the caller.
 */
#include "service/ClientErrors.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>

namespace vl {
namespace {

TEST(VLClientErrorTest, CodeTableCoversTheClientRangeWithOneMessagePerUse)
{
    const auto& codes = client::allErrorCodes();
    ASSERT_FALSE(codes.empty());
    // Keyed on code and message together, because one code may serve several uses: 1012 appears
    // with a highlights message and a bookmark message. Only the same pair twice is a repeat.
    std::set<std::pair<long, std::string>> seen;
    long previous = 0;
    for (const auto& code : codes) {
        EXPECT_GE(code.code, 1001);
        EXPECT_LE(code.code, 1062);
        // Equal neighbours pass, so entries sharing a code may stand side by side; only a step
        // down fails.
        EXPECT_GE(code.code, previous) << "table out of order at " << code.code;
        previous = code.code;
        EXPECT_FALSE(std::string(code.message).empty());
        EXPECT_TRUE(seen.insert({code.code, code.message}).second)
            << "repeated " << code.code << " " << code.message;
    }

    struct Case
    {
        client::ErrorCode code;
        long expectedCode;
        std::string expectedMessage;
    };
    // Mostly entries that share a code, where the message alone tells the uses apart.
    const Case shared[] = {
        {client::kMissingEntryIDForHighlights, 1012, "Missing entry ID for highlights request."},
        {client::kMissingEntryIDForBookmark, 1012, "Missing entry ID for bookmark update."},
        {client::kMissingTokenForSubscribe, 1037, "Missing token for subscription request."},
        {client::kMissingSubscriptionForRename, 1037, "Missing subscription for rename request."},
        {client::kRecapEmailResponseInvalid, 1047, "Recap email response was invalid."},
        {client::kMentionsItemsInvalid, 1061, "Mentions response was invalid."},
    };
    for (const auto& c : shared) {
        const Error error = client::makeError(c.code);
        EXPECT_EQ(error, (Error{"VLClientErrorDomain", c.expectedCode, c.expectedMessage}));
    }
    // A message passed in takes the place of the table's own.
    EXPECT_EQ(client::makeError(client::kMissingAccessToken, std::string("Code expired.")).message,
              "Code expired.");
}

} // namespace
} // namespace vl
