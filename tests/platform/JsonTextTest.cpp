#include "platform/JsonText.h"

#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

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
        if (c.parsed) {
            EXPECT_EQ(parsed, nlohmann::json::parse(c.parsed)) << c.name;
        } else {
            EXPECT_FALSE(parsed) << c.name;
        }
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
