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
#include <fstream>
#include <string>
#include <vector>

namespace {

using vl::VLPodcastChapter;

std::string tagBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string header(10, '\0');
    if (!in.read(header.data(), 10)) {
        return {};
    }
    const auto size = vl::podcast::id3::tagSizeFromHeader(header);
    if (!size) {
        return {};
    }
    std::string bytes = header;
    bytes.resize(std::min(*size, vl::podcast::id3::kTagReadCap));
    in.read(bytes.data() + 10, static_cast<std::streamsize>(bytes.size() - 10));
    bytes.resize(10 + static_cast<size_t>(in.gcount()));
    return bytes;
}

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
    auto container = vl::podcast::readContainerChapters(path, false, true, nullptr);
    if (!container) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), container.error().message.c_str());
        return 1;
    }
    std::vector<VLPodcastChapter> chapters;
    std::vector<double> ends;
    const char* source = "container";
    if (endsWithMP3(path)) {
        chapters = vl::podcast::id3::chaptersFromTag(tagBytes(path));
        source = "id3";
    }
    if (chapters.empty()) {
        chapters = container->chapters;
        ends = container->endSeconds;
        source = "container";
    }
    std::printf("# %s: %zu chapters from the %s, duration %s\n", path.c_str(), chapters.size(),
                source, secondsText(container->durationSeconds).c_str());
    for (size_t i = 0; i < chapters.size(); ++i) {
        double end = i < ends.size() ? ends[i] : NAN;
        if (!std::isfinite(end)) {
            end =
                i + 1 < chapters.size() ? chapters[i + 1].startSeconds : container->durationSeconds;
        }
        std::printf("%s\t%s\t%s\t%s\n", secondsText(chapters[i].startSeconds).c_str(),
                    secondsText(end).c_str(), chapters[i].title.c_str(),
                    chapters[i].urlString.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n       %s --write-tag FILE\n", argv[0], argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--write-tag") == 0) {
        if (argc != 3) {
            return 2;
        }
        const std::string bytes = tagBytes(argv[2]);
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
