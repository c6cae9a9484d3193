/*
 * Exercises observer registration and delivery. A post from the test's own thread runs the
 * matching observers before it returns, while a post from another thread becomes work on the main
 * queue, which here runs only when a test drains it. Each registration lives as long as its token,
 * so the tests keep tokens in named variables and end, move or overwrite them to change who is
 * called.
 */
#include "platform/NotificationCenter.h"

#include "support/ManualMainQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vl::platform {
namespace {

class NotificationCenterTest : public ::testing::Test
{
protected:
    // Declared before the centre, so the manual queue is installed before the centre is built and
    // is still there when it is destroyed.
    test::ManualMainQueue::Installation queue = test::ManualMainQueue::install();
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderBeforePostReturns)
{
    int senderA = 0, senderB = 0;
    std::vector<std::string> got;
    auto any = center.addObserver("Changed", nullptr, [&](const Notification& n) {
        got.push_back("any:" + std::string(n.object == &senderA   ? "A"
                                           : n.object == &senderB ? "B"
                                                                  : "-"));
    });
    auto onlyA = center.addObserver("Changed", &senderA, [&](const Notification& n) {
        got.push_back("onlyA:" + n.userInfo.value("k", std::string()));
    });
    auto otherName =
        center.addObserver("Other", nullptr, [&](const Notification&) { got.push_back("other"); });

    // Traced through: the post from A reaches both observers in the order they were added, the one
    // from B only the observer without a sender filter, and so does the post without a sender,
    // where n.object matches neither address and gives "any:-".
    center.post("Changed", &senderA, {{"k", "v"}});
    center.post("Changed", &senderB);
    center.post("Changed");
    EXPECT_EQ(got, (std::vector<std::string>{"any:A", "onlyA:v", "any:B", "any:-"}));
    EXPECT_EQ(queue->pendingCount(), 0u);
}

TEST_F(NotificationCenterTest, TokensRemoveTheirObserver)
{
    int calls = 0;
    auto observe = [&](const Notification&) { ++calls; };
    auto reset = center.addObserver("N", nullptr, observe);
    reset.reset();
    {
        auto scoped = center.addObserver("N", nullptr, observe);
    }
    auto moved = center.addObserver("N", nullptr, observe);
    ObserverToken kept = std::move(moved);
    moved.reset(); // a moved-from token owns nothing

    center.post("N");
    EXPECT_EQ(calls, 1);
    // Assigning an empty token over a live one must release the old registration, so the count
    // stays at 1 after the next post.
    kept = ObserverToken();
    center.post("N");
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, ChangesDuringDeliveryApplyFromTheNextPost)
{
    std::vector<std::string> got;
    // The observers capture these tokens by reference and reset or assign them during delivery, so
    // they have to exist before the first observer is added.
    ObserverToken second, added, self;
    bool addedOnce = false;
    auto first = center.addObserver("N", nullptr, [&](const Notification&) {
        got.push_back("first");
        second.reset(); // removed before its turn: not called in this delivery
        if (!addedOnce) {
            addedOnce = true;
            added = center.addObserver("N", nullptr,
                                       [&](const Notification&) { got.push_back("added"); });
        }
    });
    second =
        center.addObserver("N", nullptr, [&](const Notification&) { got.push_back("second"); });
    // Removes itself while running; its captures must stay valid until it returns.
    self = center.addObserver("N", nullptr, [&, text = std::string("self")](const Notification&) {
        self.reset();
        got.push_back(text);
    });

    center.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"first", "self"}));
    got.clear();
    // By now "second" and "self" are gone, and addedOnce stops "first" from registering another
    // observer, which leaves exactly one "added".
    center.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"first", "added"}));
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheMainQueue)
{
    std::vector<std::pair<int, std::thread::id>> got;
    auto token = center.addObserver("Loaded", nullptr, [&](const Notification& n) {
        got.emplace_back(n.userInfo.value("n", -1), std::this_thread::get_id());
    });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            center.post("Loaded", nullptr, {{"n", i}});
        }
    });
    // Once the worker has been joined all three posts have been made, so an empty list shows that
    // they were queued and not merely late.
    worker.join();
    EXPECT_TRUE(got.empty());

    // One queued delivery for each post; the loop below checks that they kept their order and ran
    // on this thread.
    EXPECT_EQ(queue->runUntilIdle(), 3);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].first, i);
        EXPECT_EQ(got[i].second, std::this_thread::get_id());
    }
}

TEST_F(NotificationCenterTest, QueuedDeliveryForACentreThatWentDoesNothing)
{
    int calls = 0;
    {
        NotificationCenter shortLived;
        auto token = shortLived.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
        // Joining at once makes sure the delivery is already queued when the scope ends and the
        // centre is destroyed.
        std::thread([&] { shortLived.post("N"); }).join();
        // The token outlives nothing here, but the queued delivery outlives the centre.
    }
    queue->runUntilIdle();
    EXPECT_EQ(calls, 0);

    ObserverToken late;
    {
        NotificationCenter gone;
        late = gone.addObserver("N", nullptr, [](const Notification&) {});
    }
    late.reset(); // removing from a centre that went is harmless
}

} // namespace
} // namespace vl::platform
