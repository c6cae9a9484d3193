/*
 * Checks the composer's decisions without a window or an editor page: whether its content counts
 * as edited, what closing and sending lead to, which preview is still wanted, and how several
 * composers are asked to close. The first three tests are tables whose rows go straight to one
 * function. The last two depend on the order of their steps, because preview generations outdate
 * one another and a composer is asked only after the previous one has answered.
 */
#include "writing/ComposerDecisions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl {
namespace {

using writing::CloseDecision;
using writing::SendDecision;

// The four strings are the text's baseline, the current text, the title's baseline and the current
// title. A text of only whitespace equals an empty baseline, yet "Text " differs from "Text", and
// the title "T " differs from "T".
TEST(ComposerDecisionsTest, EditedStateComparesTextAndTitleWithTheirBaselines)
{
    struct Case
    {
        const char* name;
        writing::EditedTexts texts;
        // Wins over any difference: in the last row both text and title differ from their
        // baselines, and the result is still not edited.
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
        EXPECT_EQ(writing::isDocumentEdited(c.texts, c.closingAfterPost), c.edited);
    }
}

// The flags rank in the order of the parameters: closing after a post closes even while edited and
// sending, a running send waits whether or not there are edits, and only then do edits lead to the
// question.
TEST(ComposerDecisionsTest, CloseAsksForAnEditedComposerAndWaitsForAnyPostOnItsWay)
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
        SCOPED_TRACE(testing::Message() << c.closingAfterPost << c.edited << c.sending);
        EXPECT_EQ(writing::closeDecision(c.closingAfterPost, c.edited, c.sending), c.decision);
    }
}

TEST(ComposerDecisionsTest, ExistingPostsAreNeverReplacedByAFragmentOrEmptied)
{
    struct Case
    {
        const char* name;
        const char* markdown;
        bool asDraft;
        bool existing;
        // Matters only for existing posts: the new-post rows are sent with it false, while the
        // same flag on an existing post refuses both an update and a draft.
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
        EXPECT_EQ(writing::sendDecision(c.markdown, c.asDraft, c.existing, c.loaded), c.decision);
    }
}

TEST(ComposerDecisionsTest, OnlyTheLatestPreviewWhileOnIsAccepted)
{
    writing::PreviewGenerations generations;
    const auto first = generations.begin();
    EXPECT_TRUE(generations.accepts(first, true));
    EXPECT_FALSE(generations.accepts(first, false)) << "the preview went off meanwhile";
    const auto second = generations.begin();
    EXPECT_FALSE(generations.accepts(first, true));
    EXPECT_TRUE(generations.accepts(second, true));
    // Outdates the latest generation without beginning another, so second is turned down although
    // the preview is still on.
    generations.invalidate();
    EXPECT_FALSE(generations.accepts(second, true));
}

TEST(ComposerDecisionsTest, QuitAndSignOutAskEachWindowInTurnAndStopAtTheFirstThatStays)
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
        // Holds the answers back, so the test decides when each composer replies and can count how
        // many were asked by then.
        std::vector<std::function<void(bool)>> pending;
        std::vector<writing::CloseAsking> composers;
        for (size_t index = 0; index < c.answers.size(); ++index) {
            composers.push_back([&](std::function<void(bool)> answer) {
                ++asked;
                pending.push_back(std::move(answer));
            });
        }
        writing::closeEachInTurn(composers, [&](bool closed) { outcomes.push_back(closed); });
        // Each is asked only once the one before has answered, as a prompt answers later.
        for (size_t index = 0; index < pending.size(); ++index) {
            EXPECT_EQ(asked, static_cast<int>(index + 1));
            // Moved out before the call, because answering may ask the next composer, whose
            // push_back can reallocate pending while the function is still running.
            auto answer = std::move(pending[index]);
            answer(c.answers[index]);
        }
        EXPECT_EQ(asked, c.asked);
        // Exactly one outcome is expected. With no composers the loop above does not run, so
        // closeEachInTurn must have reported true before returning.
        EXPECT_EQ(outcomes, std::vector<bool>{c.proceeds}) << "answered once, either way";
    }
}

} // namespace
} // namespace vl
