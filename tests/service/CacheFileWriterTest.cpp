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

// A serialiser that holds the worker until the test lets it go.
struct Gate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};

    CacheFileWriter::Serialiser holding(std::string text)
    {
        return [this, text]() -> std::optional<std::string> {
            entered = true;
            while (!open) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return text;
        };
    }
    void waitUntilEntered()
    {
        while (!entered) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
};

TEST_F(CacheFileWriterTest, AWriteRacingASignOutCannotBringADeletedFileBack)
{
    auto worker = std::make_shared<platform::SerialQueue>();
    CacheFileWriter writer(worker);
    Gate gate;
    const fs::path unread = file("Unread.json");
    const fs::path highlights = file("Highlights.json");
    writer.write(unread, gate.holding("[1,2]"));
    writer.write(highlights, text("{}"));
    gate.waitUntilEntered();

    // Sign-out: the write in progress is waited for, the queued one dropped, then the files go.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open = true;
    });
    CacheFileWriter::cancelAllAndWait();
    EXPECT_TRUE(gate.open);
    EXPECT_TRUE(fs::exists(unread));
    fs::remove(unread);
    opener.join();

    writer.flush();
    worker.reset();
    EXPECT_FALSE(fs::exists(unread));
    EXPECT_FALSE(fs::exists(highlights));
}

TEST_F(CacheFileWriterTest, WritesInOrderAndANewerSnapshotReplacesAQueuedOne)
{
    auto worker = std::make_shared<platform::SerialQueue>();
    CacheFileWriter writer(worker);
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

TEST_F(CacheFileWriterTest, WithoutAWorkerTheWriteHappensInTheCall)
{
    CacheFileWriter inline_(nullptr);
    inline_.write(file("Now.json"), text("[]"));
    EXPECT_EQ(platform::readFile(file("Now.json")), "[]");

    // The main queue is no worker: it would write only after the caller's next step.
    CacheFileWriter onMain(platform::makeGLibMainQueue());
    onMain.write(file("Main.json"), text("{}"));
    EXPECT_EQ(platform::readFile(file("Main.json")), "{}");
}

TEST_F(CacheFileWriterTest, AGoingWriterFinishesItsQueue)
{
    auto worker = std::make_shared<platform::SerialQueue>();
    {
        CacheFileWriter writer(worker);
        writer.write(file("Last.json"), text("[9]"));
    }
    EXPECT_EQ(platform::readFile(file("Last.json")), "[9]");
}

} // namespace
} // namespace vl::service
