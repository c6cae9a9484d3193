/*
 * Drives a real WebKit view to test the tracking of an application's own page loads, and a bare
 * JavaScript context to test turning script values into JSON. The harness announces a load, starts
 * it and runs the main loop until WebKit reports its end; the tests then compare the tracker's
 * state and the harness's counters. Signals and callbacks arrive only while the main loop runs, so
 * each check has to follow a wait. The script tests need neither a window nor the loop.
 */
#include "platform/WebScript.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "support/MainLoopRunner.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vl::platform {
namespace {

using test::MainLoopRunner;

// Pages at these two addresses are handed to WebKit as text, so neither host has to exist.
constexpr const char* kOwnAddress = "https://own.test/page";
constexpr const char* kOtherAddress = "https://other.test/page";
// A name that never resolves: its load fails before anything commits.
constexpr const char* kFailingAddress = "https://failing.test/page";

// A web view in a window, its own loads told apart by a tracker; counts every load WebKit ends.
class OwnLoadHarness
{
public:
    OwnLoadHarness()
    {
        // Has to be set before the first web view is created to have an effect on it; FALSE leaves
        // a value from the environment alone.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        // A new widget starts with a floating reference. Sinking it gives the harness a reference
        // of its own beside the window's.
        m_view = glib::refSink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
        // The callbacks below keep a pointer to this harness, so it must stay at one address; the
        // unique_ptr member and the declared destructor rule out copying and moving.
        tracker = std::make_unique<OwnLoadTracker>(
            m_view.get(),
            [](const char* uri) {
                return std::string(uri) == kOwnAddress || std::string(uri) == kFailingAddress;
            },
            [this] {
                // Counted before the handler runs, so that the handler can tell from the number
                // which load has just finished.
                ++ownLoadsFinished;
                if (onFinished) {
                    onFinished();
                }
            });
        // After the tracker's, so a load has been judged by the time it counts here.
        m_ended = glib::SignalConnection::connect(
            m_view.get(), "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
                // WebKit reports this event for failed loads as well, after the failure itself, so
                // waiting on the counter also ends for the failing address.
                if (event == WEBKIT_LOAD_FINISHED) {
                    ++static_cast<OwnLoadHarness*>(data)->loadsEnded;
                }
            }),
            this);
        m_window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(m_window, 300, 200);
        gtk_window_set_child(m_window, GTK_WIDGET(m_view.get()));
        gtk_window_present(m_window);
    }

    ~OwnLoadHarness()
    {
        // The tracker and the signal go first, while the view still exists, so that nothing raised
        // by closing the window calls back into a half-destroyed harness. The loop then runs to
        // work off what is pending.
        tracker.reset();
        m_ended.disconnect();
        gtk_window_destroy(m_window);
        MainLoopRunner::runUntilSettled();
    }

    // Loads a page at the address and waits until WebKit has ended that load.
    void loadAndWait(const char* address, bool expected)
    {
        if (expected) {
            // Announced before the load starts, so the tracker is already expecting it when the
            // first load event arrives.
            tracker->expectOwnLoad();
        }
        const int before = loadsEnded;
        // Text under its address, but the failing address has to be asked of the network.
        if (std::string(address) == kFailingAddress) {
            webkit_web_view_load_uri(m_view.get(), address);
        } else {
            webkit_web_view_load_html(m_view.get(), "<p>Page</p>", address);
        }
        // A failed ASSERT leaves just this function; the calling test goes on to its own checks.
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return loadsEnded > before; }, 20));
    }

    WebKitWebView* view() const { return m_view.get(); }

    std::unique_ptr<OwnLoadTracker> tracker;
    int ownLoadsFinished = 0;
    int loadsEnded = 0;
    std::function<void()> onFinished;

private:
    glib::ObjectPtr<WebKitWebView> m_view;
    GtkWindow* m_window = nullptr;
    glib::SignalConnection m_ended;
};

TEST(OwnLoadTrackerUITest, CountsOnlyExpectedLoadsAtOwnAddressesThatDidNotFail)
{
    OwnLoadHarness h;
    // The steps share one harness, so their order matters and finished is a running total. After
    // the second step the expectation is still open; the third announces again, yet its load
    // raises the total by one, to 1. The failing load uses up its expectation without counting,
    // and the last step reaches 2.
    const struct
    {
        const char* name;
        const char* address;
        bool expected;
        int finished; // own loads finished so far
        bool showsOwnPage;
        bool stillExpecting;
    } steps[] = {
        {"own address, not expected", kOwnAddress, false, 0, false, false},
        // Another page loading meanwhile leaves the expectation for the own load.
        {"expected, other address", kOtherAddress, true, 0, false, true},
        {"expected, own address", kOwnAddress, true, 1, true, false},
        {"another page replaces it", kOtherAddress, false, 1, false, false},
        {"expected, own address, failing", kFailingAddress, true, 1, false, false},
        {"expected again after a failure", kOwnAddress, true, 2, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        h.loadAndWait(step.address, step.expected);
        EXPECT_EQ(h.ownLoadsFinished, step.finished);
        EXPECT_EQ(h.tracker->showsOwnPage(), step.showsOwnPage);
        EXPECT_EQ(h.tracker->isExpectingOwnLoad(), step.stillExpecting);
    }
}

TEST(OwnLoadTrackerUITest, AnOwnLoadStartedFromTheHandlerCountsToo)
{
    OwnLoadHarness h;
    h.onFinished = [&h] {
        // Limits the handler to one further load; without the check each finished load would start
        // another.
        if (h.ownLoadsFinished == 1) {
            h.tracker->expectOwnLoad();
            webkit_web_view_load_html(h.view(), "<p>Again</p>", kOwnAddress);
        }
    };
    h.loadAndWait(kOwnAddress, true);
    // The first wait may return as soon as the first load has ended, so the second needs a wait of
    // its own.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.ownLoadsFinished == 2; }, 20));
    EXPECT_TRUE(h.tracker->showsOwnPage());
}

TEST(OwnLoadTrackerUITest, ALostProcessOrStopEndsWhatWasTracked)
{
    OwnLoadHarness h;
    h.loadAndWait(kOwnAddress, true);
    ASSERT_TRUE(h.tracker->showsOwnPage());
    // Returns true when an own page was lost and clears that state, so the second call finds
    // nothing left to report.
    EXPECT_TRUE(h.tracker->processEnded());
    EXPECT_FALSE(h.tracker->showsOwnPage());
    EXPECT_FALSE(h.tracker->processEnded());

    h.tracker->stop();
    h.tracker->stop();
    // The harness listens through its own signal, so it still sees this load end, while the
    // stopped tracker leaves the count at 1.
    h.loadAndWait(kOwnAddress, true);
    EXPECT_EQ(h.ownLoadsFinished, 1);
    EXPECT_FALSE(h.tracker->showsOwnPage());
}

// Values as a page's script makes them, in a context of their own.
class ScriptValues
{
public:
    ScriptValues() : m_context(glib::adopt(jsc_context_new())) {}

    glib::ObjectPtr<JSCValue> evaluate(const std::string& script)
    {
        // The length -1 means the script ends at its NUL. Scripts that need a NUL in a value
        // therefore spell it as a JavaScript escape.
        return glib::adopt(jsc_context_evaluate(m_context.get(), script.c_str(), -1));
    }

private:
    glib::ObjectPtr<JSCContext> m_context;
};

TEST(ScriptValueTest, TextsAndTheirFieldsReadAsJSONReadsThem)
{
    ScriptValues values;
    const std::string longText(200000, 'x');
    // In the expected column a braced list becomes an object when each element is a pair starting
    // with a string, otherwise an array. The text x, NUL, y must arrive with all 3 characters, and
    // a text holding a lone surrogate gives null as a whole.
    const struct
    {
        const char* name;
        std::string script;
        nlohmann::json expected;
    } cases[] = {
        {"plain text", "'Hello, world'", "Hello, world"},
        {"beyond ASCII and the first plane", "'h\\u00e9 \\ud83d\\ude00 \\u4e2d'",
         "h\u00e9 \U0001F600 \u4e2d"},
        {"a NUL inside", "'x\\u0000y'", std::string("x\0y", 3)},
        {"empty", "''", ""},
        // UTF-8 cannot hold it; the text is not cut off short at it either.
        {"a lone surrogate", "'a\\ud800b'", nullptr},
        {"a long text", "'x'.repeat(200000)", longText},
        {"a number", "12", 12},
        {"undefined", "undefined", nullptr},
        {"an object", "({a: 'b', n: [1, true]})", {{"a", "b"}, {"n", {1, true}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = values.evaluate(c.script);
        ASSERT_TRUE(value);
        EXPECT_EQ(jsonFromScriptValue(value.get()), c.expected);
    }
}

TEST(ScriptValueTest, ObjectFieldsReadOnlyTheNamedOnes)
{
    ScriptValues values;
    // The extra field "other" must not appear in the result. An undefined field counts as absent,
    // whereas null is a value and is kept. Values that are not plain objects are converted whole,
    // whatever names were asked for.
    const struct
    {
        const char* name;
        std::string script;
        nlohmann::json expected;
    } cases[] = {
        {"named fields, the rest left out",
         "({markdown: 'x'.repeat(5) + '\\u00e9', count: '6', is_blockquote: true, other: 1})",
         {{"markdown", "xxxxx\u00e9"}, {"count", "6"}, {"is_blockquote", true}}},
        {"undefined is left out, null stays",
         "({markdown: undefined, count: null})",
         {{"count", nullptr}}},
        {"a field holding an object", "({count: {n: 1}})", {{"count", {{"n", 1}}}}},
        {"no object: read whole", "'text'", "text"},
        {"an array is no dictionary", "[1, 2]", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = values.evaluate(c.script);
        ASSERT_TRUE(value);
        EXPECT_EQ(jsonFromScriptObjectFields(value.get(), {"markdown", "count", "is_blockquote"}),
                  c.expected);
    }
}

} // namespace
} // namespace vl::platform
