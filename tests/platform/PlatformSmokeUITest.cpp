/*
 * Runs the platform pieces against real GTK and WebKit: a web view with a script in an isolated
 * world, the clipboard, the dark setting and the stylesheet. The answers arrive through the GLib
 * main loop, so the tests start an operation, let a callback store its result, and turn the loop
 * until a condition holds or a time limit passes. The dark setting belongs to the default
 * GtkSettings object that the tests share, so a test that turns it on turns it off again.
 */
#include "platform/Appearance.h"
#include "platform/Assets.h"
#include "platform/Pasteboard.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "platform/glib/UniquePtr.h"
#include "support/MainLoopRunner.h"

#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// The same name has to be used for the message handler, the injected script and later evaluations,
// as each world has its own globals and its own view of the handlers.
constexpr const char* kWorld = "vesket-smoke";

// A web view in a window with one bridge script and one message handler in an isolated world.
class WebViewHarness
{
public:
    // Handler, signal and script are all set up on the content manager before the view is created
    // with it, so the first page loaded already gets the bridge at document start.
    WebViewHarness()
    {
        // Blank or failing GPU buffers under the virtual display otherwise.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

        m_manager = glib::adopt(webkit_user_content_manager_new());
        EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler(m_manager.get(),
                                                                                "smoke", kWorld));
        // The part after the two colons is the signal detail; it must equal the name registered
        // above, or onMessage is not called.
        m_messageConnection =
            glib::SignalConnection::connect(m_manager.get(), "script-message-received::smoke",
                                            G_CALLBACK(&WebViewHarness::onMessage), this);

        const char* bridge = R"JS(
            window.webkit.messageHandlers.smoke.postMessage({kind: "start", state: document.readyState});
            document.addEventListener("DOMContentLoaded", () => {
                window.webkit.messageHandlers.smoke.postMessage({
                    kind: "loaded",
                    title: document.title,
                    pageGlobalVisible: typeof window.pageSecret !== "undefined"
                });
            });
            window.bridgeAnswer = 6 * 7;
        )JS";
        WebKitUserScript* script = webkit_user_script_new_for_world(
            bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_manager.get(), script);
        // The manager holds its own reference to the script, so the one from the constructor can
        // go.
        webkit_user_script_unref(script);

        // A new widget starts with a floating reference. Sinking it gives the harness a reference
        // of its own, so the view stays valid apart from the window that also holds it as its
        // child.
        m_view = glib::refSink(WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_manager.get(), nullptr)));
        m_loadConnection = glib::SignalConnection::connect(
            m_view.get(), "load-changed", G_CALLBACK(&WebViewHarness::onLoadChanged), this);
        // GTK itself keeps a toplevel window alive until it is destroyed, which is why a plain
        // pointer is enough here and the destructor calls gtk_window_destroy.
        m_window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(m_window, 400, 300);
        gtk_window_set_child(m_window, GTK_WIDGET(m_view.get()));
        gtk_window_present(m_window);
    }

    ~WebViewHarness()
    {
        // Both handlers receive this object as their data, so they are disconnected before closing
        // the window and turning the loop could emit anything more.
        m_loadConnection.disconnect();
        m_messageConnection.disconnect();
        gtk_window_destroy(m_window);
        MainLoopRunner::runUntilSettled();
    }

    WebKitWebView* view() const { return m_view.get(); }

    // Evaluates in the world (none: the page's own) and answers the value as text.
    std::optional<std::string> evaluate(const std::string& script, const char* world)
    {
        // Filled in by the callback: on success value holds the text, on failure it stays empty
        // and error says why. done is set last in either case and ends the wait.
        struct Outcome
        {
            bool done = false;
            std::optional<std::string> value;
            std::string error;
        } outcome;
        // The length -1 means that the script ends at its null byte, and a null world name selects
        // the page's own world.
        webkit_web_view_evaluate_javascript(
            m_view.get(), script.c_str(), -1, world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                glib::ErrorPtr error;
                auto value = glib::adopt(webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, glib::out(error)));
                if (value) {
                    // Converting to a string lets one return type serve every script: the number
                    // 43 comes back as "43" and a missing global's typeof as "undefined".
                    glib::CharPtr text(jsc_value_to_string(value.get()));
                    out->value = text.get();
                } else {
                    out->error = error ? error->message : "no value";
                }
                out->done = true;
            },
            &outcome);
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return outcome.done; }, 20));
        EXPECT_TRUE(outcome.value.has_value()) << script << ": " << outcome.error;
        return outcome.value;
    }

    struct Message
    {
        std::string kind;
        std::string detail;
    };
    std::vector<Message> messages;
    bool finished = false;

private:
    // Called from C code, through which a C++ exception must not pass, hence noexcept here and on
    // onLoadChanged.
    static void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept
    {
        auto* self = static_cast<WebViewHarness*>(data);
        // Both the property and its text are owned by the caller, so each goes into an owning
        // wrapper before the text is copied. A boolean comes out as "true" or "false".
        auto property = [value](const char* name) {
            auto member = glib::adopt(jsc_value_object_get_property(value, name));
            glib::CharPtr text(jsc_value_to_string(member.get()));
            return std::string(text.get());
        };
        std::string kind = property("kind");
        // The start message has only a state. The other kind is folded into one string, so a page
        // titled "Smoke page" whose global is not visible gives "Smoke page|false".
        std::string detail = kind == "start"
                                 ? property("state")
                                 : property("title") + "|" + property("pageGlobalVisible");
        self->messages.push_back({kind, detail});
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept
    {
        if (event == WEBKIT_LOAD_FINISHED) {
            static_cast<WebViewHarness*>(data)->finished = true;
        }
    }

    glib::ObjectPtr<WebKitUserContentManager> m_manager;
    glib::ObjectPtr<WebKitWebView> m_view;
    GtkWindow* m_window = nullptr;
    glib::SignalConnection m_messageConnection;
    glib::SignalConnection m_loadConnection;
};

TEST(PlatformSmokeTest, WebViewRunsAnIsolatedBridgeScriptThatPostsMessages)
{
    WebViewHarness harness;
    const char* html = R"HTML(<!doctype html><html><head><title>Smoke page</title>
        <script>
          window.pageSecret = "page";
          window.handlerReachable = !!(window.webkit && window.webkit.messageHandlers &&
                                       window.webkit.messageHandlers.smoke);
        </script></head><body><p id="p">Hello</p></body></html>)HTML";
    webkit_web_view_load_html(harness.view(), html, "https://vesket.invalid/");

    // Messages and load events are separate signals, so the wait asks for both instead of relying
    // on which comes last.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return harness.finished && harness.messages.size() >= 2; }, 30))
        << "messages: " << harness.messages.size();
    EXPECT_EQ(harness.messages[0].kind, "start");
    EXPECT_EQ(harness.messages[0].detail, "loading") << "injected at document start";
    EXPECT_EQ(harness.messages[1].kind, "loaded");
    EXPECT_EQ(harness.messages[1].detail, "Smoke page|false") << "shared DOM, separate globals";

    // The page cannot see the bridge's handler or globals; the bridge world keeps its own.
    EXPECT_EQ(harness.evaluate("String(window.handlerReachable)", nullptr), "false");
    EXPECT_EQ(harness.evaluate("typeof window.bridgeAnswer", nullptr), "undefined");
    // The bridge stored 6 * 7 in its world, so adding 1 gives 43; the line above shows that the
    // page's world has no such global.
    EXPECT_EQ(harness.evaluate("window.bridgeAnswer + 1", kWorld), "43");
    EXPECT_EQ(harness.evaluate("document.getElementById('p').textContent", kWorld), "Hello");
}

TEST(PlatformSmokeTest, ClipboardTakesPlainText)
{
    // The trailing space is deliberate input: the text has to come back unchanged, not trimmed.
    platform::copyPlainText("https://ostrel.net/post/1 ");
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    std::optional<std::string> read;
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // A failed read gives null, which is stored as an empty string. The wait then still
            // ends and the comparison below reports the failure.
            glib::CharPtr text(
                gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
            *static_cast<std::optional<std::string>*>(data) = text ? text.get() : "";
        },
        &read);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return read.has_value(); }));
    EXPECT_EQ(*read, "https://ostrel.net/post/1 ");
}

TEST(PlatformSmokeTest, DarkAppearanceFollowsTheGtkSetting)
{
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    platform::Appearance appearance;
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_TRUE(appearance.isDark());
    appearance.overrideDark(false);
    EXPECT_FALSE(appearance.isDark()) << "an override wins";
    // Dropping the override hands control back to the GTK setting, which the next line changes so
    // that isDark has something to follow.
    appearance.overrideDark(std::nullopt);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_FALSE(appearance.isDark());
}

TEST(PlatformSmokeTest, StylesheetBringsTheBundleColoursInTheThemesAppearance)
{
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    Gtk::init_gtkmm_internals();
    // Held by pointer so that the test can destroy it before the end and look at the display
    // without it.
    auto appearance = std::make_unique<platform::Appearance>();
    appearance->installStylesheet();

    Gtk::Label probe;
    probe.add_css_class("vesket-welcome");
    // Looks the colour up afresh on each call, since the answer changes with the theme and with
    // the life of the appearance. An empty result means that no stylesheet on the display defines
    // the name.
    auto named = [&]() -> std::optional<Gdk::RGBA> {
        Gdk::RGBA color;
        if (!probe.get_style_context()->lookup_color("color_welcome_background", color)) {
            return std::nullopt;
        }
        return color;
    };
    ASSERT_TRUE(named());
    EXPECT_EQ(named()->to_string(),
              platform::Assets::color("color_welcome_background", false)->to_string());

    // GTK's own dark variant: the named colours follow once the theme has settled.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // The expected value is read from the bundle's dark variant, so the test does not repeat a
    // colour that the assets define.
    const std::string dark = platform::Assets::color("color_welcome_background", true)->to_string();
    EXPECT_TRUE(
        MainLoopRunner::runUntil([&] { return named() && named()->to_string().raw() == dark; }, 5));
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);

    const auto css = platform::Assets::text("style.css");
    ASSERT_TRUE(css);
    for (const char* rule : {".vesket-welcome", "listview.vesket-sidebar-table"}) {
        EXPECT_NE(css->find(rule), std::string::npos) << rule;
    }

    // The stylesheet belongs to its appearance: it leaves the display with it.
    appearance.reset();
    EXPECT_FALSE(named());
}

} // namespace
} // namespace vl
