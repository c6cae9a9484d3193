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
        GSource* timer = attachSettingFlag(
            g_timeout_source_new(static_cast<guint>(timeoutSeconds * 1000)), &timedOut);
        while (!done() && !timedOut) {
            g_main_context_iteration(nullptr, TRUE);
        }
        g_source_destroy(timer);
        g_source_unref(timer);
        return done();
    }

    // Iterates until all work already queued has run, for checks that something does not
    // happen: an idle source of the lowest priority runs only once nothing more urgent is
    // ready. Answers whether that point came within the limit.
    static bool runUntilSettled(double timeoutSeconds = 30)
    {
        bool settled = false;
        GSource* idle = g_idle_source_new();
        g_source_set_priority(idle, G_PRIORITY_LOW);
        attachSettingFlag(idle, &settled);
        runUntil([&] { return settled; }, timeoutSeconds);
        g_source_destroy(idle);
        g_source_unref(idle);
        return settled;
    }

    // Iterates while the condition holds, for at most the time; answers whether it held all
    // along. For checks that something does not happen: call it once a condition has shown
    // that the work which could break it has run, and keep the time short.
    static bool holdsFor(const std::function<bool()>& condition, double seconds)
    {
        runUntil([&] { return !condition(); }, seconds);
        return condition();
    }

private:
    // Attaches the source to the default context; when it fires it sets the flag and goes.
    static GSource* attachSettingFlag(GSource* source, bool* flag)
    {
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            flag, nullptr);
        g_source_attach(source, nullptr);
        return source;
    }
};

} // namespace vl::test
