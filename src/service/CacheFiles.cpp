#include "service/CacheFiles.h"

#include "platform/MainQueue.h"
#include "service/CacheFileWriter.h"

#include <algorithm>
#include <utility>

namespace vl::service {

// One reading of a file ahead of its use. Its members change under the mutex only.
struct CacheFiles::ReadAhead
{
    std::filesystem::path path;
    // Dropped, or replaced by a newer one, before it was taken: not worth reading.
    bool isDropped = false;
    bool isDone = false;
    Reading reading;
    // Set once taken while still under way: the reader hands the reading on.
    ReadingCompletion completion;
};

CacheFiles::CacheFiles(std::shared_ptr<platform::TaskQueue> mainQueue)
    : m_mainQueue(std::move(mainQueue)), m_readAheadMutex(std::make_shared<std::mutex>())
{}

void CacheFiles::cancelAllWritesAndWait()
{
    // Every writer's queue is dropped before any write in progress is waited for: writers
    // share a worker, which would start another's next write meanwhile.
    for (CacheFileWriter* writer : m_writers) {
        writer->cancelQueued();
    }
    for (CacheFileWriter* writer : m_writers) {
        writer->waitAndForget();
    }
}

void CacheFiles::flushAllWrites()
{
    for (CacheFileWriter* writer : m_writers) {
        writer->flush();
    }
}

void CacheFiles::add(CacheFileWriter* writer)
{
    m_writers.push_back(writer);
}

void CacheFiles::remove(CacheFileWriter* writer)
{
    m_writers.erase(std::remove(m_writers.begin(), m_writers.end(), writer), m_writers.end());
}

void CacheFiles::readAhead(std::filesystem::path path, platform::TaskQueue& queue,
                           std::function<Reading(const std::filesystem::path&)> read)
{
    auto ahead = std::make_shared<ReadAhead>();
    ahead->path = std::move(path);
    {
        std::lock_guard lock(*m_readAheadMutex);
        // One of the same file already under way or done serves as well: its taker checks
        // that the file is still the one it read.
        if (m_readAhead && m_readAhead->path == ahead->path) {
            return;
        }
        if (m_readAhead) {
            m_readAhead->isDropped = true;
        }
        m_readAhead = ahead;
    }
    queue.dispatch(
        [ahead, mutex = m_readAheadMutex, mainQueue = m_mainQueue, read = std::move(read)] {
            {
                std::lock_guard lock(*mutex);
                if (ahead->isDropped) {
                    return;
                }
            }
            Reading reading = read(ahead->path);
            ReadingCompletion completion;
            {
                std::lock_guard lock(*mutex);
                ahead->isDone = true;
                ahead->reading = reading;
                completion = std::move(ahead->completion);
            }
            if (completion) {
                mainQueue->dispatch([completion = std::move(completion),
                                     reading = std::move(reading)] { completion(reading); });
            }
        });
}

bool CacheFiles::takeReadAhead(const std::filesystem::path& path, ReadingCompletion completion)
{
    std::shared_ptr<ReadAhead> ahead;
    Reading done;
    {
        std::lock_guard lock(*m_readAheadMutex);
        ahead = std::exchange(m_readAhead, nullptr);
        if (!ahead || ahead->path != path) {
            if (ahead) {
                ahead->isDropped = true;
            }
            return false;
        }
        if (!ahead->isDone) {
            ahead->completion = std::move(completion);
            return true;
        }
        done = std::move(ahead->reading);
    }
    m_mainQueue->dispatch(
        [completion = std::move(completion), done = std::move(done)] { completion(done); });
    return true;
}

void CacheFiles::dropReadAhead()
{
    std::lock_guard lock(*m_readAheadMutex);
    if (m_readAhead) {
        m_readAhead->isDropped = true;
    }
    m_readAhead.reset();
}

} // namespace vl::service
