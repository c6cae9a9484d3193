/*
 * Tests that drive the reader's controller through a fake pane. A test shows an entry or a
 * Lookback page, sends messages and page events through the client the controller registered, and
 * then reads what the controller asked for: loads, scripts, bar changes, notices and alerts.
 * Script evaluations and confirmations stay pending until the test completes them, and work put on
 * the main queue waits until the test runs it, so a test can look at the state in between. The
 * later fixtures add photo windows, stored settings and a client for the highlight service on top
 * of the first one.
 */
#include "reader/VLDetailController.h"

#include "platform/AppInfo.h"
#include "platform/MainQueue.h"
#include "platform/UserSettings.h"
#include "reader/DetailPage.h"
#include "reader/VLPhotoZoomController.h"
#include "support/ClientFixture.h"
#include "support/FakeWorkspace.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"

#include <gdk/gdkkeysyms.h>

#include <nlohmann/json.hpp>

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

// Records what the reader asks of its pane; evaluations finish when the test says so.
class FakePageUi : public reader::PageUi
{
public:
    struct Load
    {
        std::string html;
        std::string baseURL;
        // Tells the two load calls apart: loadHTML leaves it false and loadHTMLInFreshProcess sets
        // it.
        bool inFreshProcess = false;
    };
    struct Evaluation
    {
        std::string script;
        reader::EvaluationCompletion completion;
    };

    void setClient(std::weak_ptr<reader::PageUiClient> newClient) override
    {
        // Held weakly, so the pane does not keep the controller alive and a test can see from
        // expired() that it has gone.
        client = std::move(newClient);
    }
    void loadHTML(const std::string& html, const std::string& baseURL) override
    {
        loads.push_back({html, baseURL});
    }
    void loadHTMLInFreshProcess(const std::string& html, const std::string& baseURL) override
    {
        loads.push_back({html, baseURL, true});
    }
    void evaluateScript(const std::string& script, reader::EvaluationCompletion completion) override
    {
        // The completion is kept without being run, so the controller's state before the page has
        // answered can be checked.
        evaluations.push_back({script, std::move(completion)});
    }
    void setTopBarVisible(bool visible) override { topBar.push_back(visible); }
    void setHoveredLink(const std::string& text) override { hoveredLinks.push_back(text); }
    void setUnderPageColor(double red, double green, double blue) override
    {
        underPageColors.push_back({red, green, blue});
    }
    bool presentConfirmation(const std::string& message, const std::string&, const std::string&,
                             std::function<void(bool)> answer) override
    {
        // The button labels are ignored and the answer is stored, so the test plays the user by
        // calling confirmationAnswer with true or false. It is stored even when the pane says it
        // is in no window.
        alerts.push_back(message);
        confirmationAnswer = std::move(answer);
        return inWindow;
    }
    bool presentWarning(const std::string& message, const std::string& detail) override
    {
        // Text and detail are joined into one entry, so a warning can be told from a confirmation
        // by its ": " in the same list.
        alerts.push_back(message + ": " + detail);
        return inWindow;
    }
    bool focusPage() override
    {
        ++focusRequests;
        return inWindow;
    }
    void showEndedNotice(const std::string& message, const std::string& browserButtonLabel) override
    {
        endedNotice = {message, browserButtonLabel};
    }
    void hideEndedNotice() override { endedNotice.reset(); }
    void printPage(Gtk::Window&) override { ++prints; }
    // There is no GTK widget behind this pane, so these tests need no display for it.
    Gtk::Widget* widget() override { return nullptr; }
    void tearDown() override { ++tearDowns; }

    // Just the script texts in the order they were sent, which is easier to compare than
    // evaluations that also hold completions.
    std::vector<std::string> scripts() const
    {
        std::vector<std::string> result;
        for (const auto& evaluation : evaluations) {
            result.push_back(evaluation.script);
        }
        return result;
    }

    std::weak_ptr<reader::PageUiClient> client;
    std::vector<Load> loads;
    std::vector<Evaluation> evaluations;
    std::vector<bool> topBar;
    std::vector<std::string> hoveredLinks;
    std::vector<std::array<double, 3>> underPageColors;
    std::vector<std::string> alerts;
    std::function<void(bool)> confirmationAnswer;
    // The notice's text and button label while one is shown.
    std::optional<std::pair<std::string, std::string>> endedNotice;
    int focusRequests = 0;
    // The result returned when the pane is asked for a confirmation, a warning or the focus; false
    // acts out a pane that is not in a window.
    bool inWindow = true;
    int prints = 0;
    int tearDowns = 0;
};

// Records what the reader asks of a photo window; closing runs the close handler as the
// window's own close does.
class FakePhotoZoomUi : public reader::PhotoZoomUi
{
public:
    const std::string& imageURL() const override { return shownImageURL; }
    void setWindowWillCloseHandler(std::function<void(reader::PhotoZoomUi&)> handler) override
    {
        closeHandler = std::move(handler);
    }
    void showWindowForImageURL(const std::string& url,
                               const std::optional<std::string>& related) override
    {
        // Stored in normalized form, because imageURL is what a later click is compared with. The
        // result is dereferenced directly, so the address passed in has to be one that
        // normalizedImageURL accepts.
        shownImageURL = *VLPhotoZoomController::normalizedImageURL(url);
        relatedPostURLs.push_back(related);
        ++loads;
    }
    void updateRelatedPostURL(const std::optional<std::string>& related) override
    {
        // Goes into the same list as the address given at opening, so the list shows every related
        // post the window has had, in order.
        relatedPostURLs.push_back(related);
    }
    void showWindow() override { ++bringsToFront; }
    void close() override
    {
        ++closes;
        if (closeHandler) {
            // Run from a copy, since the handler may clear closeHandler or let go of the window,
            // and a function must not be destroyed while it runs.
            auto handler = closeHandler;
            handler(*this);
        }
    }

    std::string shownImageURL;
    std::function<void(reader::PhotoZoomUi&)> closeHandler;
    std::vector<std::optional<std::string>> relatedPostURLs;
    int loads = 0;
    int bringsToFront = 0;
    int closes = 0;
};

// Builds the exact script expected for a page function. call("clearSelection", "null") gives
// "window.vesketDetail ? window.vesketDetail.clearSelection(null) : null;", which evaluates to
// null on a page that lacks the object.
std::string call(const std::string& function, const std::string& argument)
{
    return "window.vesketDetail ? window.vesketDetail." + function + "(" + argument + ") : null;";
}

class VLDetailControllerTest : public ::testing::Test
{
protected:
    VLDetailControllerTest()
    {
        controller = std::make_shared<VLDetailController>(workspace, queue);
        // The pane is handed over before anything is shown, so the controller uses this one and
        // has no need to build its own.
        controller->setPageUi(page);
        controller->setSelectionChangedHandler(
            [this](bool hasSelection) { selectionChanges.push_back(hasSelection); });
    }
    // The selection handler writes to selectionChanges, which is declared after the controller and
    // so destroyed before it. Letting the controller go here keeps a last call from reaching a
    // vector that no longer exists.
    ~VLDetailControllerTest() override { controller.reset(); }

    void message(const std::string& name, const json& body)
    {
        // Messages travel through the client the controller registered, as they would from a real
        // page. The controller has to be alive, because the locked pointer is used without a
        // check.
        page->client.lock()->didReceiveScriptMessage(name, body);
    }

    // Makes a new record on each call, so two calls with the same number are equal in content but
    // different objects. The url is left unset, and tests that need one assign it.
    static VLEntryPtr entry(int64_t entryID, std::string title = "Title")
    {
        auto item = std::make_shared<VLEntry>();
        item->entryID = entryID;
        item->title = std::move(title);
        item->text = "<p>Body</p>";
        item->feedHost = "site.example";
        return item;
    }

    std::shared_ptr<test::ManualMainQueue> queue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<FakePageUi> page = std::make_shared<FakePageUi>();
    std::shared_ptr<VLDetailController> controller;
    std::vector<bool> selectionChanges;
};

TEST_F(VLDetailControllerTest, ShowsAnEntryPageWithItsSiteAsBaseURL)
{
    auto item = entry(42, "Fish & Chips");
    item->url = "https://site.example/42";
    controller->showSidebarItem(item);

    ASSERT_EQ(page->loads.size(), 1u);
    EXPECT_EQ(page->loads[0].baseURL, "https://site.example/");
    // The title is plain text and is escaped on its way into the page, while the body is markup
    // and goes in as it is.
    EXPECT_NE(
        page->loads[0].html.find("<h1 class=\"post-title\" dir=\"auto\">Fish &amp; Chips</h1>"),
        std::string::npos);
    EXPECT_NE(page->loads[0].html.find("<p>Body</p>"), std::string::npos);
    EXPECT_EQ(controller->displayedEntryID(), 42);
    EXPECT_EQ(controller->currentPostURL(), item->url);
    EXPECT_FALSE(controller->isShowingLookback());

    // Showing no entry is a load of its own, of the placeholder page, and it resets both the entry
    // number and the post address.
    controller->showSidebarItem(nullptr);
    ASSERT_EQ(page->loads.size(), 2u);
    EXPECT_EQ(page->loads[1].baseURL, reader::kPlaceholderBaseURL);
    EXPECT_EQ(page->loads[1].html.find("Body"), std::string::npos);
    EXPECT_EQ(controller->displayedEntryID(), 0);
    EXPECT_EQ(controller->currentPostURL(), std::nullopt);
}

TEST_F(VLDetailControllerTest, TheSameEntryAgainKeepsItsPageAndNewTextLoadsIt)
{
    controller->showSidebarItem(entry(42));
    message("selectionChanged", true);

    // Reported again unchanged (a reload that kept the row): the page stays as it was, and the
    // new record is the one the reader goes by.
    auto again = entry(42);
    // Just the address differs here. That is no reason to load the page again, yet currentPostURL
    // has to answer from the new record.
    again->url = "https://site.example/42";
    controller->showSidebarItem(again);
    EXPECT_EQ(page->loads.size(), 1u);
    EXPECT_TRUE(controller->hasSelection());
    EXPECT_EQ(controller->currentPostURL(), again->url);

    // The same entry with new text, after the Lookback page, or another entry loads.
    auto edited = entry(42);
    edited->text = "<p>Edited body</p>";
    controller->showSidebarItem(edited);
    ASSERT_EQ(page->loads.size(), 2u);
    EXPECT_NE(page->loads[1].html.find("Edited body"), std::string::npos);
    controller->showLookbackHTML("<p>Week</p>");
    controller->showSidebarItem(edited);
    // The Lookback page was the third load and the same edited entry the fourth: once another page
    // has replaced it, an unchanged entry has to be loaded again.
    EXPECT_EQ(page->loads.size(), 4u);
    controller->showSidebarItem(entry(43));
    EXPECT_EQ(page->loads.size(), 5u);
}

TEST_F(VLDetailControllerTest, LookbackPageLoadsOnThePlaceholderAndTakesTheFocus)
{
    auto shown = entry(7);
    shown->url = "https://site.example/7";
    controller->showSidebarItem(shown);
    controller->showLookbackHTML("<div class=\"lookback\">Week</div>");

    ASSERT_EQ(page->loads.size(), 2u);
    EXPECT_EQ(page->loads[1].baseURL, reader::kPlaceholderBaseURL);
    EXPECT_NE(page->loads[1].html.find("<div class=\"lookback\">Week</div>"), std::string::npos);
    EXPECT_TRUE(controller->isShowingLookback());
    // Although entry 7 was on show just before, the Lookback page belongs to no entry, so neither
    // its number nor its address may linger.
    EXPECT_EQ(controller->displayedEntryID(), 0);
    EXPECT_EQ(controller->currentPostURL(), std::nullopt);
    // One request after two pages: showing an entry leaves the focus where it was, and showing the
    // Lookback page asks for it.
    EXPECT_EQ(page->focusRequests, 1);

    controller->showSidebarItem(entry(8));
    EXPECT_FALSE(controller->isShowingLookback());
}

TEST_F(VLDetailControllerTest, SelectionHandlerHearsOnlyChanges)
{
    controller->showSidebarItem(entry(1));
    message("selectionChanged", true);
    message("selectionChanged", true);
    EXPECT_TRUE(controller->hasSelection());
    // The text "false" is read as the flag it spells, so it ends the selection just as a real
    // false would.
    message("selectionChanged", "false");
    message("selectionChanged", true);
    message("selectionChanged", json{{"selected", true}}); // not a flag: no selection
    EXPECT_EQ(selectionChanges, (std::vector<bool>{true, false, true, false}));

    // A new page forgets the selection, telling the handler once.
    message("selectionChanged", 1);
    controller->showSidebarItem(entry(2));
    controller->showSidebarItem(entry(3));
    // The number 1 counts as true and adds the fifth value. Entry 2 then clears the selection and
    // adds the last false, while entry 3 finds nothing selected and adds nothing.
    EXPECT_EQ(selectionChanges, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_FALSE(controller->hasSelection());
}

TEST_F(VLDetailControllerTest, LostPageContentTakesTheSelectionAndTheBarWithIt)
{
    controller->showSidebarItem(entry(1));
    message("selectionChanged", true);
    message("scrollChanged", true);

    // The page cannot report any more that its selection is gone or that it is scrolled to the
    // top, so the controller has to reset both by itself.
    page->client.lock()->pageContentWasLost();
    EXPECT_FALSE(controller->hasSelection());
    EXPECT_EQ(selectionChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(page->topBar.back(), false);
}

TEST_F(VLDetailControllerTest, AnEndedPageSaysWhyAndOffersTheBrowserForItsEntry)
{
    const std::vector<std::pair<reader::PageEnd, std::string>> cases = {
        {reader::PageEnd::StoppedResponding, "This page stopped responding."},
        {reader::PageEnd::ExceededMemoryLimit, "This page used too much memory and was stopped."},
        {reader::PageEnd::Crashed, "This page quit unexpectedly."},
        {reader::PageEnd::KeptAskingForDialogs,
         "This page kept trying to open dialogs and was stopped."},
    };
    // Counted up so that the four reasons get entries 101 to 104. An entry that was ended shows
    // its notice as soon as it is selected again, so reusing one number would fail the check that
    // no notice is up yet.
    int64_t entryID = 100;
    for (const auto& [reason, text] : cases) {
        SCOPED_TRACE(text);
        auto item = entry(++entryID);
        item->url = "https://site.example/posts/" + std::to_string(entryID);
        controller->showSidebarItem(item);
        message("selectionChanged", true);
        EXPECT_FALSE(page->endedNotice);

        page->client.lock()->pageWasEnded(reason);
        EXPECT_FALSE(controller->hasSelection());
        ASSERT_TRUE(page->endedNotice);
        EXPECT_EQ(*page->endedNotice, std::make_pair(text, std::string("Open in Firefox")));
        page->client.lock()->pageChoseOpenInBrowser();
        EXPECT_EQ(workspace->openedURLs.back(), item->url);
    }

    // An ended entry without a web address, and the Lookback page, offer no browser.
    controller->showSidebarItem(entry(200));
    page->client.lock()->pageWasEnded(reader::PageEnd::Crashed);
    ASSERT_TRUE(page->endedNotice);
    // An empty label stands for no browser button; the message itself is still shown.
    EXPECT_EQ(page->endedNotice->second, "");
    controller->showLookbackHTML("<p>Week</p>");
    EXPECT_FALSE(page->endedNotice);
    page->client.lock()->pageWasEnded(reader::PageEnd::Crashed);
    ASSERT_TRUE(page->endedNotice);
    EXPECT_EQ(page->endedNotice->second, "");
    // The cases above have already opened addresses, so the count is taken first and must not grow
    // when there is no address to open.
    const size_t opened = workspace->openedURLs.size();
    page->client.lock()->pageChoseOpenInBrowser();
    EXPECT_EQ(workspace->openedURLs.size(), opened);
}

TEST_F(VLDetailControllerTest, TheNextEntryShowsAsUsualAndAnEndedOneIsNotRunAgain)
{
    auto ended = entry(1, "Looping");
    ended->text = "<script>for (;;) {}</script>";
    controller->showSidebarItem(ended);
    // Marks the entry as ended, not just the page on show, which is why the mark is still there
    // after entry 2 has been read.
    page->client.lock()->pageWasEnded(reader::PageEnd::StoppedResponding);

    controller->showSidebarItem(entry(2));
    EXPECT_FALSE(page->endedNotice);
    EXPECT_NE(page->loads.back().html.find("<p>Body</p>"), std::string::npos);

    // Selected again, its notice comes at once, over the empty page.
    controller->showSidebarItem(ended);
    EXPECT_EQ(controller->displayedEntryID(), 1);
    ASSERT_TRUE(page->endedNotice);
    EXPECT_EQ(page->endedNotice->first, "This page stopped responding.");
    // The entry's own markup must not be loaded again, or its endless script would run once more
    // behind the notice. The placeholder is loaded in its place.
    EXPECT_EQ(page->loads.back().html.find("for (;;)"), std::string::npos);
    EXPECT_EQ(page->loads.back().baseURL, reader::kPlaceholderBaseURL);
}

// Try Again runs the ended page afresh in a process of its own, shown at once or selected
// again later, and the entry is no longer taken for ended.
TEST_F(VLDetailControllerTest, TryAgainLoadsTheEndedPageInAFreshProcess)
{
    auto ended = entry(1, "Looping");
    ended->text = "<p>Once looping</p>";
    struct Case
    {
        const char* name;
        bool selectedAgain; // the user left the entry and came back to its notice
    };
    // Both rounds use the same entry, so the second one also depends on the first having taken its
    // ended mark away.
    for (const Case& each : {Case{"at once", false}, Case{"selected again", true}}) {
        SCOPED_TRACE(each.name);
        controller->showSidebarItem(ended);
        message("selectionChanged", true);
        page->client.lock()->pageWasEnded(reader::PageEnd::StoppedResponding);
        if (each.selectedAgain) {
            controller->showSidebarItem(entry(2));
            controller->showSidebarItem(ended);
        }
        ASSERT_TRUE(page->endedNotice);
        // Counted after the setup, because the round that leaves the entry and comes back adds
        // loads of its own.
        const size_t loads = page->loads.size();

        page->client.lock()->pageChoseTryAgain();
        EXPECT_FALSE(page->endedNotice);
        ASSERT_EQ(page->loads.size(), loads + 1);
        // Try Again is the one step here that asks for a fresh process. The ordinary load at the
        // end of the round goes through loadHTML again.
        EXPECT_TRUE(page->loads.back().inFreshProcess);
        EXPECT_NE(page->loads.back().html.find("Once looping"), std::string::npos);
        EXPECT_NE(page->loads.back().baseURL, reader::kPlaceholderBaseURL);
        EXPECT_FALSE(controller->hasSelection());

        // Shown as usual from now on, unless it is ended again.
        controller->showSidebarItem(entry(2));
        controller->showSidebarItem(ended);
        EXPECT_FALSE(page->endedNotice);
        EXPECT_NE(page->loads.back().html.find("Once looping"), std::string::npos);
        EXPECT_FALSE(page->loads.back().inFreshProcess);
    }

    // The Lookback page comes back the same way; a page that was not ended has nothing to try.
    controller->showLookbackHTML("<p>Week</p>");
    page->client.lock()->pageWasEnded(reader::PageEnd::Crashed);
    page->client.lock()->pageChoseTryAgain();
    EXPECT_FALSE(page->endedNotice);
    EXPECT_TRUE(page->loads.back().inFreshProcess);
    EXPECT_NE(page->loads.back().html.find("Week"), std::string::npos);
    EXPECT_TRUE(controller->isShowingLookback());
    const size_t loads = page->loads.size();
    // The first Try Again removed the ended state, so a second one finds nothing to do and must
    // not load the page again.
    page->client.lock()->pageChoseTryAgain();
    EXPECT_EQ(page->loads.size(), loads);
}

TEST_F(VLDetailControllerTest, APageThatAnswersAgainInTimeComesBack)
{
    controller->showSidebarItem(entry(1));
    page->client.lock()->pageWasEnded(reader::PageEnd::StoppedResponding);
    ASSERT_TRUE(page->endedNotice);
    // An answer from the page takes back the notice about not responding, without the user
    // choosing Try Again.
    page->client.lock()->pageRespondsAgain();
    EXPECT_FALSE(page->endedNotice);
    controller->showSidebarItem(entry(1));
    EXPECT_NE(page->loads.back().html.find("<p>Body</p>"), std::string::npos);

    // A page that went past the memory limit stays ended.
    page->client.lock()->pageWasEnded(reader::PageEnd::ExceededMemoryLimit);
    // The same call as above, but the reason recorded is now the memory limit, and an answer from
    // the page does not lift that.
    page->client.lock()->pageRespondsAgain();
    ASSERT_TRUE(page->endedNotice);
    EXPECT_EQ(page->endedNotice->first, "This page used too much memory and was stopped.");
}

TEST_F(VLDetailControllerTest, ClearSelectionAsksThePageAndForgetsAtOnce)
{
    controller->showSidebarItem(entry(1));
    message("selectionChanged", true);
    // Showing the entry may have sent scripts already. Emptying the list leaves just what
    // clearSelection sends.
    page->evaluations.clear();

    controller->clearSelection();
    EXPECT_EQ(page->scripts(), std::vector<std::string>{call("clearSelection", "null")});
    // The evaluation has not been completed, so the selection is dropped without waiting for the
    // page to answer.
    EXPECT_FALSE(controller->hasSelection());
    EXPECT_EQ(selectionChanges, (std::vector<bool>{true, false}));
}

TEST_F(VLDetailControllerTest, SelectionPayloadIsTheObjectThePageAnswers)
{
    struct Case
    {
        const char* what;
        // An empty optional is an evaluation that failed, while a null JSON value is a script that
        // ran and answered null. Both have to end as no payload.
        std::optional<json> answer;
        bool hasPayload;
    };
    const std::vector<Case> cases = {
        {"object", json{{"selection_text", "brave"}, {"start_offset", 6}, {"end_offset", 11}},
         true},
        {"null (no selection or no runtime)", json(), false},
        {"text", json("brave"), false},
        {"evaluation error", std::nullopt, false},
    };
    for (const auto& c : cases) {
        page->evaluations.clear();
        int calls = 0;
        std::optional<VLSelectionPayload> received;
        controller->requestSelectionHighlightPayloadWithCompletion(
            [&](std::optional<VLSelectionPayload> payload) {
                ++calls;
                received = std::move(payload);
            });
        ASSERT_EQ(page->scripts(), std::vector<std::string>{call("getSelectionPayload", "null")});
        EXPECT_EQ(calls, 0) << c.what << ": not before the page answered";
        // The test finishes the evaluation itself. The count goes from 0 to 1 at this point, which
        // shows that the caller hears exactly once and not before the page has answered.
        page->evaluations[0].completion(c.answer);
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(received.has_value(), c.hasPayload) << c.what;
    }
}

TEST_F(VLDetailControllerTest, SelectionPayloadWithoutAViewIsNoneLater)
{
    // Without a view (and without GTK here) a request answers none, later, and builds none.
    auto bare = std::make_shared<VLDetailController>(workspace, queue);
    int calls = 0;
    // Starts out true so that the final false can only have come from the completion.
    bool hadPayload = true;
    bare->requestSelectionHighlightPayloadWithCompletion(
        [&](std::optional<VLSelectionPayload> payload) {
            ++calls;
            hadPayload = payload.has_value();
        });
    // Even an answer that is known at once goes through the main queue, so a caller does not have
    // its completion run while it is still making the request.
    EXPECT_EQ(calls, 0);
    queue->runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hadPayload);
    EXPECT_FALSE(bare->focusDetailPane());
    // Neither the request nor the attempt to focus may create a view as a side effect.
    EXPECT_FALSE(bare->isViewLoaded());
}

TEST_F(VLDetailControllerTest, FinishedLoadDrawsTheEntrysHighlightsAndHidesTheBar)
{
    std::vector<int64_t> asked;
    controller->setHighlightsProvider([&](int64_t entryID) {
        asked.push_back(entryID);
        VLHighlight mine;
        mine.entryID = entryID;
        mine.localID = "hl-1";
        mine.highlightID = "42";
        mine.selectionStart = 3;
        mine.selectionEnd = 9;
        // A highlight of another entry, slipped in by the provider. It must not be drawn, so the
        // expected script lists just one.
        VLHighlight stray = mine;
        stray.entryID = entryID + 1;
        return std::vector<VLHighlight>{mine, stray};
    });
    controller->showSidebarItem(entry(5));
    message("scrollChanged", true);
    page->evaluations.clear();

    page->client.lock()->pageDidFinishLoading();
    EXPECT_EQ(asked, std::vector<int64_t>{5});
    // The theme goes first, then the highlights.
    ASSERT_EQ(page->scripts().size(), 2u);
    // Finding the text with rfind at position 0 tests whether the script begins with it. The
    // theme's values come after that and are left to the theme tests.
    EXPECT_EQ(page->scripts()[0].rfind(
                  "window.vesketDetail ? window.vesketDetail.applyPreferredTextSettings(", 0),
              0u);
    // The keys are in alphabetical order because nlohmann::json sorts the members of an object.
    // The service identifier is sent as text, in quotes, while the offsets are numbers.
    EXPECT_EQ(page->scripts()[1],
              call("restoreHighlights",
                   R"([{"end_offset":9,"highlight_id":"42","id":"hl-1","start_offset":3}])"));
    // Finishing a load hides the bar that the scroll message had shown, since a newly loaded page
    // starts at its top.
    EXPECT_EQ(page->topBar, (std::vector<bool>{true, false}));

    // The Lookback page has no entry: nothing is asked, the page is cleared all the same.
    controller->showLookbackHTML("<p>Week</p>");
    page->evaluations.clear();
    page->client.lock()->pageDidFinishLoading();
    EXPECT_EQ(asked, std::vector<int64_t>{5});
    // An empty list is sent rather than nothing, so highlights drawn earlier are removed.
    EXPECT_EQ(page->scripts().back(), call("restoreHighlights", "[]"));
}

TEST_F(VLDetailControllerTest, TopBarFollowsScrollingAndEveryNewPageHidesIt)
{
    controller->showSidebarItem(entry(1));
    message("scrollChanged", true);
    // The text "1" is read as true, the same state as the message before it, so the pane is not
    // told again.
    message("scrollChanged", "1");
    EXPECT_EQ(page->topBar, std::vector<bool>{true}) << "a repeat is not passed on";
    message("scrollChanged", false);
    message("scrollChanged", true);
    controller->showSidebarItem(entry(2));
    // The closing false comes from showing entry 2 and not from a message: the old page cannot
    // report its scroll position any longer.
    EXPECT_EQ(page->topBar, (std::vector<bool>{true, false, true, false}));
}

TEST_F(VLDetailControllerTest, UnknownMessagesChangeNothing)
{
    controller->showSidebarItem(entry(1));
    // Names have to match exactly, letter case included: "selectionchanged" is not
    // "selectionChanged", and "scroll" is not "scrollChanged".
    for (const char* name : {"selectionchanged", "", "evil", "scroll"}) {
        message(name, true);
    }
    EXPECT_TRUE(selectionChanges.empty());
    EXPECT_TRUE(page->topBar.empty());
    EXPECT_FALSE(controller->hasSelection());
}

TEST_F(VLDetailControllerTest, FocusAndPrintGoToTheView)
{
    EXPECT_TRUE(controller->focusDetailPane());
    page->inWindow = false;
    EXPECT_FALSE(controller->focusDetailPane());
    // Printing needs a window to show its dialog on, so a null one ends the request before it
    // reaches the pane.
    controller->printCurrentContentForWindow(nullptr);
    EXPECT_EQ(page->prints, 0) << "no window, no print";
}

TEST_F(VLDetailControllerTest, GoingAwayStopsThePagesCallbacks)
{
    controller.reset();
    // The test still holds the pane, so its fields can be read after the controller has gone. The
    // expired client shows that nothing else was keeping the controller alive.
    EXPECT_EQ(page->tearDowns, 1);
    EXPECT_TRUE(page->client.expired());
}

class VLDetailControllerPhotoTest : public VLDetailControllerTest
{
protected:
    VLDetailControllerPhotoTest()
    {
        // Each window is shared between the test and the controller. The test can read its
        // counters, and a window lives until both have let it go.
        controller->setPhotoWindowFactory([this] {
            auto photoWindow = std::make_shared<FakePhotoZoomUi>();
            made.push_back(photoWindow);
            return photoWindow;
        });
        // Entry 7 stays on show for the photo tests, and its address is the related post whenever
        // a click names no other.
        auto item = entry(7);
        item->url = "https://blog.example/2026/12/entry.html";
        controller->showSidebarItem(item);
    }

    void click(const json& body) { message("imageClicked", body); }

    std::vector<std::shared_ptr<FakePhotoZoomUi>> made;
};

TEST_F(VLDetailControllerPhotoTest, ImageClickOpensThePhotoWithItsPost)
{
    const std::string entryURL = "https://blog.example/2026/12/entry.html";
    struct Case
    {
        json body;
        std::optional<std::string> image;
        std::optional<std::string> related;
    };
    // A link counts as a copy of the image when its address has an image's file extension, in
    // capitals too, as the "B.PNG" row shows. Addresses are trimmed, and image_src is used when
    // image_url is empty.
    const std::vector<Case> cases = {
        // An image that links to a larger copy of itself belongs to the entry.
        {{{"image_url", "https://img.example/a.jpg"},
          {"anchor_href", "https://img.example/a-big.jpg"}},
         "https://img.example/a.jpg",
         entryURL},
        {{{"image_url", "https://img.example/b.jpg"}, {"anchor_href", "https://img.example/B.PNG"}},
         "https://img.example/b.jpg",
         entryURL},
        // One that links to a post belongs to that post.
        {{{"image_url", " https://img.example/c.jpg\n"},
          {"anchor_href", "https://other.example/post"}},
         "https://img.example/c.jpg",
         "https://other.example/post"},
        // A link the reader would not open is no post.
        {{{"image_url", "https://img.example/d.jpg"}, {"anchor_href", "javascript:alert(1)"}},
         "https://img.example/d.jpg",
         entryURL},
        {{{"image_url", ""}, {"image_src", "https://img.example/e.png"}},
         "https://img.example/e.png",
         entryURL},
        // Relative, scheme-less or non-web addresses open nothing.
        {{{"image_url", ""}, {"image_src", "/images/f.png"}}, std::nullopt, std::nullopt},
        {{{"image_url", "img.example/g.png"}}, std::nullopt, std::nullopt},
        {{{"image_url", "file:///etc/passwd"}}, std::nullopt, std::nullopt},
        {{{"image_url", "data:image/png;base64,AAAA"}}, std::nullopt, std::nullopt},
        {json("https://img.example/h.png"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Drops the test's share but closes no window, so the controller still knows those from
        // earlier rows. That is why each row that opens a photo has an image address of its own; a
        // repeated one would bring the old window forward and leave this list empty.
        made.clear();
        click(c.body);
        if (!c.image) {
            EXPECT_TRUE(made.empty()) << c.body.dump();
            continue;
        }
        ASSERT_EQ(made.size(), 1u) << c.body.dump();
        EXPECT_EQ(made[0]->shownImageURL, *c.image);
        EXPECT_EQ(made[0]->relatedPostURLs, (std::vector<std::optional<std::string>>{c.related}))
            << c.body.dump();
    }
}

TEST_F(VLDetailControllerPhotoTest, TheSameImageAgainBringsItsWindowForward)
{
    const std::string image = "https://img.example/photo.jpg";
    click({{"image_url", image}});
    click({{"image_url", image}, {"anchor_href", "https://other.example/post"}});
    // The service's proxy link to the same image finds the same window.
    const std::string proxy =
        "https://" + platform::imageCDNHost() + "/photos/640/https%3A%2F%2Fimg.example%2Fphoto.jpg";
    // The last part of the proxy address is the original one, percent-encoded:
    // "https%3A%2F%2Fimg.example%2Fphoto.jpg" decodes to the address of the open window.
    click({{"image_url", proxy}});

    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->loads, 1) << "no second download";
    // The second and third clicks each raise the window the first one opened. They also update its
    // related post, and the third, which has no link, sets it back to the entry's own address.
    EXPECT_EQ(made[0]->bringsToFront, 2);
    EXPECT_EQ(made[0]->relatedPostURLs,
              (std::vector<std::optional<std::string>>{"https://blog.example/2026/12/entry.html",
                                                       "https://other.example/post",
                                                       "https://blog.example/2026/12/entry.html"}));
}

TEST_F(VLDetailControllerPhotoTest, AClosedWindowLeavesTheListAndTheReaderClosesTheRest)
{
    for (const char* image :
         {"https://img.example/1.jpg", "https://img.example/2.jpg", "https://img.example/3.jpg"}) {
        click({{"image_url", image}});
    }
    ASSERT_EQ(made.size(), 3u);

    // A weak pointer lets the test see when the window is destroyed without keeping it alive.
    std::weak_ptr<FakePhotoZoomUi> closed = made[0];
    made[0]->close();
    click({{"image_url", "https://img.example/1.jpg"}});
    EXPECT_EQ(made.size(), 4u) << "a closed window is not found again";
    click({{"image_url", "https://img.example/2.jpg"}});
    EXPECT_EQ(made.size(), 4u) << "one still open is";
    EXPECT_EQ(made[1]->bringsToFront, 1);

    // The closing window is let go once its close is over.
    made.erase(made.begin());
    // The controller lets a closed window go from the queue and not inside the close handler. The
    // handler is called by the window itself, so dropping the last share there would destroy an
    // object whose close is still running.
    queue->runUntilIdle();
    EXPECT_TRUE(closed.expired());

    // Watches the windows still open, so that after the test drops its own shares the controller
    // is their one remaining owner.
    std::vector<std::weak_ptr<FakePhotoZoomUi>> open(made.begin(), made.end());
    for (const auto& photoWindow : made) {
        EXPECT_EQ(photoWindow->closes, 0);
    }
    made.clear();
    controller.reset();
    for (const auto& photoWindow : open) {
        EXPECT_TRUE(photoWindow.expired()) << "the reader's windows go with it";
    }
}

TEST_F(VLDetailControllerPhotoTest, HoveredLinkShowsInTheBubbleUntilItIsLeftOrThePageChanges)
{
    message("linkHover", " https://blog.example/next\n");
    message("linkHover", "https://blog.example/next");
    message("linkHover", "");
    message("linkHover", "https://blog.example/other");
    message("linkHover", json::object());
    message("linkHover", "https://blog.example/last");
    controller->showSidebarItem(entry(8));

    // The first page reset hid a bubble that was hidden already, and said nothing.
    EXPECT_EQ(page->hoveredLinks, (std::vector<std::string>{"https://blog.example/next", "",
                                                            "https://blog.example/other", "",
                                                            "https://blog.example/last", ""}));
}

} // namespace
} // namespace vl

namespace vl {
namespace {

class VLDetailControllerThemeTest : public VLDetailControllerTest
{
protected:
    VLDetailControllerThemeTest()
    {
        controller->setSettings(settings);
        // Reads the member each time it is asked, so a test can switch the appearance by assigning
        // systemDark after the controller has been set up.
        controller->setDarkAppearanceProvider([this] { return systemDark; });
    }

    // Declared before the settings, because their file path is built from it.
    test::TempDir dir;
    std::shared_ptr<platform::UserSettings> settings =
        std::make_shared<platform::UserSettings>(dir.path() / "settings.json");
    bool systemDark = false;
};

TEST_F(VLDetailControllerThemeTest, PagesAreBuiltAndThemedFromTheSettingsReadAfresh)
{
    settings->setString("TextBackgroundColor", "#1C2435");
    settings->setString("TextSizeName", "Huge");
    controller->showSidebarItem(entry(7));
    ASSERT_EQ(page->loads.size(), 1u);
    EXPECT_NE(page->loads[0].html.find("background-color: #1C2435;"), std::string::npos);
    EXPECT_NE(page->loads[0].html.find("font-size: 22.00px;"), std::string::npos);
    ASSERT_FALSE(page->underPageColors.empty());
    // The third component is blue, and the last two digits of "#1C2435" are 35, which is 53/255.
    EXPECT_DOUBLE_EQ(page->underPageColors.back()[2], 0x35 / 255.0);

    // A change of the settings reaches the shown page without a reload.
    settings->removeObjectForKey("TextBackgroundColor");
    systemDark = true;
    page->evaluations.clear();
    controller->applyPreferredTextSettings();
    // One script and not two: the recolouring of the boxes waits for this one to finish, as the
    // lines below show.
    ASSERT_EQ(page->evaluations.size(), 1u);
    EXPECT_NE(page->evaluations[0].script.find(R"("background_hex":"#000000")"), std::string::npos);
    EXPECT_NE(page->evaluations[0].script.find(R"("reader_highlight_background":"#262613")"),
              std::string::npos);
    EXPECT_EQ(page->underPageColors.back(), (std::array<double, 3>{0, 0, 0}));

    // The boxes are recoloured once the theme is in, even when its evaluation failed.
    page->evaluations[0].completion(std::nullopt);
    ASSERT_EQ(page->evaluations.size(), 2u);
    EXPECT_EQ(page->evaluations[1].script,
              call("applyLookbackColors", R"({"is_dark_theme":true})"));

    // A reader that went before the evaluation ended does nothing then.
    controller->applyPreferredTextSettings();
    // Taken out of the pane so that it can be run after the controller is gone, as happens when a
    // page answers late.
    auto pending = std::move(page->evaluations.back().completion);
    controller.reset();
    // Counted after the controller has gone, so that whatever it sent before does not matter; the
    // late completion must add nothing.
    size_t before = page->evaluations.size();
    pending(nlohmann::json());
    EXPECT_EQ(page->evaluations.size(), before);
}

TEST_F(VLDetailControllerThemeTest, LookbackIsRecolouredAndPagedWithTheArrowKeys)
{
    systemDark = true;
    controller->showLookbackHTML(
        R"(<div class="lookback" data-color-light="#abc" data-color-dark="#ddeeff">w</div>)");
    ASSERT_EQ(page->loads.size(), 1u);
    // The box gets the dark colour "#ddeeff" with opacity 80 while the page is built, so its
    // colours are there before any script has run.
    EXPECT_NE(page->loads[0].html.find(R"(style="background-color: #ddeeff80;)"),
              std::string::npos);

    struct Case
    {
        unsigned keyval;
        bool modifier;
        const char* script; // none: the key goes on to the page
    };
    // Down and Page Down both go forward and Up goes back. With a modifier held, or for a key the
    // controller does not page with, the press is left to the page.
    const Case cases[] = {
        {GDK_KEY_Down, false, R"({"is_forward":true,"scroll_inset":70.0})"},
        {GDK_KEY_Up, false, R"({"is_forward":false,"scroll_inset":70.0})"},
        {GDK_KEY_Page_Down, false, R"({"is_forward":true,"scroll_inset":70.0})"},
        {GDK_KEY_Down, true, nullptr},
        {GDK_KEY_space, false, nullptr},
    };
    for (const Case& c : cases) {
        page->evaluations.clear();
        bool taken = page->client.lock()->pageKeyPressed(c.keyval, c.modifier);
        EXPECT_EQ(taken, c.script != nullptr) << c.keyval;
        // A key that is passed on must not send a script as well, or the page would move twice.
        EXPECT_EQ(page->scripts(), c.script
                                       ? std::vector<std::string>{call("scrollLookback", c.script)}
                                       : std::vector<std::string>{});
    }

    // A post page scrolls by itself.
    controller->showSidebarItem(entry(3));
    EXPECT_FALSE(page->client.lock()->pageKeyPressed(GDK_KEY_Down, false));

    // Left hands the focus to the timeline when it takes it; with Shift it selects text.
    EXPECT_FALSE(page->client.lock()->pageKeyPressed(GDK_KEY_Left, false));
    int handOffs = 0;
    bool accepts = true;
    controller->setFocusSidebarHandler([&] {
        ++handOffs;
        return accepts;
    });
    // The handler's own answer becomes the result: true takes the key, and false, further down,
    // passes it on.
    EXPECT_TRUE(page->client.lock()->pageKeyPressed(GDK_KEY_Left, false));
    EXPECT_FALSE(page->client.lock()->pageKeyPressed(GDK_KEY_Left, true));
    accepts = false;
    EXPECT_FALSE(page->client.lock()->pageKeyPressed(GDK_KEY_Left, false));
    // The two plain presses asked the handler, one accepted and one refused. The press with a
    // modifier went to the page without asking.
    EXPECT_EQ(handOffs, 2);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// Builds a highlight for an entry. An empty highlightID stands for one the service has not
// acknowledged, so it can be found by its localID alone. The offsets just form a range that is not
// empty, and no test here compares them.
VLHighlight storedHighlight(int64_t entryID, std::string localID, std::string highlightID)
{
    VLHighlight highlight;
    highlight.entryID = entryID;
    highlight.localID = std::move(localID);
    highlight.highlightID = std::move(highlightID);
    highlight.selectionStart = 1;
    highlight.selectionEnd = 4;
    return highlight;
}

TEST_F(VLDetailControllerTest, HighlightMenuItemIsOfferedForASelectionOnAPost)
{
    auto post = entry(5);
    controller->showSidebarItem(post);
    // Being on a post is not enough; the item also waits for a selection.
    EXPECT_FALSE(controller->shouldShowHighlightMenuItem());
    message("selectionChanged", true);
    EXPECT_TRUE(controller->shouldShowHighlightMenuItem());

    auto bookmark = entry(6);
    bookmark->isBookmarkEntry = true;
    controller->showSidebarItem(bookmark);
    // Showing the bookmark forgot the earlier selection, so it is reported again. Without that,
    // the item would be missing for lack of a selection and the bookmark rule would go untested.
    message("selectionChanged", true);
    EXPECT_FALSE(controller->shouldShowHighlightMenuItem());

    controller->showLookbackHTML("<p>Week</p>");
    message("selectionChanged", true);
    EXPECT_FALSE(controller->shouldShowHighlightMenuItem());
}

class VLDetailControllerDeleteTest : public VLDetailControllerTest
{
protected:
    VLDetailControllerDeleteTest()
    {
        controller->setClient(service.client);
        // Reads the client's cached highlights on each call, so a redraw after a delete gets the
        // list without the deleted one.
        controller->setHighlightsProvider([this](int64_t entryID) {
            return service.client->cachedHighlightsForEntryID(entryID);
        });
        controller->setHighlightDeletedHandler(
            [this](const VLHighlight& highlight) { deleted.push_back(highlight.localID); });
    }
    // Settles the service while the controller and the deleted list both still exist, since the
    // handler set above writes to this fixture.
    ~VLDetailControllerDeleteTest() override { service.settle(); }

    test::ClientFixture service;
    std::vector<std::string> deleted;
};

// The Delete Highlight item tells which highlight is under the pointer: without a token only
// the one the service never acknowledged offers it, with one either does.
TEST_F(VLDetailControllerDeleteTest, HoverFollowsTheHighlightUnderThePointer)
{
    // One acknowledged as "42", one known here alone, and one that belongs to entry 6, which the
    // provider returns although entry 5 is on show.
    std::vector<VLHighlight> stored = {storedHighlight(5, "hl-a", "42"),
                                       storedHighlight(5, "hl-b", ""),
                                       storedHighlight(6, "hl-c", "43")};
    controller->setHighlightsProvider([&](int64_t) { return stored; });
    controller->showSidebarItem(entry(5));
    // The controller does not tell which highlight is hovered, so this works it out from two
    // questions. Offered without a token, it is "hl-b"; offered with a token alone, it is "hl-a";
    // offered in neither case, nothing is hovered.
    auto hoveredLocalID = [&]() -> std::string {
        controller->setToken("");
        const bool unacknowledged = controller->shouldShowDeleteHighlightMenuItem();
        controller->setToken("token");
        if (!controller->shouldShowDeleteHighlightMenuItem()) {
            return "";
        }
        return unacknowledged ? "hl-b" : "hl-a";
    };

    struct Step
    {
        json body;
        const char* hoveredLocalID; // empty: nothing hovered after the message
    };
    // The steps run on one page and build on each other. After "hl-b" is hovered, the click leaves
    // it in place, while a mouseover without an identifier clears it. Identifiers are trimmed, so
    // " 42 " ends the hover of 42.
    const Step steps[] = {
        // A number names the highlight whose service identifier is its decimal text.
        {{{"event", "mouseover"}, {"highlight_id", 42}}, "hl-a"},
        // A late mouseout of another highlight leaves the hovered one.
        {{{"event", "mouseout"}, {"highlight_id", "hl-b"}}, "hl-a"},
        {{{"event", "mouseout"}, {"highlight_id", " 42 "}}, ""},
        // One not acknowledged yet is found by its local identifier.
        {{{"event", "mouseover"}, {"highlight_id", "hl-b"}}, "hl-b"},
        {{{"event", "click"}, {"highlight_id", "42"}}, "hl-b"},
        {{{"event", "mouseover"}}, ""},
        {{{"event", "mouseover"}, {"highlight_id", "hl-a"}}, "hl-a"},
        {"not an object", ""},
        // Another entry's highlight is not this page's.
        {{{"event", "mouseover"}, {"highlight_id", "43"}}, ""},
    };
    for (const Step& step : steps) {
        message("highlightHover", step.body);
        SCOPED_TRACE(step.body.dump());
        EXPECT_EQ(hoveredLocalID(), step.hoveredLocalID);
    }

    // A redraw and a new page forget it.
    message("highlightHover", json{{"event", "mouseover"}, {"highlight_id", "42"}});
    // The redraw replaces the marks on the page, so the one under the pointer may not be there any
    // longer and has to be reported again.
    controller->refreshHighlights();
    EXPECT_EQ(hoveredLocalID(), "");
}

TEST_F(VLDetailControllerDeleteTest, UnacknowledgedHighlightIsDeletedHereAfterConfirmation)
{
    // Saved in the client without a service identifier, so it can be deleted without a request.
    auto saved = service.client->saveLocalHighlightForEntryID(5, "Title", "https://site.example/p",
                                                              "Body text", 0, 4);
    ASSERT_TRUE(saved);
    controller->showSidebarItem(entry(5));
    message("highlightHover", json{{"event", "mouseover"}, {"highlight_id", saved->localID}});
    // No token is needed: it never reached the service.
    ASSERT_TRUE(controller->shouldShowDeleteHighlightMenuItem());

    controller->promptToDeleteHoveredHighlight();
    ASSERT_EQ(page->alerts, std::vector<std::string>{"Delete Highlight?"});
    // Refusing has to leave the highlight stored, which the count of one after the service has run
    // confirms. The second prompt then shows that a refusal does not block a later try.
    page->confirmationAnswer(false);
    service.run();
    EXPECT_EQ(service.client->cachedHighlightsForEntryID(5).size(), 1u);

    controller->promptToDeleteHoveredHighlight();
    // Emptied after the prompt has opened, so the one script compared at the end is the redraw
    // that follows the delete.
    page->evaluations.clear();
    // The highlight taken when the prompt opened is deleted, wherever the pointer went.
    message("highlightHover", json{{"event", "mouseout"}, {"highlight_id", saved->localID}});
    // The mouseout above has cleared the hover, so the delete has to go by the highlight kept from
    // when the prompt opened.
    page->confirmationAnswer(true);
    EXPECT_FALSE(controller->shouldShowDeleteHighlightMenuItem());
    // While the delete runs, the highlight under the pointer again offers no second one.
    message("highlightHover", json{{"event", "mouseover"}, {"highlight_id", saved->localID}});
    EXPECT_FALSE(controller->shouldShowDeleteHighlightMenuItem());
    service.run();
    EXPECT_TRUE(service.client->cachedHighlightsForEntryID(5).empty());
    // The fake service saw no request at all, so the delete was done in the local store.
    EXPECT_TRUE(service.transport->requests().empty());
    EXPECT_EQ(deleted, std::vector<std::string>{saved->localID});
    // The redraw reads the cache after the delete, so it sends an empty list and the mark leaves
    // the page without a reload.
    EXPECT_EQ(page->scripts(), std::vector<std::string>{call("restoreHighlights", "[]")});
}

TEST_F(VLDetailControllerDeleteTest, AcknowledgedHighlightNeedsATokenAndAFailureIsShown)
{
    auto saved = service.client->saveLocalHighlightForEntryID(5, "Title", "https://site.example/p",
                                                              "Body text", 0, 4);
    ASSERT_TRUE(saved);
    // Gives the saved highlight the service identifier "77". From here on it can be hovered by
    // that number, and deleting it takes a request and so a token.
    service.client->assignRemoteHighlightID("77", saved->localID, 5);
    controller->showSidebarItem(entry(5));
    message("highlightHover", json{{"event", "mouseover"}, {"highlight_id", "77"}});
    EXPECT_FALSE(controller->shouldShowDeleteHighlightMenuItem());

    controller->setToken("token");
    ASSERT_TRUE(controller->shouldShowDeleteHighlightMenuItem());
    // The service refuses with status 500, and the error_description in its answer is the text the
    // user should see after "Delete Failed".
    service.transport->onJSON("DELETE", "/feeds/5/highlights/77", 500,
                              R"({"error_description":"Nope."})");
    controller->promptToDeleteHoveredHighlight();
    page->confirmationAnswer(true);
    service.settle();
    EXPECT_EQ(page->alerts,
              (std::vector<std::string>{"Delete Highlight?", "Delete Failed: Nope."}));
    // The failed delete is over: the highlight offers Delete again.
    message("highlightHover", json{{"event", "mouseover"}, {"highlight_id", "77"}});
    EXPECT_TRUE(controller->shouldShowDeleteHighlightMenuItem());
    // The highlight stays in the cache after the refusal and the deleted handler is not called, so
    // the store here still agrees with the service.
    EXPECT_EQ(service.client->cachedHighlightsForEntryID(5).size(), 1u);
    EXPECT_TRUE(deleted.empty());
}

} // namespace
} // namespace vl
