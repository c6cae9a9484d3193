#pragma once

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"
#include "support/MainLoopRunner.h"

#include <webkit/webkit.h>

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::test {

// Evaluates a script in the page's own world (none) or a named one and waits for its value,
// as text; nothing when the script failed.
inline std::optional<std::string> evaluateScript(WebKitWebView* webView, const std::string& script,
                                                 const char* world = nullptr)
{
    struct Outcome
    {
        bool done = false;
        std::optional<std::string> value;
    } outcome;
    webkit_web_view_evaluate_javascript(
        webView, script.c_str(), -1, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            auto value = glib::adopt(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr));
            if (value) {
                glib::CharPtr text(jsc_value_to_string(value.get()));
                out->value = text.get();
            }
            out->done = true;
        },
        &outcome);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return outcome.done; }, 20)) << script;
    return outcome.value;
}

} // namespace vl::test
