#include "platform/Assets.h"
#include "platform/UserSettings.h"
#include "platform/glib/ObjectPtr.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/WebViewScript.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostController.h"
#include "writing/VLPreviewButton.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <webkit/webkit.h>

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
        controller = std::make_shared<VLNewPostController>(services);
        controller->setDidCloseHandler([this](VLNewPostController&) { ++closes; });
    }

    void TearDown() override
    {
        controller.reset();
        MainLoopRunner::runUntilSettled();
    }

    WebKitWebView* webView() const { return controller->editorWebView()->webView(); }

    std::optional<std::string> evaluate(const std::string& script)
    {
        return test::evaluateScript(webView(), script, kWorld);
    }

    // Opens a new post and waits until the editor shows it and its baseline has settled.
    void openAndWait(const std::string& text)
    {
        controller->showWithMarkdownText(text, "My Blog", "https://blog.example/", {}, "token");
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

    test::ScopedXdgHome home;
    test::TestServices services{platform::makeGLibMainQueue()};
    std::shared_ptr<VLNewPostController> controller;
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
    EXPECT_TRUE(controller->handleKeyPress(GDK_KEY_Return, GDK_CONTROL_MASK));
    EXPECT_FALSE(controller->handleKeyPress(GDK_KEY_Return,
                                            GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK)));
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
    controller->toggleTitleField();
    EXPECT_FALSE(controller->isTitleFieldVisible());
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
    Gtk::Window window;
    auto* button = Gtk::make_managed<VLPreviewButton>();
    button->set_size_request(90, 30);
    button->set_halign(Gtk::Align::CENTER);
    button->set_valign(Gtk::Align::CENTER);
    window.set_child(*button);
    window.present();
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
