#pragma once

#include "platform/MainQueue.h"
#include "service/CacheFiles.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::service {

// The one serial writer of the client's large cache files. The main thread hands it a path and
// a pure function over an immutable snapshot; the worker runs the function and writes what it
// answers atomically over the path (or makes the changes it answers), one write after another
// in the order they were queued. All members are for the main thread; only the queued work
// runs on the worker.
class CacheFileWriter
{
public:
    // Answers the file's text, or none to leave the file alone. Runs on the worker: it may read
    // only what it captured by value.
    using Serialiser = std::function<std::optional<std::string>()>;
    // One step of a write: a whole file put down atomically, or, with `appendAt`, bytes added
    // to a file that holds exactly that many bytes, synced.
    struct FileChange
    {
        std::filesystem::path path;
        std::string bytes;
        std::optional<size_t> appendAt;
    };
    // Answers the steps to make in order, none to leave the files alone. Runs on the worker
    // as a Serialiser does.
    using ChangesSerialiser = std::function<std::vector<FileChange>()>;
    // Told whether the file was written: on the worker once the write is over, or on the main
    // thread when the write is dropped. It must only pass the news on (to the main queue).
    using Finished = std::function<void(bool written)>;

    // Writes run on the queue; without one (or with a main queue) they run inside write().
    // The writer counts among the program's cache files, when given, until it goes.
    CacheFileWriter(std::shared_ptr<platform::TaskQueue> queue, std::shared_ptr<CacheFiles> files);
    // Waits for the queued writes, so a client that goes at the end of a run leaves its files.
    ~CacheFileWriter();
    CacheFileWriter(const CacheFileWriter&) = delete;
    CacheFileWriter& operator=(const CacheFileWriter&) = delete;

    // Queues a write. A write of the same path still waiting is dropped: the newer snapshot
    // replaces it whole.
    void write(std::filesystem::path path, Serialiser serialiser, Finished finished = nullptr);
    // The same for a file kept in several steps (`path` names it for the dropping); written
    // means every step was made, and the steps stop at the first that fails.
    void writeChanges(std::filesystem::path path, ChangesSerialiser serialiser,
                      Finished finished = nullptr);
    // The same, but the write waits here until releaseHeld() (or flush()) hands it to the
    // queue, so writes the user makes in quick succession put down only the last.
    void writeHeld(std::filesystem::path path, Serialiser serialiser, Finished finished = nullptr);
    void releaseHeld();
    // Drops the held writes, which then report that they did not write.
    void dropHeld();
    // Queues the removal of the file, in order with its writes: a write of it still waiting
    // is dropped, and one in progress lands first. Errors are ignored (written is true).
    void remove(std::filesystem::path path, Finished finished = nullptr);
    // Runs what is still queued or held here and now and waits for a write in progress.
    void flush();

private:
    friend class CacheFiles;
    struct Job;
    static ChangesSerialiser changesOfText(std::filesystem::path path, Serialiser serialiser);
    void enqueue(const std::shared_ptr<Job>& job);
    void dispatch(const std::shared_ptr<Job>& job);
    void cancelQueued();
    void waitAndForget();
    void prune();

    std::shared_ptr<platform::TaskQueue> m_queue;
    std::shared_ptr<CacheFiles> m_files;
    std::vector<std::shared_ptr<Job>> m_jobs;
};

} // namespace vl::service
