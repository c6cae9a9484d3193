#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vl::platform {
class TaskQueue;
}

namespace vl::service {

class CacheFileWriter;

// What the program's large cache files share between the parts that read and write them:
// every writer alive, so a sign-out stops them all and a new client reads what the others
// wrote, and the one reading of a file made ahead of its use. One for the program, in
// vl::Services. Main thread, but for the reading itself.
class CacheFiles
{
public:
    // Completions of readings made ahead run on `mainQueue`.
    explicit CacheFiles(std::shared_ptr<platform::TaskQueue> mainQueue);
    CacheFiles(const CacheFiles&) = delete;
    CacheFiles& operator=(const CacheFiles&) = delete;

    // Drops every queued write of every writer and waits for the one in progress, so that
    // files deleted afterwards stay deleted (sign-out).
    void cancelAllWritesAndWait();
    // Runs what every writer still has queued here and now and waits for a write in progress.
    void flushAllWrites();

    // What a reading made of its file; only its maker and its taker know the type.
    using Reading = std::shared_ptr<void>;
    using ReadingCompletion = std::function<void(Reading reading)>;
    // Starts `read` of the file on the queue, in place of a reading of another file not taken
    // yet; with one of the same file not taken yet, that one stays and nothing starts.
    void readAhead(std::filesystem::path path, platform::TaskQueue& queue,
                   std::function<Reading(const std::filesystem::path& path)> read);
    // Takes the reading of the file made ahead, if any: true, and `completion` runs later on
    // the main queue once the reading is done; the main thread never waits for it. False
    // when there is none (or one of another file), and the completion never runs.
    bool takeReadAhead(const std::filesystem::path& path, ReadingCompletion completion);
    // Drops a reading made ahead that nothing will take.
    void dropReadAhead();

private:
    friend class CacheFileWriter;
    void add(CacheFileWriter* writer);
    void remove(CacheFileWriter* writer);

    struct ReadAhead;
    std::shared_ptr<platform::TaskQueue> m_mainQueue;
    std::vector<CacheFileWriter*> m_writers;
    // Shared with the queue that reads.
    std::shared_ptr<std::mutex> m_readAheadMutex;
    std::shared_ptr<ReadAhead> m_readAhead;
};

} // namespace vl::service
