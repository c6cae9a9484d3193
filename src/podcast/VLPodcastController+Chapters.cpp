// Chapters: read from the ID3 tag of an MP3 file or from the container, off the main thread,
// and applied only while they belong to the current episode.

#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "podcast/AudioCache.h"
#include "podcast/ContainerChapters.h"
#include "podcast/ID3Chapters.h"
#include "podcast/VLPodcastController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vl {

namespace {

bool isRemoteLocation(const std::string& location)
{
    return location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0;
}

bool isMP3AudioFileURL(const std::string& location)
{
    std::string path = location;
    if (isRemoteLocation(location)) {
        const auto url = platform::Url::parse(location);
        path = url ? url->path() : "";
    }
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           platform::lowercase(path.substr(dot + 1)) == "mp3";
}

// The chapters of a local file, or of a remote file's first bytes: from the ID3 tag of an MP3
// file, else (or when the tag has none) from the container.
std::vector<VLPodcastChapter> readChapters(const std::string& location, bool remote,
                                           const std::string& remoteBytes,
                                           const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    std::vector<VLPodcastChapter> chapters;
    if (isMP3AudioFileURL(location)) {
        chapters = podcast::id3::chaptersFromTag(remote ? remoteBytes
                                                        : podcast::id3::tagBytesOfFile(location));
    }
    if (!chapters.empty() || cancelled->load()) {
        return chapters;
    }
    auto read = remote ? podcast::readContainerChaptersFromBytes(remoteBytes, false, cancelled)
                       : podcast::readContainerChapters(location, false, cancelled);
    return read ? std::move(read->chapters) : std::vector<VLPodcastChapter>{};
}

} // namespace

void VLPodcastController::loadChaptersForCachedAudioFileURL(const std::string& path,
                                                            const std::function<void()>& completion)
{
    loadChaptersForAudioFileURL(path, completion);
}

void VLPodcastController::loadChaptersForAudioFileURL(const std::string& location,
                                                      const std::function<void()>& completion)
{
    platform::assertMainThread();
    std::weak_ptr<VLPodcastController> weak = weak_from_this();
    auto apply = [weak, location, completion](std::vector<VLPodcastChapter> chapters) {
        if (auto self = weak.lock();
            self && !self->m_discarded && self->shouldApplyChaptersForAudioFileURL(location)) {
            self->setChapters(std::move(chapters));
        }
        if (completion) {
            completion();
        }
    };
    const bool remote = isRemoteLocation(location);
    if (!m_mainQueue || (remote && !m_audioTransport)) {
        // Remote reads go only over the pane's own session; without one there are none.
        if (m_mainQueue) {
            m_mainQueue->dispatch([apply] { apply({}); });
        }
        return;
    }
    auto parse = [worker = m_worker, queue = m_mainQueue, cancelled = m_cancelled, location, remote,
                  apply](std::string remoteBytes) {
        worker->dispatch(
            [queue, cancelled, location, remote, apply, remoteBytes = std::move(remoteBytes)] {
                auto chapters = readChapters(location, remote, remoteBytes, cancelled);
                queue->dispatch([apply, chapters = std::move(chapters)]() mutable {
                    apply(std::move(chapters));
                });
            });
    };
    if (!remote) {
        parse({});
        return;
    }
    // A remote file is read only through the pane's own session, with its redirect rule,
    // deadline and cap: its first bytes carry an MP3's tag, and the header of most other
    // containers. A server that ignores the range and answers a larger file fails the cap, and
    // the episode has chapters once its download is cached.
    platform::HttpRequest request;
    request.url = location;
    request.setHeader("Range", "bytes=0-" + std::to_string(podcast::id3::kTagReadCap - 1));
    request.maxBodyBytes = podcast::id3::kTagReadCap;
    m_audioTransport->send(std::move(request),
                           [parse, apply](Result<platform::HttpResponse> answer) {
                               if (!answer || (answer->status != 200 && answer->status != 206)) {
                                   apply({});
                                   return;
                               }
                               parse(std::move(answer->body));
                           });
}

bool VLPodcastController::shouldApplyChaptersForAudioFileURL(const std::string& location) const
{
    const std::string& current = m_currentEnclosureURLString;
    if (current.empty()) {
        return false;
    }
    if (normalizedEnclosureURLString(location) == current) {
        return true;
    }
    const auto cached = cachedAudioFileURLForURLString(current, false);
    return cached && cached->string() == location;
}

double VLPodcastController::chapterDurationSecondsAtIndex(uint64_t index) const
{
    if (index >= m_chapters.size()) {
        return 0;
    }
    const auto startOf = [](const VLPodcastChapter& chapter) {
        return std::isfinite(chapter.startSeconds) ? std::max(0.0, chapter.startSeconds) : 0.0;
    };
    const double start = startOf(m_chapters[index]);
    if (index + 1 < m_chapters.size()) {
        return std::max(start, startOf(m_chapters[index + 1])) - start;
    }
    const double end = displayedDurationSeconds();
    if (!std::isfinite(end) || start >= end) {
        return 0;
    }
    return end - start;
}

std::string VLPodcastController::chapterDurationStringForIndex(uint64_t index) const
{
    const double seconds = chapterDurationSecondsAtIndex(index);
    if (!std::isfinite(seconds) || seconds <= 0) {
        return {};
    }
    const long whole = std::lround(std::min(seconds, kLargestSeconds));
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%lds", std::max(whole, 1L));
    } else {
        std::snprintf(text, sizeof text, "%ldm",
                      std::max(std::lround(std::min(seconds, kLargestSeconds) / 60), 1L));
    }
    return text;
}

uint64_t VLPodcastController::chapterIndexForPlaybackSeconds(double seconds) const
{
    if (m_chapters.empty() || !std::isfinite(seconds) || seconds < 0) {
        return kNoChapter;
    }
    const auto startOf = [](const VLPodcastChapter& chapter) {
        return std::isfinite(chapter.startSeconds) ? std::max(0.0, chapter.startSeconds) : 0.0;
    };
    for (size_t i = 0; i < m_chapters.size(); ++i) {
        const double start = startOf(m_chapters[i]);
        const double next = i + 1 < m_chapters.size() ? std::max(start, startOf(m_chapters[i + 1]))
                                                      : std::numeric_limits<double>::max();
        if (start <= seconds && seconds < next) {
            return i;
        }
    }
    return seconds >= startOf(m_chapters.back()) ? m_chapters.size() - 1 : kNoChapter;
}

} // namespace vl
