/*
 * Checks the rules between the composer, its editor page and its settings by passing values to
 * free functions and comparing the results. What comes in from the page, the settings or the list
 * of blogs is JSON whose types may be off, so many rows fix how a wrong type is read; text going
 * out to the page is checked as the exact script. The tests on edits, closing, sending, previews
 * and closing in turn hold the same rows and steps as ComposerDecisionsTest.cpp, so a changed rule
 * has to be changed in both.
 */
#include "writing/ComposerRules.h"

#include "writing/EditorWebView.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::writing {
namespace {

using nlohmann::json;

// The limit is 300, or 600 for a quotation, and reaching it is still allowed: 300 is not over, 301
// is. Loose types are read where they make sense: "12" counts as 12, 1200.7 is cut to 1200, and
// "yes" or 1 mark a quotation. A count of "many" or true becomes 0, and "maybe" leaves the plain
// limit.
TEST(ComposerRulesTest, CountsAgainstTheLimitOfPlainTextsAndQuotations)
{
    struct Case
    {
        json body;
        long long count;
        const char* counter;
        bool over;
        // Length of the number before the slash in the counter: 3 for "601/600", 4 for "1200/600"
        // and 1 for "0/300".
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
        // Ends the test before an empty report is dereferenced below, which also skips the
        // remaining rows.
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
    // A number is turned into text, but a boolean, like a missing key, gives an empty markdown.
    EXPECT_EQ(contentReportFromPayload({{"markdown", 42}})->markdown, "42");
    EXPECT_EQ(contentReportFromPayload({{"markdown", true}})->markdown, "");
    EXPECT_EQ(contentReportFromPayload({{"count", 3}})->markdown, "");
    // Null, a string, a number and an array give no report at all, unlike an object without
    // markdown, which gives a report with an empty text.
    for (const json& body : {json(), json("text"), json(3), json::array({1, 2})}) {
        EXPECT_FALSE(contentReportFromPayload(body)) << body.dump();
    }
}

// A stored value decides alone, whatever the length and title. Without one, the field shows when
// the text is over the limit or the title has more than whitespace, so " \n\t" keeps it hidden.
// Stored values need not be booleans: "yes" reads as true and 0 as false.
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
    // The counter follows the title only: it gives way once the title has something other than
    // whitespace.
    EXPECT_FALSE(isCharacterCounterHidden(""));
    EXPECT_FALSE(isCharacterCounterHidden("  \n"));
    EXPECT_TRUE(isCharacterCounterHidden("A title"));
}

// Control is required, and Alt or Super rules the key out. Shift and Caps Lock make no difference,
// so posting still works with Caps Lock on. The ISO_Enter row covers only the press without
// Control.
TEST(ComposerRulesTest, OnlyControlReturnWithoutAltOrSuperPosts)
{
    const auto control = GDK_CONTROL_MASK;
    struct Case
    {
        guint keyval;
        // Combining two values of the C enum with | gives an integer, so the state is kept as an
        // int and cast back for the call.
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
    // The argument marks an existing post only when it holds more than whitespace, so " \n" still
    // gives the title of a new post.
    EXPECT_EQ(postButtonTitle(isEditingExistingPost("")), "Post");
    EXPECT_EQ(postButtonTitle(isEditingExistingPost(" \n")), "Post");
    EXPECT_EQ(postButtonTitle(isEditingExistingPost("https://blog.example/1")), "Update");

    // Two of the six entries cannot be listed: the one with an empty name and the one that is no
    // object. The numbers 2024 and 7 are read as text, and an entry without a uid is still listed.
    const std::vector<json> destinations = {
        {{"name", "Main"}, {"uid", "https://main.example/"}},
        {{"name", ""}, {"uid", "https://nameless.example/"}},
        json("not a blog"),
        {{"name", 2024}, {"uid", 7}},
        {{"name", "Side"}},
        {{"name", "Other"}, {"uid", "https://other.example/"}},
    };
    auto items = destinationMenuItems(destinations, "7");
    // Guards the indexing below. Positions shift past the dropped entries: items[1] comes from
    // destinations[3], whose uid 7 matches the current "7".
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
    // Entries that are both unusable leave an empty menu, the same as no entries.
    EXPECT_TRUE(destinationMenuItems({destinations[1], destinations[2]}, "").empty());
}

// The text travels as a JSON object that the script reads back with .text or .html, so quotes and
// line breaks arrive escaped. Characters outside ASCII are escaped as well, which matters for
// U+2028: JSON allows it bare in a string, older JavaScript does not. The leading window check
// skips the call when the page has no such object. FakeComposerUi::textOfSetTextScript takes this
// form apart, so the two must change together.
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

// The editor page loads only as the view's own expected load of kind Other; reloading, going back
// or forward and resubmitting a form are cancelled even then. about:blank and about:srcdoc pass
// with or without a gesture. A clicked web link goes to the browser, and the other addresses here
// are cancelled.
TEST(ComposerRulesTest, EditorViewStaysOnTheEditorPage)
{
    const std::string editor = "resource:///net/vesket/Vesket/NewPost/new_post_editor.html";
    using Kind = platform::NavigationKind;
    using Decision = EditorNavigationDecision;
    struct Case
    {
        Kind kind;
        std::string url;
        // Needed to leave for the browser: the same https link is opened with a gesture and
        // cancelled without one. A gesture alone is not enough, as a navigation of kind Other to a
        // web address is cancelled too.
        bool gesture;
        bool expectingOwnLoad;
        Decision decision;
    };
    const Case cases[] = {
        {Kind::Other, editor, false, true, Decision::Allow},
        {Kind::Other, editor, false, false, Decision::Cancel},
        {Kind::Reload, editor, false, true, Decision::Cancel},
        {Kind::BackForward, editor, false, true, Decision::Cancel},
        {Kind::FormResubmitted, editor, false, true, Decision::Cancel},
        {Kind::FormSubmitted, "about:blank", true, false, Decision::Allow},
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

// Edits are found by comparing with what the composer opened with, not by remembering that
// something was typed, so deleting a typed title makes the composer unedited again. Emptying a
// title that was loaded is an edit, because "Old" is its baseline.
TEST(ComposerRulesTest, EditedStateComparesTextAndTitleWithTheirBaselines)
{
    struct Case
    {
        const char* name;
        EditedTexts texts;
        bool closingAfterPost;
        bool edited;
    };
    const Case cases[] = {
        {"untouched quote", {"> quote", "> quote", "", ""}, false, false},
        {"blank lines in a new post", {"", " \n\n\t", "", ""}, false, false},
        {"trailing space after opening text", {"Text", "Text ", "", ""}, false, true},
        {"a typed title", {"", "", "", "T"}, false, true},
        {"title deleted again", {"", "", "", ""}, false, false},
        {"title compared untrimmed", {"", "", "T", "T "}, false, true},
        {"cleared loaded title", {"Body", "Body", "Old", ""}, false, true},
        {"closing after a post", {"a", "b", "", "c"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDocumentEdited(c.texts, c.closingAfterPost), c.edited);
    }
}

// Waiting comes before asking: with edits and a post on its way the result is Wait, and AskToSave
// is left for edits with nothing being sent.
TEST(ComposerRulesTest, CloseAsksForAnEditedComposerAndWaitsForAnyPostOnItsWay)
{
    struct Case
    {
        bool closingAfterPost;
        bool edited;
        bool sending;
        CloseDecision decision;
    };
    const Case cases[] = {
        {true, true, true, CloseDecision::Close},    {false, false, true, CloseDecision::Wait},
        {false, true, true, CloseDecision::Wait},    {false, true, false, CloseDecision::AskToSave},
        {false, false, false, CloseDecision::Close},
    };
    for (const auto& c : cases) {
        // These rows have no names, so the three flags, in the order of the parameters, identify
        // the one that failed.
        SCOPED_TRACE(testing::Message() << c.closingAfterPost << c.edited << c.sending);
        EXPECT_EQ(closeDecision(c.closingAfterPost, c.edited, c.sending), c.decision);
    }
}

// A blank text is ignored when posting or updating, but a blank draft depends on the post: a new
// one is sent, while one of an existing post is refused, as it would empty it. If the existing
// post did not load, the text at hand is only a fragment and is refused as an update and as a
// draft.
TEST(ComposerRulesTest, ExistingPostsAreNeverReplacedByAFragmentOrEmptied)
{
    struct Case
    {
        const char* name;
        const char* markdown;
        bool asDraft;
        bool existing;
        bool loaded;
        SendDecision decision;
    };
    const Case cases[] = {
        {"blank post", " \n", false, false, false, SendDecision::Ignore},
        {"new post", "Hi", false, false, false, SendDecision::Send},
        {"empty new draft", "", true, false, false, SendDecision::Send},
        {"update after load", "Hi", false, true, true, SendDecision::Send},
        {"blank update", "  ", false, true, true, SendDecision::Ignore},
        {"update after a failed load", "fragment", false, true, false, SendDecision::Refuse},
        {"draft after a failed load", "fragment", true, true, false, SendDecision::Refuse},
        {"emptying draft of a post", " \n", true, true, true, SendDecision::Refuse},
        {"draft of a loaded post", "Hi", true, true, true, SendDecision::Send},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendDecision(c.markdown, c.asDraft, c.existing, c.loaded), c.decision);
    }
}

// An answer is accepted only if its generation is the latest begun and the preview is still on.
// Beginning the second outdates the first, so a slow answer to an earlier request cannot replace a
// newer one.
TEST(ComposerRulesTest, OnlyTheLatestPreviewWhileOnIsAccepted)
{
    PreviewGenerations generations;
    const auto first = generations.begin();
    EXPECT_TRUE(generations.accepts(first, true));
    EXPECT_FALSE(generations.accepts(first, false)) << "the preview went off meanwhile";
    const auto second = generations.begin();
    EXPECT_FALSE(generations.accepts(first, true));
    EXPECT_TRUE(generations.accepts(second, true));
    generations.invalidate();
    EXPECT_FALSE(generations.accepts(second, true));
}

// In the last row the first composer answers true, so the second is asked; it answers false, so
// the third is never asked and the single outcome is false. That makes asked 2, counting the
// composer that stays.
TEST(ComposerRulesTest, QuitAndSignOutAskEachWindowInTurnAndStopAtTheFirstThatStays)
{
    struct Case
    {
        const char* name;
        std::vector<bool> answers;
        int asked;
        bool proceeds;
    };
    const Case cases[] = {
        {"none open", {}, 0, true},
        {"all close", {true, true, true}, 3, true},
        {"the second stays", {true, false, true}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        std::vector<bool> outcomes;
        std::vector<std::function<void(bool)>> pending;
        std::vector<CloseAsking> composers;
        for (size_t index = 0; index < c.answers.size(); ++index) {
            // Captures by reference, which works because asked and pending are declared before
            // composers in the same pass and outlive the calls.
            composers.push_back([&](std::function<void(bool)> answer) {
                ++asked;
                pending.push_back(std::move(answer));
            });
        }
        // Only the first composer is asked during this call; the others follow from inside the
        // answers given below, where pending grows while the loop runs.
        closeEachInTurn(composers, [&](bool closed) { outcomes.push_back(closed); });
        // Each is asked only once the one before has answered, as a prompt answers later.
        for (size_t index = 0; index < pending.size(); ++index) {
            EXPECT_EQ(asked, static_cast<int>(index + 1));
            auto answer = std::move(pending[index]);
            answer(c.answers[index]);
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(outcomes, std::vector<bool>{c.proceeds}) << "answered once, either way";
    }
}

} // namespace
} // namespace vl::writing
