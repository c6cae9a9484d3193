/*
 * Checks order, thread and lifetime of work on the GLib main queue and on the serial background
 * queue, with a real loop and real time. Main queue tests get a fresh queue from a shared fixture
 * and follow one pattern: queue work that records itself in local variables, turn the loop through
 * MainLoopRunner until a condition holds, then compare the record. Queued work refers to those
 * locals, so it has to be finished or cancelled before they go. The serial queue's tests need no
 * loop and wait on its destructor or on a future. The last test covers the debug check for the
 * main thread, with the failing cases run in child processes.
 */
#include "platform/MainQueue.h"

#include "support/MainLoopRunner.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vl::platform {
namespace {

using test::MainLoopRunner;

// Runs the loop until a timer due `seconds` from now has fired: timers fire in due order, so
// every earlier one has had its chance by then.
bool runUntilTimersDueBefore(MainQueue& queue, double seconds)
{
    bool fired = false;
    // The handle has to stay in a local during the wait: a dropped handle cancels its timer, and
    // `fired` would then stay false until the runner gives up.
    auto sentinel = queue.dispatchAfter(seconds, [&] { fired = true; });
    return MainLoopRunner::runUntil([&] { return fired; });
}

class MainQueueTest : public ::testing::Test
{
protected:
    std::shared_ptr<MainQueue> owned = makeGLibMainQueue();
    // Bound to `*owned`, so it must stay declared after it: members are initialised in declaration
    // order.
    MainQueue& queue = *owned;
};

TEST_F(MainQueueTest, TheGLibQueueBelongsToTheFirstThread)
{
    EXPECT_TRUE(queue.isCurrentThread());
    // Starts as the wrong answer, so a thread that did not write it fails the test.
    bool workerIsCurrent = true;
    std::thread([&] { workerIsCurrent = queue.isCurrentThread(); }).join();
    EXPECT_FALSE(workerIsCurrent);
}

TEST_F(MainQueueTest, WorkFromAWorkerRunsOnTheMainThreadInOrder)
{
    // Needs no lock as long as the work runs on this thread: the worker only queues and does not
    // touch the vector.
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    auto mainThread = std::this_thread::get_id();
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            // `i` is copied because the worker's loop has moved on by the time the work runs.
            queue.dispatch([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread &&
                            queue.isCurrentThread();
                order.push_back(i);
            });
        }
    });
    // Nothing turns the loop until the worker has ended, so a dispatch that waited for its work to
    // run would hang here.
    worker.join();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return order.size() == 200; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST_F(MainQueueTest, DispatchFromTheMainThreadNeverRunsInsideTheCall)
{
    // Inside a running loop the main thread owns the context, where g_main_context_invoke
    // would run at once.
    bool ranInside = false;
    bool ran = false;
    queue.dispatch([&] {
        bool inCall = true;
        queue.dispatch([&] { ran = true; });
        // Read while the outer work is still running, so `ran` is true here only if the inner
        // dispatch ran its work before returning.
        ranInside = ran && inCall;
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return ran; }));
    EXPECT_FALSE(ranInside);
}

TEST_F(MainQueueTest, WorkYieldingToFramesRunsAfterFramesInItsOwnOrder)
{
    // Stand-ins for GTK's sources: a frame at GDK_PRIORITY_REDRAW, background work at the
    // default idle priority. Each is attached after the lane's work it is compared with.
    std::vector<std::string> order;
    // The source owns the heap copy of the function and deletes it through the destroy callback.
    // The unref gives up this function's reference, and the context keeps the source until it has
    // run.
    const auto attachIdle = [&](int priority, std::string name) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, priority);
        g_source_set_callback(
            source,
            +[](gpointer data) -> gboolean {
                // GLib takes plain function pointers, which cannot capture, so the callable
                // travels through the data pointer.
                auto* call = static_cast<std::function<void()>*>(data);
                (*call)();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>([&order, name] { order.push_back(name); }),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    };
    // "yield 3" is queued while "yield 1" runs, when "yield 2" is already waiting, so it comes
    // third.
    queue.dispatchYieldingToFrames([&] {
        order.push_back("yield 1");
        queue.dispatchYieldingToFrames([&] { order.push_back("yield 3"); });
    });
    queue.dispatchYieldingToFrames([&] { order.push_back("yield 2"); });
    // Taken before the loop turns: an entry at this point would mean that a dispatch ran its work
    // at once.
    const bool ranInside = !order.empty();
    attachIdle(G_PRIORITY_DEFAULT_IDLE, "default idle");
    // GLib runs lower numbers first. This is 100 + 20 = 120 and the default idle is 200, so the
    // expected order puts the lane between the two. The ordinary work is queued last and still has
    // to come first.
    attachIdle(G_PRIORITY_HIGH_IDLE + 20, "frame");
    queue.dispatch([&] { order.push_back("ordinary"); });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return order.size() == 6; }));
    EXPECT_FALSE(ranInside);
    EXPECT_EQ(order, (std::vector<std::string>{"ordinary", "frame", "yield 1", "yield 2", "yield 3",
                                               "default idle"}));
}

TEST_F(MainQueueTest, WorkYieldingToFramesStillRunsWhileHigherWorkIsAlwaysReady)
{
    // Frames that never stop (an animation slower than its interval) and ordinary work that
    // keeps queueing more: either alone would starve a plain low-priority source.
    struct Case
    {
        const char* name;
        bool endlessFrames;
    };
    for (const Case& c : {Case{"endless frames", true}, Case{"endless ordinary work", false}}) {
        SCOPED_TRACE(c.name);
        bool stop = false;
        GSource* frames = nullptr;
        // Declared outside the branch because each run queues it again by reference, long after
        // the branch has ended.
        std::function<void()> ordinary;
        if (c.endlessFrames) {
            frames = g_idle_source_new();
            g_source_set_priority(frames, G_PRIORITY_HIGH_IDLE + 20);
            g_source_set_callback(
                frames,
                +[](gpointer) -> gboolean {
                    // The source stays ready after each run, so at every turn of the loop there is
                    // something of higher priority than the lane.
                    g_usleep(2000);
                    return G_SOURCE_CONTINUE;
                },
                nullptr, nullptr);
            // The reference from creation is kept this time, as the source is destroyed by hand
            // below.
            g_source_attach(frames, g_main_context_default());
        } else {
            ordinary = [&] {
                g_usleep(500);
                // Ends the chain: the run still queued when `stop` is set does not queue another,
                // so the loop can settle.
                if (!stop) {
                    queue.dispatch(ordinary);
                }
            };
            queue.dispatch(ordinary);
        }
        std::vector<int> order;
        for (int i = 0; i < 3; ++i) {
            queue.dispatchYieldingToFrames([&order, i] { order.push_back(i); });
        }
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return order.size() == 3; }, 5));
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        stop = true;
        if (frames) {
            g_source_destroy(frames);
            g_source_unref(frames);
        }
        // Ordinary work still queued refers to this round's `stop` and `ordinary`, so it must run
        // out before the round ends.
        EXPECT_TRUE(MainLoopRunner::runUntilSettled());
    }
}

TEST_F(MainQueueTest, TimersFireAfterTheirDelayInDueOrder)
{
    std::vector<int> order;
    auto start = std::chrono::steady_clock::now();
    double firstElapsed = 0;
    // The longer delay is made first, so firing in order of creation would give 2, 1.
    auto later = queue.dispatchAfter(0.12, [&] { order.push_back(2); });
    auto sooner = queue.dispatchAfter(0.05, [&] {
        firstElapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        order.push_back(1);
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Allows 5 ms less than the delay asked for. Lateness is not checked, so a busy machine does
    // not fail the test.
    EXPECT_GE(firstElapsed, 0.045);
    later.cancel(); // after firing: harmless
}

TEST_F(MainQueueTest, CancelledOrDroppedTimersDoNotFire)
{
    // Each timer adds a different power of ten, so a wrong sum names the culprits: 110 would mean
    // the dropped one and the victim.
    int fired = 0;
    auto cancelled = queue.dispatchAfter(0.02, [&] { fired += 1; });
    cancelled.cancel();
    {
        auto dropped = queue.dispatchAfter(0.02, [&] { fired += 10; });
    }
    // On the heap so that the killer can destroy the handle at 0.03, while the timer due at 0.08
    // is still waiting.
    auto victim = std::make_unique<TimerHandle>(queue.dispatchAfter(0.08, [&] { fired += 100; }));
    auto killer = queue.dispatchAfter(0.03, [&] { victim.reset(); });
    ASSERT_TRUE(runUntilTimersDueBefore(queue, 0.12));
    EXPECT_EQ(fired, 0);
}

TEST_F(MainQueueTest, RepeatingTimerRunsUntilItsHandleGoes)
{
    int ticks = 0;
    // The work cancels its own timer through this variable. That works because the first tick
    // needs the loop, which turns after the assignment.
    TimerHandle timer = queue.repeating(0.01, [&] {
        if (++ticks == 3) {
            timer.cancel();
        }
    });
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return ticks >= 3; }));
    // A timer that survived its cancel would tick several more times in this wait.
    ASSERT_TRUE(runUntilTimersDueBefore(queue, 0.05)); // five periods
    EXPECT_EQ(ticks, 3);
}

TEST(SerialQueueTest, RunsInOrderOnOneBackgroundThreadAndDrainsOnDestruction)
{
    // Both vectors are filled on the worker and read after the queue's destructor has waited for
    // it, so they need no lock.
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> allQueued;
    std::shared_future<void> queued = allQueued.get_future().share();
    {
        SerialQueue serial;
        for (int i = 0; i < 500; ++i) {
            serial.dispatch([&, i] {
                if (i == 0) {
                    queued.wait_for(std::chrono::seconds(30)); // let the rest pile up
                }
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
        // Must come before the scope ends: the destructor waits for the work, and the first item
        // waits for this for up to 30 seconds.
        allQueued.set_value();
    } // waits for all 500
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], threads[0]);
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(SerialQueueTest, MayBeReleasedByItsOwnWork)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    auto serial = std::make_shared<SerialQueue>();
    // Taken before the capture empties `serial`; from then on the queued work holds the only
    // owner.
    auto* raw = serial.get();
    raw->dispatch([&finished, serial = std::move(serial)]() mutable {
        serial.reset(); // the last owner goes on the worker itself
        finished.set_value();
    });
    // A destructor that waited for the very thread it runs on would leave the promise unset, hence
    // the limit on the wait.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(MainThreadCheckTest, PassesOnlyOnTheMarkedThread)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out";
#else
    // In this style each death test runs the test program again in a child, so a thread marked
    // there leaves this process unmarked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    assertMainThread(); // the first thread, while none is marked
    EXPECT_DEATH(std::thread([] { assertMainThread(); }).join(), "");
    // Once main marks a thread, that one is the main thread, not the first.
    EXPECT_DEATH(
        {
            std::thread([] { markMainThread(); }).join();
            assertMainThread();
        },
        "");
    markMainThread();
    assertMainThread();
#endif
}

} // namespace
} // namespace vl::platform
