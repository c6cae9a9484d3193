/*
 * Checks JSON reading that stays bounded on hostile or damaged text. The nesting count works on
 * the raw text, and parseJSON refuses what is too deep or malformed. The two functions that keep
 * the first items shorten a long list but refuse the same texts, even when the trouble lies among
 * the dropped items. Recovery is the lenient one: it collects the whole objects found at a given
 * depth from text that no longer parses.
 */
#include "platform/JsonText.h"

#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

// Wraps the inner text in that many arrays: two levels around "1" give [[1]].
std::string nested(std::size_t levels, const std::string& inner = "")
{
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonTextTest, NestingIsCountedOutsideStringsOnly)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t limit;
        bool within;
    };
    // Depth is the number of brackets open at once: {"a":[{"b":[]}]} reaches 4. A closer at depth
    // zero leaves it there; if it went below, the four stray ones would hide the two openers after
    // them. In the row with the escaped backslash the string ends at the next quote, so the arrays
    // behind it count and reach 3.
    const Case cases[] = {
        {"flat", R"({"a":1,"b":[1,2]})", 2, true},
        {"at the limit", R"({"a":[{"b":[]}]})", 4, true},
        {"one past the limit", R"({"a":[{"b":[[]]}]})", 4, false},
        {"siblings do not add up", "[[],[],[],[]]", 2, true},
        {"brackets in a string", R"(["[[[[{{{{"])", 1, true},
        {"an escaped quote keeps the string open", R"(["\"[[[["])", 1, true},
        {"an escaped backslash ends before the quote", R"(["\\",[[]]])", 2, false},
        {"stray closers do not lend depth", "]]]][[", 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonNestingWithin(c.text, c.limit), c.within) << c.name;
    }
}

TEST(JsonTextTest, ParsingRefusesTooDeepAndMalformedText)
{
    EXPECT_EQ(parseJSON(R"({"a":[1,"x"]})"), (nlohmann::json{{"a", {1, "x"}}}));
    // A refusal becomes null here, which dumps as "null" and fails the comparison instead of
    // reading an empty optional. The dump writes no blanks, so it can equal the input exactly.
    EXPECT_EQ(parseJSON(nested(kJSONNestingLimit)).value_or(nullptr).dump(),
              nested(kJSONNestingLimit));
    EXPECT_FALSE(parseJSON(nested(kJSONNestingLimit + 1)));
    // Deep enough that copying or comparing the value would overflow the stack.
    EXPECT_FALSE(parseJSON(nested(200'000, "1")));
    EXPECT_FALSE(parseJSON("{\"items\":" + std::string(200'000, '{')));
    for (const char* text : {"", "[1,", "{} trailing", "not json"}) {
        EXPECT_FALSE(parseJSON(text)) << text;
    }
}

TEST(JsonTextTest, AFloodOfItemsKeepsItsFirstOnesAndTheRestAsItWas)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* parsed; // nullptr: refused
    };
    // The limit of 3 holds only for a list directly under the top-level "items" key; the same key
    // deeper down, other lists and a bare list keep everything. In the last row the list and its
    // object add two levels to an array already at the nesting limit, so the text is refused
    // although that element would have been dropped.
    const Case cases[] = {
        {"objects, arrays and values past the limit",
         R"({"items":[{"a":[1,2,3]},[4],5,{"b":1},[6],"x"],"title":"t"})",
         R"({"items":[{"a":[1,2,3]},[4],5],"title":"t"})"},
        {"within the limit", R"({"items":[1,{"a":2}]})", R"({"items":[1,{"a":2}]})"},
        {"other lists, deeper items and a later list of another name",
         R"({"x":[1,2,3,4],"o":{"items":[1,2,3,4]},"items":[[1,2,3,4],2,3,4],"y":[1,2,3,4]})",
         R"({"x":[1,2,3,4],"o":{"items":[1,2,3,4]},"items":[[1,2,3,4],2,3],"y":[1,2,3,4]})"},
        {"items that are no list", R"({"items":{"a":1,"b":2,"c":3,"d":4},"n":[1,2,3,4]})",
         R"({"items":{"a":1,"b":2,"c":3,"d":4},"n":[1,2,3,4]})"},
        {"a bare list", "[1,2,3,4]", "[1,2,3,4]"},
        {"malformed past the limit", R"({"items":[1,2,3,{"a":}]})", nullptr},
        {"too deep past the limit", "{\"items\":[1,2,3," + nested(kJSONNestingLimit) + "]}",
         nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = parseJSONKeepingFirstItems(c.text, "items", 3);
        // The expected text is parsed too, so the comparison is of values and not of spacing.
        if (c.parsed) {
            EXPECT_EQ(parsed, nlohmann::json::parse(c.parsed)) << c.name;
        } else {
            EXPECT_FALSE(parsed) << c.name;
        }
    }
}

TEST(JsonTextTest, AFloodInAListKeepsItsFirstCountedElementsAndReadsNoMore)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* parsed; // nullptr: refused
        int judged;         // elements handed to the judge
    };
    // Objects with an "a" count; the judge sees each element once it is read whole.
    const Case cases[] = {
        {"others dropped, the rest skipped past the limit",
         R"([{"a":1},{"b":2},3,{"a":[4]},[5],{"a":6},{"a":7},{"a":8}])",
         R"([{"a":1},{"a":[4]},{"a":6}])", 6},
        {"within the limit", R"([{"a":1},"x"])", R"([{"a":1}])", 2},
        {"no list", R"({"items":[{"a":1},{"a":2},{"a":3},{"a":4}]})",
         R"({"items":[{"a":1},{"a":2},{"a":3},{"a":4}]})", 0},
        {"malformed past the limit", R"([{"a":1},{"a":2},{"a":3},{"a":}])", nullptr, 3},
        {"too deep past the limit",
         "[{\"a\":1},{\"a\":2},{\"a\":3}," + nested(kJSONNestingLimit) + "]", nullptr, 0},
    };
    for (const Case& c : cases) {
        int judged = 0;
        const auto parsed =
            parseJSONArrayKeepingFirst(c.text, 3, [&](const nlohmann::json& element) {
                ++judged;
                return element.is_object() && element.contains("a");
            });
        if (c.parsed) {
            EXPECT_EQ(parsed, nlohmann::json::parse(c.parsed)) << c.name;
        } else {
            EXPECT_FALSE(parsed) << c.name;
        }
        EXPECT_EQ(judged, c.judged) << c.name;
    }
}

TEST(JsonTextTest, RecoveryKeepsTheObjectsThatStillParse)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t depth;
        const char* recovered;
    };
    // The depth is how many brackets are open around a record: 2 for objects in a list under a
    // key, 1 in a bare array. In the last row {"a":1} has three around it and is passed over,
    // while the empty object under "y" has two and is returned. A brace inside a string closes
    // nothing, so {"b":"}"} survives whole.
    const Case cases[] = {
        {"cut inside the third", R"({"items":[{"a":1},{"b":"}"},{"c":)", 2,
         R"([{"a":1},{"b":"}"}])"},
        {"bytes appended", R"({"items":[{"a":[1,{"x":2}]}]}}}garbage{"z":1})", 2,
         R"([{"a":[1,{"x":2}]}])"},
        {"a bare array", R"([{"a":1}, 7, {"b":2)", 1, R"([{"a":1}])"},
        {"a broken record among whole ones", R"([{"a":1},{"b":},{"c":3}])", 1,
         R"([{"a":1},{"c":3}])"},
        {"objects at other depths are no records", R"({"items":[[{"a":1}]],"x":{"y":{}}})", 2,
         R"([{}])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nlohmann::json(recoverJSONObjects(c.text, c.depth)),
                  nlohmann::json::parse(c.recovered))
            << c.name;
    }
}

} // namespace
} // namespace vl::platform
