#include "support/OutlivedWindows.h"

#include "support/MainLoopRunner.h"

#include <glib-object.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace vl::test {

namespace {

struct Watched
{
    GWeakRef object;
    std::string what;
};

std::vector<Watched*>& watched()
{
    static std::vector<Watched*> objects;
    return objects;
}

// Only a UI program's main installs the check; other test programs link its file all the same.
bool installed = false;

// A bin may add its parts on a streaming thread.
std::mutex& watchedLock()
{
    static std::mutex lock;
    return lock;
}

bool isWatched(GObject* object)
{
    for (Watched* entry : watched()) {
        GObject* held = static_cast<GObject*>(g_weak_ref_get(&entry->object));
        if (held) {
            g_object_unref(held);
            if (held == object) {
                return true;
            }
        }
    }
    return false;
}

void watch(GObject* object, const char* what)
{
    const std::lock_guard<std::mutex> guard(watchedLock());
    if (isWatched(object)) {
        return;
    }
    auto* entry = new Watched;
    g_weak_ref_init(&entry->object, object);
    entry->what = what;
    watched().push_back(entry);
}

// The type of a library the test program may not link: found by its getter when loaded.
GType typeNamed(const char* getter)
{
    using Getter = GType (*)();
    auto function = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, getter));
    return function ? function() : G_TYPE_INVALID;
}

void hookGStreamerOnce();

// The web view class's own step after construction, which the watch runs first.
void (*webViewConstructed)(GObject*) = nullptr;

// Every web view is watched from its making: one never shown outlives its window too.
void onWebViewConstructed(GObject* object) noexcept
{
    if (webViewConstructed) {
        webViewConstructed(object);
    }
    watch(object, "web view");
    hookGStreamerOnce();
}

// Takes the web view class's construction step, before any web view is made.
void hookWebViewConstruction()
{
    const GType webView = typeNamed("webkit_web_view_get_type");
    if (webView == G_TYPE_INVALID) {
        return;
    }
    // Held for the program's life, so the patched class stays.
    auto* objectClass = G_OBJECT_CLASS(g_type_class_ref(webView));
    webViewConstructed = objectClass->constructed;
    objectClass->constructed = onWebViewConstructed;
}

gboolean onRealize(GSignalInvocationHint*, guint, const GValue*, gpointer) noexcept
{
    hookGStreamerOnce();
    return TRUE;
}

gboolean onRequestQueued(GSignalInvocationHint*, guint, const GValue* values, gpointer) noexcept
{
    watch(G_OBJECT(g_value_get_object(&values[0])), "Soup session");
    hookGStreamerOnce();
    return TRUE;
}

gboolean onElementAdded(GSignalInvocationHint*, guint, const GValue* values, gpointer) noexcept
{
    GObject* bin = G_OBJECT(g_value_get_object(&values[0]));
    if (g_str_has_prefix(G_OBJECT_TYPE_NAME(bin), "GstPlayBin")) {
        watch(bin, "playbin");
    }
    return TRUE;
}

void hook(GType type, const char* signal, GSignalEmissionHook function);

// GStreamer's types may only be made once GStreamer has started: at its start, or else at the
// first widget or request after it.
void hookGStreamerOnce()
{
    static bool hooked = false;
    using Initialized = gboolean (*)();
    static auto initialized =
        reinterpret_cast<Initialized>(dlsym(RTLD_DEFAULT, "gst_is_initialized"));
    if (installed && !hooked && initialized && initialized()) {
        hooked = true;
        hook(typeNamed("gst_bin_get_type"), "element-added", onElementAdded);
    }
}

void hook(GType type, const char* signal, GSignalEmissionHook function)
{
    if (type == G_TYPE_INVALID) {
        return;
    }
    // The signal exists once its class does.
    g_type_class_unref(g_type_class_ref(type));
    if (guint id = g_signal_lookup(signal, type)) {
        g_signal_add_emission_hook(id, 0, function, nullptr, nullptr);
    }
}

class OutlivedWindowsListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { clear(); }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        // Windows and their parts go on the main loop after the test lets go of them.
        // Listeners hear a test's end in reverse order, so this runs before gtest prints the
        // result, and the failure is the test's own.
        for (const std::string& what : whatOutlivesWindows(10)) {
            ADD_FAILURE() << info.test_suite_name() << "." << info.name() << ": a " << what
                          << " outlived its window";
        }
        clear();
    }

    static void clear()
    {
        const std::lock_guard<std::mutex> guard(watchedLock());
        for (Watched* entry : watched()) {
            g_weak_ref_clear(&entry->object);
            delete entry;
        }
        watched().clear();
    }
};

std::vector<std::string> aliveNames()
{
    const std::lock_guard<std::mutex> guard(watchedLock());
    std::vector<std::string> names;
    for (Watched* entry : watched()) {
        if (GObject* held = static_cast<GObject*>(g_weak_ref_get(&entry->object))) {
            g_object_unref(held);
            names.push_back(entry->what);
        }
    }
    return names;
}

} // namespace

void watchWhatOutlivesWindows()
{
    installed = true;
    hookWebViewConstruction();
    hook(typeNamed("gtk_widget_get_type"), "realize", onRealize);
    hook(typeNamed("soup_session_get_type"), "request-queued", onRequestQueued);
    testing::UnitTest::GetInstance()->listeners().Append(new OutlivedWindowsListener);
}

std::vector<std::string> whatOutlivesWindows(double waitSeconds)
{
    MainLoopRunner::runUntil([] { return aliveNames().empty(); }, waitSeconds);
    return aliveNames();
}

} // namespace vl::test

// The program starts GStreamer just before it makes its first playbin, which adds its parts at
// once: the check takes that call, so it watches from the first playbin on. Without GStreamer
// in the program nothing calls it.
extern "C" int gst_init_check(int* argc, char*** argv, void** error)
{
    using Start = int (*)(int*, char***, void**);
    static const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "gst_init_check"));
    const int started = start ? start(argc, argv, error) : 0;
    if (started) {
        vl::test::hookGStreamerOnce();
    }
    return started;
}
