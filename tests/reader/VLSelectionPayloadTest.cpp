/*
 * Checks how a selection payload is read from JSON: anything but an object is refused outright,
 * while an object is accepted even when fields are missing or of the wrong type.
 */
#include "reader/VLSelectionPayload.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vl {
namespace {

using nlohmann::json;

TEST(VLSelectionPayloadTest, OnlyAnObjectIsAPayload)
{
    EXPECT_FALSE(VLSelectionPayload::fromDictionary(json()).has_value());
    // The text becomes a JSON string value; it is not parsed as JSON.
    EXPECT_FALSE(VLSelectionPayload::fromDictionary("brave new").has_value());
    EXPECT_FALSE(VLSelectionPayload::fromDictionary(json::array({"a", 1, 2})).has_value());
    EXPECT_TRUE(VLSelectionPayload::fromDictionary(json::object()).has_value());
}

TEST(VLSelectionPayloadTest, ReadsTextAndOffsetsLeniently)
{
    auto payload = VLSelectionPayload::fromDictionary(
        {{"selection_text", " brave new "}, {"start_offset", 6}, {"end_offset", 15}});
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->selectionText(), " brave new ") << "left for the reader of it to trim";
    EXPECT_EQ(payload->startOffset(), 6);
    EXPECT_EQ(payload->endOffset(), 15);

    // Values are converted where they can be: the number 1984 becomes text, " 12" loses its
    // leading blank, and 20.9 is cut to 20, not rounded to 21.
    auto loose = VLSelectionPayload::fromDictionary(
        {{"selection_text", 1984}, {"start_offset", " 12"}, {"end_offset", 20.9}});
    ASSERT_TRUE(loose.has_value());
    EXPECT_EQ(loose->selectionText(), "1984");
    EXPECT_EQ(loose->startOffset(), 12);
    EXPECT_EQ(loose->endOffset(), 20);

    // Values that cannot be converted fall back to empty text or 0 without costing the payload.
    auto wrong = VLSelectionPayload::fromDictionary(
        {{"selection_text", json::object()}, {"start_offset", "x"}, {"end_offset", nullptr}});
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->selectionText(), "");
    EXPECT_EQ(wrong->startOffset(), 0);
    EXPECT_EQ(wrong->endOffset(), 0);
}

} // namespace
} // namespace vl
