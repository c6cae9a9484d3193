// Prints the chapters Vesket finds in an audio file, one a line: start, end, title and link,
// tab-separated, in seconds. An MP3 file is read through its ID3 tag first, as the podcast
// pane does, then through its container. Seeds the ID3 fuzz target and checks files by hand.
//
//   ChapterProbe FILE...
//   ChapterProbe --write-tag FILE   writes the raw ID3 tag of FILE to standard output

#include "podcast/ContainerChapters.h"
#include "podcast/ID3Chapters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vl::VLPodcastChapter;

std::string secondsText(double seconds)
{
    if (!std::isfinite(seconds)) {
        return "?";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

bool endsWithMP3(const std::string& path)
{
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".mp3";
}

int probe(const std::string& path)
{
    auto container = vl::podcast::readContainerChapters(path, true, nullptr);
    std::vector<VLPodcastChapter> chapters;
    std::vector<double> ends;
    const char* source = "id3";
    if (endsWithMP3(path)) {
        chapters = vl::podcast::id3::chaptersFromTag(vl::podcast::id3::tagBytesOfFile(path));
    }
    if (chapters.empty()) {
        if (!container) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), container.error().message.c_str());
            return 1;
        }
        chapters = container->chapters;
        ends = container->endSeconds;
        source = "container";
    }
    const double duration = container ? container->durationSeconds : NAN;
    std::printf("# %s: %zu chapters from the %s, duration %s\n", path.c_str(), chapters.size(),
                source, secondsText(duration).c_str());
    for (size_t i = 0; i < chapters.size(); ++i) {
        double end = i < ends.size() ? ends[i] : NAN;
        if (!std::isfinite(end)) {
            end = i + 1 < chapters.size() ? chapters[i + 1].startSeconds : duration;
        }
        std::printf("%s\t%s\t%s\t%s\n", secondsText(chapters[i].startSeconds).c_str(),
                    secondsText(end).c_str(), chapters[i].title.c_str(),
                    chapters[i].urlString.c_str());
    }
    return 0;
}

} // namespace

// Run by hand: an exception ends it with its message.
int main(int argc, char** argv) // NOLINT(bugprone-exception-escape)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n       %s --write-tag FILE\n", argv[0], argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--write-tag") == 0) {
        if (argc != 3) {
            return 2;
        }
        const std::string bytes = vl::podcast::id3::tagBytesOfFile(argv[2]);
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: no ID3v2 tag\n", argv[2]);
            return 1;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        status |= probe(argv[i]);
    }
    return status;
}
