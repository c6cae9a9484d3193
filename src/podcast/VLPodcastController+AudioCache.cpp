// The audio cache: an episode listened to for ten seconds is downloaded into "Podcasts" and
// played from there from then on.

#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"
#include "podcast/AudioCache.h"
#include "podcast/VLPodcastController.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vl {

namespace fs = std::filesystem;

namespace {

// Writes the body beside the destination and moves it into place; false leaves nothing behind.
bool moveBodyIntoCache(const std::string& body, const fs::path& destination)
{
    if (podcast::usableCachedAudioFileAtPath(destination)) {
        return false;
    }
    // Appending to a named string: GCC 12 misreads `"." + std::string&&` as an overlapping copy.
    std::string partName(1, '.');
    partName += destination.filename().string();
    partName += ".part";
    const fs::path temporary = destination.parent_path() / partName;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::remove(destination, error);
    fs::rename(temporary, destination, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    // The trim orders files by when they were downloaded.
    fs::last_write_time(destination, fs::file_time_type::clock::now(), error);
    return true;
}

} // namespace

std::optional<fs::path>
VLPodcastController::cachedAudioFileURLForURLString(const std::string& urlString,
                                                    bool createDirectory)
{
    const std::string key = normalizedEnclosureURLString(urlString);
    if (key.empty()) {
        return std::nullopt;
    }
    const std::string name = podcast::cachedAudioFilenameForURLString(key);
    if (name.empty()) {
        return std::nullopt;
    }
    const auto folder = podcast::cachedAudioDirectoryURLCreatingIfNeeded(createDirectory);
    if (!folder) {
        return std::nullopt;
    }
    return *folder / name;
}

bool VLPodcastController::cachedAudioFileExistsForURLString(const std::string& urlString)
{
    const auto location = cachedAudioFileURLForURLString(urlString, false);
    return location && podcast::usableCachedAudioFileAtPath(*location);
}

void VLPodcastController::cleanupCachedAudioFiles()
{
    if (const auto folder = podcast::cachedAudioDirectoryURLCreatingIfNeeded(false)) {
        podcast::trimCachedAudioFilesInDirectory(*folder);
    }
}

void VLPodcastController::trimCachedAudioFilesIfNeeded()
{
    cleanupCachedAudioFiles();
}

void VLPodcastController::scheduleAudioDownloadIfStillPlaying()
{
    const std::string url = m_currentEnclosureURLString;
    if (url.empty() || !m_mainQueue || cachedAudioFileExistsForURLString(url)) {
        return;
    }
    const uint64_t token = ++m_pendingDownloadToken;
    std::weak_ptr<char> alive = m_lifetime;
    m_downloadTimer = m_mainQueue->dispatchAfter(kDownloadDelay, [this, alive, token, url] {
        if (alive.lock() && !m_discarded && token == m_pendingDownloadToken && m_isPlaying &&
            m_currentEnclosureURLString == url) {
            cacheAudioForURLStringIfNeeded(url);
        }
    });
}

void VLPodcastController::cacheAudioForURLStringIfNeeded(const std::string& urlString)
{
    platform::assertMainThread();
    const std::string url = normalizedEnclosureURLString(urlString);
    if (url.empty() || m_discarded || !m_audioTransport || m_pendingDownloadURLStrings.count(url) ||
        !isPlayableEnclosureURLString(url) || cachedAudioFileExistsForURLString(url)) {
        return;
    }
    const auto destination = cachedAudioFileURLForURLString(url, true);
    if (!destination) {
        return;
    }
    m_pendingDownloadURLStrings.insert(url);
    platform::HttpRequest request;
    request.url = url;
    request.deadlineSeconds = platform::kAudioDeadlineSeconds;
    request.maxBodyBytes = podcast::kCachedAudioBodyLimit;
    std::weak_ptr<VLPodcastController> weak = weak_from_this();
    // A started download is never cancelled; it finishes for an episode left behind too.
    m_audioTransport->send(std::move(request), [weak, url, path = *destination](
                                                   Result<platform::HttpResponse> answer) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (!answer || !podcast::isCacheableAudioResponse(*answer)) {
            self->finishDownload(url, false);
            return;
        }
        auto body = std::make_shared<std::string>(std::move(answer->body));
        self->m_worker->dispatch([weak, url, path, body, queue = self->m_mainQueue] {
            const bool cached = moveBodyIntoCache(*body, path);
            body->clear();
            queue->dispatch([weak, url, path, cached] {
                auto pane = weak.lock();
                if (!pane) {
                    return;
                }
                if (!cached) {
                    pane->finishDownload(url, false);
                    return;
                }
                // The new file's chapters first; the bookkeeping runs once they are read.
                pane->loadChaptersForCachedAudioFileURL(path.string(), [weak, url] {
                    if (auto again = weak.lock()) {
                        again->finishDownload(url, true);
                    }
                });
            });
        });
    });
}

void VLPodcastController::finishDownload(const std::string& urlString, bool cached)
{
    m_pendingDownloadURLStrings.erase(urlString);
    if (cached) {
        trimCachedAudioFilesIfNeeded();
    }
}

void VLPodcastController::discardCachedFileOfFailedPlayer()
{
    if (m_playingCachedPath.empty()) {
        return;
    }
    std::error_code ignored;
    fs::remove(m_playingCachedPath, ignored);
    m_playingCachedPath.clear();
}

} // namespace vl
