// The container-reader module: opens a local file or bytes in memory with libavformat and
// hands back the chapters as the container holds them. The program checks and sorts them.

#include "podcast/ContainerReaderModule.h"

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
#include <type_traits>

namespace {

using vl::podcast::module::ContainerReadRequest;
using vl::podcast::module::RawContainer;
using vl::podcast::module::RawContainerChapter;

// Stands for an unknown time or length. NaN compares unequal even to itself, so a test for it
// needs isnan, not ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMemoryBufferBytes = 64 * 1024;

// libavformat calls this during blocking work, and a nonzero result makes it give up. A null flag
// means the read cannot be cancelled.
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
    // A view only: the caller's bytes must outlive every read through this struct.
    std::string_view bytes;
    // Stays between 0 and bytes.size() inclusive; at the end the next read reports end of file.
    std::size_t at = 0;
};

// Copies what is left, up to size. With 100000 bytes and requests of 65536, the calls return
// 65536, then 34464, then AVERROR_EOF. The end is reported by that code because a return of 0 does
// not mean end of file to libavformat.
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
    // AVSEEK_FORCE is a hint that may be combined with whence, so it is removed before the
    // comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A question about the length, not a move: the position stays where it was.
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
    // Comparing with size - offset avoids overflowing base + offset for a huge offset. With 100
    // bytes and the position at 40, SEEK_CUR by 60 lands on the end and is accepted, while 61 is
    // refused. A refused seek leaves the position unchanged.
    if ((offset > 0 && base > size - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    file->at = static_cast<std::size_t>(base + offset);
    return base + offset;
}

std::string metadataText(AVDictionary* metadata, const char* key)
{
    // With flags 0 the whole key must match, ignoring letter case. A missing key and an empty
    // value both give "".
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// A value of 90000 in a time base of 1/1000 gives 90.0 seconds. An unset timestamp is a sentinel
// number, so it has to be caught before the multiplication.
double seconds(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.den == 0) {
        return kNaN;
    }
    return static_cast<double>(value) * av_q2d(timeBase);
}

void fail(int code, RawContainer& out)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    out.errorCode = code;
    out.errorText = text;
}

// The chapters of an opened container, which this closes.
void readOpenedContainer(AVFormatContext* context, bool wantDuration, RawContainer& out)
{
    if (wantDuration) {
        // Reads into the streams, which costs more than the header alone, so it runs only on
        // request. Its result is ignored because the duration is checked below either way.
        avformat_find_stream_info(context, nullptr);
    }
    // Most containers know their length from the header alone.
    out.durationSeconds = context->duration != AV_NOPTS_VALUE && context->duration > 0
                              ? static_cast<double>(context->duration) / AV_TIME_BASE
                              : kNaN;
    // The position in this list is the index in raw.links, so reordering the keys moves links to
    // other slots, and the list must not outgrow that array.
    static const char* const linkKeys[] = {"url", "URL", "WXXX", "link"};
    for (unsigned index = 0; index < context->nb_chapters; ++index) {
        const AVChapter* chapter = context->chapters[index];
        if (!chapter) {
            continue;
        }
        RawContainerChapter raw;
        raw.startSeconds = seconds(chapter->start, chapter->time_base);
        raw.endSeconds = seconds(chapter->end, chapter->time_base);
        raw.title = metadataText(chapter->metadata, "title");
        for (size_t key = 0; key < std::size(linkKeys); ++key) {
            raw.links[key] = metadataText(chapter->metadata, linkKeys[key]);
        }
        out.chapters.push_back(std::move(raw));
    }
    // AVFMT_FLAG_CUSTOM_IO keeps this from closing the reader in pb, so both callers release their
    // own reader after this returns.
    avformat_close_input(&context);
}

void quietLibavformat()
{
    // The program writes no log, and libavformat's would go to standard error.
    static std::once_flag quiet;
    // The log level is global to the process, and call_once keeps concurrent reads from racing to
    // set it.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

void readFile(const ContainerReadRequest& request, RawContainer& out)
{
    // The file is opened here, so that the container can be refused every other open.
    const AVIOInterruptCB interrupt = {shouldInterrupt,
                                       const_cast<std::atomic<bool>*>(request.cancelled)};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    // The prefix makes libavformat take the rest as a file name, so a path holding a colon is not
    // read as another protocol.
    const std::string url = "file:" + request.path;
    int status = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
    // avio_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (status < 0) {
        fail(status, out);
        return;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        avio_closep(&io);
        fail(AVERROR(ENOMEM), out);
        return;
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = interrupt;
    context->io_open = refuseToOpen;
    // No name or format is passed, so the format is probed from the content. On failure this call
    // frees the context, leaving only io to close.
    status = avformat_open_input(&context, nullptr, nullptr, nullptr);
    if (status < 0) {
        avio_closep(&io);
        fail(status, out);
        return;
    }
    readOpenedContainer(context, request.wantDuration, out);
    avio_closep(&io);
}

void readBytes(const ContainerReadRequest& request, RawContainer& out)
{
    // Lives on this stack frame, while io keeps a pointer to it, so io must be freed before the
    // function returns.
    MemoryFile file{request.bytes, 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kMemoryBufferBytes));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kMemoryBufferBytes, 0, &file, &readMemory,
                                                  nullptr, &seekMemory)
                             : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    // libavformat may replace the buffer it was given, so once io exists the current io->buffer is
    // freed, not the original pointer. Without io the buffer still belongs to this function.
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
        fail(AVERROR(ENOMEM), out);
        return;
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {shouldInterrupt,
                                   const_cast<std::atomic<bool>*>(request.cancelled)};
    context->io_open = refuseToOpen;
    const int status = avformat_open_input(&context, nullptr, nullptr, nullptr);
    if (status < 0) {
        // A failed open has freed the context, but never the caller's reader.
        freeIO();
        fail(status, out);
        return;
    }
    readOpenedContainer(context, request.wantDuration, out);
    freeIO();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int vesket_container_reader_version()
{
    return vl::podcast::module::kContainerReaderVersion;
}

__attribute__((visibility("default"))) void
vesket_container_reader_read(const ContainerReadRequest& request, RawContainer& out)
{
    quietLibavformat();
    // Clears whatever an earlier read left in out, so old chapters or an old error cannot mix with
    // this result.
    out = RawContainer{};
    if (request.fromBytes) {
        readBytes(request, out);
    } else {
        readFile(request, out);
    }
}

} // extern "C"

// Names with C linkage carry no parameter types, so a changed signature would still link. These
// checks turn such a mismatch with the declared function types into a compile error.
static_assert(std::is_same_v<decltype(&vesket_container_reader_version),
                             vl::podcast::module::VersionFunction>);
static_assert(
    std::is_same_v<decltype(&vesket_container_reader_read), vl::podcast::module::ReadFunction>);
