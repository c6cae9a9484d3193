#include "podcast/ContainerChapters.h"

#include "platform/Url.h"
#include "podcast/ID3Chapters.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>

namespace vl::podcast {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kRemoteReadDeadline = std::chrono::seconds(30);
// Without a length of its own, no episode is taken to be longer than this.
constexpr double kLongestEpisodeSeconds = 1e9;
// Chapter ends and lengths are rounded differently by the tools that write them.
constexpr double kDurationSlackSeconds = 1;

struct Interrupt
{
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::chrono::steady_clock::time_point deadline;
};

int shouldInterrupt(void* opaque) noexcept
{
    const auto* interrupt = static_cast<const Interrupt*>(opaque);
    if (interrupt->cancelled && interrupt->cancelled->load()) {
        return 1;
    }
    return std::chrono::steady_clock::now() > interrupt->deadline ? 1 : 0;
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

} // namespace

Result<ContainerChapters> readContainerChapters(const std::string& location, bool remote,
                                                bool wantDuration,
                                                std::shared_ptr<std::atomic<bool>> cancelled)
{
    // The program writes no log, and libavformat's would go to standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    Interrupt interrupt{std::move(cancelled),
                        std::chrono::steady_clock::now() + kRemoteReadDeadline};
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        return readError(AVERROR(ENOMEM), location);
    }
    if (remote) {
        context->interrupt_callback = {shouldInterrupt, &interrupt};
    } else {
        interrupt.deadline = std::chrono::steady_clock::time_point::max();
        context->interrupt_callback = {shouldInterrupt, &interrupt};
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", remote ? "http,https,tls,tcp" : "file", 0);
    if (remote) {
        av_dict_set(&options, "rw_timeout", "15000000", 0);
        av_dict_set(&options, "reconnect", "0", 0);
    }
    const std::string url = remote ? location : "file:" + location;
    int status = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        return readError(status, location);
    }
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

} // namespace vl::podcast
