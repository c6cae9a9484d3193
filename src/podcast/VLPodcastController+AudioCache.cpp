// The audio cache: an episode listened to for ten seconds is downloaded into "Podcasts" and
// played from there from then on.

#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"
#include "podcast/AudioCache.h"
#include "podcast/VLPodcastController.h"

#include <filesystem>
#include <system_error>

namespace vl {

namespace fs = std::filesystem;

namespace {

// The file a download streams into: hidden beside its destination, so a trim never counts it.
fs::path partialFileFor(const fs::path& destination)
{
    // Appending to a named string: GCC 12 misreads `"." + std::string&&` as an overlapping copy.
    std::string partName(1, '.');
    partName += destination.filename().string();
    partName += ".part";
    return destination.parent_path() / partName;
}

// Moves a finished download into place when the answer is a whole episode; false leaves
// nothing behind.
bool movePartialFileIntoCache(const platform::HttpResponse& response, const fs::path& partial,
                              const fs::path& destination)
{
    std::error_code error;
    const auto size = fs::file_size(partial, error);
    if (error || !podcast::isCacheableAudioResponse(response, size) ||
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
    const fs::path partial = partialFileFor(*destination);
    // A started download is never cancelled; it finishes for an episode left behind too. The
    // body goes to the partial file as it arrives; a failed one leaves no file.
    m_audioTransport->download(
        std::move(request), partial.string(),
        [weak, url, partial, path = *destination](Result<platform::HttpResponse> answer) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!answer) {
                self->finishDownload(url, false);
                return;
            }
            self->m_worker->dispatch([weak, url, partial, path, response = std::move(*answer),
                                      queue = self->m_mainQueue] {
                const bool cached = movePartialFileIntoCache(response, partial, path);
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
