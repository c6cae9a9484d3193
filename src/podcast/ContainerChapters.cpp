#include "podcast/ContainerChapters.h"

#include "platform/Url.h"
#include "podcast/ContainerReaderModule.h"
#include "podcast/ID3Chapters.h"

#include <algorithm>
#include <cmath>
#include <gmodule.h>
#include <limits>

namespace vl::podcast {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Without a length of its own, no episode is taken to be longer than this.
constexpr double kLongestEpisodeSeconds = 1e9;
// Chapter ends and lengths are rounded differently by the tools that write them.
constexpr double kDurationSlackSeconds = 1;
constexpr const char* kErrorDomain = "VesketChapterReaderErrorDomain";

// Where an installed program keeps the module, beside its own folder; else where this build
// made it.
std::vector<std::string> moduleCandidates()
{
    std::vector<std::string> candidates;
    if (gchar* self = g_file_read_link("/proc/self/exe", nullptr)) {
        gchar* folder = g_path_get_dirname(self);
        gchar* path =
            g_build_filename(folder, "..", VL_CONTAINER_READER_INSTALLED_RELATIVE, nullptr);
        candidates.emplace_back(path);
        g_free(path);
        g_free(folder);
        g_free(self);
    }
    candidates.emplace_back(VL_CONTAINER_READER_BUILT);
    return candidates;
}

// The module's reader, loaded on first use and kept for the process, as a library set up
// once is; null when no module of this build is found.
module::ReadFunction containerReader()
{
    static const module::ReadFunction reader = loadContainerReader(moduleCandidates());
    return reader;
}

Error readError(const module::RawContainer& raw, const std::string& location)
{
    return Error{kErrorDomain, raw.errorCode, "Cannot read \"" + location + "\": " + raw.errorText};
}

// The container's chapters as the program takes them: inside the episode, titles and links
// checked as the tag reader checks them, sorted by start.
ContainerChapters checkedChapters(const module::RawContainer& raw, bool wantDuration)
{
    ContainerChapters result;
    const double duration = raw.durationSeconds;
    result.durationSeconds = wantDuration ? duration : kNaN;
    const double latest =
        std::isfinite(duration) ? duration + kDurationSlackSeconds : kLongestEpisodeSeconds;
    std::vector<std::pair<VLPodcastChapter, double>> found;
    for (auto& chapter : raw.chapters) {
        // A chapter that starts or ends outside the episode is the file's error, not a place
        // to seek to.
        const double start = chapter.startSeconds;
        const double end = chapter.endSeconds;
        if (!std::isfinite(start) || start < 0 || start > latest ||
            (std::isfinite(end) && (end < start || end > latest))) {
            continue;
        }
        VLPodcastChapter item;
        item.startSeconds = start;
        item.title = id3::chapterTitleFromUTF8(chapter.title).value_or("");
        for (const auto& value : chapter.links) {
            if (item.urlString.empty()) {
                const auto link = id3::chapterTitleFromUTF8(value);
                if (link && platform::Url::parse(*link)) {
                    item.urlString = *link;
                }
            }
        }
        found.emplace_back(std::move(item), end);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.startSeconds < b.first.startSeconds;
    });
    for (auto& [chapter, end] : found) {
        result.chapters.push_back(std::move(chapter));
        result.endSeconds.push_back(end);
    }
    return result;
}

Result<ContainerChapters> read(const module::ContainerReadRequest& request,
                               const std::string& location)
{
    const auto reader = containerReader();
    if (!reader) {
        return Error{kErrorDomain, 0,
                     "Cannot read \"" + location + "\": the container reader is not installed"};
    }
    module::RawContainer raw;
    reader(request, raw);
    if (raw.errorCode != 0) {
        return readError(raw, location);
    }
    return checkedChapters(raw, request.wantDuration);
}

} // namespace

module::ReadFunction loadContainerReader(const std::vector<std::string>& candidates)
{
    for (const auto& path : candidates) {
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
            continue;
        }
        // Kept loaded for the process: its readers may run on any worker.
        GModule* loaded =
            g_module_open(path.c_str(), GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        if (!loaded) {
            continue;
        }
        gpointer version = nullptr;
        gpointer read = nullptr;
        if (g_module_symbol(loaded, module::kVersionSymbol, &version) &&
            g_module_symbol(loaded, module::kReadSymbol, &read) &&
            reinterpret_cast<module::VersionFunction>(version)() ==
                module::kContainerReaderVersion) {
            g_module_make_resident(loaded);
            return reinterpret_cast<module::ReadFunction>(read);
        }
        g_module_close(loaded);
    }
    return nullptr;
}

Result<ContainerChapters> readContainerChapters(const std::string& path, bool wantDuration,
                                                const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    module::ContainerReadRequest request;
    request.path = path;
    request.wantDuration = wantDuration;
    request.cancelled = cancelled.get();
    return read(request, path);
}

Result<ContainerChapters>
readContainerChaptersFromBytes(std::string_view bytes, bool wantDuration,
                               const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    module::ContainerReadRequest request;
    request.fromBytes = true;
    request.bytes = bytes;
    request.wantDuration = wantDuration;
    request.cancelled = cancelled.get();
    return read(request, "the audio's first bytes");
}

} // namespace vl::podcast
