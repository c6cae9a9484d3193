/*
 * Checks how a post composer behaves from opening to closing, with a fake view in place of the
 * window and scripted answers in place of the web service. The fixture gives the controller a
 * factory that builds the view and keeps a raw pointer to it; a test raises the view's events,
 * then reads what the controller wrote to the view, the settings and the sent requests. The editor
 * does not load by itself: a test shows the controller, then calls finishEditorLoad and
 * settleEditor, as open does. Answers arrive while the queue runs, and setHold keeps them back
 * until release so that the state in between can be examined.
 */
#include "writing/VLNewPostController.h"

#include "platform/UserSettings.h"
#include "support/ClientFixture.h"
#include "writing/ComposerFakes.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::FakeComposerUi;
using writing::CloseChoice;

constexpr const char* kPostURL = "https://blog.example/p.html";
// The request the controller is expected to make for kPostURL, with the colon and slashes of the
// address left unescaped. It repeats kPostURL by hand, so the two have to change together, or
// serveSource would register its answer for an address that is not asked for.
constexpr const char* kSourceTarget = "/micropub?q=source&url=https://blog.example/p.html";

// Joins gtest's fixture with ClientFixture, which brings the services, client, transport and main
// queue used below. Each test gets a new object, so settings stored by one composer reach a second
// composer of the same test but not the next test.
struct VLNewPostControllerTest : ::testing::Test, test::ClientFixture
{
    VLNewPostControllerTest() { makeController(); }
    ~VLNewPostControllerTest() override
    {
        // The controller goes first, while the services and the client it was built with still
        // exist. settle comes after it, so that work its release leaves on the queue is dealt with
        // before the base's members are destroyed.
        controller.reset();
        settle();
    }

    // A fresh composer, as the main window makes one per post.
    void makeController()
    {
        // The controller owns the view that the factory returns, and the fixture merely borrows
        // it. After a second makeController the pointer still names the earlier composer's view
        // until the new controller calls its factory, so show the new one before touching view.
        controller = std::make_shared<VLNewPostController>(services, client, [this] {
            auto made = std::make_unique<FakeComposerUi>(mainQueue.queue);
            view = made.get();
            return made;
        });
        // The count is not reset by makeController. A test with several composers therefore
        // expects a running total: the close prompt test ends at 2, one from the saved draft and
        // one from Don't Save.
        controller->setDidCloseHandler([this](VLNewPostController&) { ++closes; });
    }

    // Lets the page and the composer's timers run until nothing more is due.
    void settleEditor()
    {
        // The first run handles what the page load queued, advancing the clock makes short timers
        // due, and the second run handles what those timers queued in turn. Without the last two
        // steps the opening text might not have become the baseline yet.
        run();
        mainQueue->advance(1);
        run();
    }

    // Opens a new post whose editor has loaded and whose baseline has settled.
    void open(const std::string& text)
    {
        // Showing has to come first, since it is what makes the factory build the view used in the
        // next line. The address passed here as the blog's identifier comes back in the tests as
        // CurrentDestination and as mp-destination in the sent form.
        controller->showWithMarkdownText(text, "My Blog", "https://blog.example/", {}, "token");
        view->finishEditorLoad();
        settleEditor();
    }

    // Opens the post at kPostURL for editing; its source loads when the test runs the queue.
    void openForEditing()
    {
        // The blog identifier is empty here, unlike in open. The method stops short of settling,
        // so a test can look at the composer before the source has come or settle it itself.
        controller->showEditingPostURL(kPostURL, "My Blog", "", {}, "token");
        view->finishEditorLoad();
    }

    // Has to be called before the queue runs the request. A status such as 500 goes out with the
    // same body, so a test that uses it also shows that the status decides and not the presence of
    // readable content. Both properties are arrays of one string.
    void serveSource(long status = 200)
    {
        transport->onJSON("GET", kSourceTarget, status,
                          R"({"properties":{"content":["Loaded text"],"name":["Loaded title"]}})",
                          true);
    }

    // The user's close of the window; false when the window stays.
    bool closeByUser() { return view->events.shouldClose(); }

    std::vector<platform::HttpRequest> posts() const
    {
        // Fetching a source goes to the same path with GET, so the method has to be checked to
        // count what was really submitted. Failed attempts are included and the order is that of
        // sending, which is why later tests look at index 1 after a first failure.
        std::vector<platform::HttpRequest> sent;
        for (const auto& request : transport->requestsTo("/micropub")) {
            if (request.method == "POST") {
                sent.push_back(request);
            }
        }
        return sent;
    }

    std::shared_ptr<VLNewPostController> controller;
    FakeComposerUi* view = nullptr;
    int closes = 0;
};

// The baseline is the text that the editor reports once it has settled, and being edited means
// differing from it. The test walks through both directions: away from the baseline, by text or by
// title, and back to it.
TEST_F(VLNewPostControllerTest, ReportedTextSettlesTheBaselineAndEditsMarkTheWindow)
{
    open("Hello there");
    EXPECT_EQ(controller->initialMarkdownText(), "Hello there");
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_TRUE(view->visible);
    EXPECT_TRUE(view->editorVisible);
    EXPECT_TRUE(view->isEditorFocused());
    EXPECT_EQ(view->counterText, "11/300");
    EXPECT_EQ(view->blogName, "My Blog");
    // Opening a new post stores its blog as the current one, which opening a post for editing does
    // not do.
    EXPECT_EQ(services.settings->stringForKey("CurrentDestination"), "https://blog.example/");
    EXPECT_EQ(view->postTitle, "Post");
    EXPECT_FALSE(view->titleFieldVisible);

    view->type("Hello there, world");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_TRUE(view->edited);
    EXPECT_EQ(controller->initialMarkdownText(), "Hello there");

    // Going over the limit brings the title field in and colours the count.
    view->type(std::string(301, 'a'));
    // The 3 is not the excess, which is 301 - 300 = 1. It matches the three digits of \"301\", the
    // part of the counter that is coloured.
    EXPECT_EQ(view->counterText, "301/300");
    EXPECT_EQ(view->counterOverLength, 3u);
    EXPECT_TRUE(view->titleFieldVisible);
    // The count comes from the page's message and not from the length of the markdown, which is
    // just three characters here. A blockquote has a limit of 600 instead of 300, so 402 is within
    // it and the colouring goes back to 0.
    view->events.editorMessage({{"markdown", "> q"}, {"count", 402}, {"is_blockquote", true}});
    EXPECT_EQ(view->counterText, "402/600");
    EXPECT_EQ(view->counterOverLength, 0u);
    EXPECT_FALSE(controller->isContentOverCharacterLimit());

    // A title hides the counter and counts as an edit until it is gone again.
    view->type("Hello there");
    // Typing the opening text again clears the mark, so the edited state has to come from a
    // comparison with the baseline and cannot be a flag that the first keystroke sets for good.
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_FALSE(view->edited);
    view->setTitleText("A title");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_FALSE(view->counterVisible);
    EXPECT_TRUE(view->titleFieldVisible);
    view->setTitleText("");
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_TRUE(view->counterVisible);
}

// After the page's process has ended, the new page starts empty and the controller has to hand it
// the last text it knew. That text must not become the baseline, or the window would count as
// unedited and close without asking about the changes.
TEST_F(VLNewPostControllerTest, ALostEditorPageGetsTheTextBackAndKeepsTheBaseline)
{
    open("Before");
    view->type("Before and after");
    view->events.editorProcessEnded();
    view->pageText.clear();
    view->finishEditorLoad();
    settleEditor();
    EXPECT_EQ(view->pageText, "Before and after");
    EXPECT_EQ(controller->initialMarkdownText(), "Before");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_TRUE(view->editorVisible);
}

TEST_F(VLNewPostControllerTest, EditingAPostOffersUpdateAndNoBlogMenu)
{
    controller->setDestinationsProvider([] {
        return std::vector<nlohmann::json>{{{"name", "Other"}, {"uid", "o"}}};
    });
    serveSource();
    // The source's answer is held back, so the checks below see the composer while it is still
    // loading.
    transport->setHold(true);
    controller->showEditingPostURL(kPostURL, "My Blog", "", {}, "token");
    EXPECT_EQ(view->postTitle, "Update");
    EXPECT_TRUE(controller->isEditingExistingPost());
    EXPECT_FALSE(view->destinationsMenuEnabled);
    EXPECT_FALSE(view->postEnabled) << "nothing is sent while the source loads";
    EXPECT_TRUE(view->spinning);
    EXPECT_EQ(services.settings->objectForKey("CurrentDestination"), std::nullopt);
    // The event is raised although the menu is disabled, because the controller itself has to
    // refuse it: a post being edited stays with its blog.
    view->events.showDestinations();
    EXPECT_TRUE(view->menusShown.empty());
    EXPECT_EQ(view->blogName, "My Blog");
    // A source still on its way does not hold up the close, unlike a post being sent.
    controller->close();
    EXPECT_EQ(closes, 1);
}

// The title field's setting has three states. While nothing is stored, a title or an overlong text
// brings the field in; once toggled, the stored on or off decides instead.
TEST_F(VLNewPostControllerTest, StoredTitleSettingDecidesOnceToggledAndResizingIsRemembered)
{
    open("");
    EXPECT_FALSE(view->titleFieldVisible);
    // Placing the window is no resize of the user's.
    EXPECT_EQ(services.settings->objectForKey("PostWindow"), std::nullopt);
    // With no stored PostWindow the composer opens at 600 by 400.
    EXPECT_EQ(view->size.width, 600);
    EXPECT_EQ(view->size.height, 400);

    controller->toggleTitleField();
    EXPECT_TRUE(services.settings->boolForKey("ShowTitleField"));
    EXPECT_TRUE(view->titleFieldVisible);
    EXPECT_TRUE(view->isTitleFieldFocused());
    // Switched off while typing in it, the focus leaves the hidden field for the editor.
    controller->toggleTitleField();
    EXPECT_FALSE(view->titleFieldVisible);
    EXPECT_TRUE(view->isEditorFocused());
    // Stored as off, neither a title nor a long text brings the field back; a title still
    // hides the counter.
    view->setTitleText("A loaded title");
    view->type(std::string(320, 'x'));
    EXPECT_FALSE(view->titleFieldVisible);
    EXPECT_FALSE(view->counterVisible);

    view->events.resized({700, 520});
    EXPECT_EQ(services.settings->objectForKey("PostWindow"),
              (nlohmann::json{{"width", 700}, {"height", 520}}));
    // The second composer shares the services with the first, so it opens at the size stored by
    // the resize and not at the default.
    makeController();
    open("");
    EXPECT_EQ(view->size.width, 700);
    EXPECT_EQ(view->size.height, 520);
}

TEST_F(VLNewPostControllerTest, BlogsMenuListsNamedBlogsAndChoosingOneSwitches)
{
    controller->setDestinationsProvider([] {
        return std::vector<nlohmann::json>{{{"name", "Main"}, {"uid", "m"}},
                                           {{"uid", "nameless"}},
                                           {{"name", "Side"}, {"uid", "s"}}};
    });
    controller->showWithMarkdownText("", "Main", "m", {}, "token");
    EXPECT_TRUE(view->destinationsMenuEnabled);
    view->events.showDestinations();
    using Titles = std::vector<std::pair<std::string, bool>>;
    ASSERT_EQ(view->menusShown.size(), 1u);
    // The blog without a name is left out, and the flag marks the one the post currently goes to.
    EXPECT_EQ(view->menusShown[0], (Titles{{"Main", true}, {"Side", false}}));
    // The index counts the entries shown, not those the provider gave: 1 is Side in the menu,
    // though Side stands at 2 in the provider's list with the nameless blog between.
    view->events.chooseDestination(1);
    EXPECT_EQ(controller->destinationUID(), "s");
    EXPECT_EQ(view->blogName, "Side");
    EXPECT_EQ(services.settings->stringForKey("CurrentDestination"), "s");
    EXPECT_FALSE(controller->isDocumentEdited());
    // An index past the menu, or an entry that is no blog, changes nothing.
    view->events.chooseDestination(2);
    controller->selectDestinationFromMenuItem("not a blog");
    EXPECT_EQ(controller->destinationUID(), "s");
}

TEST_F(VLNewPostControllerTest, PostSendsTextAndTitleThenClosesWithoutAsking)
{
    open("");
    // Text made of nothing but spaces and line breaks counts as blank, so pressing Post does
    // nothing at all, without even a beep.
    view->type(" \n ");
    view->events.post();
    run();
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(view->beeps, 0) << "a blank post is no failure";

    transport->onJSON("POST", "/micropub", 201, "{}");
    transport->setHold(true);
    view->type("a+b & c=d?");
    view->setTitleText(" Hello ");
    ASSERT_TRUE(controller->isDocumentEdited());
    // Both presses come before the queue runs. The second must therefore be refused from the first
    // press on, not just once the request has gone out, or the post would be sent twice.
    view->events.post();
    view->events.post();
    run();
    EXPECT_TRUE(view->spinning) << "the post is on its way";
    EXPECT_FALSE(view->postEnabled);
    transport->release();
    run();
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(posts().size(), 1u) << "a second press sends nothing more";
    // Characters with a meaning in a form are escaped: + becomes %2B, a space %20, & %26, = %3D
    // and ? %3F. The colon and slashes of the blog's address stay as they are, and the title loses
    // the spaces around it.
    EXPECT_EQ(posts()[0].body,
              "content=a%2Bb%20%26%20c%3Dd%3F&mp-destination=https://blog.example/&name=Hello");
    // The text was edited when Post was pressed, yet no question is asked: success has to clear
    // the edited state, since what was typed now exists on the service.
    EXPECT_EQ(view->saveQuestion, nullptr);
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->beeps, 0);
}

TEST_F(VLNewPostControllerTest, FailedPostBeepsSaysWhatFailedAndKeepsEverythingUntilTheNextTry)
{
    open("");
    transport->onJSON("POST", "/micropub", 400,
                      R"({"error":"invalid_request","error_description":"Too long."})", true);
    view->type("Real text");
    view->setTitleText("T");
    view->events.post();
    run();
    EXPECT_EQ(view->beeps, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(view->visible);
    EXPECT_TRUE(view->postEnabled);
    EXPECT_FALSE(view->spinning);
    // The notice is built from the service's error_description and the status, in preference to
    // the bare code in error.
    EXPECT_EQ(view->postFailureText, "Not sent: Too long. (HTTP 400)");
    EXPECT_EQ(controller->currentMarkdownText(), "Real text");
    EXPECT_EQ(view->title, "T");

    // The next try clears it while it runs; its success closes the composer.
    transport->onJSON("POST", "/micropub", 201, "{}");
    // Holding the answer gives the test a moment in which the request is running, so it can read
    // the emptied notice before success closes the composer.
    transport->setHold(true);
    view->events.post();
    run();
    EXPECT_EQ(view->postFailureText, "");
    transport->release();
    run();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(VLNewPostControllerTest, AnEditorThatCannotAnswerSendsNothingAndSaysSo)
{
    open("");
    view->type("Real text");
    // The text has already been reported by type, but posting asks the page for it afresh. If the
    // page gives no answer, the post fails instead of sending the last known text, which might be
    // out of date.
    view->pageAnswers = false;
    view->events.post();
    run();
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(view->beeps, 1);
    EXPECT_EQ(view->postFailureText, "Not sent: The editor's text could not be read.");
}

TEST_F(VLNewPostControllerTest, ClosePromptCancelsDiscardsOrSavesADraft)
{
    open("Opening text");
    // A true result merely gives the window leave to close. The close handler is not called by it,
    // which is why closes is still 0 further down, after this composer has been replaced.
    EXPECT_TRUE(closeByUser()) << "untouched closes without asking";
    EXPECT_EQ(view->saveQuestion, nullptr);

    makeController();
    open("Opening text");
    view->type("Edited");
    // The answer is false because the question is put without waiting for its reply. The window
    // has to stay meanwhile, and the reply then closes it or leaves it open.
    EXPECT_FALSE(closeByUser());
    view->answerSave(CloseChoice::Cancel);
    EXPECT_TRUE(view->visible);
    EXPECT_TRUE(controller->isDocumentEdited());

    // A failed draft keeps the window, still edited; closing asks again.
    transport->onJSON("POST", "/micropub", 500, "", true);
    EXPECT_FALSE(closeByUser());
    EXPECT_FALSE(closeByUser()) << "one prompt at a time";
    view->answerSave(CloseChoice::Save);
    run();
    EXPECT_EQ(view->beeps, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(controller->isDocumentEdited());

    transport->onJSON("POST", "/micropub", 201, "{}");
    EXPECT_FALSE(closeByUser());
    view->answerSave(CloseChoice::Save);
    run();
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(posts().size(), 2u);
    // Index 1 is the second try, as the failed one was counted too. A draft differs from a post by
    // its post-status, and with an empty title no name is sent.
    EXPECT_EQ(posts()[1].body,
              "content=Edited&mp-destination=https://blog.example/&post-status=draft");

    // Don't Save sends nothing; a quit asks the same way and Cancel keeps the composer.
    makeController();
    open("Again");
    view->type("Again, edited");
    std::vector<bool> quitAnswers;
    controller->closeAsking([&](bool closed) { quitAnswers.push_back(closed); });
    view->answerSave(CloseChoice::Cancel);
    controller->closeAsking([&](bool closed) { quitAnswers.push_back(closed); });
    view->answerSave(CloseChoice::DontSave);
    run();
    // Each closeAsking gets one reply, in the order of the calls: Cancel reports false and Don't
    // Save true. A missing reply would leave the quit waiting.
    EXPECT_EQ(quitAnswers, (std::vector<bool>{false, true}));
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(posts().size(), 2u);
}

// The text equals its baseline, so there is nothing to ask about and the running post alone has to
// hold the window. Closing early would hide a failure and lose the text with it.
TEST_F(VLNewPostControllerTest, QuitWaitsForAPostOnItsWayEvenOfAnUntouchedQuote)
{
    for (bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds ? "the post goes through" : "the post fails");
        makeController();
        open("> a quote");
        ASSERT_FALSE(controller->isDocumentEdited());
        transport->onJSON("POST", "/micropub", succeeds ? 201 : 500, "{}", true);
        transport->setHold(true);
        // Requests and closes add up over both rounds, so they are compared with their value at
        // the start of the round. The second round, for example, starts with one post already sent
        // and expects two.
        const size_t sent = posts().size();
        const int closed = closes;
        view->events.post();
        std::vector<bool> quitAnswers;
        controller->closeAsking([&](bool windowClosed) { quitAnswers.push_back(windowClosed); });
        run();
        EXPECT_TRUE(quitAnswers.empty()) << "the quit is held until the service answers";
        EXPECT_FALSE(closeByUser()) << "the user's close waits too";
        EXPECT_EQ(view->saveQuestion, nullptr);
        EXPECT_TRUE(view->visible);
        transport->release();
        run();
        // One reply that follows the outcome: a failed post calls the quit off and leaves the
        // window with its text, a successful one lets the quit go on.
        EXPECT_EQ(quitAnswers, std::vector<bool>{succeeds});
        EXPECT_EQ(posts().size(), sent + 1);
        EXPECT_EQ(closes, closed + (succeeds ? 1 : 0));
        EXPECT_EQ(view->visible, !succeeds);
        EXPECT_EQ(controller->currentMarkdownText(), "> a quote");
        transport->setHold(false);
    }
}

TEST_F(VLNewPostControllerTest, EditingLoadsTheSourceAndUpdatesThePost)
{
    serveSource();
    openForEditing();
    settleEditor();
    EXPECT_TRUE(controller->hasLoadedEditingPostSource());
    EXPECT_EQ(view->pageText, "Loaded text");
    EXPECT_EQ(view->title, "Loaded title");
    EXPECT_TRUE(view->editorVisible);
    // The loaded text and title become the baseline, so a post that was merely opened can be
    // closed without a question.
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_TRUE(view->postEnabled);

    transport->onJSON("POST", "/micropub", 200, "{}");
    view->type("Changed text");
    view->setTitleText("");
    view->events.post();
    run();
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(posts().size(), 1u);
    // An update replaces both properties, each as an array. The emptied title is sent as an empty
    // string and not left out, since a property missing from replace would keep its old value on
    // the service.
    EXPECT_EQ(nlohmann::json::parse(posts()[0].body),
              (nlohmann::json{{"action", "update"},
                              {"url", kPostURL},
                              {"replace", {{"content", {"Changed text"}}, {"name", {""}}}}}));
}

// Until the source has loaded, the composer does not know the published text, so anything it sent
// could wipe out the post. The beeps add up through the test: 1 for the failed load, 2 for Update,
// 3 for Save and 4 for the empty draft.
TEST_F(VLNewPostControllerTest, FailedSourceOffersTryAgainAndSendsNothingUntilItLoads)
{
    serveSource(500);
    openForEditing();
    settleEditor();
    EXPECT_TRUE(controller->isSourceFailureShown());
    EXPECT_TRUE(view->sourceFailureShown);
    EXPECT_TRUE(view->editorVisible);
    EXPECT_EQ(view->beeps, 1);
    EXPECT_EQ(view->postTitle, "Update");

    // A fragment typed now must not replace the published post, neither by Update nor by Save.
    view->type("fragment");
    view->events.post();
    run();
    EXPECT_EQ(view->beeps, 2);
    EXPECT_NE(view->postFailureText.find("hasn't loaded"), std::string::npos)
        << view->postFailureText;
    // Its prompt offers no Save; one that came anyway is refused as Update is.
    EXPECT_FALSE(closeByUser());
    EXPECT_FALSE(view->saveOffered);
    // The fake can give an answer that the prompt did not offer, which shows that the controller
    // checks again when Save arrives and does not rely on the button being absent.
    view->answerSave(CloseChoice::Save);
    run();
    EXPECT_EQ(view->beeps, 3);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(closes, 0);
    // Nor may loading the post again replace what was typed: Try Again waits for an unedited
    // text.
    EXPECT_FALSE(view->sourceRetryEnabled);
    view->events.retrySource();
    // The single request is the first, failed load. It counts GET and POST alike, so neither a
    // retry nor an update has gone out.
    EXPECT_EQ(transport->requestsTo("/micropub").size(), 1u);
    // Nothing was loaded, so the baseline is still empty and clearing the text makes the document
    // unedited, which opens the way for Try Again.
    view->type("");
    EXPECT_TRUE(view->sourceRetryEnabled);

    serveSource();
    view->events.retrySource();
    settleEditor();
    EXPECT_TRUE(controller->hasLoadedEditingPostSource());
    EXPECT_EQ(view->pageText, "Loaded text");
    EXPECT_FALSE(view->sourceFailureShown);

    // Saving a loaded post as an empty draft would withdraw it: refused too.
    view->type("");
    view->setTitleText("");
    EXPECT_FALSE(closeByUser());
    EXPECT_TRUE(view->saveOffered);
    view->answerSave(CloseChoice::Save);
    run();
    EXPECT_EQ(view->beeps, 4);
    EXPECT_NE(view->postFailureText.find("empty draft"), std::string::npos)
        << view->postFailureText;
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(view->visible);
}

TEST_F(VLNewPostControllerTest, TextTypedWhileTryAgainLoadsIsKeptOverTheLoadedSource)
{
    serveSource(500);
    openForEditing();
    settleEditor();
    // The retry is started while the text is unedited, as it requires. The typing comes
    // afterwards, while the answer is held, so the check made at the press cannot protect it and
    // the text has to be looked at again on arrival.
    ASSERT_TRUE(controller->isSourceRetryEnabled());
    serveSource();
    transport->setHold(true);
    view->events.retrySource();
    run();
    view->type("typed meanwhile");
    // Closing now asks without a Save: the post it would be saved over has not loaded.
    EXPECT_FALSE(closeByUser());
    EXPECT_FALSE(view->saveOffered);
    view->answerSave(CloseChoice::Cancel);
    transport->release();
    settleEditor();
    EXPECT_FALSE(controller->isPosting());
    EXPECT_EQ(view->pageText, "typed meanwhile");
    EXPECT_EQ(controller->currentMarkdownText(), "typed meanwhile");
    // The source did arrive with status 200, but it was dropped in favour of the typed text.
    // Counting it as loaded would let Update overwrite the published post with text that was not
    // based on it.
    EXPECT_FALSE(controller->hasLoadedEditingPostSource()) << "Update still cannot replace it";
    EXPECT_TRUE(view->sourceFailureShown);
    EXPECT_FALSE(controller->isSourceRetryEnabled());
}

TEST_F(VLNewPostControllerTest, PreviewShowsTheServiceRenderingAndDropsLateOrFailedAnswers)
{
    open("Hello there");
    // A preview is shown by running a script in the page, so the test compares the last script run
    // with the one expected for this HTML. The empty check is needed because back may not be
    // called on an empty vector.
    auto previewShown = [&](const std::string& html) {
        return !view->scripts.empty() && view->scripts.back() == writing::showPreviewScript(html);
    };
    transport->onJSON("POST", "/pages/preview", 200, "<p>Hello there</p>", true);
    view->events.preview();
    EXPECT_TRUE(controller->isPreviewEnabled());
    EXPECT_TRUE(view->previewOn);
    EXPECT_FALSE(view->previewEnabled);
    run();
    EXPECT_TRUE(previewShown("<p>Hello there</p>"));
    EXPECT_TRUE(view->previewBackground);
    EXPECT_TRUE(view->previewEnabled);
    EXPECT_EQ(transport->requestsTo("/pages/preview").at(0).body, "content=Hello%20there");
    view->events.preview();
    EXPECT_FALSE(view->previewOn);
    EXPECT_FALSE(view->previewBackground);
    EXPECT_EQ(view->scripts.back(), writing::kLeavePreviewScript);

    // An answer that arrives after the preview went off is dropped.
    transport->onJSON("POST", "/pages/preview", 200, "<p>Late</p>", true);
    transport->setHold(true);
    view->events.preview();
    run();
    // The second press comes while the first request is still out. The event reaches the
    // controller directly, although the view's button is disabled at this point, and turns the
    // preview off again.
    view->events.preview();
    EXPECT_TRUE(view->previewEnabled);
    // The answer now arrives for a preview that is no longer wanted. Showing it would cover the
    // editor while the preview counts as off.
    transport->release();
    run();
    EXPECT_FALSE(previewShown("<p>Late</p>"));
    EXPECT_FALSE(controller->isPreviewEnabled());
    transport->setHold(false);

    transport->onJSON("POST", "/pages/preview", 500, "", true);
    view->events.preview();
    run();
    EXPECT_EQ(view->beeps, 1);
    EXPECT_FALSE(controller->isPreviewEnabled());
    EXPECT_TRUE(view->previewEnabled);
    // The bell alone is silent on many desktops: the window says what failed.
    EXPECT_EQ(view->postFailureText, "No preview: Preview failed. (HTTP 500)");

    // A rendering of nothing takes the composer back to its editor, not into a stale preview.
    transport->onJSON("POST", "/pages/preview", 200, "", true);
    // The request succeeds but brings an empty body. That is treated as having nothing to show and
    // not as a failure, so the beep count stays at 1.
    view->events.preview();
    run();
    EXPECT_FALSE(controller->isPreviewEnabled());
    EXPECT_TRUE(view->previewEnabled);
    EXPECT_EQ(view->scripts.back(), writing::kLeavePreviewScript);
    EXPECT_EQ(view->beeps, 1);
    EXPECT_EQ(view->postFailureText, "") << "the next try clears the failed one's notice";
}

} // namespace
} // namespace vl
