/*
 * Writes, appends to and removes cache files through jobs that a queue's worker and the main
 * thread may both try to run. Each job is shared between `m_jobs` and the task given to the queue,
 * and an atomic state word decides who gets it: running and cancelling both start by moving it out
 * of queued, so only one can succeed. A new job first cancels waiting ones for the same path, then
 * runs at once, goes to the queue or stays held. Flushing claims whatever is still queued on the
 * calling thread and waits for what the worker already took.
 */
#include "service/CacheFileWriter.h"

#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace vl::service {

namespace {

// A job goes from queued to running to done, or from queued to cancelled. Nothing leaves the last
// two states, and a running job can no longer be cancelled.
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
    // The job removes the file at `path` instead of writing it.
    bool removesFile = false;
    // Waits here, not on the queue, until the writer releases it; main thread only.
    bool held = false;
    std::atomic<int> state{kQueued};

    // Whoever moves the job from queued to running writes it; the other side finds it taken.
    void runIfQueued()
    {
        int expected = kQueued;
        if (!state.compare_exchange_strong(expected, kRunning)) {
            return;
        }
        if (removesFile) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            finish(true);
            return;
        }
        const std::vector<FileChange> changes = serialiser();
        // An empty list of changes reports false, since the loop below then never sets it.
        bool written = !changes.empty();
        for (const FileChange& change : changes) {
            // The test is for presence, not value: an `appendAt` of 0 still appends, to an empty
            // file.
            written = change.appendAt
                          ? platform::appendToFile(change.path, change.bytes, *change.appendAt)
                          : platform::writeFileAtomically(change.path, change.bytes);
            if (!written) {
                break;
            }
        }
        finish(written);
    }

    void finish(bool written)
    {
        // The callback comes before the state changes, so a thread that waited for the job knows
        // that its news has already been passed on.
        if (finished) {
            finished(written);
        }
        state.store(kDone);
        state.notify_all();
    }

    void waitWhileRunning()
    {
        // A job still queued returns at once; only a running one blocks. The state is loaded again
        // after each wake, and the loop ends on kDone.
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
        // The queue may still hold the task of a cancelled job; when it comes up, runIfQueued()
        // finds the state changed and does nothing.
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
    // From here on a null `m_queue` is the one sign that jobs run on the calling thread.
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

CacheFileWriter::ChangesSerialiser CacheFileWriter::changesOfText(std::filesystem::path path,
                                                                  Serialiser serialiser)
{
    return [path = std::move(path), serialiser = std::move(serialiser)]() {
        std::vector<FileChange> changes;
        if (std::optional<std::string> text = serialiser()) {
            changes.push_back({path, std::move(*text), std::nullopt});
        }
        return changes;
    };
}

void CacheFileWriter::write(std::filesystem::path path, Serialiser serialiser, Finished finished)
{
    // Copies `path` in a statement of its own, before the next one moves it away.
    ChangesSerialiser changes = changesOfText(path, std::move(serialiser));
    writeChanges(std::move(path), std::move(changes), std::move(finished));
}

void CacheFileWriter::writeChanges(std::filesystem::path path, ChangesSerialiser serialiser,
                                   Finished finished)
{
    auto job = std::make_shared<Job>();
    job->path = std::move(path);
    job->serialiser = std::move(serialiser);
    job->finished = std::move(finished);
    enqueue(job);
}

void CacheFileWriter::writeHeld(std::filesystem::path path, Serialiser serialiser,
                                Finished finished)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->serialiser = changesOfText(std::move(path), std::move(serialiser));
    job->finished = std::move(finished);
    job->held = true;
    enqueue(job);
}

void CacheFileWriter::releaseHeld()
{
    for (const auto& job : m_jobs) {
        if (job->held) {
            // Cleared first, so that a second releaseHeld() does not dispatch the job again.
            job->held = false;
            dispatch(job);
        }
    }
}

void CacheFileWriter::dropHeld()
{
    for (const auto& job : m_jobs) {
        if (job->held) {
            job->held = false;
            job->cancelIfQueued();
        }
    }
    prune();
}

void CacheFileWriter::remove(std::filesystem::path path, Finished finished)
{
    auto job = std::make_shared<Job>();
    job->path = std::move(path);
    job->finished = std::move(finished);
    job->removesFile = true;
    enqueue(job);
}

void CacheFileWriter::enqueue(const std::shared_ptr<Job>& job)
{
    prune();
    // A newer snapshot of the path replaces a write of it still waiting, held or queued.
    for (const auto& waiting : m_jobs) {
        if (waiting->path == job->path) {
            waiting->cancelIfQueued();
        }
    }
    prune();
    // A job run here is over on return and is never listed. A held one is listed even without a
    // queue, or releaseHeld() could not find it.
    if (!job->held && !m_queue) {
        job->runIfQueued();
        return;
    }
    m_jobs.push_back(job);
    if (!job->held) {
        dispatch(job);
    }
}

void CacheFileWriter::dispatch(const std::shared_ptr<Job>& job)
{
    if (!m_queue) {
        job->runIfQueued();
        return;
    }
    // The task owns a share of the job and does not capture the writer.
    m_queue->dispatch([job] { job->runIfQueued(); });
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
        // Does nothing if the worker took the job first; the wait below covers that case.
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
