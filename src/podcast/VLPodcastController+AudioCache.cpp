// The audio cache: an episode listened to for ten seconds is downloaded into "Podcasts" and
// played from there from then on.

#include "platform/Guarded.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"
#include "podcast/AudioCache.h"
#include "podcast/VLPodcastController.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

namespace vl {

namespace fs = std::filesystem;

namespace {

// Moves a finished download into place when the answer is a whole episode; false leaves
// nothing behind.
bool movePartialFileIntoCache(const platform::HttpResponse& response, const fs::path& partial,
                              const fs::path& destination, const std::atomic<bool>& cancelled)
{
    std::error_code error;
    const auto size = fs::file_size(partial, error);
    // A download the pane let go of meanwhile (it moved on, or the account signed out) leaves
    // nothing in the cache.
    if (cancelled.load() || error || !podcast::isCacheableAudioResponse(response, size) ||
        podcast::usableCachedAudioFileAtPath(destination)) {
        fs::remove(partial, error);
        return false;
    }
    fs::remove(destination, error);
    fs::rename(partial, destination, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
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
        // Without the pane's word on what it downloads, only a partial file no download has
        // touched for long goes.
        podcast::removeStalePartialAudioFiles(*folder, {}, podcast::kStalePartialFileAge);
    }
}

void VLPodcastController::trimCachedAudioFilesIfNeeded()
{
    cleanupCachedAudioFiles();
    removePartialFilesOfNoDownload();
}

void VLPodcastController::removePartialFilesOfNoDownload()
{
    const auto folder = podcast::cachedAudioDirectoryURLCreatingIfNeeded(false);
    if (!folder) {
        return;
    }
    // What a quit, a crash or a sign-out left behind; the pane's own downloads stay.
    std::set<fs::path> inFlight;
    for (const auto& [url, download] : m_downloads) {
        inFlight.insert(download.partial);
    }
    podcast::removeStalePartialAudioFiles(*folder, inFlight, std::chrono::seconds(0));
}

void VLPodcastController::cancelDownloadsOtherThan(const std::string& urlString)
{
    for (auto& [url, download] : m_downloads) {
        if (url != urlString && !download.cancelled->load()) {
            download.cancelled->store(true);
            // Its completion comes later with the cancelled error and releases the URL; the
            // transport removes what it wrote.
            if (download.task) {
                download.task->cancel();
            }
        }
    }
}

void VLPodcastController::scheduleAudioDownloadIfStillPlaying()
{
    const std::string url = m_currentEnclosureURLString;
    if (url.empty() || !m_mainQueue || cachedAudioFileExistsForURLString(url)) {
        return;
    }
    const uint64_t token = ++m_pendingDownloadToken;
    m_downloadTimer = m_mainQueue->dispatchAfter(
        kDownloadDelay, platform::guarded(m_lifetime, [this, token, url] {
            if (!m_discarded && token == m_pendingDownloadToken && m_isPlaying &&
                m_currentEnclosureURLString == url) {
                cacheAudioForURLStringIfNeeded(url);
            }
        }));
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
    if (!m_removedPartialFilesOfEarlierRuns) {
        m_removedPartialFilesOfEarlierRuns = true;
        removePartialFilesOfNoDownload();
    }
    m_pendingDownloadURLStrings.insert(url);
    platform::HttpRequest request;
    request.url = url;
    request.deadlineSeconds = platform::kAudioDeadlineSeconds;
    request.maxBodyBytes = podcast::kCachedAudioBodyLimit;
    std::weak_ptr<VLPodcastController> weak = weak_from_this();
    const fs::path partial = podcast::partialFileForCachedAudioFile(*destination);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The body goes to the partial file as it arrives; a failed or cancelled one leaves no
    // file. The pane cancels it when it moves to another episode or goes.
    auto task = m_audioTransport->download(
        std::move(request), partial.string(),
        [weak, url, partial, cancelled,
         path = *destination](Result<platform::HttpResponse> answer) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!answer) {
                self->finishDownload(url, false);
                return;
            }
            self->m_worker->dispatch([weak, url, partial, path, cancelled,
                                      response = std::move(*answer), queue = self->m_mainQueue] {
                const bool cached = movePartialFileIntoCache(response, partial, path, *cancelled);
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
    m_downloads[url] = Download{std::move(task), std::move(cancelled), partial};
}

void VLPodcastController::finishDownload(const std::string& urlString, bool cached)
{
    m_pendingDownloadURLStrings.erase(urlString);
    m_downloads.erase(urlString);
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
