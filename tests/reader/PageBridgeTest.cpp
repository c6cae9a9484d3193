/*
 * Checks both directions of the exchange between the reader and the script in its page. Outgoing
 * calls are built as JavaScript text with one JSON argument, and highlights become JSON records
 * for such a call. Incoming message bodies are JSON of uncertain shape, read into flags, strings
 * and small structs. The last test reads the bundled templates and scripts and looks for the names
 * that the other side relies on.
 */
#include "reader/PageBridge.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::reader {
namespace {

using nlohmann::json;

TEST(PageBridgeTest, RuntimeCallsPassOneJSONArgumentOrNull)
{
    // The guard makes the expression yield null, not throw, on a page where window.vesketDetail is
    // not defined.
    EXPECT_EQ(javaScriptForRuntimeFunction("getSelectionPayload", std::nullopt),
              "window.vesketDetail ? window.vesketDetail.getSelectionPayload(null) : null;");
    EXPECT_EQ(javaScriptForRuntimeFunction("restoreHighlights", json::array()),
              "window.vesketDetail ? window.vesketDetail.restoreHighlights([]) : null;");
    // The double keeps its ".0" in the output, so the text must match "70.0" exactly. Keys come
    // out sorted, which is how nlohmann's default object stores them.
    EXPECT_EQ(javaScriptForRuntimeFunction("scrollLookback",
                                           json{{"is_forward", true}, {"scroll_inset", 70.0}}),
              "window.vesketDetail ? window.vesketDetail.scrollLookback("
              "{\"is_forward\":true,\"scroll_inset\":70.0}) : null;");
}

TEST(PageBridgeTest, ArgumentTextCannotBreakOutOfTheCall)
{
    // Page-derived text travels as JSON: quotes, closing tags, line separators and non-ASCII
    // come out as escapes, so the argument stays one string literal.
    json payload = {{"text", "\"); window.evil(); (\"</script>\u2028é"}};
    std::string argument = jsonStringForJavaScriptObject(payload);
    EXPECT_EQ(argument, R"({"text":"\"); window.evil(); (\"</script>\u2028\u00e9"})");
    // Parsing back proves that escaping changed only the spelling, not the text.
    EXPECT_EQ(json::parse(argument), payload);

    // Text that is not UTF-8 is written with replacement characters, not dropped to nothing.
    EXPECT_EQ(jsonStringForJavaScriptObject(json("a\xff")), R"("a\ufffd")");
    EXPECT_EQ(jsonStringForJavaScriptObject(std::nullopt), "null");
    EXPECT_EQ(jsonStringForJavaScriptObject(json()), "null");
}

TEST(PageBridgeTest, FlagBodiesReadLeniently)
{
    struct Case
    {
        json body;
        bool flag;
    };
    // Numbers are true unless zero, so 0.5 must not be cut to 0 first. Strings are trimmed and
    // matched without case against words, or read as numbers: "2.5" is true, "0" is false. Other
    // text, objects, arrays, even non-empty ones, and null are false.
    const std::vector<Case> cases = {
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {0.5, true},
        {"true", true},
        {" TRUE\n", true},
        {"yes", true},
        {"1", true},
        {"2.5", true},
        {"false", false},
        {"0", false},
        {"no", false},
        {"", false},
        {"truthy", false},
        {json::object(), false},
        {json::array({1}), false},
        {json(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagFromMessageBody(c.body), c.flag) << c.body.dump();
    }
}

TEST(PageBridgeTest, TextBodiesAndMembersReadLeniently)
{
    EXPECT_EQ(textFromMessageBody(" https://site.example/a \n"), "https://site.example/a");
    EXPECT_EQ(textFromMessageBody(42), "42");
    // A whole number sent as a double loses its fraction, so an id reads as "42" whether it
    // arrives as 42 or 42.0.
    EXPECT_EQ(textFromMessageBody(42.0), "42");
    EXPECT_EQ(textFromMessageBody(2.5), "2.5");
    EXPECT_EQ(textFromMessageBody(true), "");
    EXPECT_EQ(textFromMessageBody(json::object()), "");

    auto hover = highlightHoverFromMessageBody({{"event", " mouseover "}, {"highlight_id", 42}});
    ASSERT_TRUE(hover.has_value());
    EXPECT_EQ(hover->event, "mouseover");
    EXPECT_EQ(hover->highlightID, "42");
    // A missing member reads as an empty string and the result still exists; only a body that is
    // no object, as below, gives no result.
    auto partial = highlightHoverFromMessageBody({{"event", "mouseout"}});
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->highlightID, "");
    EXPECT_FALSE(highlightHoverFromMessageBody("mouseover").has_value());

    auto click = imageClickFromMessageBody(
        {{"image_url", ""}, {"image_src", " /a.png "}, {"anchor_href", "https://s.example/"}});
    ASSERT_TRUE(click.has_value());
    // An empty image_url stays empty even though image_src is filled: the parser does not
    // substitute one for the other.
    EXPECT_EQ(click->imageURL, "");
    EXPECT_EQ(click->imageSource, "/a.png");
    EXPECT_EQ(click->anchorHref, "https://s.example/");
    EXPECT_FALSE(imageClickFromMessageBody(json::array()).has_value());
}

TEST(PageBridgeTest, HighlightRecordsKeepTheEntrysHighlightsWithSaneOffsets)
{
    auto highlight = [](int64_t entryID, int64_t start, int64_t end, std::string localID,
                        std::string highlightID) {
        VLHighlight h;
        h.entryID = entryID;
        h.selectionStart = start;
        h.selectionEnd = end;
        h.localID = std::move(localID);
        h.highlightID = std::move(highlightID);
        return h;
    };
    // A negative start becomes 0, and the end is raised to at least start + 1: (-3, -1) gives 0 to
    // 1, and (5, 5) gives 5 to 6. The highlight of entry 8 is dropped and the others keep their
    // order.
    json records = highlightRecordsForEntry(
        {highlight(7, -3, -1, "hl-1", ""), highlight(8, 0, 4, "hl-other", "9"),
         highlight(7, 5, 5, "hl-2", "42"), highlight(7, 10, 20, "", "43")},
        7);
    // An empty highlightID leaves its key out, while an empty localID is still written as "id".
    EXPECT_EQ(records, json::parse(R"([
        {"start_offset": 0, "end_offset": 1, "id": "hl-1"},
        {"start_offset": 5, "end_offset": 6, "id": "hl-2", "highlight_id": "42"},
        {"start_offset": 10, "end_offset": 20, "id": "", "highlight_id": "43"}
    ])"));
    EXPECT_EQ(highlightRecordsForEntry({}, 7), json::array());
}

TEST(PageBridgeTest, TemplatesAndPageScriptsComeFromTheBundle)
{
    // The assertion stops the test before the dereferences below, which would be undefined on an
    // empty optional.
    ASSERT_TRUE(postTemplate().has_value());
    for (const char* placeholder : {"[INITIAL_THEME_STYLE]", "[TITLE]", "[AUTHOR]", "[CONTENT]"}) {
        EXPECT_NE(postTemplate()->find(placeholder), std::string::npos) << placeholder;
    }
    ASSERT_TRUE(recapTemplate().has_value());
    EXPECT_NE(recapTemplate()->find("[INITIAL_THEME_STYLE]"), std::string::npos);
    EXPECT_NE(recapTemplate()->find("[CONTENT]"), std::string::npos);
    // Both pages put their content where the runtime counts offsets and draws highlights.
    EXPECT_NE(postTemplate()->find("id=\"vesket-content\""), std::string::npos);
    EXPECT_NE(recapTemplate()->find("id=\"vesket-content\""), std::string::npos);

    // Walks the script table itself, so an entry added there without a readable script fails here.
    for (const PageScript& script : kPageScripts) {
        EXPECT_FALSE(pageScriptNamed(script.name).empty()) << script.name;
    }
    const std::string runtime = pageScriptNamed("detail_runtime");
    for (const char* function :
         {"getSelectionPayload", "clearSelection", "restoreHighlights", "scrollLookback",
          "applyPreferredTextSettings", "applyLookbackColors"}) {
        // Searches for the name followed by a colon, as in an object literal's property. Rewriting
        // one as a shorthand method in the script would fail this even if calls still worked.
        EXPECT_NE(runtime.find(std::string(function) + ":"), std::string::npos) << function;
    }
    EXPECT_EQ(pageScriptNamed(""), "");
    EXPECT_EQ(pageScriptNamed("no_such_script"), "");
    EXPECT_EQ(pageScriptNamed("no_such_script"), "") << "a miss stays empty";
}

} // namespace
} // namespace vl::reader
