#include "platform/Appearance.h"
#include "platform/Assets.h"
#include "platform/HttpTransport.h"
#include "platform/MessageAlert.h"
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
    // Full unwinding at each allocation is slower, but the recorded stack then reaches down to the
    // loader's _dl_init frame. The suppression below matches on that frame and would not apply
    // without it.
    return "fast_unwind_on_malloc=0";
}
// The leak checker finds this function by its name, hence the C linkage, as does the address
// sanitizer with the one above. The pattern hides leaks whose stack passes through _dl_init, the
// loader's running of library constructors, and leaves later ones reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}

namespace vl {
namespace {

using test::MainLoopRunner;

// A WebKit script world has its own global variables but shares the document with the page's own
// scripts. The tests reach window.VesketNewPostEditor through this one.
constexpr const char* kWorld = writing::kEditorScriptWorldName;

class VLNewPostControllerUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before the first web view starts its processes. The FALSE keeps a value
        // already in the environment, so it can still be chosen from outside.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        Gtk::init_gtkmm_internals();
        auto started = standIn.start();
        // A failed assertion here skips the test's body but not TearDown, which then meets a
        // controller that was not made; resetting an empty pointer does nothing.
        ASSERT_TRUE(started.ok()) << started.error().message;
        // Replies are delivered through the main queue, which runs on GLib's main loop. A test
        // that does not run the loop sees no answer, however long it waits.
        client = std::make_shared<VLClient>(
            platform::makeSoupTransport(services.mainQueue), standIn.baseURL(),
            std::make_shared<platform::SerialQueue>(), services.mainQueue);
        makeController();
    }

    // A fresh composer, as the main window makes one per post.
    void makeController()
    {
        // The controller owns the window it gets from the factory, and the fixture keeps a plain
        // pointer for looking inside. That pointer changes when a new controller calls its
        // factory, not when makeController returns. The appearance is shared by the composers of a
        // test.
        controller = std::make_shared<VLNewPostController>(services, client, [this] {
            auto made = std::make_unique<writing::ComposerWindow>(services.workspace, appearance);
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

    // Needs a composer that has been shown, since window is null before that.
    WebKitWebView* webView() const { return window->editorWebView().webView(); }

    // The result is an optional, and one without a value is unequal to every string. A comparison
    // with expected text therefore fails, or keeps a wait going, when the script gave no answer.
    std::optional<std::string> evaluate(const std::string& script)
    {
        return test::evaluateScript(webView(), script, kWorld);
    }

    // Opens a new post and waits until the editor shows it and its baseline has settled.
    void openAndWait(const std::string& text)
    {
        controller->showWithMarkdownText(text, "My Blog", "https://blog.example/", {},
                                         standIn.demoToken());
        // The matching text alone is not enough: while the initial text is still being applied, a
        // change typed by the test could be taken into the baseline, and the document would then
        // not count as edited.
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
        // Dumping the text as JSON quotes and escapes it, so quotes and line breaks arrive intact
        // as a JavaScript string. Setting value from a script raises no event, so the input event
        // is sent by hand; without it the page would not report the change.
        evaluate("(() => { const e = document.getElementById('editor'); e.value = " +
                 nlohmann::json(text).dump() + "; e.dispatchEvent(new Event('input')); })()");
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return controller->currentMarkdownText() == text; }, 20));
    }

    // Closes as the window manager's close button does.
    void closeByUser() { controller->window()->close(); }

    // Answers the save prompt, which must be open, as its button does.
    void answerPrompt(const std::string& answer)
    {
        // The pointer is checked first because the next line dereferences it. The answers are the
        // buttons' identifiers, such as cancel, save and discard, not their labels.
        ASSERT_NE(window->saveChangesAlert(), nullptr);
        platform::answerMessageAlert(*window->saveChangesAlert(), answer);
    }

    std::vector<standin::Request> posts() const { return standIn.requests("POST", "/micropub"); }

    // A published post of the account on the stand-in.
    std::string seedPost(const std::string& content, const std::string& name)
    {
        const std::string url = "https://demo.example/posts/seeded.html";
        // Adds the post at the end of the account's list, where the tests find it again with back.
        // The address is fixed, so a second seeding in one test would produce two posts with the
        // same one.
        standIn.state().micropubPosts[standIn.state().account.username].push_back(
            {url, content, name, "published", ""});
        return url;
    }

    std::optional<std::string> previewText()
    {
        // The frame stays in the document while it is off, so its hidden state has to be asked
        // first. An empty string thus means that no preview is on view, even if the frame still
        // holds an earlier page.
        return evaluate("(() => { const f = document.getElementById('preview'); "
                        "return f.hidden ? '' : f.srcdoc; })()");
    }

    test::ScopedXdgHome home;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    std::shared_ptr<VLClient> client;
    // The composers' appearance, which a test may force light or dark.
    std::shared_ptr<platform::Appearance> appearance = std::make_shared<platform::Appearance>();
    std::shared_ptr<VLNewPostController> controller;
    // The controller's window, once it is first shown.
    writing::ComposerWindow* window = nullptr;
    int closes = 0;
};

TEST_F(VLNewPostControllerUITest, NavigationsAwayAreRefusedAndTheTextSurvives)
{
    openAndWait("Draft");
    type("Draft, edited");
    // Copied into a string because the view owns the returned address and may replace it with the
    // next navigation.
    const std::string editorURI = webkit_web_view_get_uri(webView());

    struct Attempt
    {
        const char* name;
        std::function<void()> run;
    };
    // The ways of leaving the editor: a load by the application, a script in the editor's world,
    // one in the page's own world, a reload and a new window. The closing 1 gives the scripts a
    // plain value to return, and String does the same for the window object.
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
        // A refused load names its address until WebKit has ended it; a busy machine can
        // settle first.
        const auto showsEditor = [&] { return webkit_web_view_get_uri(webView()) == editorURI; };
        ASSERT_TRUE(MainLoopRunner::runUntil(showsEditor, 10));
        // The address is watched for another half second, since a navigation that began late could
        // still replace the editor after the first match.
        EXPECT_TRUE(MainLoopRunner::holdsFor(showsEditor, 0.5));
        EXPECT_EQ(evaluate("window.VesketNewPostEditor.markdown()"), "Draft, edited");
    }
    // A refused address is not passed on to the workspace to be opened outside either.
    EXPECT_TRUE(services.workspace->openedURLs.empty());
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_EQ(controller->initialMarkdownText(), "Draft");
}

TEST_F(VLNewPostControllerUITest, LostWebProcessBringsTheTextBackAndKeepsTheBaseline)
{
    openAndWait("Before");
    type("Before and after");
    // Ends the real process behind the page, so the text in it is gone and has to come back from
    // the controller.
    webkit_web_view_terminate_web_process(webView());
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            // The script may run before the new page has defined its editor object. It then gives
            // an empty string instead of raising an error, and the wait goes on.
            return controller->didLoadEditorHTML() &&
                   evaluate("window.VesketNewPostEditor ? "
                            "window.VesketNewPostEditor.markdown() : ''") == "Before and after";
        },
        30));
    // A wait of its own, because the page has the text before its report has reached the
    // controller.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return controller->currentMarkdownText() == "Before and after"; }, 20));
    EXPECT_EQ(controller->initialMarkdownText(), "Before");
    EXPECT_TRUE(controller->isDocumentEdited());
    EXPECT_TRUE(controller->isEditorVisible());
}

TEST_F(VLNewPostControllerUITest, PreviewShowsTheServiceHTMLInAFrameWithoutScripts)
{
    openAndWait("Text");
    // The HTML carries a script that would rename the editor's page. The title check further down
    // shows whether it ran, beyond what the frame's attributes promise.
    controller->showPreviewHTML("<p id='rendered'>Rendered</p><script>parent.document.title="
                                "'owned'</script>");
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return evaluate("(() => { const f = document.getElementById('preview'); "
                            "return String(!f.hidden && f.srcdoc.includes('Rendered')); })()") ==
                   "true";
        },
        20));
    // An empty sandbox attribute is the strictest setting: no scripts, no forms and an origin of
    // its own. A missing attribute would leave the frame unrestricted, and getAttribute would give
    // null instead of an empty string.
    EXPECT_EQ(evaluate("document.getElementById('preview').getAttribute('sandbox')"), "");
    // No same origin: the editor's document and the preview's cannot reach each other.
    EXPECT_EQ(evaluate("String(document.getElementById('preview').contentDocument)"), "null");
    EXPECT_TRUE(
        MainLoopRunner::holdsFor([&] { return evaluate("document.title") != "owned"; }, 0.5));
    EXPECT_EQ(evaluate("String(document.getElementById('editor').hidden)"), "true");
    // An empty rendering switches the page back to its editor, which has to be unhidden again.
    evaluate("window.VesketNewPostEditor.togglePreview('')");
    EXPECT_EQ(evaluate("String(document.getElementById('editor').hidden)"), "false");
}

TEST_F(VLNewPostControllerUITest, TheWindowsOwnMenuOffersThePostCommandsWithTheirShortcuts)
{
    openAndWait("");
    auto menu = window->headerMenu();
    std::vector<std::string> items;
    for (int s = 0; s < menu->get_n_items(); ++s) {
        // The menu's top level holds sections, not commands. The commands sit one level down
        // behind the section link, so a flat walk would find no labels.
        auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
        ASSERT_TRUE(section);
        for (int i = 0; i < section->get_n_items(); ++i) {
            auto text = [&](const char* attribute) {
                // The automatic pointer releases the value at the end of the call, so the text is
                // copied out first. An attribute that is not set gives an empty string, which
                // shows up as a gap in the compared line.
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

    // Ctrl+Return is the composer's even while Post is disabled, which it is while posting.
    controller->setPosting(true);
    // True means the window has used the key. If it let Ctrl+Return through while Post is
    // disabled, the key would go on to the editor; with Alt held as well it is another combination
    // and is left alone.
    EXPECT_TRUE(window->handleKeyPress(GDK_KEY_Return, GDK_CONTROL_MASK));
    EXPECT_FALSE(
        window->handleKeyPress(GDK_KEY_Return, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    ASSERT_TRUE(gtk_widget_activate_action(GTK_WIDGET(controller->window()->gobj()),
                                           "composer.post", nullptr));
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return posts().empty(); }, 0.5));
    controller->setPosting(false);

    // Its Post sends as the button does.
    type("From the menu");
    // Activated by name on the window, the way a menu item does it, so this covers the link from
    // the menu's action to the controller.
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
        appearance->overrideDark(dark);
        // Calls the controller with a payload as the page would send it, with no need to type: 302
        // is over the limit of 300, and 12 further down is under it.
        controller->updateCharacterCountWithPayload({{"markdown", "x"}, {"count", 302}});
        EXPECT_EQ(controller->characterCountText(), "302/300");
        EXPECT_FALSE(window->isCharacterCountDimmed()) << "a dimmed red is a pale pink";
        // At least the 4.5:1 of body text against the editor's background.
        const auto background = platform::Assets::color("color_post_editor_background", dark);
        ASSERT_TRUE(background);
        const double a = platform::assets::relativeLuminance(window->characterCountWarningColor());
        const double b = platform::assets::relativeLuminance(*background);
        // The contrast ratio of the web accessibility guidelines, from luminances between 0 and 1.
        // White on black gives (1 + 0.05) / (0 + 0.05) = 21. The lighter colour has to be on top,
        // and which one that is differs between the light and the dark style, hence max and min.
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
        controller->updateCharacterCountWithPayload({{"markdown", "x"}, {"count", 12}});
        EXPECT_TRUE(window->isCharacterCountDimmed());
    }
}

TEST_F(VLNewPostControllerUITest, AFailedPostSaysWhatFailedUntilTheNextTry)
{
    // The stand-in under another name is another origin to the transport.
    const std::string elsewhere = "http://localhost:" + std::to_string(standIn.port());
    // One answer of the service and a part of the notice it must lead to. The notice is searched
    // for the part, so a case can name just the words that matter, as the redirect does.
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
        // The count grows from case to case, so the wait is for one more than before. That beep
        // also marks the end of the attempt, after which the notice can be read.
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
    // The delay keeps the request running long enough to see the posting state and the cleared
    // notice. An immediate answer could close the composer before either was checked.
    slow.delayMs = 300;
    slow.times = 1;
    standIn.setOverride("POST", "/micropub", slow);
    controller->post();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return controller->isPosting(); }, 20));
    EXPECT_EQ(controller->postFailureText(), "");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
}

TEST_F(VLNewPostControllerUITest, TheWindowManagersCloseAsksAndThePromptsButtonsAnswer)
{
    openAndWait("Opening text");
    type("Edited");
    closeByUser();
    answerPrompt("cancel");
    EXPECT_TRUE(controller->window()->get_visible());
    EXPECT_EQ(closes, 0);

    closeByUser();
    answerPrompt("save");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return closes == 1; }, 20));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].body,
              "content=Edited&mp-destination=https://blog.example/&post-status=draft");
    // The stored status shows that the service took the request as a draft, which the body alone
    // does not prove.
    EXPECT_EQ(standIn.state().micropubPosts[standIn.state().account.username].back().status,
              "draft");

    makeController();
    openAndWait("Again");
    type("Again, edited");
    closeByUser();
    answerPrompt("discard");
    // No wait is needed here: discarding sends nothing, so the composer closes within the answer.
    // The 2 is the saved composer and this one.
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(controller->window()->get_visible());
    // Watched for a while, since a request sent by mistake would arrive after the window has gone.
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return posts().size() == 1; }, 0.5));
}

TEST_F(VLNewPostControllerUITest, EditingLoadsTheSourceAndUpdatesThePost)
{
    const std::string url = seedPost("Loaded text", "Loaded title");
    controller->showEditingPostURL(url, "My Blog", "", {}, standIn.demoToken());
    // Waits for the source, the visible editor, the reported text and the settled baseline
    // together. Each comes in its own time, and typing before the last could make the change part
    // of the baseline.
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
    // Looks at the post kept by the service and not just at the request, so it shows that both
    // properties were replaced, the title by an empty one.
    const auto& stored = standIn.state().micropubPosts[standIn.state().account.username].back();
    EXPECT_EQ(stored.content, "Changed text");
    EXPECT_EQ(stored.name, "");
}

TEST_F(VLNewPostControllerUITest, PreviewShowsTheServiceRenderingInTheEditorsColourScheme)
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
}

// The button as drawn now, as premultiplied BGRA rows.
std::vector<guint8> renderButton(VLPreviewButton& button, int& width, int& height)
{
    GtkWidget* widget = GTK_WIDGET(button.gobj());
    graphene_rect_t bounds;
    std::vector<guint8> pixels;
    // Measures the widget against itself, which gives its own size. Without a size there is
    // nothing to draw; the empty result tells the caller to try again, with width and height left
    // as they were.
    if (!gtk_widget_compute_bounds(widget, widget, &bounds)) {
        return pixels;
    }
    width = static_cast<int>(bounds.size.width);
    height = static_cast<int>(bounds.size.height);
    auto paintable = glib::adopt(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable.get()), snapshot, width, height);
    // This call uses up the snapshot, so it is not released separately. It gives null when nothing
    // has been drawn yet, which also ends in an empty result.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) {
        return pixels;
    }
    // The renderer belongs to the window the widget sits in, so the button has to be in a realized
    // window before this is called.
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    // Four bytes for each pixel and rows without padding: a button of 90 by 30 takes 10800 bytes,
    // 360 to a row. The cast comes first so that the product is worked out in size_t and not in
    // int.
    pixels.resize(static_cast<size_t>(width) * height * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    return pixels;
}

bool pixelIs(const std::vector<guint8>& pixels, int width, int x, int y, const Gdk::RGBA& color)
{
    // Pixels lie row after row: in a width of 90, x 45 and y 2 start at byte (2 * 90 + 45) * 4 =
    // 900. The position is not checked against the picture, so the caller has to keep it inside.
    const guint8* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    // Allows for rounding while drawing: a channel of 0.5 stands for 127.5, so bytes from 125 to
    // 130 pass. Full opacity is required as well, because premultiplied bytes equal the plain
    // colour just there.
    auto near = [](guint8 byte, float value) { return std::abs(byte - value * 255) <= 3; };
    return near(p[2], color.get_red()) && near(p[1], color.get_green()) &&
           near(p[0], color.get_blue()) && p[3] == 255;
}

TEST_F(VLNewPostControllerUITest, PreviewButtonIsAPillInTheAppearanceColourWhileOn)
{
    Gtk::Window buttonWindow;
    auto* button = Gtk::make_managed<VLPreviewButton>(*appearance);
    button->set_size_request(90, 30);
    // Centring keeps the button at its requested size. Filling the window instead would stretch
    // it, and the pill's rounded ends would lie elsewhere.
    button->set_halign(Gtk::Align::CENTER);
    button->set_valign(Gtk::Align::CENTER);
    buttonWindow.set_child(*button);
    buttonWindow.present();
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return button->get_mapped() && button->get_width() > 0; }, 20));
    button->setState(true);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance->overrideDark(dark);
        auto fill = platform::Assets::color("color_preview_button_background", dark);
        ASSERT_TRUE(fill);
        EXPECT_EQ(button->selectedBackgroundColor(), *fill);
        // The paintable gives what the widget drew last: wait for a frame in the new colour.
        button->queue_draw();
        int width = 0;
        int height = 0;
        std::vector<guint8> pixels;
        // The result is not checked here, because the checks below look at the last picture taken
        // and report which pixel is wrong.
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
        // The alpha of the last pixel, in the bottom right corner: for 90 by 30 that is (29 * 90 +
        // 89) * 4 + 3 = 10799, the final byte. Index 3 above is the same for the top left corner.
        EXPECT_EQ(pixels[(static_cast<size_t>(height - 1) * width + width - 1) * 4 + 3], 0);
    }
    // Lifts the forced style, so the title colours compared next are both taken under the same
    // appearance.
    appearance->overrideDark(std::nullopt);

    const Gdk::RGBA enabledTitle = button->titleColor();
    button->set_sensitive(false);
    EXPECT_NE(button->titleColor(), enabledTitle);
    button->setState(false);
    EXPECT_FALSE(button->get_active());
}

} // namespace
} // namespace vl
