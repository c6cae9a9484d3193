#include "service/CacheFileWriter.h"

#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vl::service {
namespace {

namespace fs = std::filesystem;

// Polls until the condition holds, for at most a minute (a busy machine is slow, not stuck);
// answers whether it held.
template <typename Condition> bool waitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A serialiser that holds the worker until the test lets it go (or a minute has passed, so a
// faulty writer fails the test instead of hanging it).
struct Gate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};

    CacheFileWriter::Serialiser holding(std::string text)
    {
        return [this, text]() -> std::optional<std::string> {
            entered = true;
            EXPECT_TRUE(waitFor([this] { return open.load(); })) << "the gate was never opened";
            return text;
        };
    }
    bool waitUntilEntered()
    {
        return waitFor([this] { return entered.load(); });
    }
};

CacheFileWriter::Serialiser text(std::string value)
{
    return [value]() -> std::optional<std::string> { return value; };
}

class CacheFileWriterTest : public ::testing::Test
{
protected:
    fs::path file(const std::string& name) const { return xdg.root() / name; }

    test::ScopedXdgHome xdg;
    std::shared_ptr<CacheFiles> files = std::make_shared<CacheFiles>(platform::makeGLibMainQueue());
};

TEST_F(CacheFileWriterTest, AWriteRacingASignOutCannotBringADeletedFileBack)
{
    // The client's writer and the timeline's, on one worker: sign-out stops both.
    auto worker = std::make_shared<platform::SerialQueue>();
    CacheFileWriter writer(worker, files);
    CacheFileWriter other(worker, files);
    Gate gate;
    const fs::path unread = file("Unread.json");
    const fs::path highlights = file("Highlights.json");
    const fs::path entries = file("RecentEntries.json");
    std::atomic<int> dropped{0};
    const auto reportDropped = [&dropped](bool written) {
        if (!written) {
            ++dropped;
        }
    };
    writer.write(unread, gate.holding("[1,2]"));
    writer.write(highlights, text("{}"), reportDropped);
    other.write(entries, text("{}"), reportDropped);
    ASSERT_TRUE(gate.waitUntilEntered());

    // Sign-out: the queued writes are dropped, the one in progress waited for, then the files
    // go. The gate opens only once sign-out has dropped the queued ones: it is under way.
    std::thread opener([&gate, &dropped] {
        EXPECT_TRUE(waitFor([&dropped] { return dropped.load() == 2; }));
        gate.open = true;
    });
    files->cancelAllWritesAndWait();
    EXPECT_TRUE(gate.open);
    EXPECT_TRUE(fs::exists(unread));
    fs::remove(unread);
    opener.join();

    writer.flush();
    other.flush();
    worker.reset();
    EXPECT_FALSE(fs::exists(unread));
    EXPECT_FALSE(fs::exists(highlights));
    EXPECT_FALSE(fs::exists(entries));
}

TEST_F(CacheFileWriterTest, WritesInOrderAndANewerSnapshotReplacesAQueuedOne)
{
    auto worker = std::make_shared<platform::SerialQueue>();
    CacheFileWriter writer(worker, files);
    Gate gate;
    const fs::path blocker = file("Blocker.json");
    const fs::path target = file("Target.json");
    writer.write(blocker, gate.holding("x"));
    int serialised = 0;
    writer.write(target, [&serialised]() -> std::optional<std::string> {
        ++serialised;
        return "old";
    });
    writer.write(target, text("new"));
    writer.write(file("Skipped.json"), [] { return std::optional<std::string>(); });
    gate.open = true;
    writer.flush();
    EXPECT_EQ(serialised, 0);
    EXPECT_EQ(platform::readFile(target), "new");
    EXPECT_EQ(platform::readFile(blocker), "x");
    EXPECT_FALSE(fs::exists(file("Skipped.json")));
}

TEST_F(CacheFileWriterTest, EveryWriteReportsOnceWhetherItWroteItsFile)
{
    // Written, left alone by its serialiser, replaced while queued, dropped at sign-out: each
    // write reports once, a written one after its file is whole.
    auto worker = std::make_shared<platform::SerialQueue>();
    CacheFileWriter writer(worker, files);
    Gate gate;
    struct Report
    {
        std::atomic<int> calls{0};
        std::atomic<bool> written{false};
        std::atomic<bool> fileWhole{false};
    };
    Report blocker, replaced, skipped, newer, dropped;
    auto reporting = [&](Report& report, const fs::path& path, std::string expected) {
        return [&report, path, expected](bool written) {
            report.written = written;
            report.fileWhole = platform::readFile(path) == expected;
            report.calls += 1;
        };
    };
    const fs::path target = file("Target.json");
    writer.write(file("Blocker.json"), gate.holding("x"),
                 reporting(blocker, file("Blocker.json"), "x"));
    writer.write(target, text("old"), reporting(replaced, target, "old"));
    writer.write(
        file("Skipped.json"), [] { return std::optional<std::string>(); },
        reporting(skipped, file("Skipped.json"), ""));
    writer.write(target, text("new"), reporting(newer, target, "new"));
    EXPECT_EQ(replaced.calls, 1);
    EXPECT_FALSE(replaced.written);

    gate.open = true;
    writer.flush();
    for (Report* report : {&blocker, &newer}) {
        EXPECT_EQ(report->calls, 1);
        EXPECT_TRUE(report->written);
        EXPECT_TRUE(report->fileWhole);
    }
    EXPECT_EQ(skipped.calls, 1);
    EXPECT_FALSE(skipped.written);
    EXPECT_EQ(replaced.calls, 1);

    Gate second;
    writer.write(file("Blocker.json"), second.holding("y"));
    writer.write(file("Dropped.json"), text("{}"), reporting(dropped, file("Dropped.json"), ""));
    ASSERT_TRUE(second.waitUntilEntered());
    // The queued write is dropped before the one in progress is let go.
    std::thread opener([&second, &dropped] {
        EXPECT_TRUE(waitFor([&dropped] { return dropped.calls.load() == 1; }));
        second.open = true;
    });
    files->cancelAllWritesAndWait();
    opener.join();
    writer.flush();
    EXPECT_EQ(dropped.calls, 1);
    EXPECT_FALSE(dropped.written);
    EXPECT_FALSE(fs::exists(file("Dropped.json")));
}

TEST_F(CacheFileWriterTest, HeldWritesPutDownOnlyTheLastAndARemovalComesAfterThem)
{
    const fs::path selected = file("Selected.json");
    for (const bool withWorker : {true, false}) {
        auto worker = withWorker ? std::make_shared<platform::SerialQueue>() : nullptr;
        CacheFileWriter writer(worker, files);
        int serialised = 0;
        const auto counted = [&serialised](std::string value) {
            return [&serialised, value]() -> std::optional<std::string> {
                ++serialised;
                return value;
            };
        };

        // Held: nothing is written until the writer lets go, and then only the last.
        for (int row = 1; row <= 20; ++row) {
            writer.writeHeld(selected, counted(std::to_string(row)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(fs::exists(selected)) << withWorker;
        writer.releaseHeld();
        writer.flush();
        EXPECT_EQ(platform::readFile(selected), "20") << withWorker;
        EXPECT_EQ(serialised, 1) << withWorker;

        // A removal drops a held write and lands after a queued one.
        writer.writeHeld(selected, counted("held"));
        writer.remove(selected);
        writer.releaseHeld();
        writer.flush();
        EXPECT_FALSE(fs::exists(selected)) << withWorker;
        Gate gate;
        // Without a worker the write happens in the call, which must not wait for the gate.
        gate.open = !withWorker;
        writer.write(selected, gate.holding("queued"));
        writer.remove(selected);
        gate.open = true;
        writer.flush();
        EXPECT_FALSE(fs::exists(selected)) << withWorker;

        // Sign-out drops a held write; a going writer puts one down.
        writer.writeHeld(selected, counted("dropped"));
        files->cancelAllWritesAndWait();
        writer.releaseHeld();
        writer.flush();
        EXPECT_FALSE(fs::exists(selected)) << withWorker;
        {
            CacheFileWriter going(worker, files);
            going.writeHeld(selected, counted("kept at quit"));
        }
        EXPECT_EQ(platform::readFile(selected), "kept at quit") << withWorker;
        fs::remove(selected);
    }
}

TEST_F(CacheFileWriterTest, WithoutAWorkerTheWriteHappensInTheCall)
{
    CacheFileWriter inline_(nullptr, files);
    inline_.write(file("Now.json"), text("[]"));
    EXPECT_EQ(platform::readFile(file("Now.json")), "[]");

    // The main queue is no worker: it would write only after the caller's next step.
    CacheFileWriter onMain(platform::makeGLibMainQueue(), nullptr);
    onMain.write(file("Main.json"), text("{}"));
    EXPECT_EQ(platform::readFile(file("Main.json")), "{}");
}

TEST_F(CacheFileWriterTest, AGoingWriterFinishesItsQueue)
{
    auto worker = std::make_shared<platform::SerialQueue>();
    {
        CacheFileWriter writer(worker, files);
        writer.write(file("Last.json"), text("[9]"));
    }
    EXPECT_EQ(platform::readFile(file("Last.json")), "[9]");
}

} // namespace
} // namespace vl::service
