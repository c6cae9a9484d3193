#include "platform/Assets.h"
#include "platform/HttpTransport.h"
#include "platform/NamedColors.h"
#include "platform/UserSettings.h"
#include "platform/glib/ObjectPtr.h"
#include "service/VLClient.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/WebViewScript.h"
#include "writing/ComposerWindow.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostController.h"
#include "writing/VLPreviewButton.h"

#include <gtkmm/init.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Past 2048 quarks (a web view and GTK's widgets take a process there) GLib keeps its first
// quark table on purpose; it is made while GLib loads, which only the full unwinder sees.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}

namespace vl {
namespace {

using test::MainLoopRunner;

constexpr const char* kWorld = writing::kEditorScriptWorldName;

class VLNewPostControllerUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        Gtk::init_gtkmm_internals();
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = std::make_shared<VLClient>(
            platform::makeSoupTransport(services.mainQueue), standIn.baseURL(),
            std::make_shared<platform::SerialQueue>(), services.mainQueue);
        makeController();
    }

    // A fresh composer, as the main window makes one per post.
    void makeController()
    {
        controller = std::make_shared<VLNewPostController>(services, client, [this] {
            auto made = std::make_unique<writing::ComposerWindow>(services.workspace);
            window = made.get();
            return made;
        });
        controller->setDidCloseHandler([this](VLNewPostController&) { ++closes; });
    }

    void TearDown() override
    {
        controller.reset();
        MainLoopRunner::runUntilSettled();
    }

    WebKitWebView* webView() const { return window->editorWebView().webView(); }

    std::optional<std::string> evaluate(const std::string& script)
    {
        return test::evaluateScript(webView(), script, kWorld);
    }

    // Opens a new post and waits until the editor shows it and its baseline has settled.
    void openAndWait(const std::string& text)
    {
        controller->showWithMarkdownText(text, "My Blog", "https://blog.example/", {},
                                         standIn.demoToken());
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                return controller->isEditorVisible() &&
                       !controller->isApplyingInitialMarkdownText() &&
                       controller->currentMarkdownText() == text;
            },
            30));
    }

    // Types into the editor as a user would: the text changes and the page hears of it.
    void type(const std::string& text)
    {
        evaluate("(() => { const e = document.getElementById('editor'); e.value = " +
                 nlohmann::json(text).dump() + "; e.dispatchEvent(new Event('input')); })()");
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return controller->currentMarkdownText() == text; }, 20));
    }

    // Closes as the window manager's close button does.
    void closeByUser() { controller->window()->close(); }

    // Answers the save prompt, which must be open.
    void answerPrompt(Gtk::ResponseType response)
    {
        ASSERT_NE(window->saveChangesAlert(), nullptr);
        window->saveChangesAlert()->response(response);
    }

    std::vector<standin::Request> posts() const { return standIn.requests("POST", "/micropub"); }

    // A published post of the account on the stand-in.
    std::string seedPost(const std::string& content, const std::string& name)
    {
        const std::string url = "https://demo.example/posts/seeded.html";
        standIn.state().micropubPosts[standIn.state().account.username].push_back(
            {url, content, name, "published", ""});
        return url;
    }

    std::optional<std::string> previewText()
    {
        return evaluate("(() => { const f = document.getElementById('preview'); "
                        "return f.hidden ? '' : f.srcdoc; })()");
    }

    test::ScopedXdgHome home;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    std::shared_ptr<VLNewPostController> controller;
    // The controller's window, once it is first shown.
    writing::ComposerWindow* window = nullptr;
    int closes = 0;
};

TEST_F(VLNewPostControllerUITest, ReportedTextSettlesTheBaselineAndEditsMarkTheWindow)
{
    openAndWait("Hello [there](https://example.com/)");
    EXPECT_EQ(controller->initialMarkdownText(), "Hello [there](https://example.com/)");
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_EQ(controller->characterCountText(), "11/300");
    EXPECT_EQ(controller->blogName(), "My Blog");
    EXPECT_EQ(services.settings->stringForKey("CurrentDestination"), "https://blog.example/");
    EXPECT_EQ(controller->postToolbarButtonTitle(), "Post");
    EXPECT_FALSE(controller->isTitleFieldVisible());

    type("Hello there, world");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_EQ(controller->window()->get_title(), "*New Post");
    EXPECT_EQ(controller->initialMarkdownText(), "Hello [there](https://example.com/)");

    // Going over the limit brings the title field in and colours the count.
    type(std::string(301, 'a'));
    EXPECT_EQ(controller->characterCountText(), "301/300");
    EXPECT_TRUE(controller->isContentOverCharacterLimit());
    EXPECT_TRUE(controller->isTitleFieldVisible());
    type("> " + std::string(400, 'q'));
    EXPECT_EQ(controller->characterCountText(), "402/600");
    EXPECT_FALSE(controller->isContentOverCharacterLimit());

    // A title hides the counter and counts as an edit until it is gone again.
    type("Hello [there](https://example.com/)");
    EXPECT_FALSE(controller->isDocumentEdited());
    controller->setTitleText("A title");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_TRUE(controller->isCharacterCountHidden());
    EXPECT_TRUE(controller->isTitleFieldVisible());
    controller->setTitleText("");
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_FALSE(controller->isCharacterCountHidden());
}

TEST_F(VLNewPostControllerUITest, NavigationsAwayAreRefusedAndTheTextSurvives)
{
    openAndWait("Draft");
    type("Draft, edited");
    const std::string editorURI = webkit_web_view_get_uri(webView());

    struct Attempt
    {
        const char* name;
        std::function<void()> run;
    };
    const Attempt attempts[] = {
        {"load", [&] { webkit_web_view_load_uri(webView(), "https://example.com/"); }},
        {"script", [&] { evaluate("location.href = 'https://example.com/'; 1"); }},
        {"page script",
         [&] { test::evaluateScript(webView(), "location.href = 'file:///etc/passwd'; 1"); }},
        {"reload", [&] { webkit_web_view_reload(webView()); }},
        {"new window", [&] { evaluate("String(window.open('https://example.com/'))"); }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        attempt.run();
        ASSERT_TRUE(MainLoopRunner::runUntilSettled());
        EXPECT_TRUE(MainLoopRunner::holdsFor(
            [&] { return webkit_web_view_get_uri(webView()) == editorURI; }, 0.5));
        EXPECT_EQ(evaluate("window.VesketNewPostEditor.markdown()"), "Draft, edited");
    }
    EXPECT_TRUE(services.workspace->openedURLs.empty());
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_EQ(controller->initialMarkdownText(), "Draft");
}

TEST_F(VLNewPostControllerUITest, LostWebProcessBringsTheTextBackAndKeepsTheBaseline)
{
    openAndWait("Before");
    type("Before and after");
    webkit_web_view_terminate_web_process(webView());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return controller->didLoadEditorHTML() &&
                   evaluate("window.VesketNewPostEditor ? "
                            "window.VesketNewPostEditor.markdown() : ''") == "Before and after";
        },
        30));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return controller->currentMarkdownText() == "Before and after"; }, 20));
    EXPECT_EQ(controller->initialMarkdownText(), "Before");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_TRUE(controller->isEditorVisible());
}

TEST_F(VLNewPostControllerUITest, PreviewShowsTheServiceHTMLInAFrameWithoutScripts)
{
    openAndWait("Text");
    controller->showPreviewHTML("<p id='rendered'>Rendered</p><script>parent.document.title="
                                "'owned'</script>");
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return evaluate("(() => { const f = document.getElementById('preview'); "
                            "return String(!f.hidden && f.srcdoc.includes('Rendered')); })()") ==
                   "true";
        },
        20));
    EXPECT_EQ(evaluate("document.getElementById('preview').getAttribute('sandbox')"), "");
    // No same origin: the editor's document and the preview's cannot reach each other.
    EXPECT_EQ(evaluate("String(document.getElementById('preview').contentDocument)"), "null");
    EXPECT_TRUE(
        MainLoopRunner::holdsFor([&] { return evaluate("document.title") != "owned"; }, 0.5));
    EXPECT_EQ(evaluate("String(document.getElementById('editor').hidden)"), "true");
    evaluate("window.VesketNewPostEditor.togglePreview('')");
    EXPECT_EQ(evaluate("String(document.getElementById('editor').hidden)"), "false");
}

TEST_F(VLNewPostControllerUITest, EditingAPostOffersUpdateAndNoBlogMenu)
{
    controller->showEditingPostURL("https://blog.example/2026/12/post.html", "My Blog", "",
                                   {nlohmann::json{{"name", "Other"}, {"uid", "o"}}}, "token");
    EXPECT_EQ(controller->postToolbarButtonTitle(), "Update");
    EXPECT_TRUE(controller->isEditingExistingPost());
    EXPECT_EQ(services.settings->objectForKey("CurrentDestination"), std::nullopt);
    controller->showDestinationsMenu();
    EXPECT_EQ(controller->blogName(), "My Blog");

    // Ctrl+Return is the composer's even while Post is disabled.
    controller->setPosting(true);
    EXPECT_FALSE(controller->isPostButtonEnabled());
    EXPECT_TRUE(window->handleKeyPress(GDK_KEY_Return, GDK_CONTROL_MASK));
    EXPECT_FALSE(
        window->handleKeyPress(GDK_KEY_Return, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    controller->close();
    EXPECT_EQ(closes, 1);
}

TEST_F(VLNewPostControllerUITest, StoredTitleSettingDecidesOnceToggledAndResizingIsRemembered)
{
    openAndWait("");
    EXPECT_FALSE(controller->isTitleFieldVisible());
    // Placing the window is no resize of the user's.
    EXPECT_EQ(services.settings->objectForKey("PostWindow"), std::nullopt);

    controller->toggleTitleField();
    EXPECT_TRUE(services.settings->boolForKey("ShowTitleField"));
    EXPECT_TRUE(controller->isTitleFieldVisible());
    EXPECT_TRUE(controller->isTitleFieldFocused());
    // Switched off while typing in it, the focus leaves the hidden field for the editor.
    controller->toggleTitleField();
    EXPECT_FALSE(controller->isTitleFieldVisible());
    EXPECT_FALSE(controller->isTitleFieldFocused());
    EXPECT_TRUE(controller->isEditorFocused());
    // Stored as off, neither a title nor a long text brings the field back; a title still
    // hides the counter.
    controller->setTitleText("A loaded title");
    type(std::string(320, 'x'));
    EXPECT_FALSE(controller->isTitleFieldVisible());
    EXPECT_TRUE(controller->isCharacterCountHidden());

    controller->window()->set_default_size(700, 520);
    EXPECT_EQ(services.settings->objectForKey("PostWindow"),
              (nlohmann::json{{"width", 700}, {"height", 520}}));
}

TEST_F(VLNewPostControllerUITest, TheWindowsOwnMenuOffersThePostCommandsWithTheirShortcuts)
{
    openAndWait("");
    auto menu = window->headerMenu();
    std::vector<std::string> items;
    for (int s = 0; s < menu->get_n_items(); ++s) {
        auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
        ASSERT_TRUE(section);
        for (int i = 0; i < section->get_n_items(); ++i) {
            auto text = [&](const char* attribute) {
                g_autoptr(GVariant) value = g_menu_model_get_item_attribute_value(
                    section->gobj(), i, attribute, G_VARIANT_TYPE_STRING);
                return std::string(value ? g_variant_get_string(value, nullptr) : "");
            };
            items.push_back(text("label") + " " + text("action") + " " + text("accel"));
        }
    }
    EXPECT_EQ(items, (std::vector<std::string>{
                         "Show _Title Field app.toggleTitleField <Shift><Control>t",
                         "_Preview app.preview <Shift><Control>p",
                         "Post composer.post <Control>Return",
                     }));

    // Its Post sends as the button does.
    type("From the menu");
    ASSERT_TRUE(gtk_widget_activate_action(GTK_WIDGET(controller->window()->gobj()),
                                           "composer.post", nullptr));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
    ASSERT_EQ(posts().size(), 1u);
}

TEST_F(VLNewPostControllerUITest, OverTheLimitTheCounterReadsAsAnErrorInLightAndDarkStyle)
{
    openAndWait("");
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::Assets::overrideDarkAppearance(dark);
        controller->updateCharacterCountWithPayload({{"markdown", "x"}, {"count", 302}});
        EXPECT_EQ(controller->characterCountText(), "302/300");
        EXPECT_FALSE(window->isCharacterCountDimmed()) << "a dimmed red is a pale pink";
        // At least the 4.5:1 of body text against the editor's background.
        const auto background = platform::Assets::color("color_post_editor_background", dark);
        ASSERT_TRUE(background);
        const double a = platform::assets::relativeLuminance(
            writing::ComposerWindow::characterCountWarningColor());
        const double b = platform::assets::relativeLuminance(*background);
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
        controller->updateCharacterCountWithPayload({{"markdown", "x"}, {"count", 12}});
        EXPECT_TRUE(window->isCharacterCountDimmed());
    }
    platform::Assets::overrideDarkAppearance(std::nullopt);
}

TEST_F(VLNewPostControllerUITest, BlogsMenuListsNamedBlogsAndChoosingOneSwitches)
{
    controller->setDestinationsProvider([] {
        return std::vector<nlohmann::json>{{{"name", "Main"}, {"uid", "m"}},
                                           {{"uid", "nameless"}},
                                           {{"name", "Side"}, {"uid", "s"}}};
    });
    controller->showWithMarkdownText("", "Main", "m", {}, "token");
    auto titles = controller->destinationMenuTitles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], std::make_pair(std::string("Main"), true));
    EXPECT_EQ(titles[1], std::make_pair(std::string("Side"), false));
    controller->selectDestinationFromMenuItem({{"name", "Side"}, {"uid", "s"}});
    EXPECT_EQ(controller->destinationUID(), "s");
    EXPECT_EQ(controller->blogName(), "Side");
    EXPECT_EQ(services.settings->stringForKey("CurrentDestination"), "s");
    EXPECT_FALSE(controller->isDocumentEdited());
    controller->selectDestinationFromMenuItem("not a blog");
    EXPECT_EQ(controller->destinationUID(), "s");
}

TEST_F(VLNewPostControllerUITest, PostSendsTextAndTitleThenClosesWithoutAsking)
{
    openAndWait("");
    type(" \n ");
    controller->post();
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return posts().empty(); }, 0.5));
    EXPECT_EQ(controller->beepCount(), 0) << "a blank post is no failure";

    type("a+b & c=d?");
    controller->setTitleText(" Hello ");
    ASSERT_TRUE(controller->isDocumentEdited());
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].body,
              "content=a%2Bb%20%26%20c%3Dd%3F&mp-destination=https://blog.example/&name=Hello");
    EXPECT_EQ(window->saveChangesAlert(), nullptr);
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_EQ(controller->beepCount(), 0);
}

TEST_F(VLNewPostControllerUITest, FailedPostBeepsAndKeepsTheTextTitleAndPostButton)
{
    openAndWait("");
    standIn.setOverride("POST", "/micropub",
                        {.status = 400,
                         .body = R"({"error":"invalid_request","error_description":"Too long."})",
                         .headers = {},
                         .times = 1});
    type("Real text");
    controller->setTitleText("T");
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->beepCount() == 1; }, 20));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(controller->window()->get_visible());
    EXPECT_TRUE(controller->isPostButtonEnabled());
    EXPECT_EQ(controller->currentMarkdownText(), "Real text");
    EXPECT_EQ(controller->titleText(), "T");

    // Trying again works once the service takes it.
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(VLNewPostControllerUITest, AFailedPostSaysWhatFailedUntilTheNextTry)
{
    // The stand-in under another name is another origin to the transport.
    const std::string elsewhere = "http://localhost:" + std::to_string(standIn.port());
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        standin::Headers headers;
        const char* says;
    };
    const Case cases[] = {
        {"an HTML error page",
         500,
         "<html><body><h1>Internal Server Error</h1></body></html>",
         {{"Content-Type", "text/html"}},
         "Not sent: The service could not take the request. (HTTP 500)"},
        {"too large", 413, "", {}, "Not sent: Posting failed. (HTTP 413)"},
        {"sent on to another origin",
         307,
         "",
         {{"Location", elsewhere + "/micropub"}},
         "another address"},
    };
    openAndWait("");
    type("Real text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::Override answer;
        answer.status = c.status;
        answer.body = c.body;
        answer.headers = c.headers;
        answer.times = 1;
        standIn.setOverride("POST", "/micropub", answer);
        const int beeps = controller->beepCount();
        controller->post();
        ASSERT_TRUE(
            MainLoopRunner::runUntil([&] { return controller->beepCount() == beeps + 1; }, 20));
        EXPECT_NE(controller->postFailureText().find(c.says), std::string::npos)
            << controller->postFailureText();
        EXPECT_TRUE(controller->isPostButtonEnabled());
        EXPECT_EQ(controller->currentMarkdownText(), "Real text");
    }

    // The next try clears it while it runs; its success closes the composer.
    standin::Override slow;
    slow.delayMs = 300;
    slow.times = 1;
    standIn.setOverride("POST", "/micropub", slow);
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->isPosting(); }, 20));
    EXPECT_EQ(controller->postFailureText(), "");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
}

TEST_F(VLNewPostControllerUITest, ClosePromptCancelsDiscardsOrSavesADraft)
{
    openAndWait("Opening text");
    closeByUser();
    EXPECT_EQ(window->saveChangesAlert(), nullptr) << "untouched closes without asking";
    EXPECT_EQ(closes, 1);

    makeController();
    openAndWait("Opening text");
    type("Edited");
    closeByUser();
    answerPrompt(Gtk::ResponseType::CANCEL);
    EXPECT_TRUE(controller->window()->get_visible());
    EXPECT_TRUE(controller->isDocumentEdited());

    // A failed draft keeps the window, still edited; closing asks again.
    standIn.setOverride("POST", "/micropub",
                        {.status = 500, .body = "", .headers = {}, .times = 1});
    closeByUser();
    answerPrompt(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->beepCount() == 1; }, 20));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(controller->isDocumentEdited());

    closeByUser();
    answerPrompt(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 2; }, 20));
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[1].body,
              "content=Edited&mp-destination=https://blog.example/&post-status=draft");
    EXPECT_EQ(standIn.state().micropubPosts[standIn.state().account.username].back().status,
              "draft");

    // Don't Save sends nothing; a quit asks the same way and Cancel keeps the composer.
    makeController();
    openAndWait("Again");
    type("Again, edited");
    std::vector<bool> quitAnswers;
    controller->closeAsking([&](bool closed) { quitAnswers.push_back(closed); });
    answerPrompt(Gtk::ResponseType::CANCEL);
    controller->closeAsking([&](bool closed) { quitAnswers.push_back(closed); });
    answerPrompt(Gtk::ResponseType::REJECT);
    EXPECT_EQ(quitAnswers, (std::vector<bool>{false, true}));
    EXPECT_EQ(closes, 3);
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return posts().size() == 2; }, 0.5));
}

TEST_F(VLNewPostControllerUITest, QuitWaitsForAPostOnItsWayEvenOfAnUntouchedQuote)
{
    for (bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds ? "the post goes through" : "the post fails");
        makeController();
        openAndWait("> a quote");
        ASSERT_FALSE(controller->isDocumentEdited());
        standin::Override answer;
        answer.delayMs = 400;
        answer.times = 1;
        if (!succeeds) {
            answer.status = 500;
        }
        standIn.setOverride("POST", "/micropub", answer);
        const size_t sent = posts().size();
        const int closed = closes;
        controller->post();
        std::vector<bool> quitAnswers;
        controller->closeAsking([&](bool windowClosed) { quitAnswers.push_back(windowClosed); });
        EXPECT_TRUE(quitAnswers.empty()) << "the quit is held until the service answers";
        EXPECT_TRUE(controller->window()->get_visible());
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !quitAnswers.empty(); }, 20));
        EXPECT_EQ(quitAnswers, std::vector<bool>{succeeds});
        EXPECT_EQ(posts().size(), sent + 1);
        EXPECT_EQ(closes, closed + (succeeds ? 1 : 0));
        EXPECT_EQ(controller->window()->get_visible(), !succeeds);
        EXPECT_EQ(controller->currentMarkdownText(), "> a quote");
    }
}

TEST_F(VLNewPostControllerUITest, EditingLoadsTheSourceAndUpdatesThePost)
{
    const std::string url = seedPost("Loaded text", "Loaded title");
    controller->showEditingPostURL(url, "My Blog", "", {}, standIn.demoToken());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return controller->hasLoadedEditingPostSource() && controller->isEditorVisible() &&
                   controller->currentMarkdownText() == "Loaded text" &&
                   !controller->isApplyingInitialMarkdownText();
        },
        30));
    EXPECT_EQ(controller->titleText(), "Loaded title");
    EXPECT_FALSE(controller->isDocumentEdited());
    EXPECT_TRUE(controller->isPostButtonEnabled());

    type("Changed text");
    controller->setTitleText("");
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].json(),
              (nlohmann::json{{"action", "update"},
                              {"url", url},
                              {"replace", {{"content", {"Changed text"}}, {"name", {""}}}}}));
    const auto& stored = standIn.state().micropubPosts[standIn.state().account.username].back();
    EXPECT_EQ(stored.content, "Changed text");
    EXPECT_EQ(stored.name, "");
}

TEST_F(VLNewPostControllerUITest, FailedSourceOffersTryAgainAndSendsNothingUntilItLoads)
{
    const std::string url = seedPost("Loaded text", "");
    standIn.setOverride("GET", "/micropub", {.status = 500, .body = "", .headers = {}, .times = 1});
    controller->showEditingPostURL(url, "My Blog", "", {}, standIn.demoToken());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return controller->isSourceFailureShown() && controller->isEditorVisible(); }, 30));
    EXPECT_EQ(controller->beepCount(), 1);
    EXPECT_EQ(controller->postToolbarButtonTitle(), "Update");

    // A fragment typed now must not replace the published post, neither by Update nor by Save.
    type("fragment");
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->beepCount() == 2; }, 20));
    closeByUser();
    answerPrompt(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->beepCount() == 3; }, 20));
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(closes, 0);
    // Nor may loading the post again replace what was typed: Try Again waits for an unedited
    // text.
    EXPECT_FALSE(controller->isSourceRetryEnabled());
    type("");
    EXPECT_TRUE(controller->isSourceRetryEnabled());

    controller->fetchEditingPostSource();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return controller->hasLoadedEditingPostSource() &&
                   controller->currentMarkdownText() == "Loaded text";
        },
        20));
    EXPECT_FALSE(controller->isSourceFailureShown());

    // Saving a loaded post as an empty draft would withdraw it: refused too.
    type("");
    closeByUser();
    answerPrompt(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->beepCount() == 4; }, 20));
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(controller->window()->get_visible());
}

TEST_F(VLNewPostControllerUITest, TextTypedWhileTryAgainLoadsIsKeptOverTheLoadedSource)
{
    const std::string url = seedPost("Loaded text", "");
    standIn.setOverride("GET", "/micropub", {.status = 500, .body = "", .headers = {}, .times = 1});
    controller->showEditingPostURL(url, "My Blog", "", {}, standIn.demoToken());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return controller->isSourceRetryEnabled() && controller->isEditorVisible(); }, 30));
    standin::Override slow;
    slow.delayMs = 500;
    slow.times = 1;
    standIn.setOverride("GET", "/micropub", slow);
    controller->fetchEditingPostSource();
    type("typed meanwhile");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->isPosting(); }, 20));
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] { return controller->currentMarkdownText() == "typed meanwhile"; }, 0.7));
    EXPECT_FALSE(controller->hasLoadedEditingPostSource()) << "Update still cannot replace it";
    EXPECT_TRUE(controller->isSourceFailureShown());
    EXPECT_FALSE(controller->isSourceRetryEnabled());
}

TEST_F(VLNewPostControllerUITest, PreviewShowsTheServiceRenderingAndDropsLateOrFailedAnswers)
{
    openAndWait("Hello there");
    controller->preview();
    EXPECT_TRUE(controller->isPreviewEnabled());
    EXPECT_FALSE(controller->isPreviewButtonEnabled());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return previewText().value_or("").find("<p>Hello there</p>") != std::string::npos; },
        20));
    EXPECT_TRUE(controller->isPreviewButtonEnabled());
    // The service's page names no colour scheme; the frame follows the editor's, dark included.
    EXPECT_NE(
        previewText().value_or("").find("<meta name=\"color-scheme\" content=\"light dark\">"),
        std::string::npos);
    controller->preview();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return previewText() == ""; }, 20));

    // An answer that arrives after the preview went off is dropped.
    standin::Override slow;
    slow.delayMs = 600;
    slow.times = 1;
    standIn.setOverride("POST", "/pages/preview", slow);
    controller->preview();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return standIn.requests("POST", "/pages/preview").size() == 2; }, 20));
    controller->preview();
    EXPECT_TRUE(controller->isPreviewButtonEnabled());
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return previewText() == ""; }, 1.2));

    standIn.setOverride("POST", "/pages/preview",
                        {.status = 500, .body = "", .headers = {}, .times = 1});
    controller->preview();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->beepCount() == 1; }, 20));
    EXPECT_FALSE(controller->isPreviewEnabled());
    EXPECT_TRUE(controller->isPreviewButtonEnabled());
    EXPECT_EQ(previewText(), "");

    // A rendering of nothing takes the composer back to its editor, not into a stale preview.
    standIn.setOverride("POST", "/pages/preview",
                        {.status = 200, .body = "", .headers = {}, .times = 1});
    controller->preview();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->isPreviewEnabled(); }, 20));
    EXPECT_TRUE(controller->isPreviewButtonEnabled());
    EXPECT_EQ(controller->beepCount(), 1);
    EXPECT_EQ(previewText(), "");
}

// The button as drawn now, as premultiplied BGRA rows.
std::vector<guint8> renderButton(VLPreviewButton& button, int& width, int& height)
{
    GtkWidget* widget = GTK_WIDGET(button.gobj());
    graphene_rect_t bounds;
    std::vector<guint8> pixels;
    if (!gtk_widget_compute_bounds(widget, widget, &bounds)) {
        return pixels;
    }
    width = static_cast<int>(bounds.size.width);
    height = static_cast<int>(bounds.size.height);
    auto paintable = glib::adopt(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable.get()), snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) {
        return pixels;
    }
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    pixels.resize(static_cast<size_t>(width) * height * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    return pixels;
}

bool pixelIs(const std::vector<guint8>& pixels, int width, int x, int y, const Gdk::RGBA& color)
{
    const guint8* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    auto near = [](guint8 byte, float value) { return std::abs(byte - value * 255) <= 3; };
    return near(p[2], color.get_red()) && near(p[1], color.get_green()) &&
           near(p[0], color.get_blue()) && p[3] == 255;
}

TEST_F(VLNewPostControllerUITest, PreviewButtonIsAPillInTheAppearanceColourWhileOn)
{
    Gtk::Window buttonWindow;
    auto* button = Gtk::make_managed<VLPreviewButton>();
    button->set_size_request(90, 30);
    button->set_halign(Gtk::Align::CENTER);
    button->set_valign(Gtk::Align::CENTER);
    buttonWindow.set_child(*button);
    buttonWindow.present();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return button->get_mapped() && button->get_width() > 0; }, 20));
    button->setState(true);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::Assets::overrideDarkAppearance(dark);
        auto fill = platform::Assets::color("color_preview_button_background", dark);
        ASSERT_TRUE(fill);
        EXPECT_EQ(button->selectedBackgroundColor(), *fill);
        // The paintable gives what the widget drew last: wait for a frame in the new colour.
        button->queue_draw();
        int width = 0;
        int height = 0;
        std::vector<guint8> pixels;
        MainLoopRunner::runUntil(
            [&] {
                pixels = renderButton(*button, width, height);
                return !pixels.empty() && pixelIs(pixels, width, width / 2, 2, *fill);
            },
            10);
        ASSERT_FALSE(pixels.empty());
        // Filled along the middle of its top edge, the corners left out by the rounding.
        EXPECT_TRUE(pixelIs(pixels, width, width / 2, 2, *fill));
        EXPECT_TRUE(pixelIs(pixels, width, 2, height / 2, *fill));
        EXPECT_EQ(pixels[3], 0);
        EXPECT_EQ(pixels[(static_cast<size_t>(height - 1) * width + width - 1) * 4 + 3], 0);
    }
    platform::Assets::overrideDarkAppearance(std::nullopt);

    const Gdk::RGBA enabledTitle = button->titleColor();
    button->set_sensitive(false);
    EXPECT_NE(button->titleColor(), enabledTitle);
    button->setState(false);
    EXPECT_FALSE(button->get_active());
}

} // namespace
} // namespace vl
