#include "podcast/ContainerChapters.h"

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
    if (wantDuration && avformat_find_stream_info(context, nullptr) >= 0 &&
        context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        result.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    }
    std::vector<std::pair<VLPodcastChapter, double>> found;
    for (unsigned index = 0; index < context->nb_chapters; ++index) {
        const AVChapter* chapter = context->chapters[index];
        if (!chapter) {
            continue;
        }
        VLPodcastChapter item;
        const double start = seconds(chapter->start, chapter->time_base);
        item.startSeconds = std::isfinite(start) ? start : 0;
        item.title = metadataText(chapter->metadata, "title");
        for (const char* key : {"url", "URL", "WXXX", "link"}) {
            if (item.urlString.empty()) {
                item.urlString = metadataText(chapter->metadata, key);
            }
        }
        found.emplace_back(std::move(item), seconds(chapter->end, chapter->time_base));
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
