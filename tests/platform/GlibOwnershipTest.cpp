/*
 * Checks that the C++ owners around GLib objects, errors, sources, signal handlers and
 * cancellables release what they hold once, at the right moment. Reference counts and counters
 * captured by the callbacks make each release visible. Tests with callbacks run the default main
 * context by hand, and often add a later marker source whose call shows that an earlier one had
 * its chance to run.
 */
#include "platform/glib/CancellableScope.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/SignalConnection.h"
#include "platform/glib/Timers.h"
#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace vl::glib {
namespace {

// Reads the count straight from the object, so the object must still be alive.
guint refCount(gpointer object)
{
    return G_OBJECT(object)->ref_count;
}

// An iteration waits when nothing is ready, so the limit bounds the number of turns and not the
// time. Some source has to be pending, or this blocks.
void iterateUntil(const std::function<bool()>& done, int maxIterations = 1000)
{
    for (int i = 0; i < maxIterations && !done(); ++i) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

TEST(ObjectPtrTest, AdoptRefAndRefSinkTakeTheRightNumberOfReferences)
{
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    {
        // Takes over the reference that g_object_new returned, so the count stays at 1; ref()
        // below adds its own.
        auto adopted = adopt(raw);
        EXPECT_EQ(refCount(raw), 1u);
        {
            auto second = ref(raw);
            EXPECT_EQ(refCount(raw), 2u);
            ObjectPtr<GObject> copy = second;
            EXPECT_EQ(refCount(raw), 3u);
            ObjectPtr<GObject> moved = std::move(copy);
            EXPECT_EQ(refCount(raw), 3u);
            EXPECT_FALSE(copy);
            copy = moved; // copy-assign over an empty pointer
            EXPECT_EQ(refCount(raw), 4u);
            moved = std::move(copy); // move-assign drops the old reference
            EXPECT_EQ(refCount(raw), 3u);
        }
        EXPECT_EQ(refCount(raw), 1u);
        // GLib sets raw to null when the object is disposed. Reading the count afterwards would
        // touch freed memory, so this is how the end is observed.
        g_object_add_weak_pointer(raw, reinterpret_cast<gpointer*>(&raw));
    }
    EXPECT_EQ(raw, nullptr) << "the last ObjectPtr must free the object";

    // A floating object is sunk, not referenced twice.
    GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    // The object starts with a count of 1 that is marked floating. Sinking clears the mark and
    // claims that same reference, so the count stays 1.
    auto sunk = refSink(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(refCount(floating), 1u);
}

TEST(UniquePtrTest, OutParameterFillsTheOwner)
{
    ErrorPtr error;
    GFile* missing = g_file_new_for_path("/nonexistent/vesket/file");
    char* contents = nullptr;
    EXPECT_FALSE(g_file_load_contents(missing, nullptr, &contents, nullptr, nullptr, out(error)));
    // Released before the ASSERT, which would leave the test early on failure.
    g_object_unref(missing);
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
}

TEST(GLibTimerTest, DestroyedBeforeItFiresNeverRuns)
{
    bool ran = false;
    {
        auto source = glib::idle([&] {
            ran = true;
            return false;
        });
        EXPECT_TRUE(source.isActive());
    }
    bool later = false;
    // Added after the first source and through the same call, so had that one survived it would
    // have run by the time this marker does.
    auto marker = glib::idle([&] {
        later = true;
        return false;
    });
    iterateUntil([&] { return later; });
    EXPECT_FALSE(ran);
}

TEST(GLibTimerTest, OneShotThatEndedItselfCanStillBeCancelled)
{
    int runs = 0;
    auto source = glib::idle([&] {
        ++runs;
        return false;
    });
    iterateUntil([&] { return runs > 0; });
    // The callback returned false, so GLib has already removed the source; removing its id a
    // second time would log a critical warning.
    source.cancel(); // no critical about a missing source
    EXPECT_EQ(runs, 1);

    // A repeating source runs until it answers false, and may cancel its own handle.
    int ticks = 0;
    // Declared before it is assigned because the callback captures it by reference in order to
    // cancel itself.
    platform::TimerHandle repeating;
    repeating = glib::timeout(1, [&] {
        if (++ticks == 3) {
            repeating.cancel();
        }
        // Answers true even in the third run, so the end comes from cancel() and not from the
        // return value.
        return true;
    });
    iterateUntil([&] { return !repeating.isActive(); });
    bool later = false;
    // Five milliseconds leave the one-millisecond source time for further runs if cancelling had
    // not stopped it.
    auto marker = glib::timeout(5, [&] {
        later = true;
        return false;
    });
    iterateUntil([&] { return later; });
    EXPECT_EQ(ticks, 3);

    // Ids from the plain GLib calls are owned the same way: the handle removes the source.
    bool plainRan = false;
    {
        // g_idle_add takes a plain C function, so the lambda captures nothing and gets the flag
        // through its data pointer.
        auto fromID = glib::ownSourceId(g_idle_add(
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &plainRan));
        EXPECT_TRUE(fromID.isActive());
    }
    bool afterPlain = false;
    auto plainMarker = glib::idle([&] {
        afterPlain = true;
        return false;
    });
    iterateUntil([&] { return afterPlain; });
    EXPECT_FALSE(plainRan);
}

struct Counted
{
    explicit Counted(int& counter) : deletions(counter) {}
    ~Counted() { ++deletions; }
    // A reference to the test's counter, which therefore has to outlive the objects.
    int& deletions;
};

TEST(DeferredDeletionTest, DeletesOnTheNextTurnAndWhatIsKeptWithTheOwner)
{
    int deletions = 0;
    {
        DeferredDeletion<Counted> owner;
        Counted* answered = owner.keep(new Counted(deletions));
        owner.keep(new Counted(deletions));
        owner.deleteLater(answered);
        EXPECT_EQ(deletions, 0) << "never inside the handler that let it go";
        iterateUntil([&] { return deletions > 0; });
        EXPECT_EQ(deletions, 1);
        // Three deletions in all: the answered object on the main loop's turn, then the one still
        // kept and this waiting one when the owner is destroyed. This object was not handed to
        // keep() first.
        owner.deleteLater(new Counted(deletions)); // waits when the owner goes
    }
    EXPECT_EQ(deletions, 3);
}

TEST(SignalConnectionTest, DisconnectsOnDestructionAndOutlivesItsInstance)
{
    GSimpleAction* action = g_simple_action_new("test", nullptr);
    int activations = 0;
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    auto handler =
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); });
    {
        auto connection = SignalConnection::connect(action, "activate", handler, &activations);
        SignalConnection moved = std::move(connection);
        EXPECT_FALSE(connection.isConnected());
        EXPECT_TRUE(moved.isConnected());
        g_action_activate(G_ACTION(action), nullptr);
        EXPECT_EQ(activations, 1);
    }
    g_action_activate(G_ACTION(action), nullptr);
    EXPECT_EQ(activations, 1) << "the handler must be gone with its connection";

    auto outlived = SignalConnection::connect(action, "activate", handler, &activations);
    // Drops the last reference while the connection still holds its handler id. Disconnecting by
    // that id on the freed action would be a use after free.
    g_object_unref(action);
    outlived.disconnect(); // the instance is gone: nothing to do, nothing touched
    EXPECT_FALSE(outlived.isConnected());
}

TEST(CancellableScopeTest, CancelsWhenItGoesAndRenews)
{
    GCancellable* seen = nullptr;
    {
        CancellableScope scope;
        // The extra reference keeps the cancellable alive after the scope lets go of it, so its
        // state can still be read.
        seen = G_CANCELLABLE(g_object_ref(scope.get()));
        EXPECT_FALSE(scope.isCancelled());
        // Cancels the old cancellable and puts a new one in its place, so work begun earlier stops
        // while the scope can be used again.
        scope.renew();
        EXPECT_TRUE(g_cancellable_is_cancelled(seen));
        EXPECT_FALSE(scope.isCancelled());
        g_object_unref(seen);
        // Follows the renewed cancellable, to show that the end of the scope cancels that one as
        // well.
        seen = G_CANCELLABLE(g_object_ref(scope.get()));
    }
    EXPECT_TRUE(g_cancellable_is_cancelled(seen));
    g_object_unref(seen);
}

} // namespace
} // namespace vl::glib
