#include "writing/ComposerRules.h"

#include "writing/EditorWebView.h"

#include <gtest/gtest.h>

namespace vl::writing {
namespace {

using nlohmann::json;

TEST(ComposerRulesTest, CountsAgainstTheLimitOfPlainTextsAndQuotations)
{
    struct Case
    {
        json body;
        long long count;
        const char* counter;
        bool over;
        size_t countLength;
    };
    const Case cases[] = {
        {{{"markdown", "x"}, {"count", 300}, {"is_blockquote", false}}, 300, "300/300", false, 3},
        {{{"markdown", "x"}, {"count", 301}, {"is_blockquote", false}}, 301, "301/300", true, 3},
        {{{"markdown", "x"}, {"count", 450}, {"is_blockquote", true}}, 450, "450/600", false, 3},
        {{{"markdown", "x"}, {"count", 601}, {"is_blockquote", true}}, 601, "601/600", true, 3},
        {{{"markdown", "x"}, {"count", 601}, {"is_blockquote", "yes"}}, 601, "601/600", true, 3},
        {{{"markdown", "x"}, {"count", "12"}}, 12, "12/300", false, 2},
        {{{"markdown", "x"}}, 0, "0/300", false, 1},
        {{{"markdown", "x"}, {"count", "many"}, {"is_blockquote", "maybe"}}, 0, "0/300", false, 1},
        {{{"markdown", "x"}, {"count", true}}, 0, "0/300", false, 1},
        {{{"markdown", "x"}, {"count", 1200.7}, {"is_blockquote", 1}}, 1200, "1200/600", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        auto report = contentReportFromPayload(c.body);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->count, c.count);
        EXPECT_EQ(report->counterText, c.counter);
        EXPECT_EQ(report->isOverLimit, c.over);
        EXPECT_EQ(report->countLength, c.countLength);
    }
}

TEST(ComposerRulesTest, ReadsTheMarkdownAndIgnoresBodiesThatAreNoObject)
{
    EXPECT_EQ(contentReportFromPayload({{"markdown", "Hi\n"}})->markdown, "Hi\n");
    EXPECT_EQ(contentReportFromPayload({{"markdown", 42}})->markdown, "42");
    EXPECT_EQ(contentReportFromPayload({{"markdown", true}})->markdown, "");
    EXPECT_EQ(contentReportFromPayload({{"count", 3}})->markdown, "");
    for (const json& body : {json(), json("text"), json(3), json::array({1, 2})}) {
        EXPECT_FALSE(contentReportFromPayload(body)) << body.dump();
    }
}

TEST(ComposerRulesTest, TitleFieldFollowsTheStoredSettingElseLengthAndTitle)
{
    struct Case
    {
        std::optional<json> stored;
        bool overLimit;
        const char* title;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, false, "", false},
        {std::nullopt, true, "", true},
        {std::nullopt, false, "A title", true},
        {std::nullopt, false, " \n\t", false},
        {json(), true, "", true}, // a null value counts as none
        {json(false), true, "A title", false},
        {json(true), false, "", true},
        {json("yes"), false, "", true},
        {json(0), true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored->dump() : "none") + " " + c.title);
        EXPECT_EQ(shouldShowTitleField(c.stored, c.overLimit, c.title), c.shown);
    }
    EXPECT_FALSE(isCharacterCounterHidden(""));
    EXPECT_FALSE(isCharacterCounterHidden("  \n"));
    EXPECT_TRUE(isCharacterCounterHidden("A title"));
}

TEST(ComposerRulesTest, OnlyControlReturnWithoutAltOrSuperPosts)
{
    const auto control = GDK_CONTROL_MASK;
    struct Case
    {
        guint keyval;
        int state;
        bool posts;
    };
    const Case cases[] = {
        {GDK_KEY_Return, control, true},
        {GDK_KEY_KP_Enter, control, true},
        {GDK_KEY_Return, control | GDK_SHIFT_MASK, true},
        {GDK_KEY_Return, control | GDK_LOCK_MASK, true},
        {GDK_KEY_Return, 0, false},
        {GDK_KEY_Return, GDK_SHIFT_MASK, false},
        {GDK_KEY_Return, control | GDK_ALT_MASK, false},
        {GDK_KEY_Return, control | GDK_SUPER_MASK, false},
        {GDK_KEY_space, control, false},
        {GDK_KEY_ISO_Enter, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyval) + " " + std::to_string(c.state));
        EXPECT_EQ(isPostKeyPress(c.keyval, static_cast<GdkModifierType>(c.state)), c.posts);
    }
}

TEST(ComposerRulesTest, PostTitleAndBlogsMenu)
{
    EXPECT_EQ(postButtonTitle(isEditingExistingPost("")), "Post");
    EXPECT_EQ(postButtonTitle(isEditingExistingPost(" \n")), "Post");
    EXPECT_EQ(postButtonTitle(isEditingExistingPost("https://blog.example/1")), "Update");

    const std::vector<json> destinations = {
        {{"name", "Main"}, {"uid", "https://main.example/"}},
        {{"name", ""}, {"uid", "https://nameless.example/"}},
        json("not a blog"),
        {{"name", 2024}, {"uid", 7}},
        {{"name", "Side"}},
        {{"name", "Other"}, {"uid", "https://other.example/"}},
    };
    auto items = destinationMenuItems(destinations, "7");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "Main");
    EXPECT_FALSE(items[0].isChecked);
    EXPECT_EQ(items[1].name, "2024");
    EXPECT_EQ(items[1].uid, "7");
    EXPECT_TRUE(items[1].isChecked);
    EXPECT_EQ(items[2].name, "Side");
    EXPECT_FALSE(items[2].isChecked);
    // An empty uid never matches, even an empty current one.
    EXPECT_FALSE(destinationMenuItems(destinations, "")[2].isChecked);
    EXPECT_TRUE(destinationMenuItems({}, "7").empty());
    EXPECT_TRUE(destinationMenuItems({destinations[1], destinations[2]}, "").empty());
}

TEST(ComposerRulesTest, PageCallsCarryTextOnlyAsJSON)
{
    EXPECT_EQ(setTextScript("a \"quote\"\n</script>\u2028é"),
              "window.VesketNewPostEditor && window.VesketNewPostEditor.setText("
              "{\"text\":\"a \\\"quote\\\"\\n</script>\\u2028\\u00e9\"}.text);");
    EXPECT_EQ(showPreviewScript("<p>x</p>"),
              "window.VesketNewPostEditor && window.VesketNewPostEditor.togglePreview("
              "{\"html\":\"<p>x</p>\"}.html);");
    // Bytes that are not UTF-8 are replaced, never pasted into the script.
    EXPECT_EQ(setTextScript(std::string("a\xff")),
              "window.VesketNewPostEditor && window.VesketNewPostEditor.setText("
              "{\"text\":\"a\\ufffd\"}.text);");
}

TEST(ComposerRulesTest, EditorViewStaysOnTheEditorPage)
{
    const std::string editor = "resource:///net/vesket/Vesket/NewPost/new_post_editor.html";
    using Kind = EditorNavigationKind;
    using Decision = EditorNavigationDecision;
    struct Case
    {
        Kind kind;
        std::string url;
        bool gesture;
        bool expectingOwnLoad;
        Decision decision;
    };
    const Case cases[] = {
        {Kind::Other, editor, false, true, Decision::Allow},
        {Kind::Other, editor, false, false, Decision::Cancel},
        {Kind::Reload, editor, false, true, Decision::Cancel},
        {Kind::BackForward, editor, false, true, Decision::Cancel},
        {Kind::Other, "about:srcdoc", false, false, Decision::Allow},
        {Kind::Other, "about:blank", false, false, Decision::Allow},
        {Kind::Other, "https://example.com/", false, true, Decision::Cancel},
        {Kind::Other, "file:///home/user/dropped.txt", false, false, Decision::Cancel},
        {Kind::Other, "about:srcdoc", true, false, Decision::Allow},
        {Kind::Other, "https://example.com/", true, false, Decision::Cancel},
        {Kind::LinkClicked, "https://example.com/post", true, false, Decision::OpenInBrowser},
        {Kind::LinkClicked, "http://example.com/", true, false, Decision::OpenInBrowser},
        {Kind::LinkClicked, "https://example.com/post", false, false, Decision::Cancel},
        {Kind::LinkClicked, "mailto:someone@example.com", true, false, Decision::Cancel},
        {Kind::LinkClicked, "javascript:alert(1)", true, false, Decision::Cancel},
        {Kind::LinkClicked, "https:///nohost", true, false, Decision::Cancel},
        {Kind::LinkClicked, editor, true, true, Decision::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decideEditorNavigation(c.kind, c.url, c.gesture, c.expectingOwnLoad, editor),
                  c.decision);
    }
}

} // namespace
} // namespace vl::writing
