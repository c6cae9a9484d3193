/*
 * Checks the hand-driven main queue that tests use in place of a real loop: work waits for
 * runUntilIdle, and timers wait for advance to move a virtual clock. No real time has to pass, so
 * order and times are compared exactly. runUntilIdle returns how many items it ran and leaves
 * timers that are not due, while advance stops at each due timer's moment and runs the work it
 * queued before going on. As with the real queue, a timer lasts only as long as its handle.
 */
#include "support/ManualMainQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {
namespace {

TEST(ManualMainQueueTest, RunsDispatchedWorkLaterInOrder)
{
    ManualMainQueue queue;
    std::vector<int> order;
    queue.dispatch([&] {
        order.push_back(1);
        // Work queued while running belongs to the same idle run, after what was there.
        queue.dispatch([&] { order.push_back(3); });
    });
    queue.dispatch([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    // The third item does not exist until the first one runs.
    EXPECT_EQ(queue.pendingCount(), 2u);

    EXPECT_EQ(queue.runUntilIdle(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(queue.runUntilIdle(), 0);
}

TEST(ManualMainQueueTest, TimersFireInDueOrderOnTheVirtualClock)
{
    ManualMainQueue queue;
    std::vector<std::pair<int, double>> fired; // (delay, virtual time when it ran)
    std::vector<platform::TimerHandle> handles;
    for (int delay : {300, 10, 3, 15}) {
        // The handles are kept because dropping one would cancel its timer. `delay` is copied, as
        // the loop variable is gone when the timer fires.
        handles.push_back(
            queue.dispatchAfter(delay, [&, delay] { fired.emplace_back(delay, queue.now()); }));
    }
    // The clock stands at 0 and none is due, yet waiting timers count as pending.
    EXPECT_EQ(queue.runUntilIdle(), 0);
    EXPECT_EQ(queue.pendingCount(), 4u);

    // Between the timers at 3 and 10: one fires, and the clock still goes on to 9.5 instead of
    // stopping at 3.
    queue.advance(9.5);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_DOUBLE_EQ(queue.now(), 9.5);

    // Moves by 300, not to 300: 9.5 + 300 = 309.5, just past the last timer. Each timer sees its
    // own due time on the clock, not the end of the advance.
    queue.advance(300);
    const std::vector<std::pair<int, double>> expected{{3, 3}, {10, 10}, {15, 15}, {300, 300}};
    EXPECT_EQ(fired, expected);
    EXPECT_DOUBLE_EQ(queue.now(), 309.5);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualMainQueueTest, WorkQueuedByATimerRunsAtThatTimersMoment)
{
    ManualMainQueue queue;
    double ranAt = -1;
    auto timer = queue.dispatchAfter(5, [&] { queue.dispatch([&] { ranAt = queue.now(); }); });
    // Gives the clock another stop after 5. Work held back until the next timer would record 8,
    // and work left to the end of the advance 10.
    auto later = queue.dispatchAfter(8, [] {});
    queue.advance(10);
    EXPECT_DOUBLE_EQ(ranAt, 5);
}

TEST(ManualMainQueueTest, WorkYieldingToFramesRunsInItsOwnOrderBehindOrdinaryWork)
{
    ManualMainQueue queue;
    std::vector<std::string> order;
    // Not due while the clock stands at 0, so runUntilIdle below leaves it for the advance.
    auto timerAtOne = queue.dispatchAfter(1, [&] {
        order.push_back("timer at 1");
        queue.dispatchYieldingToFrames([&] { order.push_back("yield from timer"); });
        queue.dispatch([&] { order.push_back("ordinary from timer"); });
    });
    auto dueNow = queue.dispatchAfter(0, [&] { order.push_back("timer due now"); });
    queue.dispatchYieldingToFrames([&] {
        order.push_back("yield 1");
        // Ordinary work it queues still goes ahead of the lane's next item.
        queue.dispatch([&] { order.push_back("ordinary from yield 1"); });
        // Goes to the end of the lane, behind "yield 2", which is queued before anything runs.
        queue.dispatchYieldingToFrames([&] { order.push_back("yield 3"); });
    });
    queue.dispatch([&] { order.push_back("ordinary"); });
    queue.dispatchYieldingToFrames([&] { order.push_back("yield 2"); });
    EXPECT_TRUE(order.empty()) << "ran inside the call";

    // Six counts the timer due now, two ordinary items and three of the lane's; the timer at 1 is
    // still waiting.
    EXPECT_EQ(queue.runUntilIdle(), 6);
    EXPECT_EQ(order, (std::vector<std::string>{"timer due now", "ordinary", "yield 1",
                                               "ordinary from yield 1", "yield 2", "yield 3"}));

    // A timer due later than the lane's work does not overtake it.
    order.clear();
    queue.dispatchYieldingToFrames([&] { order.push_back("yield before the timer"); });
    // The lane's item is ready at 0 and runs before the clock reaches 1. The timer then queues its
    // lane item first, but its ordinary one still goes ahead.
    queue.advance(2);
    EXPECT_EQ(order, (std::vector<std::string>{"yield before the timer", "timer at 1",
                                               "ordinary from timer", "yield from timer"}));
}

TEST(ManualMainQueueTest, CancelledTimersNeverRun)
{
    ManualMainQueue queue;
    // Each timer adds its own power of ten, so a final 1 proves that `kept` alone ran.
    int ran = 0;
    auto cancelled = queue.dispatchAfter(3, [&] { ran += 100; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    {
        auto dropped = queue.dispatchAfter(3, [&] { ran += 10; });
    }

    platform::TimerHandle victim = queue.dispatchAfter(20, [&] { ran += 1000; });
    // Due at 10, before the victim's 20, so the cancel happens in the middle of the same advance.
    auto killer = queue.dispatchAfter(10, [&] { victim.cancel(); });
    auto kept = queue.dispatchAfter(30, [&] { ran += 1; });
    // The victim, the killer and the kept timer: cancelled and dropped ones leave the count at
    // once.
    EXPECT_EQ(queue.pendingCount(), 3u);

    queue.advance(60);
    EXPECT_EQ(ran, 1);
    kept.cancel(); // after it ran: harmless
}

TEST(ManualMainQueueTest, RepeatingTimersRunEachIntervalUntilCancelled)
{
    ManualMainQueue queue;
    std::vector<double> ticks;
    platform::TimerHandle timer = queue.repeating(15, [&] {
        ticks.push_back(queue.now());
        if (ticks.size() == 3) {
            timer.cancel(); // from inside its own run
        }
    });
    queue.advance(14);
    EXPECT_TRUE(ticks.empty());
    // Takes the clock from 14 to 114, enough for seven ticks if the cancel at the third, at 45,
    // had no effect.
    queue.advance(100);
    EXPECT_EQ(ticks, (std::vector<double>{15, 30, 45}));
    EXPECT_EQ(queue.pendingCount(), 0u);

    int runs = 0;
    auto fast = queue.repeating(0, [&] { ++runs; }); // floored, so advance ends
    queue.advance(0.0105);
    // Ten runs fit a floor of 0.001: they fall at 0.001 to 0.010 after the start, and the extra
    // 0.0005 keeps the tenth clear of rounding.
    EXPECT_EQ(runs, 10);
}

TEST(ManualMainQueueTest, WorkFromOtherThreadsWaitsForTheTestThread)
{
    ManualMainQueue queue;
    EXPECT_TRUE(queue.isCurrentThread());
    bool otherThreadIsCurrent = true;
    // Filled by the queued work, which runs on the test thread after the join, so it needs no
    // lock.
    std::vector<std::thread::id> ranOn;
    std::thread worker([&] {
        otherThreadIsCurrent = queue.isCurrentThread();
        for (int i = 0; i < 100; ++i) {
            queue.dispatch([&] { ranOn.push_back(std::this_thread::get_id()); });
        }
    });
    worker.join();
    EXPECT_FALSE(otherThreadIsCurrent);
    // The worker has ended with all 100 items queued, so an entry here would have been made on the
    // wrong thread.
    EXPECT_TRUE(ranOn.empty());
    EXPECT_EQ(queue.runUntilIdle(), 100);
    for (auto id : ranOn) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST(ManualMainQueueTest, HandlesOutliveTheirQueue)
{
    platform::TimerHandle handle;
    {
        ManualMainQueue queue;
        // The timer is still pending when the queue goes, so the handle is left active with
        // nothing behind it.
        handle = queue.dispatchAfter(1, [] {});
    }
    handle.cancel(); // must not touch the queue that went
    SUCCEED();
}

} // namespace
} // namespace vl::test
