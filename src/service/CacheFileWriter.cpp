#include "service/CacheFileWriter.h"

#include "platform/Files.h"

#include <algorithm>
#include <atomic>

namespace vl::service {

namespace {

enum JobState : int
{
    kQueued,
    kRunning,
    kCancelled,
    kDone,
};

} // namespace

// Shared by the main thread and the worker; only its state word changes after it is made.
struct CacheFileWriter::Job
{
    std::filesystem::path path;
    ChangesSerialiser serialiser;
    Finished finished;
    std::atomic<int> state{kQueued};

    // Whoever moves the job from queued to running writes it; the other side finds it taken.
    void runIfQueued()
    {
        int expected = kQueued;
        if (!state.compare_exchange_strong(expected, kRunning)) {
            return;
        }
        const std::vector<FileChange> changes = serialiser();
        bool written = !changes.empty();
        for (const FileChange& change : changes) {
            written = change.appendAt
                          ? platform::appendToFile(change.path, change.bytes, *change.appendAt)
                          : platform::writeFileAtomically(change.path, change.bytes);
            if (!written) {
                break;
            }
        }
        if (finished) {
            finished(written);
        }
        state.store(kDone);
        state.notify_all();
    }

    void waitWhileRunning()
    {
        int seen = state.load();
        while (seen == kRunning) {
            state.wait(seen);
            seen = state.load();
        }
    }

    bool cancelIfQueued()
    {
        int expected = kQueued;
        if (!state.compare_exchange_strong(expected, kCancelled)) {
            return false;
        }
        if (finished) {
            finished(false);
        }
        return true;
    }

    bool isOver() const
    {
        const int seen = state.load();
        return seen == kDone || seen == kCancelled;
    }
};

CacheFileWriter::CacheFileWriter(std::shared_ptr<platform::TaskQueue> queue,
                                 std::shared_ptr<CacheFiles> files)
    : m_queue(std::move(queue)), m_files(std::move(files))
{
    if (dynamic_cast<platform::MainQueue*>(m_queue.get())) {
        m_queue.reset();
    }
    if (m_files) {
        m_files->add(this);
    }
}

CacheFileWriter::~CacheFileWriter()
{
    if (m_files) {
        m_files->remove(this);
    }
    flush();
}

void CacheFileWriter::write(std::filesystem::path path, Serialiser serialiser, Finished finished)
{
    writeChanges(
        path,
        [path, serialiser = std::move(serialiser)]() -> std::vector<FileChange> {
            std::optional<std::string> text = serialiser();
            if (!text) {
                return {};
            }
            std::vector<FileChange> changes;
            changes.push_back({path, std::move(*text), std::nullopt});
            return changes;
        },
        std::move(finished));
}

void CacheFileWriter::writeChanges(std::filesystem::path path, ChangesSerialiser serialiser,
                                   Finished finished)
{
    prune();
    auto job = std::make_shared<Job>();
    job->path = std::move(path);
    job->serialiser = std::move(serialiser);
    job->finished = std::move(finished);
    if (!m_queue) {
        job->runIfQueued();
        return;
    }
    for (const auto& waiting : m_jobs) {
        if (waiting->path == job->path) {
            waiting->cancelIfQueued();
        }
    }
    m_jobs.push_back(job);
    m_queue->dispatch([job] { job->runIfQueued(); });
}

void CacheFileWriter::cancelAndWait()
{
    // Everything still queued is dropped first, so the worker cannot start the next write
    // while the one in progress is waited for.
    cancelQueued();
    waitAndForget();
}

void CacheFileWriter::cancelQueued()
{
    for (const auto& job : m_jobs) {
        job->cancelIfQueued();
    }
}

void CacheFileWriter::waitAndForget()
{
    for (const auto& job : m_jobs) {
        job->waitWhileRunning();
    }
    m_jobs.clear();
}

void CacheFileWriter::flush()
{
    for (const auto& job : m_jobs) {
        job->runIfQueued();
        job->waitWhileRunning();
    }
    m_jobs.clear();
}

void CacheFileWriter::prune()
{
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                [](const std::shared_ptr<Job>& job) { return job->isOver(); }),
                 m_jobs.end());
}

} // namespace vl::service
