#pragma once

#include <glib.h>

#include <functional>

namespace vl::test {

// Drives the GLib default main context from a test, for real I/O and the GLib main queue.
struct MainLoopRunner
{
    // Iterates until done() answers true or the time runs out; answers done(). The limit is
    // generous because CI runs the sanitizer build of every test at once.
    static bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 30)
    {
        bool timedOut = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutSeconds * 1000));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut, nullptr);
        g_source_attach(timer, nullptr);
        while (!done() && !timedOut) {
            g_main_context_iteration(nullptr, TRUE);
        }
        g_source_destroy(timer);
        g_source_unref(timer);
        return done();
    }

    // Iterates for the whole time, for checks that something does not happen.
    static void runFor(double seconds)
    {
        runUntil([] { return false; }, seconds);
    }
};

} // namespace vl::test
