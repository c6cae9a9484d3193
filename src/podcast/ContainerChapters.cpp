#include "podcast/ContainerChapters.h"

#include "platform/Url.h"
#include "podcast/ID3Chapters.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>

namespace vl::podcast {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMemoryBufferBytes = 64 * 1024;
// Without a length of its own, no episode is taken to be longer than this.
constexpr double kLongestEpisodeSeconds = 1e9;
// Chapter ends and lengths are rounded differently by the tools that write them.
constexpr double kDurationSlackSeconds = 1;

int shouldInterrupt(void* opaque) noexcept
{
    const auto* cancelled = static_cast<const std::atomic<bool>*>(opaque);
    return cancelled && cancelled->load() ? 1 : 0;
}

// Whatever a file names (a reference, a playlist's items) is never opened.
int refuseToOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) noexcept
{
    return AVERROR(EPERM);
}

// Bytes in memory as libavformat reads a file.
struct MemoryFile
{
    std::string_view bytes;
    std::size_t at = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size) noexcept
{
    auto* file = static_cast<MemoryFile*>(opaque);
    if (size <= 0 || file->at >= file->bytes.size()) {
        return AVERROR_EOF;
    }
    const std::size_t count =
        std::min(static_cast<std::size_t>(size), file->bytes.size() - file->at);
    std::memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return static_cast<int>(count);
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) noexcept
{
    auto* file = static_cast<MemoryFile*>(opaque);
    const auto size = static_cast<int64_t>(file->bytes.size());
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return size;
    }
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(file->at);
    } else if (whence == SEEK_END) {
        base = size;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if ((offset > 0 && base > size - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    file->at = static_cast<std::size_t>(base + offset);
    return base + offset;
}

std::string metadataText(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

double seconds(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.den == 0) {
        return kNaN;
    }
    return static_cast<double>(value) * av_q2d(timeBase);
}

Error readError(int code, const std::string& location)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return Error{"VesketChapterReaderErrorDomain", code,
                 "Cannot read \"" + location + "\": " + text};
}

// The chapters of an opened container, which this closes.
Result<ContainerChapters> chaptersOfOpenedContainer(AVFormatContext* context, bool wantDuration)
{
    ContainerChapters result;
    result.durationSeconds = kNaN;
    if (wantDuration) {
        avformat_find_stream_info(context, nullptr);
    }
    // Most containers know their length from the header alone.
    const double duration = context->duration != AV_NOPTS_VALUE && context->duration > 0
                                ? static_cast<double>(context->duration) / AV_TIME_BASE
                                : kNaN;
    if (wantDuration) {
        result.durationSeconds = duration;
    }
    const double latest =
        std::isfinite(duration) ? duration + kDurationSlackSeconds : kLongestEpisodeSeconds;
    std::vector<std::pair<VLPodcastChapter, double>> found;
    for (unsigned index = 0; index < context->nb_chapters; ++index) {
        const AVChapter* chapter = context->chapters[index];
        if (!chapter) {
            continue;
        }
        // A chapter that starts or ends outside the episode is the file's error, not a place
        // to seek to.
        const double start = seconds(chapter->start, chapter->time_base);
        const double end = seconds(chapter->end, chapter->time_base);
        if (!std::isfinite(start) || start < 0 || start > latest ||
            (std::isfinite(end) && (end < start || end > latest))) {
            continue;
        }
        VLPodcastChapter item;
        item.startSeconds = start;
        // Text from the file is checked as the tag reader checks it: UTF-8, trimmed.
        item.title =
            id3::chapterTitleFromUTF8(metadataText(chapter->metadata, "title")).value_or("");
        for (const char* key : {"url", "URL", "WXXX", "link"}) {
            if (item.urlString.empty()) {
                const auto link = id3::chapterTitleFromUTF8(metadataText(chapter->metadata, key));
                if (link && platform::Url::parse(*link)) {
                    item.urlString = *link;
                }
            }
        }
        found.emplace_back(std::move(item), end);
    }
    avformat_close_input(&context);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.startSeconds < b.first.startSeconds;
    });
    for (auto& [chapter, end] : found) {
        result.chapters.push_back(std::move(chapter));
        result.endSeconds.push_back(end);
    }
    return result;
}

void quietLibavformat()
{
    // The program writes no log, and libavformat's would go to standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

Result<ContainerChapters> readContainerChapters(const std::string& path, bool wantDuration,
                                                std::shared_ptr<std::atomic<bool>> cancelled)
{
    quietLibavformat();
    // The file is opened here, so that the container can be refused every other open.
    const AVIOInterruptCB interrupt = {shouldInterrupt, cancelled.get()};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    const std::string url = "file:" + path;
    int status = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (status < 0) {
        return readError(status, path);
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        avio_closep(&io);
        return readError(AVERROR(ENOMEM), path);
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = interrupt;
    context->io_open = refuseToOpen;
    status = avformat_open_input(&context, nullptr, nullptr, nullptr);
    if (status < 0) {
        avio_closep(&io);
        return readError(status, path);
    }
    auto result = chaptersOfOpenedContainer(context, wantDuration);
    avio_closep(&io);
    return result;
}

Result<ContainerChapters>
readContainerChaptersFromBytes(std::string_view bytes, bool wantDuration,
                               std::shared_ptr<std::atomic<bool>> cancelled)
{
    quietLibavformat();
    const std::string name = "the audio's first bytes";
    MemoryFile file{bytes, 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kMemoryBufferBytes));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kMemoryBufferBytes, 0, &file, &readMemory,
                                                  nullptr, &seekMemory)
                             : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    const auto freeIO = [&] {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        } else {
            av_free(buffer);
        }
    };
    if (!context) {
        freeIO();
        return readError(AVERROR(ENOMEM), name);
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {shouldInterrupt, cancelled.get()};
    context->io_open = refuseToOpen;
    const int status = avformat_open_input(&context, nullptr, nullptr, nullptr);
    if (status < 0) {
        // A failed open has freed the context, but never the caller's reader.
        freeIO();
        return readError(status, name);
    }
    auto result = chaptersOfOpenedContainer(context, wantDuration);
    freeIO();
    return result;
}

} // namespace vl::podcast
