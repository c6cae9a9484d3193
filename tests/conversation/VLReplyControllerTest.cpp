/*
 * Follows a reply through the sheet's life: shown with a prefill, posted, refused, cancelled, or
 * closed because the program wants to quit. ReplyHarness joins the controller to a fake sheet and
 * a scripted service; a test calls show, types or raises events on the fake, and lets h.run()
 * carry requests and answers. With transport->setHold(true) a request is recorded but its answer
 * waits for release(), so the state in between can be checked. The closes counter tells whether
 * the sheet has ended.
 */
#include "conversation/VLReplyController.h"

#include "conversation/ConversationFakes.h"
#include "support/ClientFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

constexpr const char* kReplyPath = "/posts/reply";
constexpr const char* kReplyToken = "reply-token";

using test::FakeReplySheetUi;

struct ReplyHarness : test::ClientFixture
{
    ReplyHarness()
    {
        // The handler reads the harness's fields when a request arrives, so a test may set them
        // any time before it posts. A transportError goes first and makes status and body
        // irrelevant.
        transport->on("POST", kReplyPath, [this](const HttpRequest&) {
            if (transportError) {
                return Result<HttpResponse>(*transportError);
            }
            HttpResponse answer;
            answer.status = status;
            // The optional is tested, not its contents: an explicit "" is sent as an empty body,
            // while no value gives "{}" for 200 and an error object for other statuses.
            answer.body = body ? *body : status == 200 ? "{}" : R"({"error":"refused"})";
            return Result<HttpResponse>(answer);
        });
        controller = std::make_shared<VLReplyController>(client, kReplyToken, [this] {
            auto made = std::make_unique<FakeReplySheetUi>();
            view = made.get();
            return made;
        });
        controller->setDidCloseHandler([this] { closes += 1; });
    }
    // Called while the members still exist, since the scripted handler and the close handler both
    // use them through this.
    ~ReplyHarness() override { settle(); }

    void show(const std::string& postID, const std::string& prefill)
    {
        // A null window will do, because the fake sheet decides through hasParent whether it has a
        // parent.
        controller->showForWindow(nullptr, postID, prefill);
    }
    std::vector<HttpRequest> replies() const { return transport->requestsTo(kReplyPath); }

    long status = 200;
    std::optional<std::string> body;
    std::optional<Error> transportError;
    std::shared_ptr<VLReplyController> controller;
    // Null until the first show: the controller calls the factory then, not in its constructor.
    // The controller owns the fake.
    FakeReplySheetUi* view = nullptr;
    int closes = 0;
};

TEST(VLReplyControllerTest, ShowsTheTrimmedPostAndThePrefillReadyToPost)
{
    struct Case
    {
        const char* postID;
        const char* prefill;
        const char* shownPostID;
        bool postEnabled;
    };
    // The second row starts with Post off for want of text, the last two for want of a post: "0"
    // is what the controller holds when it has no identifier.
    const std::vector<Case> cases = {
        {" 42 \n", "@ann ", "42", true},
        {"42", "", "42", false},
        // A blank identifier is never a reply to post "0": Post stays off whatever the text.
        {"  ", "@ann ", "0", false},
        {"", "@ann ", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.postID);
        ReplyHarness h;
        EXPECT_EQ(h.controller->postID(), "0");
        EXPECT_EQ(h.view, nullptr) << "no window before the first show";
        h.show(c.postID, c.prefill);
        ASSERT_NE(h.view, nullptr);
        EXPECT_EQ(h.controller->postID(), c.shownPostID);
        EXPECT_EQ(h.view->shownText, c.prefill);
        EXPECT_TRUE(h.view->insertionAtEnd);
        EXPECT_TRUE(h.view->attached);
        EXPECT_TRUE(h.view->editable);
        EXPECT_TRUE(h.view->cancelEnabled);
        EXPECT_FALSE(h.view->spinning);
        EXPECT_EQ(h.view->postEnabled, c.postEnabled);

        h.view->type("   ");
        // Three spaces are text enough, so the row with the empty prefill turns from off to on
        // here, while the rows with "0" stay off.
        EXPECT_EQ(h.view->postEnabled, std::string(c.shownPostID) != "0") << "blanks count";
        // Calls the controller directly, past the button's state, so the number of requests shows
        // that the controller itself refuses to post without an identifier.
        h.controller->post();
        h.run();
        EXPECT_EQ(h.replies().size(), std::string(c.shownPostID) != "0" ? 1u : 0u);
    }
}

TEST(VLReplyControllerTest, PostingSendsTheTextAsTypedOnceAndClosesOnSuccess)
{
    ReplyHarness h;
    h.show("42", "@ann ");
    h.view->type("@ann  hello & bye \n");
    h.transport->setHold(true);
    h.view->events.post();
    // While the request runs the reply cannot be posted again.
    EXPECT_TRUE(h.controller->isPosting());
    EXPECT_FALSE(h.view->postEnabled);
    EXPECT_TRUE(h.view->cancelEnabled);
    EXPECT_TRUE(h.view->spinning);
    EXPECT_TRUE(h.view->editable);
    // A second Post before the first has been answered; the single request counted below shows
    // that it was dropped.
    h.view->events.post();
    EXPECT_TRUE(h.view->attached);
    h.run();
    ASSERT_EQ(h.replies().size(), 1u);
    // The text is not trimmed: both spaces and the final line feed arrive. The ampersand has to
    // become %26, or it would end the content field and cut the reply short at "hello".
    EXPECT_EQ(h.replies()[0].body, "id=42&content=@ann%20%20hello%20%26%20bye%20%0A");
    EXPECT_EQ(h.replies()[0].header("Authorization"), std::string("Bearer ") + kReplyToken);

    h.transport->release();
    h.run();
    EXPECT_FALSE(h.view->attached);
    EXPECT_FALSE(h.view->spinning);
    EXPECT_EQ(h.closes, 1);
    EXPECT_EQ(h.view->beeps, 0);
    EXPECT_FALSE(h.controller->didCloseHandler()) << "called once, then forgotten";
}

TEST(VLReplyControllerTest, CancelStopsAReplyThatHangsAndKeepsTheTextForAnotherTry)
{
    ReplyHarness h;
    h.show("42", "@ann ");
    h.view->type("@ann hello");
    h.transport->setHold(true);
    h.view->events.post();
    // Brings the request as far as the transport, so the Cancel below stops one that was sent and
    // not one still in the queue.
    h.run();
    ASSERT_EQ(h.replies().size(), 1u);

    // Cancel, or Escape: the request stops, the sheet stays with the text.
    h.view->events.cancel();
    EXPECT_FALSE(h.controller->isPosting());
    EXPECT_TRUE(h.view->attached);
    EXPECT_EQ(h.view->shownText, "@ann hello");
    EXPECT_TRUE(h.view->postEnabled);
    EXPECT_TRUE(h.view->cancelEnabled);
    EXPECT_FALSE(h.view->spinning);
    // The service's answer, held until now, reaches nothing: the request was stopped.
    h.transport->release();
    h.run();
    EXPECT_TRUE(h.view->attached);
    EXPECT_EQ(h.closes, 0);

    // The next try sends again; a Cancel with nothing under way closes the sheet.
    h.transport->setHold(false);
    h.view->events.post();
    h.run();
    // The stopped request was recorded when it went out, so there are two. The second is answered
    // with 200, and that success closes the sheet.
    EXPECT_EQ(h.replies().size(), 2u);
    EXPECT_EQ(h.closes, 1);
}

TEST(VLReplyControllerTest, AFailedReplyBeepsAndKeepsTheTextForAnotherTry)
{
    struct Case
    {
        const char* name;
        long status;
        const char* token;
    };
    // The last row has status 200, so its failure comes from the empty token and not from the
    // service's answer.
    const std::vector<Case> cases = {
        {"refused", 500, kReplyToken},
        {"not found", 404, kReplyToken},
        {"no token", 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyHarness h;
        h.status = c.status;
        // Replaces the harness's controller to vary the token. The new one has no close handler,
        // so closes tells nothing in this test and the sheet's attached flag is checked instead.
        h.controller = std::make_shared<VLReplyController>(h.client, c.token, [&h] {
            auto made = std::make_unique<FakeReplySheetUi>();
            h.view = made.get();
            return made;
        });
        h.show("42", "@ann hi");
        h.controller->post();
        h.run();
        EXPECT_EQ(h.view->beeps, 1);
        EXPECT_TRUE(h.view->attached);
        EXPECT_EQ(h.view->shownText, "@ann hi");
        EXPECT_TRUE(h.view->cancelEnabled);
        EXPECT_TRUE(h.view->postEnabled);
        EXPECT_FALSE(h.view->spinning);
        EXPECT_FALSE(h.controller->isPosting());
    }
}

TEST(VLReplyControllerTest, AFailedReplySaysWhatFailedUntilTheNextTry)
{
    struct Case
    {
        const char* name;
        long status;
        std::optional<std::string> body;
        std::optional<Error> transportError;
        std::string shown;
    };
    const std::string refusal = "The server sent the request on to another address.";
    // The service's error_description is preferred when there is one. Markup or an empty body
    // gives a sentence with the status instead, so no tags reach the user. A transport error is
    // shown in its own words, and the 200 in its row has no effect.
    const std::vector<Case> cases = {
        {"a page of markup",
         500,
         "<!DOCTYPE html><html><body>Oops</body></html>",
         {},
         "The service refused the reply (status 500)."},
        {"no words", 413, "", {}, "The service refused the reply (status 413)."},
        {"the service's words",
         400,
         R"({"error":"invalid_request","error_description":"Too long."})",
         {},
         "Too long."},
        {"a redirect elsewhere", 200, {}, Error{"soup-session-error-quark", 2, refusal}, refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyHarness h;
        h.status = c.status;
        h.body = c.body;
        h.transportError = c.transportError;
        h.show("42", "@ann hi");
        h.controller->post();
        h.run();
        EXPECT_EQ(h.view->failureText, c.shown);
        EXPECT_EQ(h.view->beeps, 1);
        EXPECT_TRUE(h.view->postEnabled);

        // The next try starts without it.
        h.transport->setHold(true);
        // The answer is held and the queue does not run, so the text must be cleared by the start
        // of the new try and not by its result.
        h.controller->post();
        EXPECT_EQ(h.view->failureText, "");
    }
}

TEST(VLReplyControllerTest, QuitAndSignOutAskAboutUnsentTextAndWaitForAReplyOnItsWay)
{
    // What follows closeAsking: Discard and Keep answer the question, Succeed and Fail pick the
    // service's answer, and Stop cancels while that answer is held back.
    enum class Then
    {
        Nothing,
        Discard,
        Keep,
        Succeed,
        Fail,
        Stop,
    };
    struct Case
    {
        const char* name;
        const char* typed; // none: the prefill stays as it was
        bool post;
        Then then;
        bool asks;
        bool closed;
    };
    // Text equal to the prefill, or none at all, is closed without a question. A reply on its way
    // is not asked about either, as its outcome decides: taken closes the sheet, refused or
    // stopped leaves it open.
    const Case cases[] = {
        {"untouched prefill", nullptr, false, Then::Nothing, false, true},
        {"emptied", "", false, Then::Nothing, false, true},
        {"typed, discarded", "@ann hello", false, Then::Discard, true, true},
        {"typed, kept", "@ann hello", false, Then::Keep, true, false},
        {"sent, taken", nullptr, true, Then::Succeed, false, true},
        {"sent, refused", nullptr, true, Then::Fail, false, false},
        {"sent, stopped by Cancel", nullptr, true, Then::Stop, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyHarness h;
        // Stop gets a 200 as well, which shows that a cancelled reply does not close the sheet
        // even when the service accepted it.
        h.status = c.then == Then::Fail ? 500 : 200;
        h.show("42", "@ann ");
        if (c.typed) {
            h.view->type(c.typed);
        }
        if (c.post) {
            h.transport->setHold(true);
            h.view->events.post();
        }
        std::vector<bool> answers;
        h.controller->closeAsking([&](bool closed) { answers.push_back(closed); });
        EXPECT_EQ(static_cast<bool>(h.view->discardQuestion), c.asks);
        // The two rows that neither ask nor post are left out: their answer comes within
        // closeAsking itself, as the queue does not run before the final check.
        if (c.asks || c.post) {
            EXPECT_TRUE(answers.empty()) << "nothing is decided before the answer";
            EXPECT_TRUE(h.view->attached);
        }
        if (c.asks) {
            // The question is taken out of the fake before it is called, so nothing is pending
            // there while the answer may be ending the sheet.
            std::exchange(h.view->discardQuestion, nullptr)(c.then == Then::Discard);
        }
        if (c.post) {
            if (c.then == Then::Stop) {
                h.view->events.cancel();
            }
            h.transport->release();
            h.run();
        }
        // Exactly one answer in each case, telling whether the sheet was closed.
        EXPECT_EQ(answers, std::vector<bool>{c.closed});
        EXPECT_EQ(h.view->attached, !c.closed);
        EXPECT_EQ(h.closes, c.closed ? 1 : 0);
        if (!c.closed) {
            EXPECT_EQ(h.view->shownText, c.typed ? c.typed : "@ann ") << "the text stays";
        }
    }
}

TEST(VLReplyControllerTest, ShowingWithoutAParentOrTwiceChangesNothing)
{
    ReplyHarness h;
    // The window is made, but nothing is shown and no callback runs.
    h.view = nullptr;
    h.controller->showForWindow(nullptr, "7", "@ann ");
    ASSERT_NE(h.view, nullptr);
    h.view->hasParent = false;
    // The sheet from the first show is still open, so this call begins no other, whatever
    // hasParent says now.
    h.controller->showForWindow(nullptr, "7", "@ann ");
    EXPECT_EQ(h.view->sheetsBegun, 1) << "the first show had a parent";

    ReplyHarness orphan;
    orphan.controller = std::make_shared<VLReplyController>(orphan.client, kReplyToken, [&orphan] {
        auto made = std::make_unique<FakeReplySheetUi>();
        // Set inside the factory, so that the very first show already meets a sheet without a
        // parent.
        made->hasParent = false;
        orphan.view = made.get();
        return made;
    });
    orphan.controller->setDidCloseHandler([&orphan] { orphan.closes += 1; });
    orphan.controller->showForWindow(nullptr, "7", "@ann ");
    ASSERT_NE(orphan.view, nullptr);
    // A show that fails for want of a parent takes nothing over: the text stays empty, the
    // identifier stays "0", and the close handler is not called for a sheet that did not begin.
    EXPECT_EQ(orphan.view->sheetsBegun, 0);
    EXPECT_EQ(orphan.view->shownText, "");
    EXPECT_EQ(orphan.controller->postID(), "0");
    EXPECT_EQ(orphan.closes, 0);

    // Shown already: a second show leaves text, identifier and buttons alone.
    h.view->hasParent = true;
    h.view->type("draft");
    // If the new identifier were taken, the draft written for post 7 would be sent as a reply to
    // post 8.
    h.controller->showForWindow(nullptr, "8", "@bob ");
    EXPECT_EQ(h.view->shownText, "draft");
    EXPECT_EQ(h.controller->postID(), "7");
    EXPECT_EQ(h.view->sheetsBegun, 1);

    // Cancel ends the sheet and calls the callback once; a later close calls nothing.
    h.view->events.cancel();
    // Cancel closes at once although "draft" differs from the prefill. The question about unsent
    // text belongs to closeAsking.
    EXPECT_FALSE(h.view->attached);
    EXPECT_EQ(h.closes, 1);
    // With the sheet gone, this cancel goes to the window. The handler was dropped after its one
    // call, so closes stays at 1.
    h.controller->cancel();
    EXPECT_EQ(h.closes, 1);
    EXPECT_EQ(h.view->windowCloses, 1) << "no sheet any more: the window closes";
    EXPECT_TRUE(h.replies().empty());
}

} // namespace
} // namespace vl
